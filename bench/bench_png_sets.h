// What the PNG benchmarks share: the sets of files (the PngSuite, a large
// photograph-like image and a large flat-colour RGBA image, both made here
// and encoded by libpng at its defaults) and, for the decoding benchmarks,
// the codec's side of a round and the walk over a set. Each decoding
// benchmark adds its reference decoder.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_rounds.h"
#include "core/qsf_base_flow.h"
#include "images/qsf_png.h"
#include "tests/images/libpng_memory.h"

namespace bench_png {

using tBytes = std::vector<uint8_t>;
using tSet = std::vector<tBytes>;

inline tSet suite_set() {
  tSet set;
  const std::filesystem::path dir = std::filesystem::path(CLOCK_TESTDATA_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(dir)) return set;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    set.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return set;
}

// 8-bit RGB or RGBA rows encoded by libpng at its defaults.
inline tBytes libpng_encode(const uint8_t* samples, uint32_t width, uint32_t height, bool alpha) {
  tBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, libpng_write_to_memory, nullptr);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = static_cast<size_t>(width) * (alpha ? 4 : 3);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(samples + y * row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline constexpr uint32_t kSide = 2048;

// Smooth gradients and waves with sensor-like noise: every filter works hard.
inline tBytes photo_file(uint32_t side, bool alpha) {
  const uint32_t channels = alpha ? 4 : 3;
  tBytes samples(static_cast<size_t>(side) * side * channels);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const double fx = x / 97.0, fy = y / 61.0;
      uint8_t* p = samples.data() + (static_cast<size_t>(y) * side + x) * channels;
      const double base[3] = {128 + 90 * std::sin(fx) * std::cos(fy), 100 + 0.05 * x + 40 * std::sin(fx + fy),
                              60 + 0.06 * y + 30 * std::cos(fx * 0.7)};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise, 0.0, 255.0));
      if (alpha) p[3] = static_cast<uint8_t>(std::clamp(200 + 55 * std::sin(fy * 0.3) + noise, 0.0, 255.0));
    }
  return libpng_encode(samples.data(), side, side, alpha);
}

// Large areas of a few colours, as in icons and skin artwork.
inline tBytes flat_file() {
  static const uint32_t colours[] = {0xFF2040A0u, 0xFFFFFFFFu, 0x00000000u, 0x80FF8000u, 0xFF10C010u};
  tBytes rgba(static_cast<size_t>(kSide) * kSide * 4);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint32_t c = colours[((x / 300) + (y / 170) * 3 + ((x + y) / 900)) % 5];
      uint8_t* p = rgba.data() + (static_cast<size_t>(y) * kSide + x) * 4;
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = static_cast<uint8_t>(c >> 24);
    }
  return libpng_encode(rgba.data(), kSide, kSide, true);
}

inline bool codec_decode(const tBytes& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  cImagePNG png;
  return flow->Open() && png.Open(flow.get());
}

inline const std::map<std::string, tSet>& sets() {
  static const std::map<std::string, tSet> all = {
      {"pngsuite", suite_set()}, {"photo", {photo_file(kSide, true)}}, {"flat", {flat_file()}}};
  return all;
}

inline void decode_all(const tSet& files, bool (*decode)(const tBytes&)) {
  for (const tBytes& file : files)
    if (!decode(file)) {
      std::fprintf(stderr, "decode failed\n");
      std::exit(1);
    }
}

// One case per non-empty set: the codec against the given reference decoder.
inline std::vector<bench::rCase> cases_against(bool (*reference)(const tBytes&)) {
  std::vector<bench::rCase> cases;
  for (const auto& [name, files] : sets()) {
    if (files.empty()) continue;
    const tSet* set = &files;
    cases.push_back({name, [set] { decode_all(*set, codec_decode); },
                     [set, reference] { decode_all(*set, reference); }, nullptr});
  }
  return cases;
}

}  // namespace bench_png
