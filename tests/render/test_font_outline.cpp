// Glyph outlines, advances and kerning through the font's cache manager, and
// a word rasterised from them with plain AGG.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agg_pixfmt_gray.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_scanline_u.h"
#include "render/qsf_renderer_font.h"
#include "tests/render/test_font_support.h"

namespace {

using tGlyphCurves = agg::conv_curve<font_cache_type::path_adaptor_type>;

// Writes an 8-bit grey image as a PNG (stored rows, no filters), for looking
// at what a test drew.
bool write_gray_png(const std::string& path, const std::vector<uint8_t>& pixels, uint32_t width,
                    uint32_t height) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress(packed.data(), &packed_size, raw.data(), uLong(raw.size())) != Z_OK) return false;
  packed.resize(packed_size);
  std::vector<char> file = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  auto put32 = [](std::vector<uint8_t>& to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(uint8_t(v >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes;
    put32(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    put32(bytes, uint32_t(crc32(0, bytes.data() + 4, uInt(bytes.size() - 4))));
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  std::vector<uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  write_file(path, file);
  return true;
}

// Ink below 50% grey on a white image.
struct rInk {
  int32_t x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  uint32_t pixels = 0;
};
rInk find_ink(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t from_x = 0,
              uint32_t to_x = ~0u) {
  rInk ink;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = from_x; x < std::min(to_x, width); ++x) {
      if (pixels[y * width + x] >= 128) continue;
      ++ink.pixels;
      ink.x1 = std::min(ink.x1, int32_t(x));
      ink.x2 = std::max(ink.x2, int32_t(x));
      ink.y1 = std::min(ink.y1, int32_t(y));
      ink.y2 = std::max(ink.y2, int32_t(y));
    }
  }
  return ink;
}

TEST(FontOutline, GlyphOutlineThroughTheCacheManager) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 32));
  font_cache_type* cache = font->GetCacheManager();
  ASSERT_NE(cache, nullptr);
  const agg::glyph_cache* glyph = cache->glyph('g');
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->data_type, agg::glyph_data_outline);
  EXPECT_GT(glyph->data_size, 0u);
  EXPECT_GT(glyph->advance_x, 0);
  EXPECT_EQ(glyph->advance_y, 0);
  // "g" rises above the baseline (negative y, flipped) and sinks below it.
  EXPECT_LT(glyph->bounds.y1, -10);
  EXPECT_GT(glyph->bounds.y2, 3);
  cache->init_embedded_adaptors(glyph, 100, 50);
  tGlyphCurves curves(cache->path_adaptor());
  uint32_t moves = 0, vertices = 0;
  double x, y, min_y = 1e9, max_y = -1e9;
  for (unsigned cmd = curves.vertex(&x, &y); !agg::is_stop(cmd); cmd = curves.vertex(&x, &y)) {
    if (agg::is_move_to(cmd)) ++moves;
    if (agg::is_vertex(cmd)) {
      ++vertices;
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  // The bowl and the tail of "g": two contours at least, placed at (100, 50).
  EXPECT_GE(moves, 2u);
  EXPECT_GT(vertices, 20u);
  EXPECT_NEAR(min_y, 50 + glyph->bounds.y1, 1);
  EXPECT_NEAR(max_y, 50 + glyph->bounds.y2, 1);
  // A character the face lacks gives its substitute glyph, index 0.
  const agg::glyph_cache* missing = cache->glyph(0x4E00);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->glyph_index, 0u);
}

TEST(FontOutline, KerningPairsOfTheFace) {
  struct rCase {
    const char* face;
    char first, second;
    bool kerned;
  };
  const rCase cases[] = {
      {"Arial", 'A', 'V', true},  {"Arial", 'T', 'o', true},   {"Arial", 'H', 'H', false},
      {"DejaVu", 'A', 'V', true}, {"DejaVu", 'H', 'H', false},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + c.first + c.second);
    auto font = make_pinned_font();
    ASSERT_TRUE(font->Select(c.face, 0, 64));
    font_cache_type* cache = font->GetCacheManager();
    cache->reset_last_glyph();
    double dx = 0, dy = 0;
    ASSERT_NE(cache->glyph(uint8_t(c.first)), nullptr);
    EXPECT_FALSE(cache->add_kerning(&dx, &dy));  // no pair yet
    ASSERT_NE(cache->glyph(uint8_t(c.second)), nullptr);
    cache->add_kerning(&dx, &dy);
    if (c.kerned) {
      EXPECT_LT(dx, -1);
    } else {
      EXPECT_EQ(dx, 0);
    }
    EXPECT_EQ(dy, 0);
  }
}

using tGrayBase = agg::renderer_base<agg::pixfmt_gray8>;

// Draws the text glyph by glyph from the cached outlines with kerning, in
// black; returns the pen position after it (after the first glyph in first).
double draw_text(cFont& font, tGrayBase& base, double x, double y, std::string_view text,
                 double* first = nullptr) {
  font_cache_type* cache = font.GetCacheManager();
  agg::rasterizer_scanline_aa<> rasterizer;
  agg::scanline_u8 scanline;
  cache->reset_last_glyph();
  for (char c : text) {
    const agg::glyph_cache* glyph = cache->glyph(uint8_t(c));
    if (glyph == nullptr) continue;
    cache->add_kerning(&x, &y);
    cache->init_embedded_adaptors(glyph, x, y);
    tGlyphCurves curves(cache->path_adaptor());
    rasterizer.reset();
    rasterizer.add_path(curves);
    agg::render_scanlines_aa_solid(rasterizer, scanline, base, agg::gray8(0));
    x += glyph->advance_x;
    if (first != nullptr && c == text.front()) *first = x;
  }
  return x;
}

// "Clock 12" at 32 px, black on white, written to font_word.png in the test
// folder; below it, for the eye, the bold face and the slanted upright one.
TEST(FontOutline, WordRasterisedFromTheOutlines) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 32));
  constexpr uint32_t width = 180, height = 144;
  const double origin_x = 8, baseline = 8 + font->GetAscent();
  std::vector<uint8_t> pixels(width * height, 255);
  agg::rendering_buffer rows(pixels.data(), width, height, int(width));
  agg::pixfmt_gray8 pixfmt(rows);
  tGrayBase base(pixfmt);
  double c_right = 0;
  const double x = draw_text(*font, base, origin_x, baseline, "Clock 12", &c_right);
  auto bold = make_pinned_font();
  ASSERT_TRUE(bold->Select("Arial", cnFontBold, 32));
  draw_text(*bold, base, origin_x, baseline + 44, "Clock 12");
  cFontWinTT slanted;
  slanted.PinFaceFile("Upright", cnFontItalic, kSansRegular);
  ASSERT_TRUE(slanted.Select("Upright", cnFontItalic, 32));
  draw_text(slanted, base, origin_x, baseline + 88, "Clock 12");

  const std::string png = "font_word.png";
  ASSERT_TRUE(write_gray_png(png, pixels, width, height));
  std::printf("word written to %s\n", png.c_str());

  const rInk ink = find_ink(pixels, width, uint32_t(baseline + 4));
  // The ink starts at the origin and ends within the last advance, between
  // the top of the capitals and the baseline (no descenders in "Clock 12").
  EXPECT_NEAR(ink.x1, origin_x + 1, 2);
  EXPECT_GT(ink.x2, x - 20);
  EXPECT_LE(ink.x2, x);
  EXPECT_NEAR(ink.y1, baseline - 32.0 * 1409 / 2048, 2);
  EXPECT_NEAR(ink.y2, baseline - 1, 1);
  EXPECT_GT(ink.pixels, 600u);
  // The "C" is open on the right: across its middle row the ink is the left
  // stroke only.
  const uint32_t middle = uint32_t(baseline - 11);
  int32_t last_ink = -1;
  for (uint32_t px = uint32_t(origin_x); px < uint32_t(c_right); ++px) {
    if (pixels[middle * width + px] < 128) last_ink = int32_t(px);
  }
  EXPECT_GE(last_ink, int32_t(origin_x));
  EXPECT_LT(last_ink, int32_t(origin_x + 8));
}

}  // namespace
