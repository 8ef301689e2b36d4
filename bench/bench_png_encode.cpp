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
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_png_sets.h"
#include "bench/bench_rounds.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "images/qsf_png.h"

namespace {

using bench_png::libpng_encode;
using bench_png::tBytes;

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
  add("photo", {bench_png::photo_file(bench_png::kSide, true)});
  add("photo-rgb", {bench_png::photo_file(1536, false)});
  add("flat", {bench_png::flat_file()});
  add("pngsuite", bench_png::suite_set());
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
