// A drawing context over a small RGBA target, pixel probes and PNG output for
// looking at what the context drew.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_surface.h"

// A width x height RGBA target (bytes R, G, B, A) cleared to transparent
// black, with an attached context.
struct rContextTarget {
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA surface;
  cRendererSurface context;

  explicit rContextTarget(int32_t width = 32, int32_t height = 32, uint32_t clear = 0) {
    EXPECT_TRUE(buffer.Resize(width, height));
    EXPECT_TRUE(surface.Attach(&buffer));
    EXPECT_TRUE(context.AttachSurface(&surface));
    context.FillSurface(clear);
  }
  const uint8_t* Pixel(int x, int y) const { return buffer.row_ptr(y) + x * 4; }
  uint8_t Red(int x, int y) const { return Pixel(x, y)[0]; }
  uint8_t Green(int x, int y) const { return Pixel(x, y)[1]; }
  uint8_t Blue(int x, int y) const { return Pixel(x, y)[2]; }
  uint8_t Alpha(int x, int y) const { return Pixel(x, y)[3]; }
  // Sum of one channel over the target (0 red ... 3 alpha), in 1/255 pixels.
  uint64_t Sum(int channel = 3) const {
    uint64_t sum = 0;
    for (int y = 0; y < static_cast<int>(buffer.height()); ++y)
      for (int x = 0; x < static_cast<int>(buffer.width()); ++x) sum += Pixel(x, y)[channel];
    return sum;
  }
  // Pixels whose channel is not 0.
  int Count(int channel = 3) const {
    int n = 0;
    for (int y = 0; y < static_cast<int>(buffer.height()); ++y)
      for (int x = 0; x < static_cast<int>(buffer.width()); ++x) n += Pixel(x, y)[channel] != 0;
    return n;
  }
  // Every pixel's bytes, row after row.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < static_cast<int>(buffer.height()); ++y)
      pixels.insert(pixels.end(), buffer.row_ptr(y), buffer.row_ptr(y) + buffer.width() * 4);
    return pixels;
  }
  void WritePng(const std::string& name) const;
};

inline void png_chunk(std::FILE* f, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  std::fwrite(len, 1, 4, f);
  std::fwrite(type, 1, 4, f);
  if (n > 0) std::fwrite(data.data(), 1, n, f);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (n > 0) crc = crc32(crc, data.data(), n);
  const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  std::fwrite(c, 1, 4, f);
}

// Written under pictures/ in the working directory (the build tree), on a
// white background so that transparent parts show.
inline void rContextTarget::WritePng(const std::string& name) const {
  std::filesystem::create_directories("pictures");
  std::FILE* f = std::fopen(("pictures/" + name + ".png").c_str(), "wb");
  if (f == nullptr) return;
  const uint32_t w = buffer.width(), h = buffer.height();
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = Pixel(x, y);
      for (int c = 0; c < 3; ++c) raw.push_back(static_cast<uint8_t>(std::min(255, p[c] + 255 - p[3])));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(signature, 1, 8, f);
  std::vector<uint8_t> ihdr = {uint8_t(w >> 24),
                               uint8_t(w >> 16),
                               uint8_t(w >> 8),
                               uint8_t(w),
                               uint8_t(h >> 24),
                               uint8_t(h >> 16),
                               uint8_t(h >> 8),
                               uint8_t(h),
                               8,
                               2,
                               0,
                               0,
                               0};
  png_chunk(f, "IHDR", ihdr);
  png_chunk(f, "IDAT", packed);
  png_chunk(f, "IEND", {});
  std::fclose(f);
}
