// Fonts: sizes, metrics, face resolution, the rules on when a font is
// created again, and failures that leave the font as it was.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_ids.h"
#include "tests/render/test_font_support.h"

namespace {

// The height is points * dpi_y / 72: 9 points at 96 dpi give 12 px, and 12 points at 120 dpi give
// 20 px. The default height is that of 12 points, hence 16, 20 and 12 px at 96, 120 and 72 dpi.
// The horizontal resolution stays at 96 throughout, so the results can depend on the vertical one
// only.
TEST(Font, PointSizesFollowTheVerticalResolution) {
  struct rCase {
    uint32_t dpi_y;
    double points;
    double height;
    double default_height;
  };
  const rCase cases[] = {{96, 12, 16, 16}, {96, 9, 12, 16}, {120, 12, 20, 20}, {72, 10, 10, 12}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.dpi_y);
    auto font = make_pinned_font();
    font->SetDPI(96, c.dpi_y);
    EXPECT_EQ(font->DefaultHeight(), c.default_height);
    // No face is selected yet, so this only stores the size; the engine sees it once SetFace
    // succeeds below.
    EXPECT_TRUE(font->SetPointSize(c.points));
    EXPECT_DOUBLE_EQ(font->GetHeight(), c.height);
    EXPECT_DOUBLE_EQ(font->GetPointSize(), c.points);
    // Applied to a face, the size is the em height the engine gets.
    EXPECT_TRUE(font->SetFace("Arial"));
    EXPECT_DOUBLE_EQ(font->GetEngine()->height(), c.height);
  }
  // A vertical resolution of 0 must not lead to a division by zero: the default height falls back
  // to 16 px, and the point size reads as 0 even with a height stored.
  cFontWinTT font;
  font.SetDPI(96, 0);
  EXPECT_EQ(font.DefaultHeight(), 16);
  font.SetHeight(20);
  EXPECT_EQ(font.GetPointSize(), 0);
}

TEST(Font, MetricsAreTheWindowsOnesInWholePixels) {
  // Liberation Sans: 2048 units, usWinAscent 1854, usWinDescent 434, hhea
  // line gap 67; DejaVu Sans: 2048 units, 1901, 483, gap 0.
  struct rCase {
    const char* face;
    double height;
    double ascent, descent, leading;
  };
  // A positive height scales by height / 2048: at 16 px, Arial's ascent is 16 * 1854 / 2048 =
  // 14.48, so 14, and its leading is 0.52, so 1. A negative one scales by the cell, 1854 + 434 =
  // 2288 units: at -20 the ascent is 20 * 1854 / 2288 = 16.2, so 16, and the descent 3.79, so 4.
  const rCase cases[] = {
      {"Arial", 16, 14, 3, 1},  {"Arial", 100, 91, 21, 3}, {"Arial", -20, 16, 4, 1},
      {"DejaVu", 16, 15, 4, 0}, {"DejaVu", -24, 19, 5, 0},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    auto font = make_pinned_font();
    ASSERT_TRUE(font->Select(c.face, 0, c.height));
    EXPECT_EQ(font->GetAscent(), c.ascent);
    EXPECT_EQ(font->GetDescent(), c.descent);
    EXPECT_EQ(font->GetLeading(), c.leading);
    EXPECT_GT(font->GetAscent(), 0);
    EXPECT_GE(font->GetDescent(), 0);
    EXPECT_EQ(font->GetTextHeight(), font->GetAscent() + font->GetDescent());
    EXPECT_EQ(font->GetLineHeight(), font->GetTextHeight() + font->GetLeading());
    // The sign is not part of the stored height. It survives only as the flip, and the engine's
    // flip_y is the opposite of that: on for em heights, off for cell heights.
    EXPECT_EQ(font->GetHeight(), std::fabs(c.height));
    EXPECT_EQ(font->IsFlipped(), c.height < 0);
    EXPECT_EQ(font->GetEngine()->flip_y(), c.height > 0);
  }
}

// The same number is selected with both signs, so any difference between the two fonts comes from
// reading it as an em height or as a cell height.
TEST(Font, NegativeHeightIsTheCellHeight) {
  auto em = make_pinned_font();
  auto cell = make_pinned_font();
  ASSERT_TRUE(em->Select("Arial", 0, 20));
  ASSERT_TRUE(cell->Select("Arial", 0, -20));
  EXPECT_EQ(cell->GetHeight(), 20);
  EXPECT_TRUE(cell->IsFlipped());
  // 20 px of cell is 20 x 2048 / 2288 px of em: smaller glyphs.
  EXPECT_NEAR(cell->GetEngine()->height(), 20.0 * 2048 / 2288, 1.0 / 64);
  // Ascent and descent are rounded separately, to 16 and 4, and still add up to the requested
  // cell.
  EXPECT_EQ(cell->GetTextHeight(), 20);
  EXPECT_LT(text_advance(*cell, "Hello"), text_advance(*em, "Hello"));
  // Unflipped glyphs run y-up: the top of "H" is at positive y.
  const agg::glyph_cache* h = cell->GetCacheManager()->glyph('H');
  ASSERT_NE(h, nullptr);
  // The em is about 17.9 px here, so an "H" of 1409 units rises about 12 px. In a y-up glyph that
  // top is bounds.y2, and the foot at y1 does not go below the baseline.
  EXPECT_GT(h->bounds.y2, 10);
  EXPECT_GE(h->bounds.y1, 0);
}

// SetStyle takes only the style and keeps face and height, so both widths are measured at 16 px
// and differ by the face file alone. The bits combine, and bold with italic has a file of its own.
TEST(Font, BoldIsWiderAndStylesPickTheirFaces) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 16));
  const double regular = text_advance(*font, "Quarter past ten");
  ASSERT_TRUE(font->SetStyle(cnFontBold));
  EXPECT_EQ(font->GetFaceFile().file, kSansBold);
  EXPECT_GT(text_advance(*font, "Quarter past ten"), regular);
  ASSERT_TRUE(font->SetStyle(cnFontBold | cnFontItalic));
  EXPECT_EQ(font->GetStyle(), cnFontBold | cnFontItalic);
  EXPECT_EQ(font->GetFaceFile().file, kSansBoldItalic);
}

TEST(Font, ItalicOfAnUprightFaceIsSlanted) {
  auto font = std::make_unique<cFontWinTT>();
  // Both styles are pinned to the same upright file, so a slant can only come from the font itself
  // and not from an italic face.
  font->PinFaceFile("Upright", 0, kSansRegular);
  font->PinFaceFile("Upright", cnFontItalic, kSansRegular);
  for (double height : {40.0, -40.0}) {
    SCOPED_TRACE(height);
    ASSERT_TRUE(font->Select("Upright", 0, height));
    // The bounds are copied, not pointed to, because the next Select creates the font again and
    // the cached glyph may not outlive that.
    const agg::rect_i upright = font->GetCacheManager()->glyph('I')->bounds;
    ASSERT_TRUE(font->Select("Upright", cnFontItalic, height));
    const agg::glyph_cache* slanted = font->GetCacheManager()->glyph('I');
    ASSERT_NE(slanted, nullptr);
    // The stem leans right in both orientations: its foot stays, its top
    // moves right by a fifth of the height.
    EXPECT_GE(slanted->bounds.x2 - slanted->bounds.x1, upright.x2 - upright.x1 + 5);
    // At 40 px, "I" is about 27.5 px tall, and a fifth of that is 5.5 px, hence the 5 extra pixels
    // of width asked for above. Both orientations must lean the same way although their y axes run
    // opposite.
    EXPECT_NEAR(slanted->bounds.x1, upright.x1, 1);
  }
}

TEST(Font, FaceMapAndFontconfigResolution) {
  struct rCase {
    const char* face;
    uint8_t style;
    const char* family;
    const char* file;
  };
  // The lookup ignores case, as "arial" and "COURIER NEW" show, and a name without a replacement,
  // such as "DejaVu Serif", maps to itself.
  const rCase cases[] = {
      {"Arial", 0, "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"arial", cnFontBold | cnFontItalic, "Liberation Sans", "LiberationSans-BoldItalic.ttf"},
      {"Times New Roman", 0, "Liberation Serif", "LiberationSerif-Regular.ttf"},
      {"COURIER NEW", cnFontBold, "Liberation Mono", "LiberationMono-Bold.ttf"},
      {"Verdana", 0, "DejaVu Sans", "DejaVuSans.ttf"},
      {"Tahoma", cnFontBold, "DejaVu Sans", "DejaVuSans-Bold.ttf"},
      {"MS Sans Serif", 0, "DejaVu Sans", "DejaVuSans.ttf"},
      {"DejaVu Serif", 0, "DejaVu Serif", "DejaVuSerif.ttf"},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(font_map_face(c.face), c.family);
    rFontFile file;
    ASSERT_TRUE(font_resolve_face(c.face, c.style, file));
    // Only the file name is compared, so the directory fontconfig finds it in does not matter.
    EXPECT_EQ(std::filesystem::path(file.file).filename(), c.file);
  }
  // Through the font itself, without pins.
  cFontWinTT font;
  ASSERT_TRUE(font.Select("Arial", 0, 16));
  EXPECT_EQ(font.GetFaceFile().file, kSansRegular);
  // GetFace returns the name that was asked for, not the family it was mapped to.
  EXPECT_EQ(font.GetFace(), "Arial");
  // A pin set later wins over the name resolved before.
  font.PinFaceFile("ARIAL", 0, kDejaVuSans);
  // Without the flag, SetFace with the name already selected would do nothing and the new pin
  // would not be looked at. The pin is found although its name differs in case.
  font.SetChanged(true);
  ASSERT_TRUE(font.SetFace("Arial"));
  EXPECT_EQ(font.GetFaceFile().file, kDejaVuSans);
}

// Which file stands in depends on the installed fonts, so the test names none. It checks that the
// file exists and that the font ends up with the same one as a direct lookup.
TEST(Font, UnknownFaceGetsTheSubstituteFontconfigPicks) {
  rFontFile file;
  ASSERT_TRUE(font_resolve_face("No Such Face 12", 0, file));
  EXPECT_TRUE(std::filesystem::exists(file.file));
  cFontWinTT font;
  ASSERT_TRUE(font.Select("No Such Face 12", 0, 16));
  EXPECT_EQ(font.GetFace(), "No Such Face 12");
  EXPECT_EQ(font.GetFaceFile().file, file.file);
  EXPECT_GT(font.GetAscent(), 0);
}

// After a good face, each failing call keeps face, height, style, file and
// metrics, and glyphs still come from the face the font had.
TEST(Font, FailuresLeaveTheFontAsItWas) {
  // This file can be opened but is no font, so it fails at a later step than the missing one does.
  const std::string corrupt = testing::TempDir() + "font_corrupt.ttf";
  write_file(corrupt, std::vector<char>(4096, 'x'));
  auto font = make_pinned_font();
  font->PinFaceFile("Missing", 0, "/nonexistent/font.ttf");
  font->PinFaceFile("Corrupt", 0, corrupt);
  // Only the italic style of the good face is broken, so that SetStyle alone can be made to fail.
  font->PinFaceFile("Arial", cnFontItalic, corrupt);
  ASSERT_TRUE(font->Select("Arial", 0, 16));
  const double ascent = font->GetAscent(), line = font->GetLineHeight();
  struct rCase {
    const char* what;
    bool (*call)(cFontWinTT&);
  };
  // The cases run in turn on one font, so each also starts from what the failure before it left
  // behind. The corrupt file is selected with height 30 to show that a size passed along with a
  // bad face is dropped too. The lambdas capture nothing, which is what lets them convert to plain
  // function pointers.
  const rCase cases[] = {
      {"missing file", [](cFontWinTT& f) { return f.SetFace("Missing"); }},
      {"corrupt file", [](cFontWinTT& f) { return f.Select("Corrupt", 0, 30); }},
      {"style with a corrupt file", [](cFontWinTT& f) { return f.SetStyle(cnFontItalic); }},
      {"NaN height", [](cFontWinTT& f) { return f.SetHeight(std::nan("")); }},
      {"NaN selected", [](cFontWinTT& f) { return f.Select("Arial", 0, std::nan("")); }},
      {"height beyond FreeType", [](cFontWinTT& f) { return f.SetHeight(1e6); }},
      {"empty face", [](cFontWinTT& f) { return f.SetFace(""); }},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call(*font));
    EXPECT_EQ(font->GetFace(), "Arial");
    EXPECT_EQ(font->GetHeight(), 16);
    EXPECT_EQ(font->GetStyle(), 0);
    EXPECT_FALSE(font->IsFlipped());
    EXPECT_EQ(font->GetFaceFile().file, kSansRegular);
    EXPECT_EQ(font->GetAscent(), ascent);
    EXPECT_EQ(font->GetLineHeight(), line);
    EXPECT_NE(font->GetCacheManager()->glyph('W'), nullptr);
  }
  // A font that never had a face stays without one.
  cFontWinTT fresh;
  // Here not even the size of the failed Select is kept: the height stays 0. That differs from
  // selecting an empty face on a font without one, which succeeds and stores size and style.
  fresh.PinFaceFile("Missing", 0, "/nonexistent/font.ttf");
  EXPECT_FALSE(fresh.Select("Missing", 0, 16));
  EXPECT_EQ(fresh.GetFace(), "");
  EXPECT_EQ(fresh.GetHeight(), 0);
  EXPECT_EQ(fresh.GetCacheManager(), nullptr);
}

TEST(Font, SameSelectionCreatesTheFontOnceUnlessChanged) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 16));
  // The engine's change stamp shows whether the font was created again: it must stand still for
  // repeated values and grow for a real re-creation.
  const int stamp = font->GetEngine()->change_stamp();
  EXPECT_TRUE(font->Select("Arial", 0, 16));
  EXPECT_TRUE(font->SetFace("Arial"));
  EXPECT_TRUE(font->SetHeight(16));
  EXPECT_TRUE(font->SetStyle(0));
  EXPECT_EQ(font->GetEngine()->change_stamp(), stamp);
  struct rCase {
    const char* what;
    bool (*call)(cFontWinTT&);
  };
  const rCase cases[] = {
      {"Select", [](cFontWinTT& f) { return f.Select("Arial", 0, 16); }},
      {"SetFace", [](cFontWinTT& f) { return f.SetFace("Arial"); }},
      {"SetHeight", [](cFontWinTT& f) { return f.SetHeight(16); }},
      {"SetStyle", [](cFontWinTT& f) { return f.SetStyle(0); }},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetChanged(true) makes the next setter create the font even though its value is the current
    // one. Each of the four setters must honour the flag and clear it, so it is set again for
    // every case.
    font->SetChanged(true);
    const int before = font->GetEngine()->change_stamp();
    EXPECT_TRUE(c.call(*font));
    EXPECT_GT(font->GetEngine()->change_stamp(), before);
    EXPECT_FALSE(font->IsChanged());
    // Cleared, so the same call again does nothing.
    const int after = font->GetEngine()->change_stamp();
    EXPECT_TRUE(c.call(*font));
    EXPECT_EQ(font->GetEngine()->change_stamp(), after);
  }
  // A failing call clears the flag too.
  font->SetChanged(true);
  EXPECT_FALSE(font->SetHeight(std::nan("")));
  EXPECT_FALSE(font->IsChanged());
}

// Neither height is stored as passed: -20 becomes 20 with the flip set, and 0 becomes the default
// 16. Comparing the raw argument with the stored height would therefore see a change on every call
// and create the font again.
TEST(Font, NegativeAndZeroHeightsSelectedAgainAreTheSameFont) {
  for (double height : {-20.0, 0.0}) {
    SCOPED_TRACE(height);
    auto font = make_pinned_font();
    ASSERT_TRUE(font->Select("Arial", 0, height));
    const int stamp = font->GetEngine()->change_stamp();
    EXPECT_TRUE(font->Select("Arial", 0, height));
    EXPECT_TRUE(font->SetHeight(height));
    EXPECT_EQ(font->GetEngine()->change_stamp(), stamp);
  }
}

TEST(Font, ZeroHeightCreatesTheFontAtTheDefaultHeight) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 0));
  EXPECT_EQ(font->GetHeight(), 16);
  EXPECT_FALSE(font->IsFlipped());
  // Glyphs and metrics agree with the stored height.
  EXPECT_EQ(font->GetEngine()->height(), 16);
  EXPECT_EQ(font->GetAscent(), 14);
  // The new resolution makes the default 12 * 120 / 72 = 20 px. The zero height is worked out anew
  // on the next SetHeight, so it no longer matches the stored 16.
  font->SetDPI(120, 120);
  ASSERT_TRUE(font->SetHeight(0));
  EXPECT_EQ(font->GetHeight(), 20);
  EXPECT_EQ(font->GetEngine()->height(), 20);
}

TEST(Font, WithoutAFaceOnlySizeAndStyleAreStored) {
  auto font = make_pinned_font();
  // An empty face is accepted as long as the font has none, and the call just stores the other two
  // values. Metrics stay 0 and there is no cache manager until a face is loaded.
  EXPECT_TRUE(font->Select("", cnFontBold, -18));
  EXPECT_EQ(font->GetHeight(), 18);
  EXPECT_TRUE(font->IsFlipped());
  EXPECT_EQ(font->GetStyle(), cnFontBold);
  EXPECT_EQ(font->GetAscent(), 0);
  EXPECT_EQ(font->GetLineHeight(), 0);
  EXPECT_EQ(font->GetCacheManager(), nullptr);
  // The first face takes them: bold, cell height 18.
  ASSERT_TRUE(font->SetFace("Arial"));
  EXPECT_EQ(font->GetFaceFile().file, kSansBold);
  EXPECT_TRUE(font->IsFlipped());
  // The stored flip is applied together with the height: 18 is taken as ascent plus descent and
  // not as the em.
  EXPECT_EQ(font->GetTextHeight(), 18);
  // A zero height without a face stays 0 until a face gives it the default.
  cFontWinTT later;
  later.PinFaceFile("Arial", 0, kSansRegular);
  EXPECT_TRUE(later.SetHeight(0));
  EXPECT_EQ(later.GetHeight(), 0);
  ASSERT_TRUE(later.SetFace("Arial"));
  EXPECT_EQ(later.GetHeight(), 16);
}

// A style change keeps a cell height a cell height.
TEST(Font, StyleChangeKeepsTheFlip) {
  // SetStyle gets no height, so the font has to pass on the stored one with its sign. The
  // magnitude 20 alone would be read as an em height and give taller text.
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, -20));
  ASSERT_TRUE(font->SetStyle(cnFontBold));
  EXPECT_TRUE(font->IsFlipped());
  EXPECT_EQ(font->GetHeight(), 20);
  EXPECT_EQ(font->GetTextHeight(), 20);
  EXPECT_FALSE(font->GetEngine()->flip_y());
}

TEST(Font, HintingSwitchesTheEngineAndItsGlyphs) {
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 16));
  EXPECT_TRUE(font->GetHinting());
  // Hinted advances are whole pixels; unhinted ones keep the design width.
  EXPECT_EQ(font->GetCacheManager()->glyph('A')->advance_x, 11);
  // The switch takes effect at once, without another Select: the next "A" must come with its new
  // advance and not with the one cached before. That advance is 16 * 1366 / 2048, about 10.67 px,
  // which hinting rounds to 11.
  font->SetHinting(false);
  EXPECT_FALSE(font->GetHinting());
  EXPECT_FALSE(font->GetEngine()->hinting());
  EXPECT_NEAR(font->GetCacheManager()->glyph('A')->advance_x, 16.0 * 1366 / 2048, 1.0 / 64);
  // Re-applying the face keeps the switch.
  font->SetChanged(true);
  // The changed flag is needed here, since SetFace with the same name would otherwise return
  // without touching the engine and prove nothing.
  ASSERT_TRUE(font->SetFace("Arial"));
  EXPECT_FALSE(font->GetHinting());
  font->SetHinting(true);
  EXPECT_EQ(font->GetCacheManager()->glyph('A')->advance_x, 11);
}

TEST(Font, IdentityAndIgnoredHints) {
  cFontWinTT font;
  EXPECT_TRUE(font.Identify(id_cFont));
  EXPECT_TRUE(font.Identify(id_cBase));
  EXPECT_FALSE(font.Identify(id_cPath));
  EXPECT_EQ(font.GetCharacterSet(), 1u);
  EXPECT_EQ(font.GetDPIX(), 96u);
  // The hints and PrepareFace are accepted but select nothing: the face name stays empty
  // afterwards.
  font.FaceHint("12", "Arial");
  font.FaceHintAlt("12", "Arial");
  font.PrepareFace("12");
  EXPECT_EQ(font.GetFace(), "");
  // No glyphs before the first face.
  EXPECT_EQ(font.GetCacheManager(), nullptr);
}

// ---------------------------------------------------------------------------
// Metrics measured from glyph bounds
// ---------------------------------------------------------------------------

// The abstract font over an engine of the test's own, as a font of another
// kind would be.
class cFontOverEngine : public cFont {
 public:
  // The cache is built from the engine, so mEngine has to stay declared before mCache: members are
  // initialised in declaration order. The height is an em height whatever the flip, unlike in
  // cFontWinTT, where a flipped font has a cell height.
  cFontOverEngine(const std::string& file, double height, bool flip) : mCache(mEngine), mSize(height) {
    // At 72 dpi a point is a pixel, so the height set below is in pixels.
    mEngine.resolution(72);
    EXPECT_TRUE(mEngine.load_font(file.c_str(), 0, agg::glyph_ren_outline));
    mEngine.char_map(FT_ENCODING_UNICODE);
    mEngine.flip_y(!flip);
    mEngine.height(height);
    // The flag must agree with the engine's flip_y set above, because it tells which edge is the
    // top of a glyph: bounds.y2 when glyphs run y-up, -bounds.y1 when they run y-down.
    mFlip = flip;
  }
  void PrepareFace(std::string_view) override {}
  bool SetFace(std::string_view) override { return false; }
  const std::string& GetFace() const override { return mName; }
  double GetHeight() const override { return mSize; }
  uint8_t GetStyle() const override { return 0; }
  font_cache_type* GetCacheManager() override { return &mCache; }

  font_engine_type mEngine;
  font_cache_type mCache;
  double mSize;
  std::string mName;
};

TEST(FontGlyphMetrics, AscentFromHDescentFromTheDeepestLetter) {
  // Both orientations must give the same positive numbers, about 27.5 px up and 8.4 px down.
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    cFontOverEngine font(kSansRegular, 40, flip);
    font.RefreshMetrics();
    // At 40 px, "H" rises 1409/2048 em and "g", "j", "p", "q", "y" sink
    // 431/2048 em below the baseline (both hinted to whole pixels).
    EXPECT_NEAR(font.GetAscent(), 40.0 * 1409 / 2048, 1);
    EXPECT_NEAR(font.GetDescent(), 40.0 * 431 / 2048, 1.5);
    // Leading is what the height leaves over after ascent and descent, and never negative: 28 and
    // 8 out of 40 would leave 4.
    EXPECT_EQ(font.GetLeading(), std::max(0.0, 40 - font.GetAscent() - font.GetDescent()));
    EXPECT_EQ(font.GetTextHeight(), font.GetAscent() + font.GetDescent());
    EXPECT_EQ(font.GetLineHeight(), font.GetTextHeight() + font.GetLeading());
  }
}

TEST(FontGlyphMetrics, WithoutCacheManagerAllZero) {
  // GetCacheManager is not overridden, so the base class's answer is used and there are no glyphs
  // to measure. The height of 20 must not turn up as leading then.
  struct cBare : cFont {
    void PrepareFace(std::string_view) override {}
    bool SetFace(std::string_view) override { return false; }
    const std::string& GetFace() const override { return name; }
    double GetHeight() const override { return 20; }
    uint8_t GetStyle() const override { return 0; }
    std::string name;
  } font;
  font.RefreshMetrics();
  EXPECT_EQ(font.GetAscent(), 0);
  EXPECT_EQ(font.GetLeading(), 0);
  EXPECT_EQ(font.GetLineHeight(), 0);
  // The abstract font takes no sizes of its own.
  EXPECT_FALSE(font.SetPointSize(12));
  EXPECT_FALSE(font.GetHinting());
}

// A face without an OS/2 table (renamed in a copy of Liberation Sans) gives
// no Windows metrics: the font measures its glyphs.
TEST(FontGlyphMetrics, FaceWithoutWindowsMetricsIsMeasured) {
  // The change is made to bytes in memory and written to a new file, so the installed font stays
  // as it is.
  std::vector<char> bytes = read_file(kSansRegular);
  ASSERT_GT(bytes.size(), 12u);
  // An sfnt file starts with a 12-byte header holding the table count as a big-endian 16-bit
  // number at offset 4. Records of 16 bytes follow, each beginning with its 4-byte tag. The loop
  // condition also checks that a whole record lies within the data.
  const uint16_t tables = uint16_t(uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]));
  bool renamed = false;
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
    char* tag = &bytes[12 + 16 * i];
    if (std::memcmp(tag, "OS/2", 4) == 0) {
      // Renaming keeps the file's size and every table offset valid, while a search for "OS/2" no
      // longer finds the table.
      std::memcpy(tag, "XS/2", 4);
      renamed = true;
    }
  }
  // Without this check, a font that had no such table to begin with would go through the rest of
  // the test unnoticed.
  ASSERT_TRUE(renamed);
  const std::string file = testing::TempDir() + "font_without_os2.ttf";
  write_file(file, bytes);
  rFontFaceInfo info;
  ASSERT_TRUE(font_read_face(rFontFile{file, 0}, info));
  EXPECT_FALSE(info.has_win_metrics);

  cFontWinTT font;
  font.PinFaceFile("Bare", 0, file);
  ASSERT_TRUE(font.Select("Bare", 0, 40));
  // The reference measures the unmodified face at the same em height and orientation. The outlines
  // are the same, so the metrics have to match exactly and need no tolerance.
  cFontOverEngine reference(kSansRegular, 40, false);
  reference.RefreshMetrics();
  EXPECT_EQ(font.GetAscent(), reference.GetAscent());
  EXPECT_EQ(font.GetDescent(), reference.GetDescent());
  EXPECT_EQ(font.GetLeading(), reference.GetLeading());
}

}  // namespace
