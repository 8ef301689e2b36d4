// Decoding speed of the PNG codec against libpng in one run: the PngSuite as a
// set, a large photograph-like RGBA image and a large flat-colour RGBA image
// (both made here and encoded by libpng at its defaults). libpng is asked for
// what the codec produces: 8-bit samples, palettes and low-depth grey
// expanded, tRNS as alpha, gamma corrected. Interleaved rounds give the ratio
// of the times (codec / libpng) per set, the last line their median; below 1
// means the codec is faster.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_rounds.h"
#include "core/qsf_base.h"
#include "images/qsf_png.h"

namespace {

using tBytes = std::vector<uint8_t>;
using tSet = std::vector<tBytes>;

tSet suite_set() {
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

void write_to_memory(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<tBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

tBytes libpng_encode_rgba(const tBytes& rgba, uint32_t width, uint32_t height) {
  tBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_to_memory, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

constexpr uint32_t kSide = 2048;

// Smooth gradients and waves with sensor-like noise: every filter works hard.
tBytes photo_image() {
  tBytes rgba(static_cast<size_t>(kSide) * kSide * 4);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const double fx = x / 97.0, fy = y / 61.0;
      uint8_t* p = rgba.data() + (static_cast<size_t>(y) * kSide + x) * 4;
      const double base[3] = {128 + 90 * std::sin(fx) * std::cos(fy), 100 + 0.05 * x + 40 * std::sin(fx + fy),
                              60 + 0.06 * y + 30 * std::cos(fx * 0.7)};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise, 0.0, 255.0));
      p[3] = static_cast<uint8_t>(std::clamp(200 + 55 * std::sin(fy * 0.3) + noise, 0.0, 255.0));
    }
  return libpng_encode_rgba(rgba, kSide, kSide);
}

// Large areas of a few colours, as in icons and skin artwork.
tBytes flat_image() {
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
  return libpng_encode_rgba(rgba, kSide, kSide);
}

struct rMemoryRead {
  const tBytes* bytes;
  size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<rMemoryRead*>(png_get_io_ptr(png));
  if (source->at + count > source->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// Like the codec, libpng makes a new picture for every file.
bool libpng_decode(const tBytes& bytes) {
  tBytes pixels;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  rMemoryRead source{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, read_from_memory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  pixels.resize(row_bytes * height);
  rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool codec_decode(const tBytes& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  cImagePNG png;
  return flow->Open() && png.Open(flow.get());
}

const std::map<std::string, tSet>& sets() {
  static const std::map<std::string, tSet> all = {
      {"pngsuite", suite_set()}, {"photo", {photo_image()}}, {"flat", {flat_image()}}};
  return all;
}

void decode_all(const tSet& files, bool (*decode)(const tBytes&)) {
  for (const tBytes& file : files)
    if (!decode(file)) {
      std::fprintf(stderr, "decode failed\n");
      std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_png_start();
  std::vector<bench::rCase> cases;
  for (const auto& [name, files] : sets()) {
    if (files.empty()) continue;
    const tSet* set = &files;
    cases.push_back({name, [set] { decode_all(*set, codec_decode); },
                     [set] { decode_all(*set, libpng_decode); }, nullptr});
  }
  const int result = bench::run(argc, argv, cases, "codec", "libpng");
  framework_stop();
  return result;
}
