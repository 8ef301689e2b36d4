// The path pipeline seen through pixels: fills, strokes, caps, joins, dashes,
// markers, transformations, snapping, alpha, gamma, composition and culling.
#include <cmath>
#include <limits>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "tests/render/test_context_support.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;  // renderer words: red in the low byte
constexpr uint32_t kBlue = 0xFFFF0000u;

TEST(ContextFill, RectangleCoversExactlyItsArea) {
  rContextTarget t;
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.DrawRectangle(4, 4, 14, 9);
  EXPECT_EQ(t.Sum(3), 50u * 255);
  EXPECT_EQ(t.Red(4, 4), 255);
  EXPECT_EQ(t.Alpha(3, 4), 0);
  EXPECT_EQ(t.Alpha(14, 8), 0);
  // Reversed corners fill the same area.
  rContextTarget r;
  r.context.NoPen();
  r.context.DrawRectangle(14, 9, 4, 4);
  EXPECT_EQ(r.Sum(3), 50u * 255);
}

TEST(ContextFill, EvenOddRuleLeavesTheOverlapOpen) {
  for (uint8_t rule : {0, 1}) {
    rContextTarget t;
    t.context.NoPen();
    t.context.SetFillRule(rule);
    cPath path;
    path.MoveTo(2, 2), path.LineTo(12, 2), path.LineTo(12, 12), path.LineTo(2, 12), path.Close();
    path.MoveTo(4, 4), path.LineTo(10, 4), path.LineTo(10, 10), path.LineTo(4, 10), path.Close();
    t.context.DrawPath(&path, 0, 0);
    EXPECT_EQ(t.Alpha(7, 7), rule == 1 ? 0 : 255) << int(rule);
    EXPECT_EQ(t.Alpha(3, 3), 255);
  }
}

// A horizontal line of width 4 from x 8 to 24 at y 16: each cap adds its
// own area at both ends.
TEST(ContextStroke, CapsExtendTheLineByTheirShape) {
  struct rCase {
    uint8_t cap;
    double area;
  } cases[] = {{0, 16 * 4}, {1, 16 * 4 + 2 * 2 * 4}, {2, 16 * 4 + agg::pi * 4}};
  for (const rCase& c : cases) {
    rContextTarget t;
    t.context.SetPenWidth(4);
    t.context.SetLineCap(c.cap);
    t.context.DrawLine(8, 16, 24, 16);
    EXPECT_NEAR(t.Sum(3) / 255.0, c.area, 0.6) << int(c.cap);
    t.WritePng("cap" + std::to_string(c.cap));
  }
}

// A right-angled corner of width 6: the miter fills the outer square, the
// bevel half of it, the round join a quarter circle.
TEST(ContextStroke, JoinsFillTheOuterCorner) {
  struct rCase {
    uint8_t join;
    double corner;
  } cases[] = {{0, 9}, {1, agg::pi * 9 / 4}, {2, 4.5}};
  for (const rCase& c : cases) {
    rContextTarget t;
    t.context.SetPenWidth(6);
    t.context.SetLineJoin(c.join);
    const rPointDouble points[] = {{6, 20}, {20, 20}, {20, 6}};
    t.context.DrawPolyline(points, 3);
    // Two legs 14 long and 6 wide overlap in a 3 x 3 square at the corner.
    EXPECT_NEAR(t.Sum(3) / 255.0, 14 * 6 * 2 - 9 + c.corner, 0.8) << int(c.join);
    t.WritePng("join" + std::to_string(c.join));
  }
}

TEST(ContextStroke, DashesLeaveGaps) {
  rContextTarget t(40, 8);
  t.context.SetPenWidth(2);
  t.context.AddDash(4, 4);
  EXPECT_FALSE(t.context.IsSolidPen());
  t.context.DrawLine(0, 4, 40, 4);
  EXPECT_NEAR(t.Sum(3) / 255.0, 40.0, 0.5);  // half of 40 x 2
  EXPECT_EQ(t.Alpha(2, 4), 255);
  EXPECT_EQ(t.Alpha(6, 4), 0);
  EXPECT_EQ(t.Alpha(10, 4), 255);
  // A start offset moves the pattern.
  t.context.FillSurface(0);
  t.context.SetDashStart(4);
  t.context.DrawLine(0, 4, 40, 4);
  EXPECT_EQ(t.Alpha(2, 4), 0);
  EXPECT_EQ(t.Alpha(6, 4), 255);
  // Back to solid.
  t.context.FillSurface(0);
  t.context.ClearDashes(true);
  t.context.DrawLine(0, 4, 40, 4);
  EXPECT_NEAR(t.Sum(3) / 255.0, 80.0, 0.5);
}

TEST(ContextStroke, ZeroWidthDrawsNoStrokeButTheFill) {
  rContextTarget t;
  t.context.SetPenWidth(0);
  t.context.SetFillColor(kRed);
  t.context.DrawRectangle(4, 4, 8, 8);
  EXPECT_EQ(t.Sum(3), 16u * 255);
  EXPECT_EQ(t.Sum(2), 0u);
}

// The end-marker shape sits at the first vertex, the start-marker shape at
// the last, each pointing into the line.
TEST(ContextMarkers, ArrowHeadsSitAtTheEndsOfTheLine) {
  rContextTarget t(64, 32);
  t.context.SetPenColor(kBlue);
  t.context.SetPenWidth(2);
  t.context.UseStartMarker();
  EXPECT_TRUE(t.context.HasMarkers());
  EXPECT_FALSE(t.context.IsEndMarkerOn());
  t.context.DrawLine(8, 16, 56, 16);
  t.WritePng("markers_start");
  // The arrow is 8 x 6 line units times 2^0.7: it reaches well above and
  // below the line at the last vertex only.
  int above_right = 0, above_left = 0;
  for (int x = 0; x < 64; ++x) (x > 32 ? above_right : above_left) += t.Alpha(x, 12) != 0;
  EXPECT_GT(above_right, 0);
  EXPECT_EQ(above_left, 0);

  rContextTarget both(64, 32);
  both.context.SetPenWidth(2);
  both.context.MarkersOn();
  both.context.DrawLine(8, 16, 56, 16);
  both.WritePng("markers_both");
  EXPECT_NE(both.Alpha(10, 12), 0);
  EXPECT_NE(both.Alpha(54, 12), 0);
}

TEST(ContextMarkers, MarkersWithoutPenKindStillDraw) {
  rContextTarget t(64, 32);
  t.context.SetPenWidth(2);
  t.context.MarkersOn();
  t.context.NoPen();
  t.context.DrawLine(8, 16, 56, 16);
  EXPECT_EQ(t.Alpha(32, 16), 0);  // no stroke
  EXPECT_NE(t.Alpha(10, 12), 0);  // but markers
}

TEST(ContextTransform, TranslateRotateAndScaleMoveTheDrawing) {
  rContextTarget t;
  t.context.NoPen();
  t.context.Translate(-2, -2);
  t.context.Rotate(90);
  t.context.Translate(16, 16);
  t.context.DrawRectangle(0, 0, 8, 4);  // rotated about its corner at (2, 2)
  // (x, y) -> (-(y - 2), x - 2) + 16.
  EXPECT_EQ(t.Alpha(17, 15), 255);
  EXPECT_EQ(t.Alpha(17, 21), 255);
  EXPECT_EQ(t.Alpha(13, 15), 0);
  EXPECT_EQ(t.Sum(3), 32u * 255);

  rContextTarget s;
  s.context.NoPen();
  s.context.Scale(2, 3);
  s.context.DrawRectangle(1, 1, 5, 3);
  EXPECT_EQ(s.Sum(3), 8u * 6 * 255);
  EXPECT_EQ(s.Alpha(2, 3), 255);
}

TEST(ContextTransform, PerspectiveMapsTheRectangleOntoTheQuad) {
  rContextTarget t(64, 64);
  t.context.NoPen();
  const rPointDouble quad[4] = {{20, 4}, {44, 4}, {60, 60}, {4, 60}};
  t.context.AddPerspective(quad, 0, 0, 10, 10);
  EXPECT_TRUE(t.context.NonAffine());
  t.context.SetFillColor(kRed);
  t.context.DrawRectangle(0, 0, 10, 10);
  t.WritePng("perspective");
  // Trapezoid area: (24 + 56) / 2 * 56.
  EXPECT_NEAR(t.Sum(3) / 255.0, 2240, 3);
  EXPECT_EQ(t.Alpha(32, 30), 255);
  EXPECT_EQ(t.Alpha(8, 8), 0);
  // A checkerboard of a circle shows the perspective.
  t.context.FillSurface(0xFFFFFFFFu);
  t.context.SetPenColor(kBlue);
  t.context.SetFillColor(kRed);
  t.context.DrawCircle(5, 5, 4);
  t.WritePng("perspective_circle");
}

TEST(ContextTransform, PixelSnapMakesOnePixelLinesCrisp) {
  rContextTarget blurry(16, 16), crisp(16, 16);
  blurry.context.DrawLine(2, 8, 14, 8);
  crisp.context.SetPixelSnap(0.5, 0.5);
  crisp.context.DrawLine(2, 8, 14, 8);
  EXPECT_EQ(blurry.Alpha(6, 7), 128);
  EXPECT_EQ(crisp.Alpha(6, 8), 255);
  EXPECT_EQ(crisp.Alpha(6, 7), 0);
  crisp.context.ResetPixelSnap();
  crisp.context.FillSurface(0);
  crisp.context.DrawLine(2, 8, 14, 8);
  EXPECT_EQ(crisp.Alpha(6, 7), 128);
}

TEST(ContextOptions, GlobalAlphaAndGammaScaleCoverage) {
  struct rCase {
    uint32_t alpha;
    double gamma;
    int full;  // alpha of a fully covered pixel
    int half;  // of a half covered one
  } cases[] = {{255, 1.0, 255, 128}, {128, 1.0, 128, 64}, {255, 2.0, 255, 64}, {300, 1.0, 255, 128}};
  for (const rCase& c : cases) {
    rContextTarget t;
    t.context.NoPen();
    t.context.SetAlpha(c.alpha);
    t.context.SetGamma(c.gamma);
    t.context.DrawRectangle(4, 4.5, 10, 10);
    EXPECT_NEAR(t.Alpha(6, 6), c.full, 1) << c.alpha << " " << c.gamma;
    EXPECT_NEAR(t.Alpha(6, 4), c.half, 2) << c.alpha << " " << c.gamma;
    // The stored colour keeps its alpha.
    EXPECT_EQ(t.context.GetFillColor() >> 24, 255u);
  }
}

TEST(ContextOptions, CompositionModesCombineWithTheTarget) {
  // White opaque target, red source: multiply keeps red, DST keeps white,
  // CLEAR empties, DIFFERENCE gives cyan.
  struct rCase {
    uint8_t mode;
    uint8_t r, g, b, a;
  } cases[] = {{0, 255, 0, 0, 255},
               {15, 255, 0, 0, 255},
               {3, 255, 255, 255, 255},
               {1, 0, 0, 0, 0},
               {24, 0, 255, 255, 255}};
  for (const rCase& c : cases) {
    rContextTarget t(8, 8, 0xFFFFFFFFu);
    t.context.NoPen();
    t.context.SetFillColor(kRed);
    t.context.SetCompositionMode(c.mode);
    EXPECT_EQ(t.context.State().general.CompositionMode, c.mode);
    t.context.DrawRectangle(0, 0, 8, 8);
    const uint8_t* p = t.Pixel(4, 4);
    EXPECT_EQ(p[0], c.r) << int(c.mode);
    EXPECT_EQ(p[1], c.g) << int(c.mode);
    EXPECT_EQ(p[2], c.b) << int(c.mode);
    EXPECT_EQ(p[3], c.a) << int(c.mode);
  }
}

TEST(ContextOptions, CompositionNeedsATargetWithComposingPixels) {
  cRendererSurface detached;
  detached.SetCompositionMode(16);
  EXPECT_EQ(detached.State().general.CompositionMode, 0);
}

TEST(ContextOptions, CullingSkipsShapesOutsideTheTarget) {
  rContextTarget t(16, 16);
  t.context.SetCulling(true);
  cHitTest hit;
  cPathGroup group;
  t.context.RecordPaths(&group, 0, 0);
  t.context.DrawRectangle(-20, 2, -5, 8, &hit);
  EXPECT_TRUE(hit.IsEmpty());
  EXPECT_EQ(group.Count(), 1u);  // recording comes before culling
  // A shape reaching into the target is drawn.
  cHitTest inside;
  t.context.DrawRectangle(-12, 2, 1, 8, &inside);
  EXPECT_FALSE(inside.IsEmpty());
  EXPECT_NE(t.Alpha(0, 4), 0);
}

TEST(ContextFilter, LayerGoesThroughTheCallbackAndBack) {
  rContextTarget t;
  int calls = 0;
  uint32_t width = 0;
  EXPECT_FALSE(t.context.SetFilterCallback([](cBitmap*, bool&, cBase*) {}, -1, nullptr));
  EXPECT_TRUE(t.context.SetFilterCallback(
      [&](cBitmap* bitmap, bool&, cBase*) {
        ++calls;
        width = bitmap->Width();
      },
      2, nullptr));
  t.context.NoPen();
  t.context.SetFillColor(kRed);
  t.context.DrawRectangle(4, 4, 10, 10);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(width, 12u);  // the stroke's bounds 3.5..10.5 and the margin 2
  EXPECT_EQ(t.Sum(3), 36u * 255);
  EXPECT_EQ(t.Red(5, 5), 255);
}

TEST(ContextFilter, LayerOfAHugeShapeStaysNearTheTarget) {
  rContextTarget t(16, 16);
  uint32_t width = 0;
  t.context.SetFilterCallback([&](cBitmap* bitmap, bool&, cBase*) { width = bitmap->Width(); }, 1, nullptr);
  t.context.NoPen();
  t.context.DrawRectangle(-1e6, -1e6, 1e6, 1e6);
  EXPECT_LE(width, 20u);
  EXPECT_EQ(t.Sum(3), 256u * 255);
}

}  // namespace

namespace {

// One picture of most features at once, to look at.
TEST(ContextGallery, DrawsTheFeaturePicture) {
  rContextTarget t(256, 256, 0xFFFFFFFFu);
  cRendererSurface& c = t.context;
  c.SetPenColorARGB(0xFF202060u);
  c.SetFillColorARGB(0xFFE0A040u);
  // Caps and joins.
  for (int i = 0; i < 3; ++i) {
    c.SetPenWidth(10);
    c.SetLineCap(static_cast<uint8_t>(i));
    c.SetLineJoin(static_cast<uint8_t>(i));
    const rPointDouble zig[] = {{16.0 + i * 80, 60}, {36.0 + i * 80, 20}, {56.0 + i * 80, 60}};
    c.DrawPolyline(zig, 3);
  }
  // Dashes and markers.
  c.ResetPen();
  c.SetPenWidth(3);
  c.AddDash(10, 5);
  c.MarkersOn();
  c.DrawLine(20, 90, 230, 90);
  c.DrawArc(128, 150, 100, 40, 200, 340);
  c.ResetPen();
  // Clipped ellipse region with stripes.
  c.ClipEllipse(60, 200, 45, 35);
  c.SetPenWidth(4);
  for (int x = 0; x < 120; x += 10) c.DrawLine(x, 150, x + 40, 250);
  c.ResetClipList(true);
  // Perspective.
  const rPointDouble quad[4] = {{170, 170}, {230, 160}, {250, 250}, {150, 240}};
  c.AddPerspective(quad, 0, 0, 100, 100);
  c.SetFillColorARGB(0x8040A0E0u);
  c.DrawRoundRectRadius(0, 0, 100, 100, 20);
  c.DrawCircle(50, 50, 30);
  t.WritePng("gallery");

  // Caps and joins large: butt + miter, square + round, round + bevel.
  rContextTarget big(256, 128, 0xFFFFFFFFu);
  for (int i = 0; i < 3; ++i) {
    big.context.SetPenWidth(20);
    big.context.SetPenColorARGB(0xC0203080u);
    big.context.SetLineCap(static_cast<uint8_t>(i));
    big.context.SetLineJoin(static_cast<uint8_t>(i));
    const rPointDouble zig[] = {{20.0 + i * 80, 100}, {50.0 + i * 80, 30}, {70.0 + i * 80, 100}};
    big.context.DrawPolyline(zig, 3);
    big.context.SetPenWidth(1);
    big.context.SetPenColorARGB(0xFFFF0000u);
    big.context.DrawPolyline(zig, 3);
  }
  big.WritePng("caps_joins");
  EXPECT_GT(t.Count(0), 1000);
}

}  // namespace

namespace {

TEST(ContextPipeline, FillModeWithoutFillDrawsNothingButRecordsTheInsideWhenAsked) {
  rContextTarget t;
  t.context.NoFill();
  cPath path;
  path.MoveTo(2, 2), path.LineTo(10, 2), path.LineTo(10, 10), path.LineTo(2, 10), path.Close();
  t.context.SetCurrentPath(&path.GetStorage(), 0, 0);
  cHitTest plain, inside;
  inside.SetStrokeHit(true);
  t.context.RenderPath(rmFill, &plain, nullptr, true, true);
  t.context.RenderPath(rmFill, &inside, nullptr, true, true);
  EXPECT_EQ(t.Sum(3), 0u);
  EXPECT_TRUE(plain.IsEmpty());
  EXPECT_TRUE(inside.HitContains(5, 5));
  // An override colour draws whatever the fill kind.
  const agg::rgba8 green(0, 255, 0, 255);
  t.context.RenderPath(rmFill, nullptr, &green, true, true);
  EXPECT_EQ(t.Green(5, 5), 255);
  EXPECT_EQ(t.Sum(3), 64u * 255);
}

TEST(ContextFilter, KeptBitmapIsBlendedAndOwnedByTheCallback) {
  rContextTarget t;
  cBitmap* kept = nullptr;
  t.context.SetFilterCallback(
      [&](cBitmap* bitmap, bool& keep, cBase*) {
        keep = true;
        kept = bitmap;
      },
      0, nullptr);
  t.context.NoPen();
  t.context.DrawRectangle(4, 4, 8, 8);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(t.Sum(3), 16u * 255);
  EXPECT_TRUE(kept->IsOpened());
  kept->Release();
}

TEST(ContextFilter, LayerUnderAClipGoesThroughTheClipBuffer) {
  rContextTarget t;
  int calls = 0;
  t.context.SetFilterCallback([&](cBitmap*, bool&, cBase*) { ++calls; }, 0, nullptr);
  t.context.NoPen();
  t.context.ClipRect(0, 0, 6, 32);
  t.context.DrawRectangle(4, 4, 8, 8);
  EXPECT_EQ(t.Sum(3), 0u);
  t.context.ResetClip();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.Sum(3), 8u * 255);
}

}  // namespace

namespace {

// A span generator of one colour, as the gradient and bitmap engines hand
// theirs to the context.
struct rFlatSpans {
  agg::rgba8 color;
  void prepare() {}
  void generate(agg::rgba8* span, int, int, unsigned len) {
    for (unsigned i = 0; i < len; ++i) span[i] = color;
  }
};

TEST(ContextSpans, SpanFillsAreRoutedLikeSolidOnes) {
  rContextTarget t;
  cPath path;
  path.MoveTo(0, 0), path.LineTo(16, 0), path.LineTo(16, 16), path.LineTo(0, 16), path.Close();
  t.context.SetCurrentPath(&path.GetStorage(), 0, 0);
  rFlatSpans spans{agg::rgba8(0, 0, 255, 255)};
  t.context.ClipRect(0, 0, 8, 32);
  t.context.RenderSpans(t.context.FillEnd(), true, 0, spans);
  EXPECT_EQ(t.Sum(3), 0u);  // pending under the clip
  t.context.ResetClip();
  EXPECT_EQ(t.Sum(3), 128u * 255);
  EXPECT_EQ(t.Blue(4, 4), 255);
  t.context.ResetClipList(false);
  t.context.FillSurface(0);
  t.context.RenderSpans(t.context.FillEnd(), true, 0, spans, true);
  EXPECT_EQ(t.Sum(3), 256u * 255);
}

}  // namespace

namespace {

// Coordinates far beyond what the rasterizer's fixed point holds still draw
// their visible part, and not-a-number vertices draw nothing harmful.
TEST(ContextRange, HugeAndInvalidCoordinatesAreSafe) {
  rContextTarget t(16, 16);
  t.context.NoPen();
  t.context.DrawRectangle(-1e12, -1e12, 1e12, 1e12);
  EXPECT_EQ(t.Sum(3), 256u * 255);
  t.context.FillSurface(0);
  t.context.ClipRect(-1e12, 0, 8, 1e12);
  t.context.DrawRectangle(-1e9, -1e9, 1e9, 1e9);
  t.context.ResetClip();
  EXPECT_EQ(t.Sum(3), 128u * 255);
  t.context.FillSurface(0);
  t.context.DrawLine(std::nan(""), 0, 8, 8);
  t.context.DrawCircle(8, 8, std::numeric_limits<double>::infinity());
  SUCCEED();
}

}  // namespace
