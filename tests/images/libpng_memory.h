// libpng reading from and writing to bytes in memory, and its decoding of a
// file as the codec decodes it, for the tests and the benchmarks that hold
// the PNG codec to libpng on the same files.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The bytes libpng reads and how far it has read; the io pointer of
// libpng_read_from_memory.
struct rLibpngMemoryRead {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

// A read function for png_set_read_fn; reading past the end is a libpng error.
inline void libpng_read_from_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<rLibpngMemoryRead*>(png_get_io_ptr(png));
  if (source->at + count > source->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// A write function for png_set_write_fn, whose io pointer is the
// std::vector<uint8_t> the file is appended to.
inline void libpng_write_to_memory(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

// What libpng made of a file when asked for what the codec produces: 8-bit
// samples, palettes and low-depth grey expanded, tRNS as alpha, grey as RGB,
// 16-bit samples by their high byte.
struct rLibpngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int depth = 0;                 // the file's bit depth
  double file_gamma = 0;         // its gAMA; 0 without one
  bool gamma = false;            // libpng applied a gamma correction
  std::vector<uint8_t> samples;  // rows of png_get_rowbytes bytes each
};

// Decodes the file; with rgba the samples get an opaque alpha where the file
// has none (4 a pixel), and with gamma a gAMA chunk is corrected for a
// display gamma of 2.2. False when libpng refuses the file.
inline bool libpng_decode_8bit(const std::vector<uint8_t>& bytes, rLibpngPicture& out, bool rgba,
                               bool gamma) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  rLibpngMemoryRead source{&bytes, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, libpng_read_from_memory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (rgba) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  out.depth = png_get_bit_depth(png, info);
  if (png_get_gAMA(png, info, &out.file_gamma) && gamma) {
    png_set_gamma(png, 2.2, out.file_gamma);
    out.gamma = true;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.samples.assign(row_bytes * out.height, 0);
  for (uint32_t y = 0; y < out.height; ++y) rows.push_back(out.samples.data() + y * row_bytes);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
