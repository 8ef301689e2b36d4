/*
 * Checks the six-number affine matrix routines against AGG's own transform and against points
 * worked out by hand, and then the class identities of the renderer unit. The routines change the
 * matrix they are given by appending their step, so the order of calls in a test is the order in
 * which a point meets the steps. Results are compared by mapping known points or, where two routes
 * must lead to one matrix, element by element.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "core/qsf_base_object.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"

namespace {

rAffineMatrix identity() {
  rAffineMatrix m;
  return matrix_identity(m);
}

// The point comes in by value because matrix_transform_point overwrites its arguments. The
// tolerance absorbs rounding: the cosine of a quarter turn comes out near 6e-17, not 0.
void expect_maps(const rAffineMatrix& m, double x, double y, double ex, double ey) {
  matrix_transform_point(m, x, y);
  EXPECT_NEAR(x, ex, 1e-9);
  EXPECT_NEAR(y, ey, 1e-9);
}

void expect_same(const rAffineMatrix& a, const rAffineMatrix& b) {
  EXPECT_NEAR(a.sx, b.sx, 1e-12);
  EXPECT_NEAR(a.shy, b.shy, 1e-12);
  EXPECT_NEAR(a.shx, b.shx, 1e-12);
  EXPECT_NEAR(a.sy, b.sy, 1e-12);
  EXPECT_NEAR(a.tx, b.tx, 1e-12);
  EXPECT_NEAR(a.ty, b.ty, 1e-12);
}

}  // namespace

TEST(AffineMatrix, LayoutMatchesAggMembers) {
  // Six different values, so that two swapped members show up.
  const rAffineMatrix m{1, 2, 3, 4, 5, 6};
  const agg::trans_affine t = affine_to_agg(m);
  EXPECT_EQ(t.sx, 1);
  EXPECT_EQ(t.shy, 2);
  EXPECT_EQ(t.shx, 3);
  EXPECT_EQ(t.sy, 4);
  EXPECT_EQ(t.tx, 5);
  EXPECT_EQ(t.ty, 6);
  // Both map a point the same way.
  double x = 7, y = -2, ax = 7, ay = -2;
  // shx carries y into x and shy carries x into y: x = 7 - 6 + 5 = 6, y = 14 - 8 + 6 = 12.
  matrix_transform_point(m, x, y);
  t.transform(&ax, &ay);
  EXPECT_DOUBLE_EQ(x, ax);
  EXPECT_DOUBLE_EQ(y, ay);
  EXPECT_DOUBLE_EQ(x, 7 * 1 + -2 * 3 + 5);
  EXPECT_DOUBLE_EQ(y, 7 * 2 + -2 * 4 + 6);
}

TEST(AffineMatrix, RotationIsClockwiseOnAYDownTargetAndNormalised) {
  rAffineMatrix m = identity();
  matrix_rotate(m, 90);
  expect_maps(m, 1, 0, 0, 1);

  // Whole turns drop out: 450 - 360 = 90 and -90 + 360 = 270. A turn by 360 must leave even a
  // skewed and moved matrix as it was.
  rAffineMatrix r450 = identity(), r90 = identity();
  expect_same(matrix_rotate(r450, 450), matrix_rotate(r90, 90));
  rAffineMatrix rm90 = identity(), r270 = identity();
  expect_same(matrix_rotate(rm90, -90), matrix_rotate(r270, 270));
  rAffineMatrix r360 = {2, 0.5, -1, 3, 4, 5};
  expect_same(matrix_rotate(r360, 360), rAffineMatrix{2, 0.5, -1, 3, 4, 5});
}

TEST(AffineMatrix, RoutinesApplyAfterWhatCameBefore) {
  rAffineMatrix m = identity();
  matrix_scale(m, 2, 2);
  matrix_translate(m, 3, 4);  // unscaled offsets
  EXPECT_DOUBLE_EQ(m.tx, 3);
  EXPECT_DOUBLE_EQ(m.ty, 4);
  // (1, 1) is doubled to (2, 2), then moved to (5, 6); the other order would give (8, 10).
  expect_maps(m, 1, 1, 5, 6);

  // Translate, then rotate: the offset turns with the point.
  rAffineMatrix t = identity();
  matrix_translate(t, 10, 0);
  matrix_rotate(t, 90);
  expect_maps(t, 0, 0, 0, 10);

  // Scale after a translation scales the offset too.
  rAffineMatrix s = identity();
  matrix_translate(s, 1, 2);
  matrix_scale(s, 3, 5);
  expect_maps(s, 0, 0, 3, 10);
}

TEST(AffineMatrix, MultiplyIsMFollowedByN) {
  rAffineMatrix m = {1, 0.5, -0.25, 2, 3, -4};
  const rAffineMatrix n = {0.5, -1, 2, 1.5, -2, 7};
  rAffineMatrix product = m;
  matrix_multiply(product, n);
  // Three points off one line fix an affine map, so agreeing on them proves the whole product. The
  // origin goes through m to (3, -4) and from there through n to (-8.5, -2).
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 2.0}, {-3.5, 8.0}}) {
    double px = x, py = y, qx = x, qy = y;
    matrix_transform_point(product, px, py);
    matrix_transform_point(m, qx, qy);
    matrix_transform_point(n, qx, qy);
    EXPECT_NEAR(px, qx, 1e-12);
    EXPECT_NEAR(py, qy, 1e-12);
  }
  // The same order as AGG's multiply.
  agg::trans_affine a = affine_to_agg(m);
  a.multiply(affine_to_agg(n));
  expect_same(product, affine_from_agg(a));
}

TEST(AffineMatrix, SkewTakesRadiansAsGiven) {
  rAffineMatrix m = identity();
  matrix_skew(m, std::numbers::pi / 4, 0);
  expect_maps(m, 0, 1, 1, 1);  // x grows by tan(45°) per unit of y
  rAffineMatrix n = identity();
  matrix_skew(n, 0, std::atan(0.5));
  expect_maps(n, 2, 0, 2, 1);
  // Not normalised: a full turn more is a different angle in radians.
  rAffineMatrix k = identity();
  // Read as degrees, about 6.58 would give a tangent near 0.115 and not tan(0.3), about 0.309.
  matrix_skew(k, 0.3 + 2 * std::numbers::pi, 0);
  EXPECT_NEAR(k.shx, std::tan(0.3), 1e-9);
}

// World (0, 0)-(100, 100) onto device (0, 0)-(200, 100): the world fits 100
// units high, leaving 100 device units spare across.
struct rWideCase {
  uint8_t alignment;
  double left;  // device x of world x 0
};

// Both axes take the smaller scale, here 1, so the shape is kept. The alignment counts row by row
// through a 3 x 3 grid: on the wide device only its column matters, so 2, 5 and 8 all put the
// world's left edge at x = 50.
TEST(AffineMatrix, ViewportPlacesTheSpareSpaceByAlignment) {
  const rWideCase wide[] = {{1, 0}, {2, 50}, {3, 100}, {4, 0}, {5, 50}, {6, 100}, {7, 0}, {8, 50}, {9, 100}};
  for (const rWideCase& c : wide) {
    SCOPED_TRACE(int(c.alignment));
    rAffineMatrix m = identity();
    matrix_viewport(m, c.alignment, 0, 0, 100, 100, 0, 0, 200, 100);
    expect_maps(m, 0, 0, c.left, 0);
    expect_maps(m, 100, 100, c.left + 100, 100);
  }
  // A tall device: the spare space is on y, before means above.
  const double top_for_row[] = {0, 50, 100};
  for (uint8_t a = 1; a <= 9; ++a) {
    SCOPED_TRACE(int(a));
    rAffineMatrix m = identity();
    matrix_viewport(m, a, 0, 0, 100, 100, 0, 0, 100, 200);
    // Integer division turns the alignment into its row: 5 gives (5 - 1) / 3 = 1, so 50 units lie
    // above the world.
    expect_maps(m, 0, 0, 0, top_for_row[(a - 1) / 3]);
    expect_maps(m, 100, 100, 100, top_for_row[(a - 1) / 3] + 100);
  }
}

// Without an alignment each axis has its own scale, here 2 across and 1 down, and the world fills
// the device.
TEST(AffineMatrix, ViewportStretchesForZeroAndAboveNine) {
  for (uint8_t a : {uint8_t(0), uint8_t(10), uint8_t(255)}) {
    SCOPED_TRACE(int(a));
    rAffineMatrix m = identity();
    matrix_viewport(m, a, 0, 0, 100, 100, 0, 0, 200, 100);
    expect_maps(m, 100, 100, 200, 100);
    expect_maps(m, 50, 50, 100, 50);
  }
  // Offsets on both sides.
  rAffineMatrix m = identity();
  matrix_viewport(m, 0, 10, 20, 30, 60, 100, 100, 140, 180);
  expect_maps(m, 10, 20, 100, 100);
  expect_maps(m, 30, 60, 140, 180);
}

// A zero width gives no usable scale, so the scale stays 1 and the world's corner (10, 20) just
// moves by (90, 180).
TEST(AffineMatrix, ViewportOfADegenerateRectangleOnlyMoves) {
  for (auto [wx2, dx2] : {std::pair{10.0, 110.0}, {50.0, 100.0}}) {
    rAffineMatrix m = identity();
    // A world of zero width, or a device of zero width.
    matrix_viewport(m, 5, 10, 20, wx2, 40, 100, 200, dx2, 300);
    expect_maps(m, 10, 20, 100, 200);
    expect_maps(m, 11, 22, 101, 202);
  }
}

TEST(AffineMatrix, ViewportComposesAfterTheMatrix) {
  rAffineMatrix m = identity();
  matrix_scale(m, 2, 2);
  matrix_viewport(m, 0, 0, 0, 100, 100, 0, 0, 50, 50);
  expect_maps(m, 10, 10, 10, 10);  // doubled, then halved
  EXPECT_EQ(viewport_mapping(5, 0, 0, 100, 100, 0, 0, 200, 100).sx, 1);
}

// Every class of the unit gets an identity of its own, apart from the base
// unit's too, and an object answers to its own and its parents' only.
TEST(RendererUnit, TakesDistinctClassIdentities) {
  const int32_t ids[] = {id_cBase,
                         id_cMemoryFlow,
                         id_cSurface,
                         id_cTransformations,
                         id_cHitTest,
                         id_cPath,
                         id_cFont,
                         id_cPathGroup,
                         id_cGradient,
                         id_cGradientColorRamp,
                         id_cGradientLinearX,
                         id_cGradientLinearY,
                         id_cGradientRadial,
                         id_cGradientConic,
                         id_cGradientConicAngle,
                         id_cGradientDiamond,
                         id_cGradientXY,
                         id_cGradientSqrtXY,
                         id_cGradientRadialFocus,
                         id_cGradientContour,
                         id_cGradientAutoContour,
                         id_cGradientBitmap,
                         id_cGradientKind13,
                         id_cGradientKind14};
  const std::set<int32_t> distinct(std::begin(ids), std::end(ids));
  // A set keeps one of each value, so two classes sharing an identity make it smaller than the
  // array.
  EXPECT_EQ(distinct.size(), std::size(ids));
  for (int32_t id : ids) EXPECT_GT(id, 0);
  cGradientLinearX across;
  EXPECT_TRUE(across.Identify(id_cGradientLinearX));
  EXPECT_TRUE(across.Identify(id_cGradientColorRamp));
  EXPECT_TRUE(across.Identify(id_cGradient));
  EXPECT_FALSE(across.Identify(id_cGradientLinearY));
  // A second start takes nothing.
  const int32_t before = id_cSurface;
  // The second start is paired with its own stop, and the path made afterwards must still answer,
  // so that stop must leave the identities in place.
  qsf_renderer_start();
  EXPECT_EQ(id_cSurface, before);
  qsf_renderer_stop();
  cPath path;
  EXPECT_TRUE(path.Identify(id_cPath));
  EXPECT_TRUE(path.Identify(id_cBase));
  EXPECT_FALSE(path.Identify(id_cHitTest));
}
