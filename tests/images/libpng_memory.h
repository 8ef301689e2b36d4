// libpng reading from and writing to bytes in memory, for the tests and the
// benchmarks that hold the PNG codec to libpng on the same files.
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
