// Conformance on the PngSuite: every valid file decodes to the pixels libpng
// gives when asked for the same output, and every corrupt file fails with a
// coded error.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "png_test_support.h"
#include "tests/images/libpng_memory.h"

namespace {

namespace fs = std::filesystem;

fs::path suite_dir() {
  return fs::path(CLOCK_TESTDATA_DIR) / "pngsuite";
}

std::vector<fs::path> suite_files() {
  std::vector<fs::path> files;
  if (!fs::is_directory(suite_dir())) return files;
  for (const auto& entry : fs::directory_iterator(suite_dir()))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

tBytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libpng's RGBA decoding of a file.
using rReference = rLibpngPicture;

bool libpng_decode(const tBytes& bytes, rReference& ref, bool with_gamma = true) {
  return libpng_decode_8bit(bytes, ref, true, with_gamma);
}

// The 8-bit RGBA pixels as a PNG with the given gAMA.
tBytes libpng_encode(const rReference& ref) {
  tBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, libpng_write_to_memory, nullptr);
  png_set_IHDR(png, info, ref.width, ref.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_gAMA(png, info, ref.file_gamma);
  png_write_info(png, info);
  for (uint32_t y = 0; y < ref.height; ++y)
    png_write_row(png, const_cast<png_bytep>(ref.samples.data() + static_cast<size_t>(y) * ref.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The reference of a file. libpng corrects gamma on 16-bit samples before it
// drops their low byte, while the decoder takes the high byte first; for those
// files the 8-bit samples go through libpng's gamma in a second pass.
bool reference_of(const tBytes& bytes, rReference& ref) {
  if (!libpng_decode(bytes, ref)) return false;
  if (!ref.gamma || ref.depth != 16) return true;
  rReference plain;
  if (!libpng_decode(bytes, plain, false)) return false;
  ref = rReference{};
  return libpng_decode(libpng_encode(plain), ref);
}

// Compares the decoded bitmap with the reference; the message names the first
// difference.
std::string compare(cBitmap& bitmap, const rReference& ref) {
  if (static_cast<uint32_t>(bitmap.Width()) != ref.width ||
      static_cast<uint32_t>(bitmap.Height()) != ref.height)
    return "size differs";
  const rChannelOrder& o = *bitmap.Order();
  const uint32_t px = bitmap.PixelGeometry()->block_bytes;
  const int tolerance = ref.gamma ? 1 : 0;
  for (uint32_t y = 0; y < ref.height; ++y) {
    const uint8_t* row = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
    for (uint32_t x = 0; x < ref.width; ++x) {
      const uint8_t* p = row + x * px;
      const uint8_t* r = ref.samples.data() + (static_cast<size_t>(y) * ref.width + x) * 4;
      const int ours[4] = {p[o.red], p[o.green], p[o.blue], bitmap.HasAlpha() ? p[o.alpha] : 255};
      for (int c = 0; c < 4; ++c) {
        const int limit = c == 3 ? 0 : tolerance;
        if (std::abs(ours[c] - r[c]) > limit)
          return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                 ": " + std::to_string(ours[c]) + " vs " + std::to_string(r[c]);
      }
    }
  }
  return {};
}

}  // namespace

TEST(PngSuite, ValidFilesMatchLibpng) {
  const auto files = suite_files();
  ASSERT_GT(files.size(), 150u) << "PngSuite not found in " << suite_dir();
  int checked = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    if (name[0] == 'x') continue;
    const tBytes bytes = read_file(path);
    rReference ref;
    ASSERT_TRUE(reference_of(bytes, ref)) << name;
    cImagePNG png;
    ASSERT_TRUE(open_png(png, bytes)) << name << ": " << last_text(png);
    cBitmap* bitmap = png.Bitmap(0);
    ASSERT_NE(bitmap, nullptr) << name;
    EXPECT_EQ(compare(*bitmap, ref), "") << name;
    ++checked;
  }
  EXPECT_GE(checked, 150);
}

TEST(PngSuite, CorruptFilesFailWithACode) {
  int checked = 0;
  for (const fs::path& path : suite_files()) {
    const std::string name = path.filename().string();
    if (name[0] != 'x') continue;
    cImagePNG png;
    EXPECT_FALSE(open_png(png, read_file(path))) << name;
    const auto codes = log_codes(png);
    ASSERT_FALSE(codes.empty()) << name;
    for (int32_t code : codes) EXPECT_TRUE(png_error_text(code)->Filled()) << name << " code " << code;
    ++checked;
  }
  EXPECT_EQ(checked, 14);
}
