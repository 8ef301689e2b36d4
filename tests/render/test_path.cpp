/*
 * Exercises a path's bounds, its curves and arcs, its copying and its vertex walk. FirstVertex
 * starts a walk over the flattened outline, with long sides cut into pieces of one unit, and
 * NextVertex continues it from state held in the path itself. That state, the position and the
 * matrix of the walk, is shared with VertexCount, which sets the walk back to its start. The
 * cached bounds must follow each change to the outline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"

namespace {

struct rPoint {
  double x, y;
};

// The matrix goes only to FirstVertex; NextVertex keeps using it from the path. On an empty path
// FirstVertex answers false and the list stays empty.
std::vector<rPoint> walk(cPath& path, const rAffineMatrix* m = nullptr) {
  std::vector<rPoint> points;
  double x = 0, y = 0;
  for (bool more = path.FirstVertex(x, y, m); more; more = path.NextVertex(x, y)) points.push_back({x, y});
  return points;
}

void square(cPath& path, double x, double y, double side) {
  path.MoveTo(x, y);
  path.LineTo(x + side, y);
  path.LineTo(x + side, y + side);
  path.LineTo(x, y + side);
  path.Close();
}

double distance(const rPoint& a, const rPoint& b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

void expect_bounds(const agg::rect_d& r, double x1, double y1, double x2, double y2,
                   double tolerance = 1e-9) {
  EXPECT_NEAR(r.x1, x1, tolerance);
  EXPECT_NEAR(r.y1, y1, tolerance);
  EXPECT_NEAR(r.x2, x2, tolerance);
  EXPECT_NEAR(r.y2, y2, tolerance);
}

}  // namespace

TEST(Path, BoundsAreCachedAndFollowEveryChange) {
  cPath path;
  expect_bounds(path.GetBounds(), 0, 0, 0, 0);
  path.MoveTo(5, 6);
  path.LineTo(15, 2);
  expect_bounds(path.GetBounds(), 5, 2, 15, 6);
  path.LineTo(-3, 40);
  expect_bounds(path.GetBounds(), -3, 2, 15, 40);
  path.Transform(rAffineMatrix{1, 0, 0, 1, 10, 0});
  expect_bounds(path.GetBounds(), 7, 2, 25, 40);
  // A change through the storage itself is seen too.
  path.GetStorage().line_to(100, 100);
  expect_bounds(path.GetBounds(), 7, 2, 100, 100);
  path.Clear();
  expect_bounds(path.GetBounds(), 0, 0, 0, 0);
}

TEST(Path, BoundsAreThoseOfTheFlattenedCurve) {
  cPath path;
  // The control points reach y = -40; the curve itself only 3/4 of that.
  path.MoveTo(0, 0);
  // At the middle of the curve the two inner points weigh 3/8 each, so y = 0.75 * -40 = -30. The
  // single inner point of the quadratic below weighs 1/2, which gives 50.
  path.Curve4To(0, -40, 100, -40, 100, 0);
  agg::rect_d r = path.GetBounds();
  EXPECT_NEAR(r.y1, -30, 0.5);
  EXPECT_GT(r.y1, -30.5);
  EXPECT_DOUBLE_EQ(r.x1, 0);
  EXPECT_DOUBLE_EQ(r.x2, 100);
  cPath quad;
  quad.MoveTo(0, 0);
  quad.Curve3To(50, 100, 100, 0);
  EXPECT_NEAR(quad.GetBounds().y2, 50, 0.5);
}

TEST(Path, ArcToIsTheSvgArcWithTheRotationInDegrees) {
  cPath path;
  path.MoveTo(0, 0);
  // The end points lie 20 apart, twice the radius, so the arc is half a circle.
  path.ArcTo(10, 10, 0, false, true, 20, 0);
  agg::rect_d r = path.GetBounds();
  // The expected y limits come from the measured box, so this line fixes x and asks only that y =
  // 0 lies within the box; the height is checked next.
  expect_bounds(r, 0, std::min(r.y1, 0.0), 20, std::max(r.y2, 0.0), 1e-6);
  EXPECT_NEAR(r.y2 - r.y1, 10, 0.05);  // half a circle of radius 10
  cPath other_side;
  other_side.MoveTo(0, 0);
  other_side.ArcTo(10, 10, 0, false, false, 20, 0);
  // The opposite sweep mirrors the arc at y = 0, so the two sums of y limits cancel whichever side
  // the first arc took.
  EXPECT_NEAR(other_side.GetBounds().y1 + other_side.GetBounds().y2, -(r.y1 + r.y2), 1e-6);
  // An ellipse turned by 450 degrees is turned by 90.
  cPath a, b;
  a.MoveTo(0, 0);
  // The large arc between points 1 apart runs round nearly the whole ellipse, so its box shows how
  // it is turned.
  a.ArcTo(20, 10, 450, true, true, 0, 1);
  b.MoveTo(0, 0);
  b.ArcTo(20, 10, 90, true, true, 0, 1);
  expect_bounds(a.GetBounds(), b.GetBounds().x1, b.GetBounds().y1, b.GetBounds().x2, b.GetBounds().y2, 1e-9);
}

TEST(Path, AssignCopiesOnlyPaths) {
  cPath source, target;
  square(source, 1, 2, 3);
  target.MoveTo(50, 50);
  target.LineTo(60, 60);
  target.Assign(&source);
  expect_bounds(target.GetBounds(), 1, 2, 4, 5);
  cHitTest not_a_path;
  // Assigning another class or null leaves the target as it was, neither emptied nor half changed.
  target.Assign(&not_a_path);
  target.Assign(nullptr);
  expect_bounds(target.GetBounds(), 1, 2, 4, 5);
  source.LineTo(100, 100);  // the copy is independent
  expect_bounds(target.GetBounds(), 1, 2, 4, 5);
}

TEST(Path, WalkCutsEverySideOfASquareIntoUnitPieces) {
  cPath path;
  square(path, 0, 0, 10);
  const std::vector<rPoint> points = walk(path);
  ASSERT_GE(points.size(), 5u);
  const rPoint corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  size_t corner = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const rPoint& p = points[i];
    // Corners are compared exactly: a walk must end each side on the given coordinates, not on a
    // sum of unit steps.
    if (corner < 5 && p.x == corners[corner].x && p.y == corners[corner].y) {
      ++corner;
      continue;
    }
    // Between corners, points 1 unit apart; the last piece of a side (to the
    // corner that follows) is longer than 1 and at most 2.
    ASSERT_GT(i, 0u);
    EXPECT_NEAR(distance(points[i - 1], p), 1.0, 1e-9) << i;
    const rPoint& next_corner = corners[corner];
    const bool last_piece =
        i + 1 < points.size() && points[i + 1].x == next_corner.x && points[i + 1].y == next_corner.y;
    if (last_piece) {
      // A side of 10 may end with a piece of 2, from 8 to 10, or be cut at 9 if rounding leaves
      // slightly more than 2; both pass.
      EXPECT_GT(distance(p, next_corner), 1.0 - 1e-9);
      EXPECT_LE(distance(p, next_corner), 2.0 + 1e-9);
    }
  }
  EXPECT_EQ(corner, 5u) << "every corner exactly, and back to the first";
  EXPECT_DOUBLE_EQ(points.back().x, 0);
  EXPECT_DOUBLE_EQ(points.back().y, 0);
  EXPECT_EQ(path.VertexCount(), points.size());
}

TEST(Path, WalkKeepsShortSidesWhole) {
  cPath path;
  // An equilateral triangle of side 1.5.
  path.MoveTo(0, 0);
  path.LineTo(1.5, 0);
  path.LineTo(0.75, 1.5 * std::sqrt(3.0) / 2);
  path.Close();
  const std::vector<rPoint> points = walk(path);
  // Three corners and the way back to the first; sides under 2 units get no extra vertices.
  ASSERT_EQ(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points[1].x, 1.5);
  EXPECT_DOUBLE_EQ(points[2].x, 0.75);
  EXPECT_DOUBLE_EQ(points[3].x, 0);
  EXPECT_DOUBLE_EQ(points[3].y, 0);
  // An open line of 2 units stays whole; one of 3.5 gives pieces 1, 1, 1.5.
  cPath two, longer;
  two.MoveTo(0, 0);
  two.LineTo(2, 0);
  EXPECT_EQ(two.VertexCount(), 2u);
  longer.MoveTo(0, 0);
  longer.LineTo(0, 3.5);
  const std::vector<rPoint> points_longer = walk(longer);
  ASSERT_EQ(points_longer.size(), 4u);
  EXPECT_DOUBLE_EQ(points_longer[1].y, 1);
  EXPECT_DOUBLE_EQ(points_longer[2].y, 2);
  EXPECT_DOUBLE_EQ(points_longer[3].y, 3.5);
}

TEST(Path, WalkFlattensCurvesAndMapsThroughTheMatrix) {
  cPath path;
  path.MoveTo(0, 0);
  path.Curve3To(50, 50, 100, 0);
  const std::vector<rPoint> plain = walk(path);
  ASSERT_GT(plain.size(), 50u);  // about 115 units of curve in unit pieces
  for (const rPoint& p : plain) {
    // On the parabola y = x (100 - x) / 100 within flattening tolerance.
    EXPECT_NEAR(p.y, p.x * (100 - p.x) / 100, 0.25);
  }
  const rAffineMatrix m{2, 0, 0, 1, 5, -1};
  const std::vector<rPoint> mapped = walk(path, &m);
  // The cutting comes before the matrix: doubling x lengthens the pieces but adds no vertices.
  ASSERT_EQ(mapped.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_DOUBLE_EQ(mapped[i].x, plain[i].x * 2 + 5);
    EXPECT_DOUBLE_EQ(mapped[i].y, plain[i].y - 1);
  }
  cPath empty;
  double x = 0, y = 0;
  EXPECT_FALSE(empty.FirstVertex(x, y));
  EXPECT_EQ(empty.VertexCount(), 0u);
}

TEST(Path, VertexCountRestartsAWalkAndKeepsItsMatrix) {
  cPath path;
  path.MoveTo(0, 0);
  path.LineTo(5.5, 0);  // vertices at 0, 1, 2, 3, 4 and 5.5
  const rAffineMatrix m{1, 0, 0, 1, 100, 0};
  double x = 0, y = 0;
  ASSERT_TRUE(path.FirstVertex(x, y, &m));
  ASSERT_TRUE(path.NextVertex(x, y));
  ASSERT_TRUE(path.NextVertex(x, y));
  EXPECT_DOUBLE_EQ(x, 102);
  // Counting in the middle of a walk still gives all six, and the walk is then back at its start.
  EXPECT_EQ(path.VertexCount(), 6u);
  ASSERT_TRUE(path.NextVertex(x, y));
  EXPECT_DOUBLE_EQ(x, 100);  // the first vertex again, still mapped
  int rest = 0;
  while (path.NextVertex(x, y)) ++rest;
  EXPECT_EQ(rest, 5);
  // At the end the matrix is released: a new walk without one is plain.
  ASSERT_TRUE(path.NextVertex(x, y));
  // The step after the end begins the walk over, now at 0 where the matrix would give 100.
  EXPECT_DOUBLE_EQ(x, 0);
}
