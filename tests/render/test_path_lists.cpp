/*
 * Checks the list of coordinate mappings (perspective, bilinear, magnifier and affine entries,
 * followed by a base matrix) and the path lists beside it: clip segments, dash patterns, custom
 * shapes and the vertex source that walks marker shapes. The mapping tests share one quadrilateral
 * and one set of probe points, and send points forward and back through the same object to compare
 * them with where they began. The list tests copy a list and then read the copy to show that its
 * data is its own. List positions count from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

// The unit square (0, 0)-(100, 100) onto a quadrilateral that is not a
// parallelogram, so perspective and bilinear mappings differ from affine ones.
const double kQuad[8] = {10, 20, 130, 5, 150, 140, 0, 110};

rTransformationEntry perspective_entry() {
  rTransformationEntry e;
  e.kind = tkPerspective;
  e.perspective.rect_to_quad(0, 0, 100, 100, kQuad);
  return e;
}

rTransformationEntry bilinear_entry() {
  rTransformationEntry e;
  e.kind = tkBilinear;
  e.bilinear.rect_to_quad(0, 0, 100, 100, kQuad);
  return e;
}

rTransformationEntry magnifier_entry() {
  rTransformationEntry e;
  e.kind = tkWarpMagnifier;
  e.magnifier.center(50, 50);
  e.magnifier.magnification(2);
  e.magnifier.radius(20);
  return e;
}

struct rPoint {
  double x, y;
};

// The magnifier scales points within 20 of (50, 50) and pushes those farther out by a fixed
// amount, so both branches need a probe: (37.5, 62.25) is 17.5 away, the centre itself has
// distance 0, and the other four lie outside.
const rPoint kProbes[] = {{0, 0}, {100, 0}, {37.5, 62.25}, {99, 1}, {50, 50}, {12, 88}};

}  // namespace

TEST(TransformationEntry, EachKindMapsForwardAndBack) {
  const rTransformationEntry entries[] = {perspective_entry(), bilinear_entry(), magnifier_entry()};
  for (const rTransformationEntry& e : entries) {
    SCOPED_TRACE(int(e.kind));
    for (const rPoint& p : kProbes) {
      double x = p.x, y = p.y;
      ASSERT_TRUE(e.Forward(x, y));
      ASSERT_TRUE(e.Inverse(x, y));
      EXPECT_NEAR(x, p.x, 1e-7);
      EXPECT_NEAR(y, p.y, 1e-7);
    }
  }
  // The rectangle's corners land on the quadrilateral's.
  for (const rTransformationEntry& e : {perspective_entry(), bilinear_entry()}) {
    // Listed in the order in which kQuad holds its corners, so corner i belongs to kQuad[2 * i]
    // and the value after it.
    const rPoint corners[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int i = 0; i < 4; ++i) {
      double x = corners[i].x, y = corners[i].y;
      e.Forward(x, y);
      EXPECT_NEAR(x, kQuad[2 * i], 1e-9);
      EXPECT_NEAR(y, kQuad[2 * i + 1], 1e-9);
    }
  }
  // The two non-affine kinds really differ inside the rectangle.
  double px = 50, py = 50, bx = 50, by = 50;
  perspective_entry().Forward(px, py);
  bilinear_entry().Forward(bx, by);
  // The bilinear mapping takes the middle to the mean of the corners, (72.5, 68.75); the
  // perspective one takes it to where the diagonals cross, about (59.2, 62.2). They end up some 15
  // apart.
  EXPECT_GT(std::hypot(px - bx, py - by), 0.5);
  // Kinds 4 and above map nothing.
  rTransformationEntry unknown;
  unknown.kind = 4;
  // Set as bait: if an unknown kind fell back to the affine member, x would come out as 6.
  unknown.affine = agg::trans_affine_translation(5, 5);
  double x = 1, y = 1;
  EXPECT_FALSE(unknown.Forward(x, y));
  EXPECT_FALSE(unknown.Inverse(x, y));
  EXPECT_EQ(x, 1);
}

TEST(TransformationEntry, BilinearInverseOfAnInvalidMappingLeavesThePoint) {
  agg::trans_bilinear invalid;
  const double collapsed[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A rectangle of no size makes the four source corners one point, so the equations for the
  // mapping have no solution.
  invalid.rect_to_quad(0, 0, 0, 0, collapsed);
  double x = 3, y = 4;
  bilinear_inverse_transform(invalid, x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
}

TEST(Transformations, InverseUndoesTransformForAnyAffineListAndBase) {
  cTransformations t;
  EXPECT_TRUE(t.Identify(id_cTransformations));
  cTransformationsStack& stack = t.GetStack();
  stack.AddAffine(agg::trans_affine_rotation(0.7));
  stack.AddAffine(agg::trans_affine_scaling(2, 0.5));
  stack.AddAffine(agg::trans_affine_translation(-30, 12));
  stack.AddAffine(agg::trans_affine_skewing(0.2, -0.1));
  t.GetBaseMatrix() = agg::trans_affine(1.5, 0.25, -0.5, 0.75, 8, -9);
  for (const rPoint& p : kProbes) {
    double x = p.x, y = p.y;
    t.Transform(x, y, false);
    t.InverseTransform(x, y, false);
    EXPECT_NEAR(x, p.x, 1e-9);
    EXPECT_NEAR(y, p.y, 1e-9);
  }
  // List order, then the base matrix: (1, 0) rotated, then moved.
  cTransformations order;
  // x goes 1, 10, 11, 22. The two entries swapped would give 40 and the base matrix applied first
  // 21.
  order.GetStack().AddAffine(agg::trans_affine_scaling(10));
  order.GetStack().AddAffine(agg::trans_affine_translation(1, 0));
  order.GetBaseMatrix() = agg::trans_affine_scaling(2);
  double x = 1, y = 0;
  order.Transform(x, y, false);
  EXPECT_DOUBLE_EQ(x, 22);
}

TEST(Transformations, NonAffineKindsApplyOnlyWhenIncluded) {
  cTransformations t;
  t.GetStack().Add(perspective_entry());
  t.GetStack().Add(bilinear_entry());
  t.GetStack().Add(magnifier_entry());
  rTransformationEntry ignored;
  // An entry of no known kind must be ignored; if its matrix were used, the 23 expected below
  // would be 1023.
  ignored.kind = 7;
  ignored.affine = agg::trans_affine_translation(1000, 1000);
  t.GetStack().Add(ignored);
  t.GetBaseMatrix() = agg::trans_affine_translation(3, 4);
  double x = 20, y = 30;
  t.Transform(x, y, false);
  EXPECT_DOUBLE_EQ(x, 23);
  EXPECT_DOUBLE_EQ(y, 34);
  t.InverseTransform(x, y, false);
  EXPECT_DOUBLE_EQ(x, 20);
  EXPECT_DOUBLE_EQ(y, 30);

  // With them: forward through all three and back in reverse order.
  t.GetStack().AddAffine(agg::trans_affine_rotation(0.3));
  for (const rPoint& p : kProbes) {
    double fx = p.x, fy = p.y;
    t.Transform(fx, fy, true);
    // Shows that the mappings did act; if both directions did nothing, the round trip would pass
    // as well.
    EXPECT_GT(std::hypot(fx - p.x, fy - p.y), 1e-3);
    t.InverseTransform(fx, fy, true);
    EXPECT_NEAR(fx, p.x, 1e-6);
    EXPECT_NEAR(fy, p.y, 1e-6);
  }
}

TEST(Transformations, TransformSourcePassesVerticesThroughTheList) {
  cTransformations t;
  EXPECT_EQ(t.TransformSource(nullptr), nullptr);
  // The translation comes first: (-10, 0) moves to (0, 0), which the perspective entry takes to
  // (10, 20), and (90, 100) moves to (100, 100) and lands on (150, 140).
  t.GetStack().AddAffine(agg::trans_affine_translation(10, 0));
  t.GetStack().Add(perspective_entry());
  t.GetBaseMatrix() = agg::trans_affine_scaling(100);  // not applied
  agg::path_storage path;
  path.move_to(-10, 0);
  path.line_to(90, 100);
  path.close_polygon();
  // Passed by address below. Locals are destroyed in reverse order, so source goes before ref and
  // path, which it may still read.
  vertex_source_ref<agg::path_storage> ref(path);
  std::unique_ptr<vertex_source_base> source = t.TransformSource(&ref);
  source->rewind(0);
  double x = 0, y = 0;
  EXPECT_EQ(source->vertex(&x, &y), unsigned(agg::path_cmd_move_to));
  EXPECT_NEAR(x, kQuad[0], 1e-9);
  EXPECT_NEAR(y, kQuad[1], 1e-9);
  EXPECT_EQ(source->vertex(&x, &y), unsigned(agg::path_cmd_line_to));
  EXPECT_NEAR(x, kQuad[4], 1e-9);
  EXPECT_NEAR(y, kQuad[5], 1e-9);
  EXPECT_TRUE(agg::is_end_poly(source->vertex(&x, &y)));
  EXPECT_TRUE(agg::is_stop(source->vertex(&x, &y)));
}

TEST(Transformations, StackClonesItsEntries) {
  cTransformationsStack stack;
  stack.Add(bilinear_entry());
  stack.AddAffine(agg::trans_affine_translation(1, 2));
  std::unique_ptr<cArray> copy(stack.Clone());
  auto* clone = dynamic_cast<cTransformationsStack*>(copy.get());
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->Count(), 2u);
  EXPECT_EQ(clone->Entry(1)->kind, tkBilinear);
  double x = 100, y = 100;
  clone->Entry(1)->Forward(x, y);
  EXPECT_NEAR(x, kQuad[4], 1e-9);
  EXPECT_DOUBLE_EQ(clone->Entry(2)->affine.ty, 2);
}

TEST(ClipSegments, OwnAndCopyTheirPaths) {
  cClipSegments clips;
  ASSERT_NE(clips.Add(ckRectangle, 1, 2, 3, 4), nullptr);
  // Not deleted here: Add takes the pointer over, and the list frees the path when it is cleared.
  auto* path = new cPath();
  path->MoveTo(0, 0);
  path->LineTo(10, 20);
  rClipSegment* with_path = clips.Add(ckPath, 5, 6, 0, 0, path);
  ASSERT_NE(with_path, nullptr);
  EXPECT_EQ(with_path->path, path);
  EXPECT_EQ(clips.Entry(1)->path, nullptr);
  EXPECT_EQ(clips.Entry(1)->values[3], 4);
  std::unique_ptr<cArray> copy(clips.Clone());
  auto* clone = dynamic_cast<cClipSegments*>(copy.get());
  ASSERT_NE(clone, nullptr);
  // The copy needs a path of its own. With a shared pointer, Clear on the original would leave
  // this one dangling.
  cPath* copied = clone->Entry(2)->path;
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, path);
  EXPECT_DOUBLE_EQ(copied->GetBounds().y2, 20);
  EXPECT_EQ(clone->Entry(2)->values[0], 5);
  clips.Clear();  // frees the owned path; the copy stays usable
  EXPECT_DOUBLE_EQ(copied->GetBounds().x2, 10);
}

TEST(DashSegments, AssignReplacesTheTargetsPatternAndStart) {
  cDashSegments dashes;
  dashes.AddDash(4, 2);
  dashes.AddDash(1, 3);
  dashes.SetStart(1.5);
  cDashSegments target;
  target.AddDash(100, 100);
  // Assign copies from the object it is called on into its argument. The target's 100/100 dash
  // goes, so two entries are left, not three.
  EXPECT_TRUE(dashes.Assign(&target));
  ASSERT_EQ(target.Count(), 2u);
  EXPECT_EQ(target.Dash(1)->dash, 4);
  EXPECT_EQ(target.Dash(2)->gap, 3);
  EXPECT_EQ(target.GetStart(), 1.5);
  EXPECT_FALSE(dashes.Assign(nullptr));
  // A list is refused as its own target. If the target were emptied before the copy, the source
  // would be lost, hence the count check.
  EXPECT_FALSE(dashes.Assign(&dashes));
  EXPECT_EQ(dashes.Count(), 2u);
  cDashSegments empty;
  EXPECT_TRUE(empty.Assign(&target));
  EXPECT_EQ(target.Count(), 0u);
  EXPECT_EQ(target.GetStart(), 0);
}

TEST(CustomPath, AssignCopiesEveryCommand) {
  cCustomPath shape;
  shape.Add(mcMoveTo, 1, 2);
  shape.Add(mcCurve4, 3, 4, 5, 6, 7, 8);
  cCustomPath target;
  target.Add(mcClose, 0, 0);
  EXPECT_TRUE(shape.Assign(&target));
  ASSERT_EQ(target.Count(), 2u);
  EXPECT_EQ(target.Command(2)->command, mcCurve4);
  EXPECT_EQ(target.Command(2)->y3, 8);
  EXPECT_FALSE(shape.Assign(nullptr));
}

TEST(MarkerShapesSource, WalksTheShapeOfEachPathId) {
  // Path id 0 walks the end shape, 1 the start shape and 2 the vertex shape; id 3 has none and
  // stops at once.
  cCustomPath start, end, vertex_shape;
  end.Add(mcMoveTo, 1, 2);
  end.Add(mcLineTo, 3, 4);
  end.Add(mcCurve3, 5, 6, 7, 8);
  end.Add(mcCurve4, 9, 10, 11, 12, 13, 14);
  end.Add(mcClose, 99, 99);
  end.Add(mcMoveTo, 15, 16);
  start.Add(mcMoveTo, -1, -1);
  start.Add(9, 0, 0);  // unknown: the walk stops there
  start.Add(mcLineTo, 5, 5);
  vertex_shape.Add(mcLineTo, 42, 43);

  marker_shapes_source source;
  double x = 0, y = 0;
  source.rewind(0);
  EXPECT_TRUE(agg::is_stop(source.vertex(&x, &y))) << "no shapes set";
  source.SetStartShape(&start);
  source.SetEndShape(&end);
  source.SetVertexShape(&vertex_shape);

  struct rStep {
    unsigned cmd;
    double x, y;
  };
  // Six commands give nine steps, as a curve3 hands out two points and a curve4 three, under the
  // same command each time.
  const rStep expected[] = {{agg::path_cmd_move_to, 1, 2},  {agg::path_cmd_line_to, 3, 4},
                            {agg::path_cmd_curve3, 5, 6},   {agg::path_cmd_curve3, 7, 8},
                            {agg::path_cmd_curve4, 9, 10},  {agg::path_cmd_curve4, 11, 12},
                            {agg::path_cmd_curve4, 13, 14}, {0x5F, -7, -7},
                            {agg::path_cmd_move_to, 15, 16}};
  source.rewind(0);
  for (const rStep& s : expected) {
    // Preset before each call, so the -7 expected at the close step shows that vertex leaves x and
    // y alone there; the stored 99, 99 must not come out.
    x = y = -7;
    EXPECT_EQ(source.vertex(&x, &y), s.cmd);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(y, s.y);
  }
  EXPECT_TRUE(agg::is_stop(source.vertex(&x, &y)));
  EXPECT_TRUE(agg::is_stop(source.vertex(&x, &y)));

  source.rewind(1);
  EXPECT_EQ(source.vertex(&x, &y), unsigned(agg::path_cmd_move_to));
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(agg::is_stop(source.vertex(&x, &y)));

  source.rewind(2);
  EXPECT_EQ(source.vertex(&x, &y), unsigned(agg::path_cmd_line_to));
  EXPECT_EQ(x, 42);
  source.rewind(3);
  EXPECT_TRUE(agg::is_stop(source.vertex(&x, &y)));
  EXPECT_EQ(marker_shapes_source::kCloseCommand, 0x5Fu);
}
