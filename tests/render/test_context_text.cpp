// Text settings, metrics, placement and measurement of the drawing context.
#include <cmath>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_text.h"
#include "render/test_context_text_support.h"

TEST(ContextTextSettings, DefaultsAndSetters) {
  rTextTarget t;
  cRendererSurface& c = t.context;
  EXPECT_EQ(c.GetFont(), t.font.get());
  c.SetFont(nullptr);
  EXPECT_EQ(c.GetFont(), t.font.get());
  cPath not_a_font;
  c.SetFont(&not_a_font);
  EXPECT_EQ(c.GetFont(), t.font.get());

  c.SetTextAngle(-30);
  EXPECT_DOUBLE_EQ(c.GetTextAngle(), 330);
  c.SetTextAngle(720);
  EXPECT_DOUBLE_EQ(c.GetTextAngle(), 360);

  c.SetTextBackgroundARGB(0x80112233u);
  EXPECT_TRUE(c.HasTextBackground());
  c.NoTextBackground();
  EXPECT_FALSE(c.HasTextBackground());
  EXPECT_EQ(c.GetTextBackground(), color_from_argb(0x80112233u));
  c.SetTextColorARGB(0x40FF0000u);
  EXPECT_EQ(c.GetTextColor(), 0x400000FFu);  // red in the low byte, alpha kept

  c.SetTextAlignment(ALIGN_RIGHT, ALIGN_TOP);
  c.SetLineSpacing(2);
  c.SetUnderline(1, 1);
  c.ResetText();
  EXPECT_EQ(c.GetFont(), nullptr);
  EXPECT_EQ(c.GetTextColor(), 0xFF000000u);
  EXPECT_EQ(c.GetTextBackground(), 0xFF00FFFFu);  // opaque yellow
  EXPECT_EQ(c.GetUnderline(), 0);

  c.SetFont(t.font.get());
  c.SetTextAlignment(ALIGN_CENTER, ALIGN_CENTER);
  EXPECT_TRUE(c.AttachSurface(&t.surface));
  EXPECT_EQ(c.GetFont(), nullptr);
  EXPECT_EQ(c.GetTextAlignHorizontal(), ALIGN_LEFT);
  EXPECT_EQ(c.GetTextAlignVertical(), ALIGN_BOTTOM);
  EXPECT_DOUBLE_EQ(c.GetLineSpacing(), 5.0);
}

TEST(ContextTextSettings, SelectingSwitchesHintingOffOnce) {
  rContextTarget t;
  auto font = make_pinned_font();
  ASSERT_TRUE(font->Select("Arial", 0, 20));
  font->SetHinting(true);
  ASSERT_TRUE(font->GetHinting());
  t.context.SetFont(font.get());
  EXPECT_FALSE(font->GetHinting());
  EXPECT_EQ(font->GetFace(), "Arial");
  EXPECT_FALSE(font->IsChanged());  // the face was made again
  const std::string file = font->GetFaceFile().file;
  t.context.SetFont(font.get());
  EXPECT_FALSE(font->GetHinting());
  EXPECT_EQ(font->GetFaceFile().file, file);
}

TEST(ContextTextMetrics, RelationsOfTheFont) {
  rTextTarget regular(200, 80, 20, 0), bold(200, 80, 20, cnFontBold);
  cFont& f = *regular.font;
  EXPECT_GT(f.GetAscent(), 0);
  EXPECT_GT(f.GetDescent(), 0);
  EXPECT_DOUBLE_EQ(f.GetTextHeight(), f.GetAscent() + f.GetDescent());
  const double w = regular.context.TextWidth("Quartz clock");
  EXPECT_GT(bold.context.TextWidth("Quartz clock"), w);
  EXPECT_NEAR(w, text_advance(f, "Quartz clock"), 1e-9);
  EXPECT_EQ(regular.context.TextWidth(""), 0);
  // 12 points at 96 dpi are 16 pixels, and text grows with the size.
  ASSERT_TRUE(f.SetPointSize(12));
  EXPECT_DOUBLE_EQ(f.GetHeight(), 16);
  EXPECT_DOUBLE_EQ(f.GetPointSize(), 12);
  EXPECT_LT(regular.context.TextWidth("Quartz clock"), w);
  // Without a font nothing is measured.
  regular.context.ResetText();
  EXPECT_EQ(regular.context.TextWidth("Quartz"), 0);
  const rRectDouble e = regular.context.TextExtent("Quartz");
  EXPECT_EQ(e.right, 0);
  EXPECT_EQ(e.bottom, 0);
}

// The ink of "HH" drawn at (100, 50) with each alignment: H stands on the
// baseline, so its ink ends just above the drawing point's row when the
// baseline is on the point.
TEST(ContextTextPlacement, AlignmentInBothDirections) {
  struct rCase {
    uint8_t h, v;
  };
  const rCase cases[] = {{ALIGN_LEFT, ALIGN_BOTTOM},   {ALIGN_RIGHT, ALIGN_BOTTOM},
                         {ALIGN_CENTER, ALIGN_BOTTOM}, {ALIGN_NONE, ALIGN_TOP},
                         {ALIGN_LEFT, ALIGN_CENTER},   {ALIGN_JUSTIFY, ALIGN_NONE}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "h " << int(c.h) << " v " << int(c.v));
    rTextTarget t;
    t.context.SetTextAlignment(c.h, c.v);
    t.context.DrawText("HH", 100, 50);
    const rInk ink = ink_of(t);
    ASSERT_FALSE(ink.Empty());
    cFont& f = *t.font;
    const double cap = f.GetCacheManager()->glyph('H')->bounds.y1;  // negative: above the baseline
    // The ink box is shifted by its width alone, so it keeps the first
    // glyph's side bearing.
    const double bearing = f.GetCacheManager()->glyph('H')->bounds.x1;
    if (c.h == ALIGN_RIGHT) {
      EXPECT_NEAR(ink.x2 + 1, 100 + bearing, 1);
    } else if (c.h == ALIGN_CENTER) {
      EXPECT_NEAR((ink.x1 + ink.x2 + 1) / 2.0, 100 + bearing, 1);
    } else {
      EXPECT_NEAR(ink.x1, 100, 3);
      EXPECT_GE(ink.x1, 100);
    }
    double baseline = 50;
    if (c.v == ALIGN_TOP) baseline = 50 - cap;
    if (c.v == ALIGN_CENTER) baseline = 50 + (f.GetAscent() - f.GetDescent()) / 2;
    EXPECT_NEAR(ink.y2 + 1, baseline, 1);
    EXPECT_NEAR(ink.y1, baseline + cap, 1);
    const rRectDouble b = t.context.TextBounds("HH", 1, 100, 50);
    EXPECT_NEAR(b.left, ink.x1, 1);
    EXPECT_NEAR(b.right, ink.x2 + 1, 1);
    EXPECT_NEAR(b.top, ink.y1, 1);
    EXPECT_NEAR(b.bottom, ink.y2 + 1, 1);
    if (c.h == ALIGN_LEFT && c.v == ALIGN_BOTTOM) t.WritePng("text_align_left_baseline");
    if (c.h == ALIGN_RIGHT) t.WritePng("text_align_right");
  }
}

TEST(ContextTextPlacement, ExtentIsTheInkBoxAtTheOrigin) {
  rTextTarget t;
  const rRectDouble e = t.context.TextExtent("Wavy");
  EXPECT_EQ(e.left, 0);
  EXPECT_EQ(e.top, 0);
  const rRectDouble b = t.context.TextBounds("Wavy", 1, 20, 50);
  EXPECT_DOUBLE_EQ(e.right, b.right - b.left);
  EXPECT_DOUBLE_EQ(e.bottom, b.bottom - b.top);
  // A leading space counts at least its advance.
  const double space = t.font->GetCacheManager()->glyph(' ')->advance_x;
  EXPECT_GE(t.context.TextExtent(" i").right, space);
  EXPECT_EQ(t.context.TextExtentZ(nullptr).right, 0);
}

TEST(ContextTextPlacement, RotatedAndScaledAboutTheDrawingPoint) {
  rTextTarget t(120, 160);
  const rRectDouble plain = t.context.TextBounds("Tick", 1, 60, 40);
  t.context.SetTextAngle(90);
  const rRectDouble turned = t.context.TextBounds("Tick", 0, 60, 40);
  // Clockwise by 90 about (60, 40): (x, y) goes to (60 - (y - 40), 40 + (x - 60)).
  EXPECT_NEAR(turned.left, 60 - (plain.bottom - 40), 1e-9);
  EXPECT_NEAR(turned.right, 60 - (plain.top - 40), 1e-9);
  EXPECT_NEAR(turned.top, 40 + (plain.left - 60), 1e-9);
  EXPECT_NEAR(turned.bottom, 40 + (plain.right - 60), 1e-9);
  EXPECT_DOUBLE_EQ(t.context.TextBounds("Tick", 1, 60, 40).right, plain.right);
  t.context.DrawText("Tick", 60, 40);
  const rInk ink = ink_of(t);
  // Glyph boxes are whole pixels around the outlines.
  EXPECT_NEAR(ink.x1, turned.left, 2);
  EXPECT_NEAR(ink.x2 + 1, turned.right, 2);
  EXPECT_NEAR(ink.y1, turned.top, 2);
  EXPECT_NEAR(ink.y2 + 1, turned.bottom, 2);
  t.WritePng("text_rotated_90");

  rTextTarget s(200, 80);
  s.context.SetTextScale(2, 0.5);
  const rRectDouble scaled = s.context.TextBounds("Tick", 0, 10, 60);
  EXPECT_NEAR(scaled.right - scaled.left, 2 * (plain.right - plain.left), 1e-9);
  EXPECT_NEAR(scaled.bottom - scaled.top, 0.5 * (plain.bottom - plain.top), 1e-9);
}

// A string whose first code has no glyph draws as if it were not there.
TEST(ContextTextPlacement, CodesWithoutAGlyphAreSkipped) {
  rTextTarget with(120, 60), without(120, 60);
  with.context.DrawText(std::u16string(u"\uE000Hi"), 10, 40);
  without.context.DrawText("Hi", 10, 40);
  EXPECT_TRUE(same_pixels(with, without));
  EXPECT_DOUBLE_EQ(with.context.TextWidth(std::u16string(u"\uE000Hi")), with.context.TextWidth("Hi"));
  const rRectDouble b = with.context.TextBounds(std::u16string(u"\uE000Hi"), 1, 0, 0);
  EXPECT_EQ(b.left, 0);  // the extent starts from the pen start
}

// 8-bit units are character codes 0..255; 16- and 32-bit units reach the
// rest, and all widths draw the same text alike.
TEST(ContextTextPlacement, UnitWidths) {
  rTextTarget t;
  const double w8 = t.context.TextWidth("Caf\xE9");
  EXPECT_GT(w8, t.context.TextWidth("Caf"));
  EXPECT_DOUBLE_EQ(t.context.TextWidth(std::u16string(u"Caf\u00E9")), w8);
  EXPECT_DOUBLE_EQ(t.context.TextWidth(std::u32string(U"Caf\u00E9")), w8);
  const std::u16string euro16 = u"5\u20AC \u03A9";
  const std::u32string euro32 = U"5\u20AC \u03A9";
  const double w = t.context.TextWidth(euro16);
  EXPECT_GT(w, t.context.TextWidth("5 "));
  EXPECT_DOUBLE_EQ(t.context.TextWidth(euro32), w);
  EXPECT_DOUBLE_EQ(t.context.TextWidth(euro32.c_str()), w);

  rTextTarget a(120, 60), b(120, 60);
  a.context.DrawText(euro16, 10, 40);
  b.context.DrawText(euro32, 10, 40);
  EXPECT_GT(a.Count(), 50);
  EXPECT_TRUE(same_pixels(a, b));
  a.WritePng("text_wide_units");
}

// Codes above FFFF hexadecimal draw their own glyphs, not those of the code
// with the same low 16 bits (U+10300 and U+0300 in DejaVu Sans).
TEST(ContextTextPlacement, CodesAboveTheBasicPlane) {
  for (const bool above_first : {false, true}) {
    SCOPED_TRACE(above_first ? "above first" : "below first");
    rContextTarget t(120, 60);
    auto font = make_pinned_font();
    ASSERT_TRUE(font->Select("DejaVu", 0, 30));
    t.context.SetFont(font.get());
    const std::u32string above = U"\U00010300", below = U"\u0300";
    double wa = 0, wb = 0;
    if (above_first) wa = t.context.TextWidth(above);
    wb = t.context.TextWidth(below);
    if (!above_first) wa = t.context.TextWidth(above);
    EXPECT_GT(wa, 10);
    EXPECT_NE(wa, wb);
    EXPECT_DOUBLE_EQ(t.context.TextWidth(below), wb);
    EXPECT_DOUBLE_EQ(t.context.TextWidth(U"x\U00010300x"), wa + 2 * t.context.TextWidth("x"));
    t.context.DrawText(above, 10, 45);
    const rInk ink = ink_of(t);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GT(ink.x2 - ink.x1, 8);
    if (above_first) t.WritePng("text_above_basic_plane");
  }
}
