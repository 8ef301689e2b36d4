// The button looks: what they leave alone, their outlines as hit tests, the
// filters they use, the candy ball's placement, caption placement, and a
// sheet of every look to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "controls/lmx_button_painters.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_text.h"
#include "render/test_context_text_support.h"

namespace {

constexpr TButtonType kLooks[] = {BTN_ROUND, BTN_BOX, BTN_GLASS, BTN_GEL, BTN_CANDY};
const char* const kLookNames[] = {"round", "box", "glass", "gel", "candy"};

void paint(TButtonType look, cRendererSurface& s, rTextUnits caption, double x, double y, double w, double h,
           int32_t scheme, bool glow, cHitTest* hit = nullptr, cButtonRichCaption* rich = nullptr,
           bool clip = true, bool anisotropic = false) {
  switch (look) {
    case BTN_ROUND:
      paint_button_round(s, caption, clip, x, y, w, h, scheme, glow, hit, rich);
      break;
    case BTN_BOX:
      paint_button_box(s, caption, clip, x, y, w, h, scheme, glow, hit, rich);
      break;
    case BTN_GLASS:
      paint_button_glass(s, caption, clip, x, y, w, h, scheme, glow, hit, rich);
      break;
    case BTN_GEL:
      paint_button_gel(s, caption, clip, x, y, w, h, scheme, glow, hit, rich);
      break;
    case BTN_CANDY:
      paint_button_candy(s, caption, clip, x, y, w, h, scheme, glow, anisotropic, hit, rich, false, 0, 0);
      break;
  }
}

// A caption that only reports where it was asked to draw itself.
struct rProbeCaption : cButtonRichCaption {
  double width = 40, height = 10;
  double drawn_x = NAN, drawn_y = NAN;
  int renders = 0;
  double BoxWidth() const override { return width; }
  double BoxHeight() const override { return height; }
  void Render(cRendererSurface&, double x, double y) override { drawn_x = x, drawn_y = y, ++renders; }
};

TEST(ButtonPainters, TooThinAnAreaLeavesEveryPixelAlone) {
  // 1 pixel high is below every look's minimum; so is 1 wide, and GEL needs 10 x 6.
  struct rArea {
    double w, h;
  };
  const rArea areas[] = {{120, 1}, {1, 30}, {9, 30}, {120, 5}};
  for (int li = 0; li < 5; ++li)
    for (const rArea& a : areas) {
      const bool thin = a.w < 2 || a.h < 2 || (kLooks[li] == BTN_GLASS && (a.w < 4 || a.h < 4)) ||
                        (kLooks[li] == BTN_GEL && (a.w < 10 || a.h < 6));
      if (!thin) continue;
      for (int32_t scheme = 0; scheme < 6; ++scheme) {
        rContextTarget t(140, 40, 0x80402010u);
        rContextTarget before(140, 40, 0x80402010u);
        cHitTest hit;
        paint(kLooks[li], t.context, "Caption", 4, 4, a.w, a.h, scheme, true, &hit);
        EXPECT_TRUE(same_pixels(t, before))
            << kLookNames[li] << " " << a.w << "x" << a.h << " scheme " << scheme;
        EXPECT_TRUE(hit.IsEmpty());
      }
    }
}

TEST(ButtonPainters, RoundCornersAreTwelveWideAndFourteenHighAt152x28) {
  const double x = 10, y = 10, w = 152, h = 28;
  for (int32_t scheme = 0; scheme < 6; ++scheme) {
    rContextTarget t(180, 50);
    cHitTest hit;
    paint_button_round(t.context, "", false, x, y, w, h, scheme, scheme == 2, &hit, nullptr);
    // Probes across each corner arc, along the ray from the arc's centre:
    // 1.5 pixels inside, and 2.5 outside (past the half pen and the pixel the
    // point falls in).
    const double rx = 12, ry = 14;
    const double corners[4][4] = {{x + rx, y + ry, -1, -1},
                                  {x + w - rx, y + ry, 1, -1},
                                  {x + w - rx, y + h - ry, 1, 1},
                                  {x + rx, y + h - ry, -1, 1}};
    for (const auto& c : corners)
      for (double degrees : {30.0, 45.0, 60.0}) {
        const double a = degrees * std::numbers::pi / 180;
        const double dx = c[2] * rx * std::cos(a), dy = c[3] * ry * std::sin(a);
        const double r = std::hypot(dx, dy);
        auto probe = [&](double pixels) {
          const double f = 1 + pixels / r;
          return hit.HitContainsAt(c[0] + f * dx, c[1] + f * dy);
        };
        EXPECT_TRUE(probe(-1.5)) << "scheme " << scheme << " corner " << c[0] << "," << c[1] << " at "
                                 << degrees;
        EXPECT_FALSE(probe(2.5)) << "scheme " << scheme << " corner " << c[0] << "," << c[1] << " at "
                                 << degrees;
      }
    // Straight edges between the corners, and nothing beyond the rectangle.
    EXPECT_TRUE(hit.HitContains(int(x + w / 2), int(y + 0.5)));
    EXPECT_TRUE(hit.HitContains(int(x + 0.5), int(y + h / 2)));
    EXPECT_FALSE(hit.HitContains(int(x + w / 2), int(y + h + 1)));
    const agg::rect_i b = hit.Bounds();
    EXPECT_GE(b.x1, int(x) - 1);
    EXPECT_LE(b.x2, int(x + w) + 1);
  }
}

TEST(ButtonPainters, OnlyTheGreySchemeOfGlassAndGelSkipsTheBlurFilters) {
  for (TButtonType look : {BTN_GLASS, BTN_GEL})
    for (int32_t scheme = 0; scheme < 6; ++scheme) {
      rContextTarget t(140, 50);
      const uint64_t before = button_filter_calls();
      paint(look, t.context, "", 5, 5, 120, 34, scheme, false);
      const uint64_t calls = button_filter_calls() - before;
      // Glass blurs its body once; gel its lower light and its sheen.
      EXPECT_EQ(calls, scheme == CLR_GRAY ? 0u : (look == BTN_GLASS ? 1u : 2u))
          << (look == BTN_GLASS ? "glass" : "gel") << " scheme " << scheme;
      EXPECT_GT(t.Alpha(65, 22), 200) << "the body is drawn either way";
    }
}

TEST(ButtonPainters, CandyBallIsCentredRoundOrStretchedToTheArea) {
  struct rCase {
    double x, y, w, h;
    bool anisotropic;
    int x1, y1, x2, y2;  // expected hit bounds, x2 and y2 exclusive
  };
  const rCase cases[] = {
      {10, 5, 120, 60, false, 40, 5, 100, 65},  // a circle of radius 30 in the middle
      {10, 5, 40, 90, false, 10, 30, 50, 70},   // radius 20, centred vertically
      {10, 5, 120, 60, true, 10, 5, 130, 65},   // an ellipse filling the area
  };
  for (const rCase& c : cases) {
    rContextTarget t(150, 100);
    cHitTest hit;
    paint(BTN_CANDY, t.context, "", c.x, c.y, c.w, c.h, CLR_BLUE, false, &hit, nullptr, true, c.anisotropic);
    const agg::rect_i b = hit.Bounds();
    EXPECT_NEAR(b.x1, c.x1, 1) << c.w << "x" << c.h << " anisotropic " << c.anisotropic;
    EXPECT_NEAR(b.y1, c.y1, 1);
    EXPECT_NEAR(b.x2, c.x2, 1);
    EXPECT_NEAR(b.y2, c.y2, 1);
    const int cx = int(c.x + c.w / 2), cy = int(c.y + c.h / 2);
    EXPECT_TRUE(hit.HitContains(cx, cy));
    EXPECT_EQ(t.Alpha(cx, cy), 255) << "the ball is opaque at its centre";
    // Just outside the ball, a bit in from its bounding box's corner.
    EXPECT_FALSE(hit.HitContains(c.x1 + 3, c.y1 + 3));
    EXPECT_LT(t.Alpha(c.x1 + 3, c.y1 + 3), 60);
  }
}

TEST(ButtonPainters, CandyTakesTheCallersColoursWhenAsked) {
  rContextTarget t(100, 100);
  paint_button_candy(t.context, "", false, 0, 0, 100, 100, CLR_BLUE, false, false, nullptr, nullptr, true,
                     0xFF00FF00u, 0xFF004000u);
  EXPECT_GT(t.Green(50, 90), 40);
  EXPECT_LT(t.Red(50, 90), 30);
  EXPECT_LT(t.Blue(50, 90), 30);
}

TEST(ButtonPainters, RichCaptionIsCentredAndOnlyRoundLiftsIt) {
  for (int li = 0; li < 5; ++li) {
    rContextTarget t(200, 60);
    rProbeCaption rich;
    paint(kLooks[li], t.context, "ignored", 20, 10, 160, 40, CLR_GREEN, false, nullptr, &rich);
    ASSERT_EQ(rich.renders, 1) << kLookNames[li];
    EXPECT_DOUBLE_EQ(rich.drawn_x, 100 - 20) << kLookNames[li];
    EXPECT_DOUBLE_EQ(rich.drawn_y, 30 - 5 - (kLooks[li] == BTN_ROUND ? 1 : 0)) << kLookNames[li];
  }
}

TEST(ButtonPainters, AngledRichCaptionTurnsTheDrawingAboutTheCentreInstead) {
  rContextTarget t(200, 60);
  rProbeCaption rich;
  t.context.SetTextAngle(90);
  paint_button_box(t.context, "", false, 20, 10, 160, 40, CLR_BLUE, false, nullptr, &rich);
  EXPECT_EQ(t.context.GetTextAngle(), 0);
  double cx = 100, cy = 30, px = 110, py = 30;
  t.context.TransformPoint(cx, cy, true);
  t.context.TransformPoint(px, py, true);
  EXPECT_NEAR(cx, 100, 1e-9);
  EXPECT_NEAR(cy, 30, 1e-9);
  // A quarter turn clockwise on screen: right of the centre becomes below it.
  EXPECT_NEAR(px, 100, 1e-9);
  EXPECT_NEAR(py, 40, 1e-9);
}

TEST(ButtonPainters, PlainCaptionTakesTheTextColourAndStaysInsideTheClip) {
  for (int li = 0; li < 5; ++li) {
    rTextTarget t(200, 60, 20, cnFontBold);
    t.context.SetTextColorARGB(0xFFFF00FFu);
    paint(kLooks[li], t.context, "Wide caption text", 60, 10, 80, 40, CLR_GREEN, false);
    // Magenta ink in the middle, none beyond the body's sides.
    int magenta = 0, outside = 0;
    for (int y = 10; y < 50; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool pink = t.Red(x, y) > 200 && t.Blue(x, y) > 200 && t.Green(x, y) < 80;
        if (!pink) continue;
        (x >= 60 && x < 140 ? magenta : outside)++;
      }
    EXPECT_GT(magenta, 20) << kLookNames[li];
    EXPECT_EQ(outside, 0) << kLookNames[li];
  }
}

TEST(ButtonPainters, GreyLookKeepsTheCallersLightenFilterForEveryPart) {
  for (int li = 0; li < 5; ++li) {
    rTextTarget plain(160, 50, 13, cnFontBold), light(160, 50, 13, cnFontBold);
    for (rTextTarget* t : {&plain, &light}) t->context.SetTextColorARGB(0xFFFFFFFFu);
    ASSERT_TRUE(light.context.SetFilterCallback(button_filter_lighten, 10, &light.context));
    const uint64_t before = button_filter_calls();
    paint(kLooks[li], plain.context, "OK", 10, 5, 140, 40, CLR_GRAY, false);
    EXPECT_EQ(button_filter_calls(), before) << kLookNames[li];
    paint(kLooks[li], light.context, "OK", 10, 5, 140, 40, CLR_GRAY, false);
    EXPECT_GE(button_filter_calls() - before, 3u) << kLookNames[li];
    EXPECT_TRUE(light.context.State().general.FilterOn != 0) << kLookNames[li];
    // The lower part is drawn after the body, so it shows whether the filter
    // lasted past the body.
    const int x = 80, y = 38;
    EXPECT_GT(light.Red(x, y), plain.Red(x, y) + 20) << kLookNames[li];
  }
}

TEST(ButtonPainters, UnknownSchemeDrawsAsGrey) {
  for (int li = 0; li < 5; ++li) {
    rContextTarget grey(140, 50), odd(140, 50);
    paint(kLooks[li], grey.context, "", 5, 5, 120, 34, CLR_GRAY, false);
    paint(kLooks[li], odd.context, "", 5, 5, 120, 34, 77, false);
    EXPECT_TRUE(same_pixels(grey, odd)) << kLookNames[li];
  }
}

// Every look in every scheme, plain and glowing, at three small sizes, on a
// light dialog background: pictures/button_sheet.png, to be looked at.
TEST(ButtonPainters, Sheet) {
  const int cell_w = 180, cell_h = 50;
  struct rSize {
    double w, h;
  };
  const rSize sizes[] = {{76, 28}, {50, 36}, {30, 22}};
  const int columns = 6 * 2, rows = 5 * 3;
  rTextTarget t(columns * cell_w / 2 + 20, rows * cell_h + 20, 13, cnFontBold);
  t.context.FillSurfaceARGB(0xFFF0F0F0u);
  for (int li = 0; li < 5; ++li)
    for (int si = 0; si < 3; ++si)
      for (int32_t scheme = 0; scheme < 6; ++scheme)
        for (int glow = 0; glow < 2; ++glow) {
          const int col = scheme * 2 + glow, row = li * 3 + si;
          const double x = 10 + col * cell_w / 2.0 + (cell_w / 2.0 - sizes[si].w) / 2;
          const double y = 10 + row * cell_h + (cell_h - sizes[si].h) / 2;
          t.context.ResetStateKeepTransformations();
          t.context.ResetTransformations();
          t.context.SetFont(t.font.get());
          t.context.SetTextColorARGB(0xFFFFFFFFu);
          cHitTest hit;
          paint(kLooks[li], t.context, kLooks[li] == BTN_CANDY ? "?" : "OK", x, y, sizes[si].w, sizes[si].h,
                scheme, glow != 0, &hit);
          EXPECT_FALSE(hit.IsEmpty()) << kLookNames[li] << " scheme " << scheme;
        }
  t.WritePng("button_sheet");
}

// The mean colour of a rectangle of the target, and how far two lie apart.
struct rMean {
  double r = 0, g = 0, b = 0;
  double Light() const { return (r + g + b) / 3; }
  double Spread() const { return std::max({r, g, b}) - std::min({r, g, b}); }
  double Distance(const rMean& o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
};

rMean mean_of(const rContextTarget& t, int x1, int y1, int x2, int y2) {
  rMean m;
  const double n = double(x2 - x1) * (y2 - y1);
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) m.r += t.Red(x, y) / n, m.g += t.Green(x, y) / n, m.b += t.Blue(x, y) / n;
  return m;
}

// Every look at a dialog button's size, in every scheme, plain and glowing,
// and the disabled look (grey, drawn through the lightening) in a last row,
// on a light dialog background: pictures/button_sheet_wide.png, to be looked
// at. Each drawing stays in its place; the schemes of a look are told apart
// and the grey one is grey; the glow is an orange rim around the body; the
// disabled look is a lighter grey than the enabled one.
TEST(ButtonPainters, WideSheet) {
  // How far past its area a drawing may reach (the glow, the blurred body of
  // glass), and how faint what lies beyond must be.
  constexpr int kReach = 8, kFaint = 10;
  struct rArea {
    int x, y, w, h;
  };
  auto area_of = [](int li, int column, int row) {
    const int w = kLooks[li] == BTN_CANDY ? 40 : 152, h = kLooks[li] == BTN_CANDY ? 40 : 30;
    return rArea{10 + column * 170 + (160 - w) / 2, 10 + row * 50 + (50 - h) / 2, w, h};
  };
  rTextTarget t(6 * 170 + 20, 11 * 50 + 20, 15, cnFontBold);
  t.context.FillSurfaceARGB(0xFFF0F0F0u);
  std::vector<rArea> drawn;
  rArea areas[5][2][6];
  rArea disabled[5];
  auto draw = [&](int li, const rArea& a, int32_t scheme, bool glow, bool lighten) {
    t.context.ResetStateKeepTransformations();
    t.context.ResetTransformations();
    t.context.SetFont(t.font.get());
    t.context.SetTextColorARGB(0xFFFFFFFFu);
    if (lighten) t.context.SetFilterCallback(button_filter_lighten, 10, &t.context);
    paint(kLooks[li], t.context, kLooks[li] == BTN_CANDY ? "?" : "Settings", a.x, a.y, a.w, a.h, scheme,
          glow);
    drawn.push_back(a);
  };
  for (int li = 0; li < 5; ++li)
    for (int glow = 0; glow < 2; ++glow)
      for (int32_t scheme = 0; scheme < 6; ++scheme)
        draw(li, areas[li][glow][scheme] = area_of(li, scheme, li * 2 + glow), scheme, glow != 0, false);
  for (int li = 0; li < 5; ++li) draw(li, disabled[li] = area_of(li, li, 10), CLR_GRAY, false, true);
  t.WritePng("button_sheet_wide");

  int strays = 0;
  for (int y = 0; y < int(t.buffer.height()); ++y)
    for (int x = 0; x < int(t.buffer.width()); ++x) {
      bool near = false;
      for (const rArea& a : drawn)
        near = near ||
               (x >= a.x - kReach && x < a.x + a.w + kReach && y >= a.y - kReach && y < a.y + a.h + kReach);
      const uint8_t* p = t.Pixel(x, y);
      if (!near && std::max({std::abs(p[0] - 0xF0), std::abs(p[1] - 0xF0), std::abs(p[2] - 0xF0)}) > kFaint)
        ++strays;
    }
  EXPECT_EQ(strays, 0) << "pixels drawn away from every button";

  // A body's colour: a strip left of the caption, clear of the rim.
  auto body_of = [&](int li, const rArea& a) {
    if (kLooks[li] == BTN_CANDY) return mean_of(t, a.x + 6, a.y + 14, a.x + 12, a.y + 26);
    return mean_of(t, a.x + 10, a.y + 4, a.x + 24, a.y + a.h - 4);
  };
  // What lies just outside the area's left and right sides.
  auto rim_of = [&](const rArea& a) {
    const rMean l = mean_of(t, a.x - 3, a.y + a.h / 2 - 3, a.x - 1, a.y + a.h / 2 + 3);
    const rMean r = mean_of(t, a.x + a.w + 1, a.y + a.h / 2 - 3, a.x + a.w + 3, a.y + a.h / 2 + 3);
    return rMean{(l.r + r.r) / 2, (l.g + r.g) / 2, (l.b + r.b) / 2};
  };
  for (int li = 0; li < 5; ++li) {
    for (int glow = 0; glow < 2; ++glow)
      for (int s1 = 0; s1 < 6; ++s1)
        for (int s2 = s1 + 1; s2 < 6; ++s2)
          EXPECT_GT(body_of(li, areas[li][glow][s1]).Distance(body_of(li, areas[li][glow][s2])), 30)
              << kLookNames[li] << " schemes " << s1 << " and " << s2 << (glow ? " glowing" : "");
    const rMean grey = body_of(li, areas[li][0][CLR_GRAY]);
    EXPECT_LT(grey.Spread(), 16) << kLookNames[li] << ": the grey scheme is grey";
    for (int32_t scheme = 0; scheme < 6; ++scheme) {
      const rMean plain = rim_of(areas[li][0][scheme]), glowing = rim_of(areas[li][1][scheme]);
      EXPECT_LT(plain.r - plain.b, 20) << kLookNames[li] << " scheme " << scheme << ": no glow";
      EXPECT_GT(glowing.r - glowing.b, 40) << kLookNames[li] << " scheme " << scheme << ": an orange glow";
      EXPECT_GT(glowing.r, glowing.g) << kLookNames[li] << " scheme " << scheme;
    }
    const rMean off = body_of(li, disabled[li]);
    EXPECT_LT(off.Spread(), 16) << kLookNames[li] << ": the disabled look is grey";
    EXPECT_GT(off.Light(), grey.Light() + 15) << kLookNames[li] << ": and lighter than the enabled grey";
  }
}

}  // namespace
