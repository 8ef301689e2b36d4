// The IDAT run inflated in one call against the row-by-row streaming path.
// A stream that inflates to more than the image's rows is left to the
// streaming path (which drops the rest), so the same rows packed with one
// byte too many give the streaming decode of the same image: both must give
// the same bitmap, on the PngSuite and on random rows of every filter, depth
// and colour type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "png_test_support.h"

namespace {

namespace fs = std::filesystem;

tBytes inflate_all(const tBytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  tBytes out;
  uint8_t buffer[4096];
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The file with its IDAT run replaced by one IDAT of the same rows and a
// byte more.
tBytes with_one_byte_too_many(const tBytes& png) {
  PngWriter out;
  tBytes stream;
  size_t at = 8;
  bool written = false;
  while (at + 12 <= png.size()) {
    const uint32_t size = get32(&png[at]);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const tBytes data(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    if (type == "IDAT") {
      stream.insert(stream.end(), data.begin(), data.end());
    } else {
      if (!stream.empty() && !written) {
        tBytes rows = inflate_all(stream);
        rows.push_back(0);
        out.IDAT(rows);
        written = true;
      }
      out.Chunk(type.c_str(), data);
    }
    at += 12 + size;
  }
  return out.bytes;
}

// The pixel bytes of every row (row padding left out), or nothing when the
// file does not open.
tBytes pixels_of(const tBytes& file) {
  cImagePNG png;
  if (!open_png(png, file)) return {};
  const cBitmap* b = png.Bitmap(0);
  tBytes bytes;
  const int32_t used = b->Width() * b->PixelGeometry()->block_bytes;
  for (int32_t y = 0; y < b->Height(); ++y)
    bytes.insert(bytes.end(), b->Data() + int64_t{y} * b->Stride(),
                 b->Data() + int64_t{y} * b->Stride() + used);
  return bytes;
}

TEST(PngWholeRun, SuiteDecodesAsTheStreamingPathDecodesIt) {
  const fs::path dir = fs::path(CLOCK_TESTDATA_DIR) / "pngsuite";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no PngSuite";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Files starting with x are the suite's corrupt ones.
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const tBytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const tBytes whole = pixels_of(file);
    ASSERT_FALSE(whole.empty()) << name;
    EXPECT_EQ(whole, pixels_of(with_one_byte_too_many(file))) << name;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST(PngWholeRun, RandomRowsOfEveryFilterDepthAndTypeDecodeAsStreamed) {
  struct rKind {
    uint8_t color_type;
    uint8_t depth;
  } const kinds[] = {{cnCM_Grey, 1},       {cnCM_Grey, 2},    {cnCM_Grey, 4},    {cnCM_Grey, 8},
                     {cnCM_Grey, 16},      {cnCM_RGB, 8},     {cnCM_RGB, 16},    {cnCM_Palette, 1},
                     {cnCM_Palette, 2},    {cnCM_Palette, 4}, {cnCM_Palette, 8}, {cnCM_GreyAlpha, 8},
                     {cnCM_GreyAlpha, 16}, {cnCM_RGBA, 8},    {cnCM_RGBA, 16}};
  std::mt19937 random(34);
  for (const rKind& kind : kinds)
    for (uint8_t interlace : {0, 1})
      for (int round = 0; round < 3; ++round) {
        const uint32_t width = 1 + random() % 45, height = 1 + random() % 19;
        int64_t total = 0;
        const std::vector<size_t> starts =
            row_starts(width, height, kind.color_type, kind.depth, interlace, total);
        tBytes rows;
        rows.resize(static_cast<size_t>(total));
        for (uint8_t& b : rows) b = static_cast<uint8_t>(random());
        for (size_t s : starts) rows[s] = static_cast<uint8_t>(random() % 5);
        tBytes palette;
        for (int i = 0; i < 3 * (1 << std::min<int>(kind.depth, 8)); ++i)
          palette.push_back(static_cast<uint8_t>(random()));
        const auto build = [&](const tBytes& data, size_t piece) {
          PngWriter w;
          w.IHDR(width, height, kind.depth, kind.color_type, interlace);
          if (kind.color_type == cnCM_Palette) w.Chunk("PLTE", palette);
          w.IDAT(data, piece).IEND();
          return w.bytes;
        };
        tBytes longer = rows;
        longer.push_back(0);
        const std::string what = std::to_string(kind.color_type) + "/" + std::to_string(kind.depth) + "/" +
                                 std::to_string(interlace) + " " + std::to_string(width) + "x" +
                                 std::to_string(height);
        const tBytes whole = pixels_of(build(rows, 7));
        ASSERT_FALSE(whole.empty()) << what;
        EXPECT_EQ(whole, pixels_of(build(longer, 0))) << what;
      }
}

}  // namespace
