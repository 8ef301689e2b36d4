// Gradient and pattern fills, distortions and shadows drawn through the
// drawing context.
#include <cmath>

#include "tests/render/test_context_support.h"
#include "tests/render/test_raster_support.h"
// AGG's blur header uses the renderer base without including it.
#include "agg_blur.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;  // renderer words: red in the low byte
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;

template <class Kind>
std::unique_ptr<Kind> red_to_blue(double d1 = 0, double d2 = 100) {
  auto g = std::make_unique<Kind>(d1, d2);
  g->AddStop(0, kRed);
  g->AddStop(1, kBlue);
  return g;
}

}  // namespace

TEST(ContextGradient, LinearSpansTheShapeBoxWhereverItIs) {
  for (double x : {10.0, 40.0}) {
    rContextTarget t(260, 70);
    t.context.NoPen();
    auto g = red_to_blue<cGradientLinearX>();
    t.context.SetFillGradient(g.get());
    t.context.DrawRectangle(x, 10, x + 200, 60);
    const int left = static_cast<int>(x), right = static_cast<int>(x) + 199;
    EXPECT_GE(t.Red(left, 30), 250) << x;
    EXPECT_LE(t.Blue(left, 30), 5) << x;
    EXPECT_GE(t.Blue(right, 30), 250) << x;
    EXPECT_LE(t.Red(right, 30), 5) << x;
    EXPECT_NEAR(t.Red(left + 100, 30), 127, 4) << x;
    if (x == 10) t.WritePng("gradient_linear_x");
  }
}

TEST(ContextGradient, WithoutTieToTheWholeTargetIsTheBox) {
  rContextTarget t(200, 20);
  t.context.NoPen();
  auto g = red_to_blue<cGradientLinearX>();
  g->SetTieTo(false);
  t.context.SetFillGradient(g.get());
  t.context.DrawRectangle(100, 0, 200, 20);
  EXPECT_EQ(t.Alpha(50, 10), 0);
  EXPECT_NEAR(t.Red(100, 10), 127, 4);
  EXPECT_GE(t.Blue(199, 10), 250);
}

TEST(ContextGradient, CentredKindsRunFromTheBoxCentreToItsEdges) {
  // The centre colour and a point near the box edge for each centred kind;
  // a non-square box shows that fitting scales each axis by half the box.
  struct rCase {
    const char* name;
    std::unique_ptr<cGradientColorRamp> gradient;
  };
  rCase cases[] = {
      {"radial", red_to_blue<cGradientRadial>()}, {"diamond", red_to_blue<cGradientDiamond>()},
      {"xy", red_to_blue<cGradientXY>()},         {"sqrt_xy", red_to_blue<cGradientSqrtXY>()},
      {"conic", red_to_blue<cGradientConic>()},   {"conic_angle", red_to_blue<cGradientConicAngle>()}};
  for (rCase& c : cases) {
    rContextTarget t(120, 60);
    t.context.NoPen();
    t.context.SetFillGradient(c.gradient.get());
    t.context.DrawRectangle(0, 0, 120, 60);
    t.WritePng(std::string("gradient_") + c.name);
    if (std::string(c.name) == "radial" || std::string(c.name) == "diamond") {
      EXPECT_GE(t.Red(60, 30), 245) << c.name;
      // (119, 30) and (60, 59) are both at the unit distance: the end colour.
      EXPECT_GE(t.Blue(119, 30), 240) << c.name;
      EXPECT_GE(t.Blue(60, 59), 240) << c.name;
      EXPECT_NEAR(t.Blue(90, 30), 127, 8) << c.name;
    } else {
      EXPECT_GT(t.Count(3), 120 * 60 - 10) << c.name;
    }
  }
}

TEST(ContextGradient, RadialFocusAndContourKindsFill) {
  rContextTarget t(100, 100);
  t.context.NoPen();
  cGradientRadialFocus focus(false, 100, 30, 0);
  focus.AddStop(0, kRed);
  focus.AddStop(1, kBlue);
  t.context.SetFillGradient(&focus);
  EXPECT_EQ(t.context.State().fill.s.FillGradientKind, 9);
  t.context.DrawEllipse(50, 50, 45, 45);
  t.WritePng("gradient_focus");
  // The focus lies right of the centre: red there, more blue at the left.
  EXPECT_GT(t.Red(65, 50), t.Red(35, 50));

  rContextTarget c(100, 100);
  c.context.NoPen();
  cGradientAutoContour contour;
  contour.AddStop(0, kRed);
  contour.AddStop(1, kBlue);
  c.context.SetFillGradient(&contour);
  EXPECT_EQ(c.context.State().fill.s.FillGradientKind, 11);
  c.context.DrawRectangle(10, 10, 90, 90);
  c.WritePng("gradient_auto_contour");
  // Red on the outline, bluer towards the middle.
  EXPECT_GT(c.Red(11, 50), c.Red(50, 50));
  EXPECT_GT(c.Blue(50, 50), c.Blue(11, 50));
}

TEST(ContextGradient, RepeatAndReflectSpreads) {
  // Gradient units are pixels here (neither tied nor fitted): d2 100.
  struct rCase {
    uint8_t pattern;
    int x;
    int expected_red;  // at the pixel's centre
  };
  const rCase cases[] = {{0, 150, 0},   {0, 50, 127},  {1, 150, 127}, {1, 99, 0},
                         {2, 150, 127}, {2, 199, 252}, {2, 100, 0}};
  for (const rCase& c : cases) {
    rContextTarget t(220, 10);
    t.context.NoPen();
    auto g = red_to_blue<cGradientLinearX>();
    g->SetTieTo(false);
    g->SetFitTo(false);
    g->SetPattern(c.pattern);
    t.context.SetFillGradient(g.get());
    t.context.DrawRectangle(0, 0, 220, 10);
    EXPECT_NEAR(t.Red(c.x, 5), c.expected_red, 5) << int(c.pattern) << " at " << c.x;
    if (c.x == 150) t.WritePng("gradient_spread" + std::to_string(c.pattern));
  }
}

TEST(ContextGradient, KindsWithoutTheirDataDrawNothing) {
  // An image kind without image (unit size 0) and a contour without raster.
  rContextTarget t(40, 40);
  t.context.NoPen();
  cGradientBitmap image;
  t.context.SetFillGradient(&image);
  t.context.DrawRectangle(0, 0, 40, 40);
  cGradientContour contour;
  contour.AddStop(0, kRed);
  contour.AddStop(1, kBlue);
  t.context.SetFillGradient(&contour);
  t.context.DrawRectangle(0, 0, 40, 40);
  EXPECT_EQ(t.Sum(3), 0u);
}

TEST(ContextGradient, PenGradientIsFittedToTheStroke) {
  rContextTarget t(80, 40);
  t.context.NoFill();
  t.context.SetPenWidth(20);
  auto g = red_to_blue<cGradientLinearX>();
  t.context.SetPenGradient(g.get());
  t.context.DrawLine(20, 20, 60, 20);
  t.WritePng("gradient_pen");
  // The stroke runs from x 20 to 60 (butt caps): its box, not the line's
  // end points, is fitted, so both ends show the end colours.
  EXPECT_GE(t.Red(20, 20), 245);
  EXPECT_GE(t.Blue(59, 20), 245);
}

TEST(ContextGradient, FollowsThePerspective) {
  rContextTarget t(64, 64);
  t.context.NoPen();
  const rPointDouble quad[4] = {{20, 4}, {44, 4}, {60, 60}, {4, 60}};
  t.context.AddPerspective(quad, 0, 0, 10, 10);
  auto g = red_to_blue<cGradientLinearX>();
  t.context.SetFillGradient(g.get());
  t.context.DrawRectangle(0, 0, 10, 10);
  t.WritePng("gradient_perspective");
  // Both edges of the trapezoid keep the end colours, at top and bottom.
  EXPECT_GE(t.Red(21, 6), 200);
  EXPECT_GE(t.Blue(42, 6), 200);
  EXPECT_GE(t.Red(7, 57), 200);
  EXPECT_GE(t.Blue(56, 57), 200);
}

TEST(ContextGradient, DistortionsBendTheFill) {
  auto draw = [](rContextTarget& t, int mode) {
    t.context.NoPen();
    auto g = red_to_blue<cGradientLinearX>();
    // Pixels as gradient units, so the distortion's centre is a device point.
    g->SetTieTo(false);
    g->SetFitTo(false);
    g->SetPattern(2);
    g->SetD2(16);
    t.context.SetFillGradient(g.get());
    t.context.SetDistortionCenter(64, 64);
    t.context.SetDistortionPeriod(0.5);
    t.context.SetDistortionAmplitude(10);
    if (mode & 1) t.context.AddWaveDistortion();
    if (mode & 2) t.context.AddSwirlDistortion();
    t.context.DrawRectangle(0, 0, 128, 128);
    t.context.ResetFillGradient();
  };
  rContextTarget plain(128, 128);
  draw(plain, 0);
  for (int mode : {1, 2, 3}) {
    rContextTarget t(128, 128);
    draw(t, mode);
    t.WritePng("gradient_distortion" + std::to_string(mode));
    int differ = 0;
    for (int y = 0; y < 128; y += 4)
      for (int x = 0; x < 128; x += 4) differ += std::abs(t.Red(x, y) - plain.Red(x, y)) > 16;
    EXPECT_GT(differ, 100) << mode;
  }
}

TEST(ContextGradient, SettersKeepOrderAndRefuseUnsuitableObjects) {
  rContextTarget t;
  t.context.AddSwirlDistortion();
  t.context.AddWaveDistortion();
  EXPECT_EQ(t.context.State().fill.s.WaveOrder, 2);
  EXPECT_EQ(t.context.State().fill.s.SwirlOrder, 1);
  t.context.SetDistortionPeriod(0);
  EXPECT_DOUBLE_EQ(t.context.State().fill.s.DistortionPeriod, 0.01);
  t.context.DistortionOff();
  EXPECT_FALSE(t.context.IsDistortionOn());
  EXPECT_EQ(t.context.State().fill.s.WaveOrder, 2);

  cGradientContour contour;
  t.context.SetFillGradient(&contour);
  EXPECT_EQ(t.context.State().fill.s.FillGradientKind, 10);
  t.context.SetFillGradient(nullptr);
  EXPECT_EQ(t.context.State().fill.s.FillGradientKind, 0);
  EXPECT_EQ(t.context.GetFillGradient(), &contour);  // the reference stays

  cGradientLinearX few;
  few.SetSteps(100);
  t.context.SetShadowGradient(&few);
  EXPECT_EQ(t.context.State().shadow.ShadowGradient, nullptr);
  t.context.SetImageFilter(17);
  EXPECT_EQ(t.context.State().image.ImageFilter, 17);
}

// ---------------------------------------------------------------------------
// Patterns
// ---------------------------------------------------------------------------

namespace {

// A 4 x 4 tile: red in the top-left and bottom-right 2 x 2 squares, blue in
// the others.
void checker_tile(cRendererSurface* context, int32_t) {
  context->NoPen();
  context->SetFillColor(kRed);
  context->DrawRectangle(0, 0, 2, 2);
  context->DrawRectangle(2, 2, 4, 4);
  context->SetFillColor(kBlue);
  context->DrawRectangle(2, 0, 4, 2);
  context->DrawRectangle(0, 2, 2, 4);
}

}  // namespace

TEST(ContextPattern, TileRepeatsFromTheShapesCorner) {
  for (double origin : {0.0, 5.0}) {
    rContextTarget t(40, 40);
    t.context.NoPen();
    ASSERT_TRUE(t.context.SetFillPattern(4, 4, checker_tile, 0));
    t.context.DrawRectangle(origin, origin, origin + 32, origin + 32);
    const int o = static_cast<int>(origin);
    for (int i = 0; i < 32; i += 4) {
      EXPECT_GE(t.Red(o + i, o), 250) << origin << " " << i;
      EXPECT_GE(t.Blue(o + i + 2, o), 250) << origin << " " << i;
      EXPECT_GE(t.Blue(o + i, o + 2), 250) << origin << " " << i;
    }
    EXPECT_EQ(t.Alpha(o + 33, o + 10), 0);
    if (origin == 5) t.WritePng("pattern_rect");
  }
}

TEST(ContextPattern, ScalesWithTheShapeAndShowsOnlyInside) {
  rContextTarget t(64, 64);
  t.context.NoPen();
  ASSERT_TRUE(t.context.SetFillPattern(4, 4, checker_tile, 0));
  t.context.Scale(2, 2);
  t.context.DrawCircle(16, 16, 15);
  t.WritePng("pattern_circle");
  // Each tile square is 4 pixels now; the tile starts at the circle's box
  // corner (1, 1), device (2, 2): device 32 is image pixel 15 (red with row
  // 15), device 36 image pixel 17 (blue).
  EXPECT_GE(t.Red(32, 32), 240);
  EXPECT_GE(t.Blue(36, 32), 240);
  EXPECT_EQ(t.Alpha(3, 3), 0);  // outside the circle, inside its box
  EXPECT_GT(t.Alpha(32, 32), 250);
}

TEST(ContextPattern, RoundedBoundsStretchTheImage) {
  // Bounds of 10.4 x 9.6 give a 10 x 10 image stretched onto them.
  rContextTarget t(20, 20);
  t.context.NoPen();
  ASSERT_TRUE(t.context.SetFillPattern(4, 4, checker_tile, 0));
  t.context.DrawRectangle(0, 0, 10.4, 9.6);
  EXPECT_GT(t.Alpha(9, 9), 0);
  EXPECT_EQ(t.Alpha(11, 5), 0);
}

TEST(ContextPattern, HugeShapesAllocateOnlyWhatReachesTheTarget) {
  rContextTarget t(32, 32);
  t.context.NoPen();
  ASSERT_TRUE(t.context.SetFillPattern(4, 4, checker_tile, 0));
  t.context.Scale(1000, 1000);
  // 50,000 x 50,000 path units: far beyond any bitmap, yet the visible
  // corner draws.
  t.context.DrawRectangle(-10, -10, 50000, 50000);
  EXPECT_GT(t.Alpha(16, 16), 250);
}

// ---------------------------------------------------------------------------
// Shadows
// ---------------------------------------------------------------------------

TEST(ContextShadow, DropShadowFallsInEachDirection) {
  const int dx[8] = {-1, 1, -1, 1, 0, -1, 1, 0};
  const int dy[8] = {-1, -1, 1, 1, -1, 0, 0, 1};
  rContextTarget gallery(8 * 40, 80);
  for (uint8_t d = 0; d < 8; ++d) {
    for (uint8_t effect : {0, 1}) {
      rContextTarget t(40, 40);
      t.context.NoPen();
      t.context.SetFillColor(kRed);
      t.context.SetDropShadow(8);
      t.context.SetShadowDirection(d);
      t.context.SetShadowEffect(effect);
      t.context.SetShadowBlur(3);
      t.context.SetShadowColor(kBlack);
      t.context.DrawRectangle(15, 15, 25, 25);
      // The shadow's core is 8 pixels away, uncovered by the square.
      const int sx = 20 + dx[d] * 8 + dx[d] * 3, sy = 20 + dy[d] * 8 + dy[d] * 3;
      EXPECT_GT(t.Alpha(sx, sy), effect == 1 ? 100 : 250) << int(d) << " " << int(effect);
      EXPECT_EQ(t.Red(sx, sy), 0) << int(d);
      // The opposite side casts nothing.
      EXPECT_EQ(t.Alpha(20 - dx[d] * 8, 20 - dy[d] * 8), 0) << int(d);
      EXPECT_GE(t.Red(20, 20), 250);
      // Copy into the gallery: blurred row below the solid one.
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
          std::copy_n(t.Pixel(x, y), 4, const_cast<uint8_t*>(gallery.Pixel(d * 40 + x, effect * 40 + y)));
    }
  }
  gallery.WritePng("shadow_directions");
}

TEST(ContextShadow, SolidDropShadowCoversTheMovedSquare) {
  rContextTarget t(30, 30);
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.SetDropShadow(5);
  t.context.SetShadowEffect(0);
  t.context.SetShadowColor(kBlack);
  t.context.DrawRectangle(0, 0, 10, 10);
  EXPECT_EQ(t.Alpha(14, 14), 255);
  EXPECT_EQ(t.Red(14, 14), 0);
  EXPECT_EQ(t.Alpha(15, 15), 0);
  EXPECT_EQ(t.Alpha(4, 12), 0);
  EXPECT_EQ(t.Alpha(5, 12), 255);
}

TEST(ContextShadow, ScaledShadowMovesAndBlursFurther) {
  rContextTarget t(60, 60);
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.SetDropShadow(5);
  t.context.SetShadowEffect(0);
  t.context.Scale(2, 2);
  t.context.DrawRectangle(0, 0, 10, 10);
  EXPECT_EQ(t.Alpha(29, 29), 255);
  EXPECT_EQ(t.Alpha(30, 30), 0);
}

TEST(ContextShadow, ZoomShadowGrowsTheBoxOnEverySide) {
  rContextTarget t(60, 60);
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.SetZoomShadow(3);
  t.context.SetShadowEffect(0);
  t.context.SetShadowColor(kBlack);
  t.context.DrawRectangle(20, 20, 30, 40);
  EXPECT_EQ(t.Alpha(17, 17), 255);
  EXPECT_EQ(t.Alpha(32, 42), 255);
  EXPECT_EQ(t.Alpha(16, 16), 0);
  EXPECT_EQ(t.Alpha(33, 43), 0);
  t.WritePng("shadow_zoom");
}

TEST(ContextShadow, FromFillOffCastsOnlyTheOutline) {
  rContextTarget filled(40, 40);
  filled.context.NoPen();
  filled.context.SetDropShadow(5);
  filled.context.SetShadowFromFill(0);
  filled.context.DrawRectangle(5, 5, 25, 25);
  EXPECT_EQ(filled.Alpha(28, 28), 0);

  rContextTarget stroked(40, 40);
  stroked.context.NoFill();
  stroked.context.SetPenWidth(2);
  stroked.context.SetDropShadow(5);
  stroked.context.SetShadowEffect(0);
  stroked.context.SetShadowFromFill(0);
  stroked.context.DrawRectangle(5, 5, 25, 25);
  EXPECT_EQ(stroked.Alpha(30, 20), 255);  // the moved right edge
  EXPECT_EQ(stroked.Alpha(20, 20), 0);    // no shadow inside the outline
}

TEST(ContextShadow, HugeBlurIsCappedAndGradientTableColoursTheEdge) {
  rContextTarget t(80, 80);
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.SetDropShadow(0);
  t.context.SetShadowBlur(300);
  t.context.DrawRectangle(30, 30, 50, 50);
  EXPECT_GE(t.Red(40, 40), 250);  // the drawing itself stays on top

  rContextTarget g(60, 60);
  g.context.NoPen();
  g.context.SetFillColor(kRed);
  g.context.SetDropShadow(10);
  g.context.SetShadowBlur(4);
  auto ramp = red_to_blue<cGradientLinearX>();
  g.context.SetShadowGradient(ramp.get());
  ASSERT_NE(g.context.State().shadow.ShadowGradient, nullptr);
  g.context.DrawRectangle(10, 10, 30, 30);
  g.WritePng("shadow_gradient");
  // The core paints the table's high (blue) entries, opaque.
  EXPECT_EQ(g.Alpha(36, 36), 255);
  EXPECT_GT(g.Blue(36, 36), 200);
  // The outer edge of the blur paints the low, faint entries.
  EXPECT_LT(g.Alpha(44, 36), 200);
  // A restored snapshot brings the table back.
  std::unique_ptr<cShadow> saved(g.context.GetShadow());
  g.context.ResetShadow();
  g.context.SetShadow(saved.get());
  EXPECT_EQ(g.context.State().shadow.ShadowGradient, ramp.get());
}

TEST(ContextShadow, ShadowOfAFullTargetZoomStaysWithinTheTarget) {
  rContextTarget t(64, 64);
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.SetZoomShadow(100000);
  t.context.SetShadowEffect(0);
  t.context.SetShadowColor(kBlack);
  t.context.DrawRectangle(0, 0, 64, 64);
  EXPECT_GE(t.Red(32, 32), 250);
}

TEST(ContextGradient, TableEntriesBeforeAStopFollowTheRamp) {
  // Three opaque stops: every entry opaque, each channel between its stops.
  cGradientRadial g;
  g.AddStopARGB(0, 0xFFF8F4E8u);
  g.AddStopARGB(0.85, 0xFFD8D0B8u);
  g.AddStopARGB(1, 0xFF908870u);
  const gradient_color_table* t = g.GetColorFunction();
  ASSERT_NE(t, nullptr);
  for (unsigned i = 0; i < t->size(); ++i) {
    EXPECT_EQ((*t)[i].a, 255) << i;
    EXPECT_LE((*t)[i].b, 0xE8) << i;
    EXPECT_GE((*t)[i].b, 0x70) << i;
  }
  EXPECT_EQ((*t)[217].b, 0xB8);
}

TEST(ContextShadow, BlurMatchesTheStackBlur) {
  // The shadow's blur against AGG's own stack blur of the same coverage.
  rContextTarget t(48, 48);
  t.context.NoPen();
  t.context.SetDropShadow(0);
  t.context.SetShadowBlur(5);
  t.context.SetShadowColor(0xFFFFFFFFu);
  t.context.SetFillColor(0x01000000u);  // nearly invisible: the shadow shows
  t.context.DrawRectangle(14, 14, 34, 34);
  // The buffer spans (9, 9)-(39, 39): a 20 x 20 square with a margin of 5.
  std::vector<uint8_t> gray(30 * 30, 0);
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 25; ++x) gray[y * 30 + x] = 255;
  agg::rendering_buffer rows(gray.data(), 30, 30, 30);
  agg::pixfmt_gray8 pixfmt(rows);
  agg::stack_blur_gray8(pixfmt, 5, 5);
  for (int y = 0; y < 30; y += 3)
    for (int x = 0; x < 30; x += 3) EXPECT_NEAR(t.Alpha(9 + x, 9 + y), gray[y * 30 + x], 1) << x << "," << y;
}

TEST(ContextGradient, ZeroUnitSizeAndAutoContourOfEachPath) {
  // d2 0 makes the unit 0: fitting scales by a ten-thousandth instead of
  // dividing by it, and the ramp collapses to one colour.
  rContextTarget t(40, 20);
  t.context.NoPen();
  auto g = red_to_blue<cGradientLinearX>(0, 0);
  t.context.SetFillGradient(g.get());
  t.context.DrawRectangle(0, 0, 40, 20);
  EXPECT_EQ(bytes4(t.Pixel(2, 10)), bytes4(t.Pixel(37, 10)));
  EXPECT_EQ(t.Alpha(20, 10), 255);

  // The automatic contour follows whichever path is drawn.
  rContextTarget c(100, 50);
  c.context.NoPen();
  cGradientAutoContour contour;
  contour.AddStop(0, kRed);
  contour.AddStop(1, kBlue);
  c.context.SetFillGradient(&contour);
  cPath small, wide;
  agg::path_storage& s = small.GetStorage();
  s.move_to(5, 5), s.line_to(25, 5), s.line_to(25, 25), s.line_to(5, 25), s.close_polygon();
  agg::path_storage& w = wide.GetStorage();
  w.move_to(40, 5), w.line_to(95, 5), w.line_to(95, 45), w.line_to(40, 45), w.close_polygon();
  c.context.DrawPath(&small, 0, 0);
  c.context.DrawPath(&wide, 0, 0);
  c.WritePng("gradient_auto_contour_paths");
  // The raster is the wide path's (55 units and a pixel of rounding).
  EXPECT_NEAR(contour.Contour().Width(), 55 + 2 * contour.Contour().Frame(), 1);
  // Each shape red on its own outline, bluer inside.
  EXPECT_GT(c.Red(6, 15), c.Red(15, 15));
  EXPECT_GT(c.Red(41, 25), c.Red(67, 25));
}

// A quarter turn has zero diagonals; the fill must still reach the target.
TEST(ContextGradient, QuarterTurnsStillFill) {
  for (double angle : {90.0, 180.0, 270.0}) {
    rContextTarget t(60, 60);
    t.context.NoPen();
    auto g = red_to_blue<cGradientLinearX>();
    t.context.SetFillGradient(g.get());
    t.context.Translate(-20, -20);
    t.context.Rotate(angle);
    t.context.Translate(30, 30);
    t.context.DrawRectangle(0, 0, 40, 40);
    EXPECT_GT(t.Alpha(30, 30), 250) << angle;
    EXPECT_GT(t.Red(30, 30) + t.Blue(30, 30), 200) << angle;
  }
}
