// Helpers of the JPEG and JNG tests: pictures encoded and decoded by libjpeg
// itself, as the reference our codecs are held to.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <cstdint>
#include <vector>

#include "png_test_support.h"
#include "tests/images/libjpeg_memory.h"

// The library's own decoding (slow integer DCT, its default output space).
inline tBytes jpeg_decode(const tBytes& bytes, int* components = nullptr) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t row_bytes = size_t{d.output_width} * d.output_components;
  tBytes samples(row_bytes * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = samples.data() + d.output_scanline * row_bytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  if (components != nullptr) *components = d.output_components;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return samples;
}

// A smooth test picture without black: RGB samples, or one grey sample per pixel.
inline tBytes test_samples(uint32_t width, uint32_t height, int components) {
  tBytes s;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        s.push_back(static_cast<uint8_t>(40 + (x * 150 / width + y * 50 / height + c * 20) % 200));
  return s;
}

// Red, green and blue of a bitmap pixel.
inline std::vector<uint8_t> rgb_of(cBitmap& b, uint32_t x, uint32_t y) {
  const uint32_t c = b.GetPixel(x, y);
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// True when any log record's text holds the text.
inline bool log_holds(const cException& object, const std::string& text) {
  const cExceptionLog* log = object.ExceptionLog();
  for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i)
    if (log->Record(i)->text.find(text) != std::string::npos) return true;
  return false;
}
