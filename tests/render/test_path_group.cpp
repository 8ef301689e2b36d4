/*
 * Checks how a group of paths is measured, combined by area operations and copied, and then the
 * polygon clipping adaptor on its own. AddPath makes an empty entry that the test draws into;
 * entries are numbered from 1. GetBounds and CombineAll pass each entry through its
 * transformations, while Combine takes two recorded curves as they are. Results are judged mainly
 * by filled area, which relies on combining to give flattened, closed contours, and the tests hold
 * them in unique_ptr because the caller owns them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "render/qsf_polyclip.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_transformations.h"

namespace {

void square(agg::path_storage& path, double x, double y, double side) {
  path.move_to(x, y);
  path.line_to(x + side, y);
  path.line_to(x + side, y + side);
  path.line_to(x, y + side);
  path.close_polygon();
}

// The filled area of a path of closed contours: the signed areas summed, so
// that holes (oriented against their outer contour) subtract.
template <class VertexSource>
double filled_area(VertexSource& source) {
  // sx, sy is the start of the contour and px, py the last vertex. Each edge adds px * y - x * py,
  // twice the signed triangle it spans with the origin: a square of side 10 at (0, 0) adds 0, 100,
  // 100 and, on closing, 0, and half of 200 is 100.
  double area = 0, sx = 0, sy = 0, px = 0, py = 0, x = 0, y = 0;
  bool open = false;
  source.rewind(0);
  unsigned cmd;
  // Adds the edge back to the start. A move, a close command and the end of the source each call
  // it; the flag keeps a contour from being closed twice.
  auto close = [&] {
    if (open) area += px * sy - sx * py;
    open = false;
  };
  while (!agg::is_stop(cmd = source.vertex(&x, &y))) {
    if (agg::is_move_to(cmd)) {
      close();
      sx = px = x, sy = py = y;
      open = true;
    } else if (agg::is_vertex(cmd)) {
      // Control points of a curve count as vertices here too, so a source must be flattened first,
      // or the area is that of its control polygon.
      area += px * y - x * py;
      px = x, py = y;
    } else if (agg::is_end_poly(cmd)) {
      close();
    }
  }
  close();
  return std::fabs(area) / 2;
}

double filled_area(cPath& path) {
  return filled_area(path.GetStorage());
}

unsigned count_commands(agg::path_storage& path, unsigned wanted) {
  unsigned n = 0;
  // The whole command is compared, flags included, so a closed end_poly is found only when the
  // close flag is part of wanted.
  for (unsigned i = 0; i < path.total_vertices(); ++i) n += path.command(i) == wanted;
  return n;
}

// Two overlapping squares: A (0, 0)-(10, 10) and B (5, 5)-(15, 15).
struct OverlappingSquares : ::testing::Test {
  void SetUp() override {
    square(group.AddPath()->path, 0, 0, 10);
    square(group.AddPath()->path, 5, 5, 10);
  }
  cPathGroup group;
};

}  // namespace

TEST(PathGroup, NewEntriesStartEmpty) {
  cPathGroup group;
  EXPECT_TRUE(group.Identify(id_cPathGroup));
  rPathGroupEntry* entry = group.AddPath();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->source, &entry->path);
  EXPECT_EQ(entry->path.total_vertices(), 0u);
  EXPECT_EQ(entry->mode, 0);
  EXPECT_EQ(entry->offset_x, 0);
  EXPECT_EQ(entry->bounds_known, 0);
  EXPECT_EQ(entry->transformations, nullptr);
  EXPECT_EQ(group.Entry(1), entry);
}

TEST(PathGroup, BoundsAreTheUnionOfTheEntriesThroughTheirTransformations) {
  cPathGroup group;
  agg::rect_d none = group.GetBounds();
  EXPECT_EQ(none.x1, 0);
  EXPECT_EQ(none.x2, 0);
  square(group.AddPath()->path, 0, 0, 10);
  rPathGroupEntry* moved = group.AddPath();
  square(moved->path, 0, 0, 10);
  moved->transformations = new cTransformations();
  moved->transformations->GetStack().AddAffine(agg::trans_affine_translation(100, 50));
  // The base matrix is not applied to the recorded curve.
  moved->transformations->GetBaseMatrix() = agg::trans_affine_scaling(1000);
  group.AddPath();  // nothing drawn: takes no part
  agg::rect_d r = group.GetBounds();
  EXPECT_DOUBLE_EQ(r.x1, 0);
  EXPECT_DOUBLE_EQ(r.y1, 0);
  EXPECT_DOUBLE_EQ(r.x2, 110);
  EXPECT_DOUBLE_EQ(r.y2, 60);
  // GetBounds marks the entries whose box it worked out; one with nothing drawn stays unmarked.
  EXPECT_EQ(group.Entry(2)->bounds_known, 1);
  EXPECT_EQ(group.Entry(3)->bounds_known, 0);
  // Cached until the next AddPath.
  square(group.Entry(3)->path, -5, -5, 1);
  // The square at (-5, -5) is in the entry, but the kept box still starts at 0. The next AddPath
  // drops that box, and both late squares then count.
  EXPECT_DOUBLE_EQ(group.GetBounds().x1, 0);
  square(group.AddPath()->path, 200, 200, 1);
  r = group.GetBounds();
  EXPECT_DOUBLE_EQ(r.x1, -5);
  EXPECT_DOUBLE_EQ(r.x2, 201);
}

TEST_F(OverlappingSquares, CombineGivesTheAreaOfEachOperation) {
  struct rCase {
    uint8_t operation;
    double area;
  };
  // Each square has 100 and the overlap 5 x 5 = 25: 200 - 25 = 175 together, 200 - 50 = 150
  // outside the overlap, 75 for either difference.
  const rCase cases[] = {
      {poUnion, 175}, {poIntersection, 25}, {poXor, 150}, {poAMinusB, 75}, {poBMinusA, 75}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(int(c.operation));
    std::unique_ptr<cPath> result(group.Combine(1, 2, c.operation));
    ASSERT_NE(result, nullptr);
    EXPECT_NEAR(filled_area(*result), c.area, 1e-6);
  }
  // The differences are not the same region: A minus B keeps A's corner.
  std::unique_ptr<cPath> a_minus_b(group.Combine(1, 2, poAMinusB));
  std::unique_ptr<cPath> b_minus_a(group.Combine(1, 2, poBMinusA));
  EXPECT_DOUBLE_EQ(a_minus_b->GetBounds().x1, 0);
  EXPECT_DOUBLE_EQ(b_minus_a->GetBounds().x2, 15);
  std::unique_ptr<cPath> swapped(group.Combine(2, 1, poAMinusB));
  EXPECT_DOUBLE_EQ(swapped->GetBounds().x2, 15);
}

TEST_F(OverlappingSquares, CombineRefusesBadIndicesAndOperations) {
  for (auto [a, b] : {std::pair{0u, 1u}, {1u, 0u}, {1u, 3u}, {3u, 2u}}) {
    EXPECT_EQ(group.Combine(a, b, poUnion), nullptr) << a << "," << b;
  }
  EXPECT_EQ(group.Combine(1, 2, 5), nullptr);
  EXPECT_EQ(group.CombineAll(5), nullptr);
}

TEST_F(OverlappingSquares, CombineTakesTheCurvesWithoutTheirTransformations) {
  group.Entry(2)->transformations = new cTransformations();
  group.Entry(2)->transformations->GetStack().AddAffine(agg::trans_affine_translation(100, 0));
  std::unique_ptr<cPath> result(group.Combine(1, 2, poIntersection));
  EXPECT_NEAR(filled_area(*result), 25, 1e-6);
  // CombineAll applies them: the squares are now apart.
  std::unique_ptr<cPath> all(group.CombineAll(poIntersection));
  // Having no overlap is a result, not a failure: a path of no area comes back, not null.
  ASSERT_NE(all, nullptr);
  EXPECT_NEAR(filled_area(*all), 0, 1e-6);
  std::unique_ptr<cPath> all_union(group.CombineAll(poUnion));
  EXPECT_NEAR(filled_area(*all_union), 200, 1e-6);
}

TEST(PathGroup, ResultsCarryHolesThatFillAsHoles) {
  cPathGroup group;
  square(group.AddPath()->path, 0, 0, 30);
  square(group.AddPath()->path, 10, 10, 10);
  std::unique_ptr<cPath> ring(group.Combine(1, 2, poAMinusB));
  ASSERT_NE(ring, nullptr);
  // 900 - 100 = 800 comes out only if the hole runs against the outer contour; the same direction
  // would give 1000.
  EXPECT_NEAR(filled_area(*ring), 800, 1e-6);
  // Two closed contours, each ended with the close flag.
  EXPECT_EQ(count_commands(ring->GetStorage(), agg::path_cmd_move_to), 2u);
  EXPECT_EQ(count_commands(ring->GetStorage(), unsigned(agg::path_cmd_end_poly) | agg::path_flags_close), 2u);
}

TEST(PathGroup, CombineReadsContoursByTheEvenOddRule) {
  cPathGroup group;
  // One entry with two nested contours of the same orientation: a ring.
  rPathGroupEntry* ring = group.AddPath();
  square(ring->path, 0, 0, 30);
  square(ring->path, 10, 10, 10);
  square(group.AddPath()->path, 100, 100, 1);
  std::unique_ptr<cPath> result(group.Combine(1, 2, poUnion));
  // The ring has 900 - 100 = 800, plus 1 for the far square. Under the non-zero rule the inner
  // contour would fill and give 901.
  EXPECT_NEAR(filled_area(*result), 801, 1e-6);
}

TEST(PathGroup, CombineFlattensCurves) {
  cPathGroup group;
  rPathGroupEntry* circle = group.AddPath();
  // A circle of radius 10 from four cubic quarter arcs.
  const double k = 10 * 0.5522847498;
  circle->path.move_to(10, 0);
  circle->path.curve4(10, k, k, 10, 0, 10);
  circle->path.curve4(-k, 10, -10, k, -10, 0);
  circle->path.curve4(-10, -k, -k, -10, 0, -10);
  circle->path.curve4(k, -10, 10, -k, 10, 0);
  circle->path.close_polygon();
  square(group.AddPath()->path, 0, 0, 20);  // covers one quarter
  // A quarter of the circle has about 78.54; the chords cut off a little, hence the tolerance of
  // 1.
  std::unique_ptr<cPath> quarter(group.Combine(1, 2, poIntersection));
  // Flattened at the default approximation scale: an inscribed polygon.
  EXPECT_NEAR(filled_area(*quarter), std::acos(-1.0) * 100 / 4, 1.0);
  EXPECT_EQ(count_commands(quarter->GetStorage(), agg::path_cmd_curve4), 0u);
}

TEST(PathGroup, AFailedClippingGivesNoPath) {
  cPathGroup group;
  square(group.AddPath()->path, 0, 0, 10);
  rPathGroupEntry* bad = group.AddPath();
  bad->path.move_to(0, 0);
  bad->path.line_to(1e300, 0);  // beyond what the clipper's integers hold
  bad->path.line_to(0, 5);
  bad->path.close_polygon();
  EXPECT_EQ(group.Combine(1, 2, poUnion), nullptr);
  EXPECT_NE(group.LastError(), 0);
  rPathGroupEntry* nan = group.AddPath();
  square(nan->path, std::numeric_limits<double>::quiet_NaN(), 0, 1);
  // Entry 2 is left out here, so the NaN alone makes this one fail. CombineAll has to go through
  // the bad entries and fails as a whole.
  EXPECT_EQ(group.Combine(1, 3, poIntersection), nullptr);
  EXPECT_EQ(group.CombineAll(poUnion), nullptr);
}

TEST(PathGroup, CombineAllFoldsOverTheEntries) {
  cPathGroup group;
  EXPECT_EQ(group.CombineAll(poUnion), nullptr);
  rPathGroupEntry* only = group.AddPath();
  only->path.move_to(0, 0);
  only->path.curve3(50, 50, 100, 0);
  std::unique_ptr<cPath> copy(group.CombineAll(poUnion));
  ASSERT_NE(copy, nullptr);
  // A copy of the flattened curve, no curve commands left.
  EXPECT_GT(copy->GetStorage().total_vertices(), 3u);
  EXPECT_EQ(count_commands(copy->GetStorage(), agg::path_cmd_curve3), 0u);

  cPathGroup three;
  square(three.AddPath()->path, 0, 0, 10);
  square(three.AddPath()->path, 5, 0, 10);
  square(three.AddPath()->path, 10, 0, 10);
  std::unique_ptr<cPath> all(three.CombineAll(poUnion));
  EXPECT_NEAR(filled_area(*all), 200, 1e-6);
  // ((A xor B) xor C): the middle strip 5..15 is covered twice or three times.
  std::unique_ptr<cPath> x(three.CombineAll(poXor));
  // What is left is 0..5 and 15..20, two strips of 5 x 10.
  EXPECT_NEAR(filled_area(*x), 100, 1e-6);
  std::unique_ptr<cPath> common(three.CombineAll(poIntersection));
  // A and B share 5..10, which meets C only along the line x = 10, so no area remains.
  EXPECT_NEAR(filled_area(*common), 0, 1e-6);
}

TEST(PathGroup, CloneCopiesEntriesWithTheirOwnPathsAndTransformations) {
  cPathGroup group;
  rPathGroupEntry* e = group.AddPath();
  square(e->path, 0, 0, 10);
  e->mode = 3;
  e->transformations = new cTransformations();
  e->transformations->GetStack().AddAffine(agg::trans_affine_translation(5, 0));
  std::unique_ptr<cArray> copy(group.Clone());
  auto* clone = dynamic_cast<cPathGroup*>(copy.get());
  ASSERT_NE(clone, nullptr);
  rPathGroupEntry* c = clone->Entry(1);
  // A plain member copy would leave the source pointing at the original's path.
  EXPECT_EQ(c->source, &c->path);
  EXPECT_EQ(c->mode, 3);
  ASSERT_NE(c->transformations, nullptr);
  EXPECT_NE(c->transformations, e->transformations);
  // Emptying the original before the clone is measured shows that the curve is not shared: 10 + 5
  // = 15 still comes out.
  e->path.remove_all();
  EXPECT_DOUBLE_EQ(clone->GetBounds().x2, 15);
}

TEST(PolyClip, AdaptorCombinesTwoVertexSources) {
  agg::path_storage a, b;
  square(a, 0, 0, 4);
  square(b, 2, 0, 4);
  conv_polyclip<agg::path_storage, agg::path_storage> clip(a, b, polyclip_and);
  EXPECT_NEAR(filled_area(clip), 8, 1e-9);
  clip.operation(polyclip_xor);
  // filled_area rewinds the source, so the same adaptor gives the new operation: 16 + 16 - 2 * 8 =
  // 16.
  EXPECT_NEAR(filled_area(clip), 16, 1e-9);
  // Coordinates keep 1/65536 of a unit.
  agg::path_storage c, d;
  square(c, 0.5, 0.25, 0.125);
  // d is empty, so the union gives c back. 0.5 and 0.25 are 32768 and 16384 steps of 1/65536, so
  // they must return exactly.
  conv_polyclip<agg::path_storage, agg::path_storage> fine(c, d, polyclip_or);
  fine.rewind(0);
  double x = 0, y = 0;
  double min_x = 1e9, min_y = 1e9;
  unsigned cmd;
  while (!agg::is_stop(cmd = fine.vertex(&x, &y))) {
    if (agg::is_vertex(cmd)) min_x = std::min(min_x, x), min_y = std::min(min_y, y);
  }
  EXPECT_DOUBLE_EQ(min_x, 0.5);
  EXPECT_DOUBLE_EQ(min_y, 0.25);
}
