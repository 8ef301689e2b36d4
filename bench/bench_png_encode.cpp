// Encoding speed and size of the PNG writer against libpng in one run. Both
// get the same pixels in memory: the writer a decoded picture, libpng the
// same samples as the 8-bit RGB or RGBA rows the writer writes. The writer
// runs at its own default settings, libpng at its defaults. Sets: a large
// photograph-like RGBA image and an RGB one, a large flat-colour RGBA image
// and the PngSuite pictures. First the size ratio (writer / libpng) of each
// set, then interleaved rounds give the time ratio per set and, as the last
// line, their median; below 1 means the writer is faster.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_rounds.h"
#include "core/qsf_base.h"
#include "images/qsf_png.h"

namespace {

using tBytes = std::vector<uint8_t>;

void write_to_memory(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<tBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

tBytes libpng_encode(const uint8_t* samples, uint32_t width, uint32_t height, bool alpha) {
  tBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_to_memory, nullptr);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = static_cast<size_t>(width) * (alpha ? 4 : 3);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(samples + y * row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// One picture as both sides get it.
struct rPicture {
  std::unique_ptr<cImagePNG> image;  // decoded by the codec: the writer's source
  tBytes samples;                    // the same pixels as 8-bit RGB(A) rows for libpng
  uint32_t width = 0, height = 0;
  bool alpha = false;
};

bool load(rPicture& picture, const tBytes& file) {
  auto flow = cMemoryFlow::CreateFrom(file.data(), static_cast<int64_t>(file.size()));
  picture.image = std::make_unique<cImagePNG>();
  if (!flow->Open() || !picture.image->Open(flow.get())) return false;
  cBitmap* b = picture.image->Bitmap(0);
  picture.width = static_cast<uint32_t>(b->Width());
  picture.height = static_cast<uint32_t>(b->Height());
  picture.alpha = b->HasAlpha();
  picture.samples.clear();
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t c = b->GetPixel(x, y);
      picture.samples.push_back(static_cast<uint8_t>(c >> 16));
      picture.samples.push_back(static_cast<uint8_t>(c >> 8));
      picture.samples.push_back(static_cast<uint8_t>(c));
      if (picture.alpha) picture.samples.push_back(b->GetAlpha(x, y));
    }
  return true;
}

constexpr uint32_t kSide = 2048;

// Smooth gradients and waves with sensor-like noise: every filter works hard.
tBytes photo_file(uint32_t side, bool alpha) {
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
tBytes flat_file() {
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

std::vector<tBytes> suite_files() {
  std::vector<tBytes> files;
  const std::filesystem::path dir = std::filesystem::path(CLOCK_TESTDATA_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

struct rSet {
  std::string name;
  std::vector<rPicture> pictures;
};

std::vector<rSet> sets() {
  std::vector<rSet> all;
  auto add = [&all](const std::string& name, const std::vector<tBytes>& files) {
    rSet set{name, {}};
    for (const tBytes& file : files) {
      rPicture picture;
      if (load(picture, file)) set.pictures.push_back(std::move(picture));
    }
    if (!set.pictures.empty()) all.push_back(std::move(set));
  };
  add("photo", {photo_file(kSide, true)});
  add("photo-rgb", {photo_file(1536, false)});
  add("flat", {flat_file()});
  add("pngsuite", suite_files());
  return all;
}

size_t codec_encode(const rPicture& picture) {
  auto flow = cMemoryFlow::CreateFrom(nullptr, 0);
  cImagePNG writer;
  if (!flow->Open() || !writer.SaveFrom(flow.get(), picture.image.get())) {
    std::fprintf(stderr, "encode failed\n");
    std::exit(1);
  }
  return static_cast<size_t>(flow->Size());
}

size_t libpng_size(const rPicture& picture) {
  const tBytes out = libpng_encode(picture.samples.data(), picture.width, picture.height, picture.alpha);
  if (out.empty()) {
    std::fprintf(stderr, "libpng encode failed\n");
    std::exit(1);
  }
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_png_start();
  const std::vector<rSet> all = sets();
  std::printf("%-24s %12s %12s   size ratio codec / libpng\n", "set", "codec", "libpng");
  for (const rSet& set : all) {
    size_t ours = 0, theirs = 0;
    for (const rPicture& picture : set.pictures) {
      ours += codec_encode(picture);
      theirs += libpng_size(picture);
    }
    std::printf("%-24s %9zu B  %9zu B   %.4f\n", set.name.c_str(), ours, theirs,
                static_cast<double>(ours) / static_cast<double>(theirs));
  }
  std::vector<bench::rCase> cases;
  for (const rSet& set : all) {
    const rSet* s = &set;
    cases.push_back({set.name,
                     [s] {
                       for (const rPicture& picture : s->pictures) codec_encode(picture);
                     },
                     [s] {
                       for (const rPicture& picture : s->pictures) libpng_size(picture);
                     },
                     nullptr});
  }
  const int result = bench::run(argc, argv, cases, "codec", "libpng");
  framework_stop();
  return result;
}
