// Decoding speed of the JPEG codec against libjpeg-turbo called directly on
// the same bytes in memory, asked for the same pixel order the codec writes
// (the native bitmap's), with the codec's DCT method (slow integer). Sets: a
// large photograph-like picture at quality 90, a batch of small pictures as
// skins carry them, and a large grey picture. Interleaved rounds give the
// ratio of the times (codec / libjpeg) per set, the last line their median.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_rounds.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_units.h"
#include "core/qsf_bitmaps.h"
#include "images/qsf_jpeg.h"
#include "tests/images/libjpeg_memory.h"

namespace {

using tBytes = std::vector<uint8_t>;
using tSet = std::vector<tBytes>;

tBytes libjpeg_encode(uint32_t width, uint32_t height, int components, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const double fx = x / 37.0, fy = y / 23.0;
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * components;
      const double base[3] = {128 + 90 * std::sin(fx) * std::cos(fy), 100 + 0.05 * x + 40 * std::sin(fx + fy),
                              60 + 0.06 * y + 30 * std::cos(fx * 0.7)};
      for (int c = 0; c < components; ++c)
        p[c] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, base[c] + noise)));
    }
  return jpeg_encode(width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, pixels, 90);
}

J_COLOR_SPACE gNativeSpace = JCS_EXT_BGRA;

// Like the codec, a new picture for every file, in the native pixel order,
// and like the codec's bitmap its pixels are not cleared first (the codec
// writes every row, and so does this).
bool libjpeg_decode(const tBytes& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  // Grey too: the codec's bitmap holds the grey in every channel.
  cinfo.out_color_space = gNativeSpace;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * cinfo.output_height]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    for (int i = 0; i < 16; ++i)
      rows[i] = pixels.get() + std::min<size_t>(cinfo.output_scanline + i, cinfo.output_height - 1) * stride;
    jpeg_read_scanlines(&cinfo, rows, 16);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The codec reads what callers hand it, a flow: the bytes wait in an open
// memory flow as the reference's wait in an array, and each decode reads them
// from the start.
bool codec_decode(cMemoryFlow& flow) {
  cImageJPEG jpeg(0, 90, nullptr);
  return flow.Seek(0) && jpeg.Open(&flow);
}

void fail_decode() {
  std::fprintf(stderr, "decode failed\n");
  std::exit(1);
}

const std::map<std::string, tSet>& sets() {
  static const std::map<std::string, tSet> all = [] {
    std::map<std::string, tSet> made;
    made["photo"] = {libjpeg_encode(2048, 1536, 3, 7)};
    for (uint32_t i = 0; i < 32; ++i) made["small"].push_back(libjpeg_encode(96 + i * 4, 80 + i * 3, 3, i));
    made["grey"] = {libjpeg_encode(1600, 1200, 1, 3)};
    return made;
  }();
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_jpeg_start();
  {
    // The pixel order the codec writes into a native bitmap.
    std::unique_ptr<cBitmap, rBitmapRelease> probe(cBitmap::New(1, 1, cnBitmapNative));
    const bool rgb = probe != nullptr && probe->Order()->red == 0;
    if (probe != nullptr && probe->PixelGeometry()->block_bytes == 3)
      gNativeSpace = rgb ? JCS_EXT_RGB : JCS_EXT_BGR;
    else
      gNativeSpace = rgb ? JCS_EXT_RGBA : JCS_EXT_BGRA;
  }
  std::vector<std::vector<std::unique_ptr<cMemoryFlow>>> flows;
  for (const auto& [name, files] : sets()) {
    auto& set_flows = flows.emplace_back();
    for (const tBytes& file : files) {
      set_flows.push_back(cMemoryFlow::CreateFrom(file.data(), static_cast<int64_t>(file.size())));
      if (!set_flows.back()->Open()) fail_decode();
    }
  }
  std::vector<bench::rCase> cases;
  size_t index = 0;
  for (const auto& [name, files] : sets()) {
    const tSet* set = &files;
    const auto* set_flows = &flows[index++];
    cases.push_back({name,
                     [set_flows] {
                       for (const auto& flow : *set_flows)
                         if (!codec_decode(*flow)) fail_decode();
                     },
                     [set] {
                       for (const tBytes& file : *set)
                         if (!libjpeg_decode(file)) fail_decode();
                     },
                     nullptr});
  }
  const int result = bench::run(argc, argv, cases, "codec", "libjpeg");
  framework_stop();
  return result;
}
