// The shape operations, path recording and hit recording.
#include <cmath>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_surface.h"
#include "tests/render/test_context_support.h"

namespace {

// One call per shape kind, each filled and stroked; the recorded path draws
// the same pixels again.
TEST(ContextShapes, EveryShapeDrawsAndRecordsWhatItDraws) {
  const rPointDouble points[] = {{4, 4}, {28, 8}, {16, 28}};
  cPath custom;
  // The bounds start at 0,0, so the offset of 6,6 used below is also where the shape's top left
  // corner lands.
  custom.MoveTo(0, 0), custom.Curve3To(20, 0, 20, 20), custom.LineTo(0, 20), custom.Close();
  using tDraw = std::function<void(cRendererSurface&)>;
  const std::pair<const char*, tDraw> cases[] = {
      {"line", [](cRendererSurface& c) { c.DrawLine(2, 2, 30, 20); }},
      {"polyline", [&](cRendererSurface& c) { c.DrawPolyline(points, 3); }},
      {"polygon", [&](cRendererSurface& c) { c.DrawPolygon(points, 3); }},
      {"triangle", [](cRendererSurface& c) { c.DrawTriangle(4, 4, 28, 8, 16, 28); }},
      {"rectangle", [](cRendererSurface& c) { c.DrawRectangleXYWH(0, 4, 4, 20, 12); }},
      {"roundrect", [](cRendererSurface& c) { c.DrawRoundRectRadius(4, 4, 28, 28, 6); }},
      {"roundrect2", [](cRendererSurface& c) { c.DrawRoundRectTwoPairs(4, 4, 28, 28, 2, 2, 10, 10); }},
      {"circle", [](cRendererSurface& c) { c.DrawCircle(16, 16, 10); }},
      {"ellipse", [](cRendererSurface& c) { c.DrawEllipse(16, 16, 12, 6); }},
      {"arc", [](cRendererSurface& c) { c.DrawArc(16, 16, 10, 10, 300, 60); }},
      {"chord", [](cRendererSurface& c) { c.DrawChord(16, 16, 10, 10, 300, 60); }},
      {"pie", [](cRendererSurface& c) { c.DrawPie(16, 16, 10, 10, 300, 60); }},
      {"path", [&](cRendererSurface& c) { c.DrawPath(&custom, 6, 6); }},
  };
  for (const auto& [name, draw] : cases) {
    // A second, untouched target takes the replay, so its sums hold nothing but what the recorded
    // path draws.
    rContextTarget drawn, replayed;
    drawn.context.SetPenWidth(2);
    drawn.context.SetFillColor(0xFF0000FFu);
    cPathGroup group;
    // The 0 in the second argument keeps drawing on while paths are recorded; with 1 the shapes
    // would only be recorded.
    ASSERT_TRUE(drawn.context.RecordPaths(&group, 0, 0));
    cHitTest hit;
    draw(drawn.context);
    drawn.WritePng(std::string("shape_") + name);
    // Two blank pictures would have equal sums, so the shape must first be seen to draw something.
    EXPECT_GT(drawn.Count(), 10) << name;
    ASSERT_EQ(group.Count(), 1u) << name;
    // Entries are counted from 1, so this is the first and only one.
    rPathGroupEntry* entry = group.Entry(1);
    replayed.context.SetPenWidth(2);
    replayed.context.SetFillColor(0xFF0000FFu);
    cPath copy;
    copy.GetStorage() = entry->path;
    // Mode 2 means stroked but not filled, as for the open line. DrawPath would otherwise fill the
    // replay with the colour set above.
    if (entry->mode == 2) replayed.context.NoFill();
    replayed.context.DrawPath(&copy, entry->offset_x, entry->offset_y);
    // Totals of alpha and of channel 0 are compared, not single pixels.
    EXPECT_EQ(drawn.Sum(3), replayed.Sum(3)) << name;
    EXPECT_EQ(drawn.Sum(0), replayed.Sum(0)) << name;
  }
}

TEST(ContextShapes, ArcsRunTheWayOfGrowingAngles) {
  // 300 to 60 passes through 0 (right of the centre); 60 to 300 through 180.
  rContextTarget a, b;
  // This arc sweeps 120 degrees and the other 240, hence the ratio of 2 checked below. The probes
  // at x 26 and 6 are the centre plus and minus the radius, at 0 and 180 degrees.
  a.context.DrawArc(16, 16, 10, 10, 300, 60);
  b.context.DrawArc(16, 16, 10, 10, 60, 300);
  EXPECT_NE(a.Alpha(26, 16), 0);
  EXPECT_EQ(a.Alpha(6, 16), 0);
  EXPECT_EQ(b.Alpha(26, 16), 0);
  EXPECT_NE(b.Alpha(6, 16), 0);
  EXPECT_NEAR(static_cast<double>(b.Sum(3)) / a.Sum(3), 2.0, 0.1);
  // A full circle from 0 to 360.
  rContextTarget full;
  full.context.DrawArc(16, 16, 10, 10, 0, 360);
  // The alpha total over 255 is the covered area in pixels. For a stroke one pixel wide that is
  // about its length, here 62.8.
  EXPECT_NEAR(full.Sum(3) / 255.0, 2 * agg::pi * 10, 2);
}

TEST(ContextShapes, RoundRectsShrinkTheirRadiiAndDegenerateInputsDrawNothing) {
  rContextTarget big, sharp;
  big.context.NoPen(), sharp.context.NoPen();
  big.context.DrawRoundRectRadius(0, 0, 10, 10, 50);  // shrunk to 5: a circle
  sharp.context.DrawRoundRectRadius(0, 0, 10, 10, 0);
  EXPECT_NEAR(big.Sum(3) / 255.0, agg::pi * 25, 2);  // flattened inside the circle
  // With radius 0 the edges lie on pixel borders, so exactly 10 * 10 pixels are fully covered.
  EXPECT_EQ(sharp.Sum(3), 100u * 255);
  rContextTarget none;
  cHitTest hit;
  const rPointDouble one[] = {{1, 1}};
  // A single point, a null array with a count of 5 and a null path each have to be turned away
  // without drawing or recording a hit.
  none.context.DrawPolyline(one, 1, &hit);
  none.context.DrawPolygon(nullptr, 5, &hit);
  none.context.DrawPath(nullptr, 0, 0, &hit);
  // The hit object is both the path to draw and the place to record into, and it is still empty
  // here.
  none.context.DrawPath(&hit, 0, 0, &hit);
  EXPECT_EQ(none.Sum(3), 0u);
  EXPECT_TRUE(hit.IsEmpty());
}

TEST(ContextShapes, PathOffsetPlacesTheBoundsTopLeft) {
  rContextTarget t;
  t.context.NoPen();
  cPath path;
  path.MoveTo(100, 100), path.LineTo(104, 100), path.LineTo(104, 104), path.LineTo(100, 104), path.Close();
  cPathGroup group;
  // The final 1 asks for the transformations to be kept with each entry, which the last check on
  // the entry relies on.
  t.context.RecordPaths(&group, 0, 1);
  t.context.DrawPath(&path, 5, 5);
  // The 4 by 4 square has its top left at 100,100, which moves to 5,5. It then fills pixels 5 to 8
  // both ways, 16 in all.
  EXPECT_EQ(t.Alpha(5, 5), 255);
  EXPECT_EQ(t.Alpha(8, 8), 255);
  EXPECT_EQ(t.Sum(3), 16u * 255);
  ASSERT_EQ(group.Count(), 1u);
  EXPECT_EQ(group.Entry(1)->offset_x, 5);
  EXPECT_EQ(group.Entry(1)->mode, 1);  // no pen
  EXPECT_NE(group.Entry(1)->transformations, nullptr);
  // Without an offset the path stays where it is (outside this target).
  t.context.FillSurface(0);
  // The surface has just been cleared to zero, so any alpha found afterwards would come from this
  // call.
  t.context.DrawPathAtOrigin(&path);
  EXPECT_EQ(t.Sum(3), 0u);
}

TEST(ContextHits, DrawnShapesAnswerPressesInsideOnly) {
  rContextTarget t(64, 64);
  cHitTest circle, line;
  t.context.DrawCircle(20, 20, 10, &circle);
  t.context.SetPenWidth(4);
  t.context.DrawLine(40, 50, 60, 50, &line);
  EXPECT_TRUE(circle.HitContains(20, 20));
  EXPECT_TRUE(circle.HitContains(28, 20));
  // This point lies inside the circle's bounding box but about 12.7 from its centre, so a test of
  // the box alone would fail here.
  EXPECT_FALSE(circle.HitContains(29, 29));
  EXPECT_FALSE(circle.HitContains(40, 50));
  EXPECT_TRUE(line.HitContains(50, 50));
  // The 4 wide line covers y 48 to 52, so 45 misses it.
  EXPECT_FALSE(line.HitContains(50, 45));
  EXPECT_TRUE(circle.HitPress(20, 25));
  EXPECT_TRUE(circle.IsPressed());
  // The interior-hit flag records the inside of an unfilled shape.
  cHitTest ring, inside;
  // Set before the shape is drawn, because the drawing call is what records the hit area.
  inside.SetStrokeHit(true);
  t.context.NoFill();
  t.context.SetPenWidth(1);
  t.context.DrawCircle(40, 20, 10, &ring);
  t.context.DrawCircle(40, 20, 10, &inside);
  EXPECT_FALSE(ring.HitContains(40, 20));
  EXPECT_TRUE(inside.HitContains(40, 20));
}

TEST(ContextHits, PixelOffsetMovesDrawingsButNotQueries) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(32, 32));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  cRendererSurface c;
  c.SetPixelOffset(8, 0);
  ASSERT_TRUE(c.AttachSurface(&surface));
  cHitTest hit;
  c.DrawRectangle(2, 2, 6, 6, &hit);
  // The rectangle's x range of 2 to 6 lands at 10 to 14, so the pixel at 12,4 is filled. The + 3
  // picks its alpha byte.
  EXPECT_EQ(buffer.row_ptr(4)[12 * 4 + 3], 255);
  EXPECT_TRUE(hit.HitContains(4, 4));
  // This is where the pixels really are, yet hits are answered in the coordinates given to the
  // draw call.
  EXPECT_FALSE(hit.HitContains(12, 4));
}

TEST(ContextRecording, RecordOnlyDrawsNothingAndModesFollowPenAndFill) {
  rContextTarget t;
  cPathGroup group;
  // A null group is refused, and the call reports it by returning false.
  EXPECT_FALSE(t.context.RecordPaths(nullptr, 1, 0));
  ASSERT_TRUE(t.context.RecordPaths(&group, 1, 0));
  cHitTest hit;
  t.context.DrawRectangle(2, 2, 10, 10, &hit);
  t.context.NoFill();
  t.context.DrawRectangle(2, 2, 10, 10);
  t.context.FillOn();
  t.context.NoPen();
  // Filling is on, but a line has no inside to fill. With no pen either it is still recorded, with
  // mode 0.
  t.context.DrawLine(0, 0, 5, 5);
  t.context.StopRecordingPaths();
  t.context.DrawRectangle(2, 2, 10, 10);
  EXPECT_TRUE(hit.IsEmpty());
  ASSERT_EQ(group.Count(), 3u);
  // The mode adds 1 for a fill and 2 for a stroke, so a shape with both gives 3 and the unfilled
  // one gives 2.
  EXPECT_EQ(group.Entry(1)->mode, 3);
  EXPECT_EQ(group.Entry(2)->mode, 2);
  EXPECT_EQ(group.Entry(3)->mode, 0);
  // The pen is still off, so the last rectangle is its 8 by 8 fill alone.
  EXPECT_EQ(t.Sum(3), 64u * 255);  // only the last one drew
}

}  // namespace
