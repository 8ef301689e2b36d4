#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "agg_conv_stroke.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_scanline_u.h"
#include "render/qsf_renderer_coverage.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_transformations.h"

namespace {

// Records a rectangle into a hit test the way the drawing context does: the
// pixel box of its bounds, then its coverage rendered into the mask moved by
// minus the mask's top-left corner. Coordinates are user pixels; the target
// sees them moved by the pixel offset.
struct rRecorder {
  agg::rect_i device{0, 0, 200, 200};
  int32_t offset_x = 0;
  int32_t offset_y = 0;

  bool Rectangle(cHitTest& hit, double x1, double y1, double x2, double y2, double stroke_width = 0) {
    agg::path_storage shape;
    shape.move_to(x1 + offset_x, y1 + offset_y);
    shape.line_to(x2 + offset_x, y1 + offset_y);
    shape.line_to(x2 + offset_x, y2 + offset_y);
    shape.line_to(x1 + offset_x, y2 + offset_y);
    shape.close_polygon();
    const double grow = stroke_width / 2;
    const agg::rect_i box(int(std::floor(x1 + offset_x - grow)), int(std::floor(y1 + offset_y - grow)),
                          int(std::ceil(x2 + offset_x + grow)), int(std::ceil(y2 + offset_y + grow)));
    if (!hit.RecordBox(box, 0, device, offset_x, offset_y)) return false;
    coverage_mask& mask = hit.Mask();
    shape.transform(agg::trans_affine_translation(-mask.Left(), -mask.Top()));
    agg::rasterizer_scanline_aa<> ras;
    const bool inside = stroke_width == 0 || hit.GetStrokeHit();
    if (inside) ras.add_path(shape);
    if (stroke_width > 0) {
      agg::conv_stroke<agg::path_storage> stroke(shape);
      stroke.width(stroke_width);
      ras.add_path(stroke);
    }
    agg::renderer_base<agg::pixfmt_gray8> base(mask.PixelFormat());
    agg::scanline_u8 sl;
    agg::render_scanlines_aa_solid(ras, sl, base, agg::gray8(255));
    return true;
  }
};

// A 10 x 10 square at (20, 20), filled, into a fresh hit test.
struct FilledSquare : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(recorder.Rectangle(hit, 20, 20, 30, 30)); }
  rRecorder recorder;
  cHitTest hit;
};

}  // namespace

TEST(CoverageMask, WidenKeepsCoverageInPlaceAndZeroesNewCells) {
  coverage_mask mask;
  EXPECT_FALSE(mask.Valid());
  ASSERT_TRUE(mask.Widen(0, 0, 10, 10, 0));
  EXPECT_EQ(mask.width(), 10u);
  EXPECT_EQ(mask.row_ptr(9)[9], 0);
  mask.row_ptr(3)[4] = 77;
  ASSERT_TRUE(mask.Widen(5, 5, 20, 20, 9));
  EXPECT_EQ(mask.Left(), 0);
  EXPECT_EQ(mask.Right(), 20);
  EXPECT_EQ(mask.height(), 20u);
  EXPECT_EQ(mask.row_ptr(3)[4], 77);
  EXPECT_EQ(mask.row_ptr(15)[15], 0);  // new cells are 0, not the fill value
  // Growing to the upper left moves the coverage to its new place.
  ASSERT_TRUE(mask.Widen(-2, -3, 1, 1, 0));
  EXPECT_EQ(mask.Left(), -2);
  EXPECT_EQ(mask.Top(), -3);
  EXPECT_EQ(mask.row_ptr(3 + 3)[4 + 2], 77);
  EXPECT_FALSE(mask.Widen(4, 4, 4, 8, 0));
  EXPECT_FALSE(mask.Widen(4, 8, 9, 7, 0));
  EXPECT_EQ(mask.row_ptr(6)[6], 77);
  // A fresh mask takes the fill value.
  coverage_mask filled;
  ASSERT_TRUE(filled.Widen(3, 3, 6, 5, 200));
  EXPECT_EQ(filled.row_ptr(1)[2], 200);
  filled.Clear();
  EXPECT_FALSE(filled.Valid());
  EXPECT_EQ(filled.width(), 0u);
}

TEST(CoverageMask, ASizeNoMemoryCanHoldLeavesTheMaskAsItWas) {
  coverage_mask mask;
  ASSERT_TRUE(mask.Widen(0, 0, 4, 4, 5));
  EXPECT_FALSE(mask.Widen(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0));
  EXPECT_TRUE(mask.Valid());
  EXPECT_EQ(mask.Right(), 4);
  EXPECT_EQ(mask.width(), 4u);
  EXPECT_EQ(mask.row_ptr(3)[3], 5);
}

TEST(CoverageMask, AndWithClearsCellsWhereTheClipIsZero) {
  coverage_mask mask;
  ASSERT_TRUE(mask.Widen(90, 90, 110, 110, 255));
  std::vector<uint8_t> clip(100 * 100, 0);
  for (int y = 0; y < 100; ++y) clip[y * 100 + 99] = 1;  // only column 99 open
  agg::rendering_buffer rb(clip.data(), 100, 100, 100);
  agg::pixfmt_gray8 clip_format(rb);
  mask.AndWith(clip_format);
  EXPECT_EQ(mask.row_ptr(0)[0], 0);     // (90, 90): closed
  EXPECT_EQ(mask.row_ptr(5)[9], 255);   // (99, 95): open
  EXPECT_EQ(mask.row_ptr(9)[8], 0);     // (98, 99): closed, last clip row
  EXPECT_EQ(mask.row_ptr(10)[5], 255);  // (95, 100): outside the clip buffer, kept
  EXPECT_EQ(mask.row_ptr(5)[10], 255);  // (100, 95): likewise
}

TEST_F(FilledSquare, PointsHitWhereTheShapeWasPainted) {
  EXPECT_TRUE(hit.HitContainsAt(25, 25));
  EXPECT_FALSE(hit.HitContainsAt(35, 25));
  EXPECT_TRUE(hit.HitContainsAt(19.6, 25));  // rounds to 20
  EXPECT_FALSE(hit.HitContainsAt(30, 25));   // on the bounds' edge, outside the painted pixels
  EXPECT_FALSE(hit.HitContainsAt(25, 30));
  EXPECT_TRUE(hit.HitContainsAt(29, 29));
  // Halves round to even: 19.5 to 20 (in), 29.5 to 30 (out).
  EXPECT_TRUE(hit.HitContainsAt(19.5, 25));
  EXPECT_FALSE(hit.HitContainsAt(29.5, 25));
  EXPECT_FALSE(hit.HitContainsAt(NAN, 25));
  EXPECT_FALSE(hit.HitContainsAt(1e300, 25));
  EXPECT_TRUE(hit.HitContains(20, 29));
  EXPECT_FALSE(hit.HitContains(19, 25));
  EXPECT_EQ(hit.Bounds().x1, 20);
  EXPECT_EQ(hit.Bounds().x2, 30);
}

TEST_F(FilledSquare, ClearForgetsCoverageButNotThePress) {
  ASSERT_TRUE(hit.HitPressAt(nullptr, 25, 25));
  hit.Clear();
  EXPECT_TRUE(hit.IsPressed());
  EXPECT_TRUE(hit.IsEmpty());
  for (auto [x, y] : {std::pair{25.0, 25.0}, {20.0, 20.0}, {0.0, 0.0}}) EXPECT_FALSE(hit.HitContainsAt(x, y));
  EXPECT_FALSE(hit.HitPressAt(nullptr, 25, 25));
  EXPECT_FALSE(hit.IsPressed());
  // It records afresh after a clear.
  ASSERT_TRUE(recorder.Rectangle(hit, 50, 50, 60, 60));
  EXPECT_TRUE(hit.HitContainsAt(55, 55));
  EXPECT_FALSE(hit.HitContainsAt(25, 25));
}

TEST_F(FilledSquare, LaterShapesAddToTheCoverage) {
  ASSERT_TRUE(recorder.Rectangle(hit, 100, 5, 104, 9));
  EXPECT_TRUE(hit.HitContainsAt(25, 25));
  EXPECT_TRUE(hit.HitContainsAt(102, 7));
  EXPECT_FALSE(hit.HitContainsAt(60, 15));  // inside the bounds, never painted
  EXPECT_EQ(hit.Bounds().x1, 20);
  EXPECT_EQ(hit.Bounds().y1, 5);
  EXPECT_EQ(hit.Bounds().x2, 104);
  EXPECT_EQ(hit.Bounds().y2, 30);
}

TEST(HitTest, StrokedOutlineHitsInsideOnlyWithInteriorHit) {
  rRecorder recorder;
  cHitTest outline;
  ASSERT_TRUE(recorder.Rectangle(outline, 20, 20, 30, 30, 1));
  EXPECT_FALSE(outline.HitContainsAt(25, 25));
  EXPECT_TRUE(outline.HitContainsAt(20, 25));
  cHitTest interior;
  EXPECT_TRUE(interior.SetStrokeHit(true));
  EXPECT_TRUE(interior.GetStrokeHit());
  ASSERT_TRUE(recorder.Rectangle(interior, 20, 20, 30, 30, 1));
  EXPECT_TRUE(interior.HitContainsAt(25, 25));
  EXPECT_TRUE(interior.HitContainsAt(20, 25));
}

TEST(HitTest, ShapesOutsideTheDeviceBoxRecordNothing) {
  rRecorder recorder;
  cHitTest hit;
  EXPECT_FALSE(recorder.Rectangle(hit, 300, 300, 310, 310));
  EXPECT_FALSE(recorder.Rectangle(hit, -20, 20, -5, 30));
  EXPECT_TRUE(hit.IsEmpty());
  EXPECT_FALSE(hit.HitContainsAt(305, 305));
  EXPECT_FALSE(hit.RecordBox(agg::rect_i(5, 5, 5, 9), 0, recorder.device, 0, 0));
  // Partly inside: the part on the target is recorded.
  ASSERT_TRUE(recorder.Rectangle(hit, 190, 10, 220, 20));
  EXPECT_TRUE(hit.HitContainsAt(195, 15));
  EXPECT_FALSE(hit.HitContainsAt(205, 15));
}

TEST(HitTest, QueriesAreInCoordinatesBeforeThePixelOffset) {
  rRecorder recorder;
  recorder.offset_x = 100;
  cHitTest hit;
  ASSERT_TRUE(recorder.Rectangle(hit, 20, 20, 30, 30));
  EXPECT_EQ(hit.Mask().Left(), 120);  // painted at target column 120
  EXPECT_TRUE(hit.HitContainsAt(25, 25));
  EXPECT_FALSE(hit.HitContainsAt(125, 25));
}

TEST_F(FilledSquare, ClipWithMaskLimitsTheCoverage) {
  std::vector<uint8_t> clip(200 * 200, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 25; x < 200; ++x) clip[y * 200 + x] = 255;
  }
  agg::rendering_buffer rb(clip.data(), 200, 200, 200);
  agg::pixfmt_gray8 clip_format(rb);
  hit.ClipWithMask(clip_format);
  EXPECT_FALSE(hit.HitContainsAt(22, 25));
  EXPECT_TRUE(hit.HitContainsAt(27, 25));
}

TEST_F(FilledSquare, PressDragAndReleaseKeepTotals) {
  EXPECT_TRUE(hit.HitPress(25, 25));
  EXPECT_TRUE(hit.IsPressed());
  hit.HitRelease(false);
  EXPECT_FALSE(hit.IsPressed());

  EXPECT_FALSE(hit.HitPress(10, 10));  // off the shape; the drag still works
  EXPECT_FALSE(hit.IsPressed());
  hit.HitDragTo(15, 12);
  EXPECT_EQ(hit.DragTotalX(), 5);
  EXPECT_EQ(hit.DragTotalY(), 2);
  hit.HitRelease(true);
  EXPECT_EQ(hit.DragTotalX(), 5);
  hit.HitPress(0, 0);
  hit.HitDragTo(1, 0);
  EXPECT_EQ(hit.DragTotalX(), 6);
  EXPECT_EQ(hit.DragTotalY(), 2);
  hit.HitRelease(false);  // not committed: the current drag is dropped
  EXPECT_EQ(hit.DragTotalX(), 5);
  EXPECT_EQ(hit.DragTotalY(), 2);
  hit.HitDragToAt(nullptr, 2.5, 0);  // no press: offset from the last press point
  EXPECT_EQ(hit.DragTotalX(), 7.5);
}

TEST_F(FilledSquare, PressAndDragMapBackThroughTheTransformations) {
  cTransformations scale;
  scale.GetStack().AddAffine(agg::trans_affine_scaling(2));
  // The hit uses the given point, the press point is mapped back: (5, 5).
  EXPECT_FALSE(hit.HitPress(10, 10, &scale));
  hit.HitDragTo(20, 20, &scale);
  EXPECT_EQ(hit.DragTotalX(), 5);
  EXPECT_EQ(hit.DragTotalY(), 5);
  EXPECT_TRUE(hit.HitPressAt(&scale, 25, 25));
  hit.HitDragToAt(&scale, 25, 25);
  EXPECT_EQ(hit.DragTotalX(), 0);
  // Non-affine entries take part in the mapping.
  cTransformations magnify;
  rTransformationEntry e;
  e.kind = tkWarpMagnifier;
  e.magnifier.center(0, 0);
  e.magnifier.magnification(2);
  e.magnifier.radius(100);
  magnify.GetStack().Add(e);
  hit.HitPressAt(&magnify, 0, 0);
  hit.HitDragToAt(&magnify, 20, 0);
  EXPECT_NEAR(hit.DragTotalX(), 10, 1e-9);
}
