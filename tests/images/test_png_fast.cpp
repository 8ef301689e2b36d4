// The decoder's fast row paths (vector filters, pixels through tables and byte
// shuffles) against its plain ones: every file must decode to the same pixels,
// and fail at the same row, with png_fast_paths on and off. The files are the
// PngSuite, the fuzz seeds and random rows of every filter, depth and colour
// type, with and without tRNS and gAMA, in widths around the vector lengths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "png_test_support.h"

namespace {

namespace fs = std::filesystem;

struct rDecoded {
  bool opened = false;
  int32_t width = 0, height = 0, pixel_bytes = 0;
  tBytes pixels;  // every row, without its padding
  bool operator==(const rDecoded&) const = default;
};

rDecoded decode(const tBytes& file, bool fast) {
  png_fast_paths(fast);
  rDecoded out;
  cImagePNG png;
  auto flow = flow_over(file);
  out.opened = png.Open(flow.get()) && png.IsOpened();
  png_fast_paths(true);
  const cBitmap* b = png.Bitmap(0);
  if (b == nullptr || b->Data() == nullptr) return out;
  out.width = b->Width();
  out.height = b->Height();
  out.pixel_bytes = b->PixelGeometry()->block_bytes;
  const int32_t used = b->Width() * out.pixel_bytes;
  for (int32_t y = 0; y < b->Height(); ++y)
    out.pixels.insert(out.pixels.end(), b->Data() + int64_t{y} * b->Stride(),
                      b->Data() + int64_t{y} * b->Stride() + used);
  return out;
}

tBytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fast and plain agree on a file; true when it opened.
bool expect_same(const tBytes& file, const std::string& what) {
  const rDecoded plain = decode(file, false);
  const rDecoded fast = decode(file, true);
  EXPECT_TRUE(fast == plain) << what << ": opened " << fast.opened << "/" << plain.opened << ", "
                             << fast.width << "x" << fast.height;
  return plain.opened;
}

TEST(PngFastPaths, SuiteAndFuzzSeedsDecodeAsThePlainPaths) {
  const fs::path data = fs::path(CLOCK_TESTDATA_DIR);
  const fs::path suite = data / "pngsuite";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no PngSuite";
  std::vector<fs::path> files;
  // The suite's corrupt files (x...) too: the rows before the damage must match.
  for (const auto& entry : fs::directory_iterator(suite))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  const fs::path seeds = fs::path(CLOCK_SOURCE_DIR) / "fuzz" / "corpus";
  if (fs::is_directory(seeds / "fuzz_png"))
    for (const auto& entry : fs::directory_iterator(seeds / "fuzz_png")) files.push_back(entry.path());
  std::ifstream list(seeds / "fuzz_png.testdata");
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) files.push_back(data / name);
  int opened = 0;
  for (const fs::path& path : files) opened += expect_same(read_file(path), path.filename().string()) ? 1 : 0;
  EXPECT_GT(opened, 150);
}

TEST(PngFastPaths, RandomRowsDecodeAsThePlainPaths) {
  struct rKind {
    uint8_t color_type;
    uint8_t depth;
  } const kinds[] = {{cnCM_Grey, 1},       {cnCM_Grey, 2},    {cnCM_Grey, 4},    {cnCM_Grey, 8},
                     {cnCM_Grey, 16},      {cnCM_RGB, 8},     {cnCM_RGB, 16},    {cnCM_Palette, 1},
                     {cnCM_Palette, 2},    {cnCM_Palette, 4}, {cnCM_Palette, 8}, {cnCM_GreyAlpha, 8},
                     {cnCM_GreyAlpha, 16}, {cnCM_RGBA, 8},    {cnCM_RGBA, 16}};
  std::mt19937 random(3434);
  int opened = 0;
  for (const rKind& kind : kinds)
    for (uint8_t interlace : {0, 1})
      for (int variant = 0; variant < 4; ++variant) {
        // Widths from one pixel to a few registers' worth, so that the vector
        // loops and their scalar tails both run.
        const uint32_t width = variant == 0 ? 1 + random() % 6 : 1 + random() % 70;
        const uint32_t height = 1 + random() % 12;
        const bool trns = (variant & 1) != 0;
        const bool gama = variant == 2;
        int64_t total = 0;
        const std::vector<size_t> starts =
            row_starts(width, height, kind.color_type, kind.depth, interlace, total);
        tBytes rows(static_cast<size_t>(total));
        for (uint8_t& b : rows) b = static_cast<uint8_t>(random());
        for (size_t start : starts) rows[start] = static_cast<uint8_t>(random() % 5);
        PngWriter w;
        w.IHDR(width, height, kind.depth, kind.color_type, interlace);
        if (gama) {
          tBytes g;
          put32(g, 100000);
          w.Chunk("gAMA", g);
        }
        if (kind.color_type == cnCM_Palette) {
          tBytes palette;
          for (int i = 0; i < 3 * (1 << kind.depth) - 3 * (variant == 3 ? 1 : 0); ++i)
            palette.push_back(static_cast<uint8_t>(random()));
          w.Chunk("PLTE", palette);
        }
        if (trns) {
          tBytes t;
          if (kind.color_type == cnCM_Palette)
            for (int i = 0; i < 1 + static_cast<int>(random() % (1u << kind.depth)); ++i)
              t.push_back(static_cast<uint8_t>(random()));
          if (kind.color_type == cnCM_Grey)
            put16(t, static_cast<uint16_t>(rows[1] & ((1u << kind.depth) - 1)));
          if (kind.color_type == cnCM_RGB)
            for (int c = 0; c < 3; ++c) put16(t, static_cast<uint16_t>(rows[1 + c]));
          if (!t.empty()) w.Chunk("tRNS", t);
        }
        // Streamed in small pieces or inflated as one run.
        w.IDAT(rows, variant == 1 ? 11 : 0).IEND();
        const std::string what = std::to_string(kind.color_type) + "/" + std::to_string(kind.depth) + "/" +
                                 std::to_string(interlace) + " " + std::to_string(width) + "x" +
                                 std::to_string(height) + " variant " + std::to_string(variant);
        opened += expect_same(w.bytes, what) ? 1 : 0;
      }
  EXPECT_EQ(opened, 120);
}

// The row filters straight from their definition, byte by byte.
void unfilter_reference(uint8_t t, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t d) {
  for (uint32_t i = 0; i < n; ++i) {
    const int a = i >= d ? row[i - d] : 0, b = prev[i], c = i >= d ? prev[i - d] : 0;
    int predictor = 0;
    if (t == 1) predictor = a;
    if (t == 2) predictor = b;
    if (t == 3) predictor = (a + b) / 2;
    if (t == 4) {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    row[i] = static_cast<uint8_t>(row[i] + predictor);
  }
}

// Both forms of every filter at every distance, on rows of every length up to
// a few vectors; the bytes after a row (its padding) stay as they were.
TEST(PngFastPaths, RowFiltersMatchTheirDefinitionFastAndPlain) {
  std::mt19937 random(343434);
  for (bool fast : {true, false})
    for (uint32_t d : {1u, 2u, 3u, 4u, 6u, 8u})
      for (uint8_t t = 0; t <= 4; ++t)
        for (uint32_t pixels = 1; pixels <= 40; ++pixels) {
          const uint32_t n = pixels * d;
          tBytes prev(n + 8), row(n + 8);
          for (uint8_t& v : prev) v = static_cast<uint8_t>(random());
          for (uint8_t& v : row) v = static_cast<uint8_t>(random());
          tBytes expected = row;
          unfilter_reference(t, expected.data(), prev.data(), n, d);
          png_fast_paths(fast);
          cPNG_IDAT::Unfilter(t, row.data(), prev.data(), n, d);
          png_fast_paths(true);
          ASSERT_EQ(row, expected) << "fast " << fast << " filter " << int(t) << " distance " << d
                                   << " pixels " << pixels;
        }
}

}  // namespace
