// libjpeg encoding pictures into memory, for the tests and the benchmarks
// that hold the JPEG codec to the library itself.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// width x height pixels of components samples each, encoded in colour space
// space (JCS_RGB, JCS_GRAYSCALE, JCS_CMYK).
inline std::vector<uint8_t> jpeg_encode(uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                                        const std::vector<uint8_t>& samples, int quality = 90) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPLE*>(samples.data()) + size_t{c.next_scanline} * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}
