// What the text engine draws: background, underline and strike-out,
// outlined glyphs, guide paths, and text through the pipeline's clip, alpha,
// hit tests and path recording.
#include <cmath>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "render/test_context_text_support.h"

namespace {

// Pixels of the pen's red in a band of rows and columns.
int red_in(const rContextTarget& t, int x1, int x2, int y1, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) n += t.Red(x, y) > 150 && t.Green(x, y) < 100 && t.Alpha(x, y) > 100;
  return n;
}

void red_pen(cRendererSurface& c, double width) {
  c.SetPenColorARGB(0xFFFF0000u);
  c.SetPenWidth(width);
}

}  // namespace

TEST(ContextTextDraw, BackgroundBoxSpansAscentToDescentAndLeading) {
  rTextTarget t;
  cFont& f = *t.font;
  t.context.SetTextBackgroundARGB(0xFFFFFF00u);
  t.context.DrawText("a b", 20, 50);
  const double w = t.context.TextBounds("a b", 1, 20, 50).right - 20;
  const int top = int(std::lround(50 - f.GetAscent())),
            bottom = int(std::lround(50 + f.GetDescent() + f.GetLeading()));
  // Inside the box and off the glyphs: yellow; just outside: untouched.
  const int mid_x = 20 + int(w / 2);
  EXPECT_EQ(t.Alpha(mid_x, top + 1), 255);
  EXPECT_EQ(t.Blue(mid_x, top + 1), 0);
  EXPECT_EQ(t.Red(mid_x, bottom - 1), 255);
  EXPECT_EQ(t.Alpha(mid_x, top - 2), 0);
  EXPECT_EQ(t.Alpha(mid_x, bottom + 1), 0);
  EXPECT_EQ(t.Alpha(18, 45), 0);
  EXPECT_EQ(t.Alpha(20 + int(w) + 2, 45), 0);
  t.WritePng("text_background");

  // Switched off, or recorded only, there is no box.
  rTextTarget off;
  off.context.SetTextBackgroundARGB(0xFFFFFF00u);
  off.context.NoTextBackground();
  off.context.DrawText("a b", 20, 50);
  EXPECT_EQ(off.Alpha(mid_x, top + 1), 0);
  rTextTarget recorded;
  cPathGroup group;
  recorded.context.SetTextBackgroundARGB(0xFFFFFF00u);
  recorded.context.RecordPaths(&group, 1, 0);
  recorded.context.DrawText("a b", 20, 50);
  EXPECT_EQ(recorded.Count(), 0);
  EXPECT_EQ(group.Count(), 3u);  // the glyphs, the space's empty outline too
}

TEST(ContextTextDraw, UnderlineAndStrikeout) {
  rTextTarget t(200, 80);
  cFont& f = *t.font;
  red_pen(t.context, 2);
  t.context.SetUnderline(1, 0);
  t.context.SetStrikeout(1, 0);
  t.context.DrawText("HH HH", 10, 50);
  const double w = t.context.TextWidth("HH HH");
  const double under = 50 + f.GetDescent() * 30 / 100.0;
  const double strike = 50 - (f.GetTextHeight() * 50 / 100.0 - f.GetDescent());
  const int ux = int(w) - 4;
  // The lines run the whole text, the space included.
  EXPECT_GT(red_in(t, 12, 10 + ux, int(under) - 1, int(under) + 1), (ux - 2) * 2 - 4);
  EXPECT_GT(red_in(t, 12, 10 + ux, int(strike) - 1, int(strike) + 1), (ux - 2) * 2 - 4);
  EXPECT_EQ(red_in(t, 0, 199, 0, int(strike) - 3), 0);
  // The strike-out lies over the glyphs: red where it crosses an H's stem.
  const int stem = 10 + f.GetCacheManager()->glyph('H')->bounds.x1 + 1;
  EXPECT_GT(t.Red(stem, int(strike)), 150);
  t.WritePng("text_underline_strikeout");
}

// One piece per word: nothing under the space between them.
TEST(ContextTextDraw, PiecewiseUnderlineSkipsSpaces) {
  rTextTarget t(200, 80);
  cFont& f = *t.font;
  red_pen(t.context, 2);
  t.context.SetUnderline(1, 1);
  t.context.DrawText("ab cd", 10, 50);
  font_cache_type& cache = *f.GetCacheManager();
  const double a = cache.glyph('a')->advance_x, b = cache.glyph('b')->advance_x;
  const double space = cache.glyph(' ')->advance_x;
  const int row = int(50 + f.GetDescent() * 0.3);
  const int gap1 = int(10 + a + b + 2), gap2 = int(10 + a + b + space - 2);
  ASSERT_LT(gap1, gap2);
  EXPECT_EQ(red_in(t, gap1, gap2, row - 2, row + 2), 0);
  EXPECT_GT(red_in(t, 12, int(10 + a + b) - 2, row - 1, row + 1), 20);
  EXPECT_GT(red_in(t, gap2 + 4, int(10 + t.context.TextWidth("ab cd")) - 2, row - 1, row + 1), 20);
  t.WritePng("text_underline_piecewise");
}

// Flat glyphs take the text colour whatever the fill; outlined ones are
// shapes of the current fill and pen.
TEST(ContextTextDraw, FlatAndOutlinedGlyphs) {
  rTextTarget flat(120, 90, 70), outlined(120, 90, 70), filled(120, 90, 70);
  flat.context.SetFillColorARGB(0xFF00FF00u);
  flat.context.SetTextColorARGB(0xFF0000FFu);
  flat.context.DrawText("I", 20, 70);
  const rInk ink = ink_of(flat);
  const int cx = (ink.x1 + ink.x2) / 2, cy = (ink.y1 + ink.y2) / 2;
  EXPECT_EQ(flat.Blue(cx, cy), 255);
  EXPECT_EQ(flat.Green(cx, cy), 0);

  outlined.context.SetTextOutlined(1);
  outlined.context.NoFill();
  outlined.context.DrawText("I", 20, 70);
  EXPECT_LT(outlined.Alpha(cx, cy), 20);  // hollow
  EXPECT_GT(outlined.Alpha(ink.x1, cy), 100);
  outlined.WritePng("text_outlined");

  filled.context.SetTextOutlined(1);
  filled.context.SetFillColorARGB(0xFF00FF00u);
  filled.context.NoPen();
  filled.context.DrawText("I", 20, 70);
  EXPECT_EQ(filled.Green(cx, cy), 255);
}

TEST(ContextTextDraw, AlongOneGuidePath) {
  // A straight guide draws what plain text at its start draws.
  rTextTarget on(200, 80), plain(200, 80);
  cPath guide;
  guide.GetStorage().move_to(10, 50);
  guide.GetStorage().line_to(190, 50);
  on.context.DrawTextOnPath(&guide, "Hello", 0, 0, 0, 1);
  plain.context.DrawText("Hello", 10, 50);
  const rInk a = ink_of(on), b = ink_of(plain);
  EXPECT_NEAR(a.x1, b.x1, 1);
  EXPECT_NEAR(a.x2, b.x2, 1);
  EXPECT_NEAR(a.y1, b.y1, 1);
  EXPECT_NEAR(a.y2, b.y2, 1);
  EXPECT_NEAR(double(on.Sum()), double(plain.Sum()), plain.Sum() * 0.03);

  // Stopping at the guide's end: glyphs whose pen position is past it stay
  // away; without the flag they run on.
  cPath short_guide;
  short_guide.GetStorage().move_to(10, 50);
  short_guide.GetStorage().line_to(50, 50);
  const double h = on.font->GetCacheManager()->glyph('H')->advance_x;
  ASSERT_LT(h, 40);
  ASSERT_GT(2 * h, 40);
  rTextTarget stop(200, 80), run(200, 80);
  stop.context.DrawTextOnPath(&short_guide, "HHHHH", 0, 0, 1, 1);
  run.context.DrawTextOnPath(&short_guide, "HHHHH", 0, 0, 0, 1);
  EXPECT_LE(ink_of(stop).x2, 10 + 2 * h);
  EXPECT_GT(ink_of(run).x2, 10 + 4 * h);
  // Not a path: nothing.
  cHitTest not_a_path;
  stop.context.FillSurface(0);
  stop.context.DrawTextOnPath(&not_a_path, "HH", 0, 0, 0, 1);
  stop.context.DrawTextOnPath(nullptr, "HH", 0, 0, 0, 1);
  EXPECT_EQ(stop.Count(), 0);

  // Along an arc, for the eye.
  rTextTarget arc(220, 140, 22);
  cPath curve;
  curve.GetStorage().move_to(20, 120);
  curve.GetStorage().curve3(110, -20, 200, 120);
  arc.context.SetUnderline(1, 0);
  arc.context.DrawTextOnPath(&curve, "Twelve o'clock", 0, 0, 0, 1);
  EXPECT_GT(arc.Count(), 300);
  arc.WritePng("text_on_arc");
}

TEST(ContextTextDraw, BetweenTwoGuidePaths) {
  rTextTarget t(220, 100);
  cFont& f = *t.font;
  cPath lower, upper;
  lower.GetStorage().move_to(10, 80);
  lower.GetStorage().line_to(210, 80);
  upper.GetStorage().move_to(10, 20);
  upper.GetStorage().line_to(210, 20);
  t.context.DrawTextBetweenPaths(&lower, &upper, "HH", 0, 0, 0, 1);
  // The baseline follows the lower guide, the ascent the upper one.
  const double cap = -f.GetCacheManager()->glyph('H')->bounds.y1;
  const rInk ink = ink_of(t);
  EXPECT_NEAR(ink.y2 + 1, 80, 1.5);
  EXPECT_NEAR(ink.y1, 80 - 60 * cap / f.GetAscent(), 2);

  // A widening band, for the eye.
  rTextTarget band(220, 120, 24);
  cPath low, high;
  low.GetStorage().move_to(10, 100);
  low.GetStorage().line_to(210, 100);
  high.GetStorage().move_to(10, 80);
  high.GetStorage().line_to(210, 10);
  band.context.DrawTextBetweenPaths(&low, &high, "Alarm at seven", 0, 0, 0, 1);
  const rInk grown = ink_of(band);
  EXPECT_LT(grown.y1, 62);  // plain, the tallest glyph would reach 83
  band.WritePng("text_between_paths");
  cPath other;
  band.context.FillSurface(0);
  band.context.DrawTextBetweenPaths(&low, nullptr, "Alarm", 0, 0, 0, 0);
  EXPECT_EQ(band.Count(), 0);
}

// Glyphs go through the pipeline: clip, global alpha, hit tests and path
// recording apply to them as to shapes. With a shadow, the glyphs are hit
// and recorded once, in the drawing pass.
TEST(ContextTextDraw, ThroughThePipeline) {
  rTextTarget clipped;
  clipped.context.ClipRect(0, 0, 60, 80);
  clipped.context.DrawText("HHHHHH", 10, 50);
  clipped.context.ResetClip();
  const rInk ink = ink_of(clipped, 0);
  EXPECT_FALSE(ink.Empty());
  EXPECT_LE(ink.x2, 60);

  rTextTarget faint;
  faint.context.SetAlpha(128);
  faint.context.DrawText("HH", 10, 50);
  uint8_t most = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x) most = std::max(most, faint.Alpha(x, y));
  EXPECT_NEAR(most, 128, 2);

  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "with shadow" : "without shadow");
    rTextTarget t;
    if (shadow) t.context.SetDropShadow(4);
    cHitTest hit;
    cPathGroup group;
    t.context.RecordPaths(&group, 0, 0);
    t.context.SetUnderline(1, 0);
    t.context.DrawText("Hi!", 10, 50, &hit);
    EXPECT_EQ(group.Count(), 4u);  // the underline and three glyphs
    const rInk drawn = ink_of(t);
    const int stem = 10 + t.font->GetCacheManager()->glyph('H')->bounds.x1 + 1;
    EXPECT_TRUE(hit.HitContains(stem, 40));
    EXPECT_FALSE(hit.HitContains(drawn.x2 + 5, 20));
  }
}

// Text casts its shadow through the shadow pass of the pipeline, every
// shadow before any glyph. Skipped in a build whose pipeline has no shadow
// pass yet.
TEST(ContextTextDraw, ShadowThroughThePipeline) {
  {
    rContextTarget probe(40, 40);
    probe.context.NoPen();
    probe.context.SetDropShadow(6);
    probe.context.DrawRectangle(5, 5, 20, 20);
    if (probe.Alpha(24, 24) == 0) GTEST_SKIP() << "no shadow pass in this build";
  }
  rTextTarget t(200, 80);
  t.context.SetDropShadow(5);
  t.context.SetShadowBlur(0);
  t.context.DrawText("HHH", 10, 50);
  cFont& f = *t.font;
  const agg::glyph_cache* h = f.GetCacheManager()->glyph('H');
  const int stem = 10 + h->bounds.x1 + 1;
  // Glyphs in the text colour on top of every shadow, the shadow to the
  // lower right of each glyph.
  EXPECT_EQ(t.Red(stem, 40), 0);
  EXPECT_EQ(t.Alpha(stem, 40), 255);
  const int next_stem = int(stem + h->advance_x);
  EXPECT_EQ(t.Red(next_stem, 40), 0);
  EXPECT_GT(t.Alpha(stem + 5, 53), 100);
  EXPECT_GT(t.Red(stem + 5, 53), 60);
  EXPECT_EQ(t.Alpha(stem - 3, 40), 0);
  t.WritePng("text_shadow");
}
