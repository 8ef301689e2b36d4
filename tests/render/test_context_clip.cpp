// Clip shapes and the clip mask: drawing reaches the target only where the
// union of the shapes covers it, once the clip is flushed.
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "tests/render/test_context_support.h"

namespace {

// The target starts opaque black and the fill is white, so the red channel reads directly as the
// clip's coverage.
TEST(ContextClip, DrawingShowsOnlyInsideTheRectangleAfterTheFlush) {
  rContextTarget t(32, 32, 0xFF000000u);
  t.context.NoPen();
  t.context.ClipRect(10, 10, 20.5, 20);
  t.context.SetFillColor(0xFFFFFFFFu);
  t.context.DrawRectangle(0, 0, 32, 32);
  EXPECT_EQ(t.Red(15, 15), 0);  // pending in the clip buffer
  EXPECT_TRUE(t.context.ClipPending());
  t.context.ResetClip();
  EXPECT_FALSE(t.context.ClipPending());
  EXPECT_EQ(t.Red(15, 15), 255);
  EXPECT_EQ(t.Red(9, 15), 0);
  EXPECT_EQ(t.Red(20, 15), 128);  // half covered edge
  EXPECT_EQ(t.Alpha(5, 5), 255);
  // Columns 10 to 19 are fully covered over 10 rows, giving 100 pixels of 255; column 20 adds 10
  // pixels of 128.
  EXPECT_EQ(t.Sum(0), 255u * 100 + 128 * 10);
  t.WritePng("clip_rect");
}

TEST(ContextClip, OverlappingShapesFormTheirUnion) {
  // Rule 1 is even-odd, which opens overlaps within a single path. Pixel (12, 12) lies in both
  // rectangles and must stay covered under either rule.
  for (uint8_t rule : {0, 1}) {
    rContextTarget t(32, 32);
    t.context.NoPen();
    t.context.SetFillRule(rule);
    t.context.ClipRect(4, 4, 16, 16);
    t.context.ClipRect(10, 10, 24, 24);
    t.context.ClipEllipse(26, 6, 4, 4);
    t.context.DrawRectangle(0, 0, 32, 32);
    t.context.ResetClip();
    EXPECT_EQ(t.Alpha(12, 12), 255) << int(rule);
    EXPECT_EQ(t.Alpha(5, 5), 255);
    EXPECT_EQ(t.Alpha(22, 22), 255);
    EXPECT_EQ(t.Alpha(26, 6), 255);
    EXPECT_EQ(t.Alpha(5, 22), 0);
    // The 12 x 12 and 14 x 14 squares share a 6 x 6 overlap, and the circle of radius 4 touches
    // neither. The tolerance absorbs the antialiased curve.
    EXPECT_NEAR(t.Sum(3) / 255.0, 144 + 196 - 36 + agg::pi * 16, 1.0);
    t.WritePng("clip_union" + std::to_string(rule));
  }
}

TEST(ContextClip, GlobalAlphaWeakensTheDrawingNotTheMask) {
  rContextTarget t(16, 16);
  t.context.NoPen();
  t.context.SetAlpha(128);
  t.context.ClipRect(4, 4, 12, 12);
  t.context.DrawRectangle(0, 0, 16, 16);
  t.context.ResetClip();
  // Alpha 128 counts once. If it weakened the mask too, the pixel would end near 128 * 128 / 255,
  // about 64.
  EXPECT_EQ(t.Alpha(8, 8), 128);
  EXPECT_EQ(t.Alpha(2, 2), 0);
}

TEST(ContextClip, ResetClipKeepsTheListForTheNextClip) {
  rContextTarget t(32, 32);
  t.context.NoPen();
  t.context.ClipRect(0, 0, 8, 8);
  t.context.ResetClip();
  // The first rectangle is still in the list, so this one joins it: 64 + 64 = 128 pixels below.
  t.context.ClipRect(20, 20, 28, 28);
  t.context.DrawRectangle(0, 0, 32, 32);
  t.context.ResetClip();
  EXPECT_EQ(t.Alpha(4, 4), 255);
  EXPECT_EQ(t.Alpha(24, 24), 255);
  EXPECT_EQ(t.Sum(3), 128u * 255);
  // The list reset empties it.
  t.context.FillSurface(0);
  t.context.ResetClipList(false);
  t.context.ClipRect(20, 20, 28, 28);
  t.context.DrawRectangle(0, 0, 32, 32);
  t.context.ResetClip();
  EXPECT_EQ(t.Sum(3), 64u * 255);
}

TEST(ContextClip, ShapesFollowViewportsButNotTheTransformationList) {
  rContextTarget t(32, 32);
  t.context.NoPen();
  t.context.ClipRect(0, 0, 4, 4);
  t.context.Translate(10, 10);                         // does not move the clip
  // The viewport is set after ClipRect and still applies, so clip shapes are mapped later than the
  // call that adds them. The 4 x 4 square becomes 8 x 8 pixels.
  t.context.SetViewport(0, 0, 0, 8, 8, 0, 0, 16, 16);  // scales it by 2
  t.context.DrawRectangle(-10, -10, 30, 30);
  t.context.ResetClip();
  EXPECT_EQ(t.Sum(3), 64u * 255);
  EXPECT_EQ(t.Alpha(7, 7), 255);
  EXPECT_EQ(t.Alpha(8, 8), 0);
}

TEST(ContextClip, PathGroupsClipToTheirRecordedShapes) {
  rContextTarget t(32, 32);
  cPathGroup group;
  ASSERT_TRUE(t.context.RecordPaths(&group, 1, 0));
  t.context.DrawCircle(8, 8, 6);
  t.context.DrawRectangle(20, 4, 28, 12);
  t.context.StopRecordingPaths();
  EXPECT_EQ(t.Sum(3), 0u);  // record only
  ASSERT_EQ(group.Count(), 2u);
  t.context.ClipPathGroup(nullptr, 0, 0);
  EXPECT_EQ(t.context.State().clip.ClipOn, 0);
  t.context.ClipPathGroup(&group, 0, 0);
  t.context.NoPen();
  t.context.DrawRectangle(0, 0, 32, 32);
  t.context.ResetClip();
  EXPECT_EQ(t.Alpha(8, 8), 255);
  EXPECT_EQ(t.Alpha(24, 8), 255);
  EXPECT_EQ(t.Alpha(16, 8), 0);
  EXPECT_EQ(t.Alpha(8, 20), 0);
  t.WritePng("clip_group");
  // An offset places the group's top-left at it.
  t.context.FillSurface(0);
  // The first placement has to leave the list, or its circle would still cover (8, 8) and the last
  // check would fail.
  t.context.ResetClipList(false);
  t.context.ClipPathGroup(&group, 10, 16);
  t.context.DrawRectangle(0, 0, 32, 32);
  t.context.ResetClip();
  EXPECT_EQ(t.Alpha(16, 22), 255);  // circle centre (8, 8) - (2, 2) + (10, 16)
  EXPECT_EQ(t.Alpha(8, 8), 0);
}

TEST(ContextClip, DetachFlushesThePendingDrawing) {
  rContextTarget t(16, 16);
  t.context.NoPen();
  t.context.ClipRect(0, 0, 8, 16);
  t.context.DrawRectangle(0, 0, 16, 16);
  EXPECT_EQ(t.Sum(3), 0u);
  // The drawing is still held in the clip buffer here, so detaching has to flush it. The clipped
  // half, 8 x 16 pixels, arrives.
  t.context.DetachSurface();
  EXPECT_EQ(t.Sum(3), 128u * 255);
}

TEST(ContextClip, HitRecordingIsLimitedByTheClipWhenAsked) {
  rContextTarget t(32, 32);
  t.context.ClipRect(0, 0, 10, 32);
  cHitTest hit;
  t.context.DrawRectangle(2, 2, 20, 20, &hit);
  // (15, 10) is inside the drawn rectangle but beyond the clip's edge at x 10, while (5, 10) is
  // inside both. The hit area is limited without waiting for a flush.
  EXPECT_TRUE(hit.HitContains(15, 10) == false);
  EXPECT_TRUE(hit.HitContains(5, 10));
}

}  // namespace
