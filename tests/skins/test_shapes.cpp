// Shape objects drawn into a small target: arrow tips on line ends, partial
// circles, rotation about a shape's centre, the four corners, a polygon that
// keeps its first points, paths through a matrix, hit recording, and shapes
// with values that are not finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "render/test_context_support.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_paint.h"

namespace {

// A clock skin whose plain numbers are taken as scene units.
class cUnitSkin : public rSkinClock {
 public:
  double BaseLength() const override { return 1; }
};

// A 100 x 100 target with a red fill and a 2-unit black pen.
struct rShapeTarget : rContextTarget {
  cUnitSkin skin;
  // The skin paints onto the target, as during a pass.
  rShapeTarget() : rContextTarget(100, 100) {
    skin.surface = &context;
    context.SetFillColorARGB(0xFFFF0000);
    context.SetPenColorARGB(0xFF000000);
    context.SetPenWidth(2);
  }
  void Set(rAValue& value, double x) { ASSERT_TRUE(value.SetNumber(&skin, x)); }
  bool Painted(int x, int y) const { return Alpha(x, y) > 128; }
  bool Clear(int x, int y) const { return Alpha(x, y) == 0; }
};

std::unique_ptr<rObjLine> make_line(rShapeTarget& t, double x1, double y1, double x2, double y2) {
  auto line = std::make_unique<rObjLine>();
  t.Set(line->x1, x1), t.Set(line->y1, y1), t.Set(line->x2, x2), t.Set(line->y2, y2);
  return line;
}

std::unique_ptr<rObjRectangle> make_rect(rShapeTarget& t, double x, double y, double w, double h) {
  auto rect = std::make_unique<rObjRectangle>();
  rect->size_form = true;
  t.Set(rect->x, x), t.Set(rect->y, y), t.Set(rect->dx, w), t.Set(rect->dy, h);
  return rect;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines and arrows
// ---------------------------------------------------------------------------

TEST(ShapeLine, ArrowTipsLandOnBothEnds) {
  rShapeTarget t;
  t.context.SetStartMarkerSize(2);
  t.context.SetEndMarkerSize(2);
  add_arrow_marker(&t.context, true, 2, 0);
  add_arrow_marker(&t.context, false, 2, 0);
  make_line(t, 20, 50, 80, 50)->Draw(&t.context, &t.skin);
  t.WritePng("shape_line_arrows");
  // The heads reach the ends and stop there.
  EXPECT_TRUE(t.Painted(21, 50));
  EXPECT_TRUE(t.Painted(78, 50));
  EXPECT_TRUE(t.Clear(17, 50));
  EXPECT_TRUE(t.Clear(83, 50));
  // 12 units in (6 × size) each head is wider than the 2-unit pen.
  EXPECT_TRUE(t.Painted(32, 47));
  EXPECT_TRUE(t.Painted(32, 53));
  EXPECT_TRUE(t.Painted(68, 47));
  EXPECT_TRUE(t.Painted(68, 53));
  EXPECT_TRUE(t.Clear(50, 46));
}

// Each marker stays at its own end, at its own size.
TEST(ShapeLine, StartAndEndMarkersKeepTheirEnds) {
  rShapeTarget t;
  t.context.SetStartMarkerSize(2);
  add_arrow_marker(&t.context, true, 2, 0);
  make_line(t, 20, 30, 80, 30)->Draw(&t.context, &t.skin);
  EXPECT_TRUE(t.Painted(32, 27));
  EXPECT_TRUE(t.Clear(68, 27));
  EXPECT_TRUE(t.Painted(79, 30));
  EXPECT_TRUE(t.Clear(82, 30));

  rShapeTarget u;
  u.context.SetEndMarkerSize(1);
  add_arrow_marker(&u.context, false, 1, 0);
  make_line(u, 20, 30, 80, 30)->Draw(&u.context, &u.skin);
  u.WritePng("shape_line_end_only");
  EXPECT_TRUE(u.Painted(74, 28));
  EXPECT_TRUE(u.Clear(74, 26));  // size 1: 3 units wide at most
  EXPECT_TRUE(u.Clear(26, 28));
  EXPECT_TRUE(u.Clear(83, 30));
  EXPECT_TRUE(u.Painted(78, 30));
}

// A line shorter than its head keeps its ends; the head moves in for that
// one line and the marker is as before for the next.
TEST(ShapeLine, ShortLineShiftsTheHeadForItselfOnly) {
  rShapeTarget fresh, t;
  for (rShapeTarget* target : {&fresh, &t}) {
    target->context.SetStartMarkerSize(2);
    add_arrow_marker(&target->context, true, 2, 0);
  }
  make_line(t, 40, 20, 50, 20)->Draw(&t.context, &t.skin);
  EXPECT_TRUE(t.Painted(41, 20));
  EXPECT_TRUE(t.Clear(37, 20));  // an unshifted head would reach x = 28
  EXPECT_TRUE(t.Painted(49, 20));
  t.WritePng("shape_line_short");

  make_line(t, 20, 70, 80, 70)->Draw(&t.context, &t.skin);
  make_line(fresh, 20, 70, 80, 70)->Draw(&fresh.context, &fresh.skin);
  for (int y = 60; y < 80; ++y)
    for (int x = 10; x < 90; ++x) ASSERT_EQ(t.Alpha(x, y), fresh.Alpha(x, y)) << x << "," << y;
}

TEST(ShapeLine, CoincidentEndsDrawOnlyWithoutMarkers) {
  rShapeTarget marked, plain;
  add_arrow_marker(&marked.context, false, 1, 0);
  make_line(marked, 50, 50, 50, 50)->Draw(&marked.context, &marked.skin);
  EXPECT_EQ(marked.Sum(), 0u);
  make_line(plain, 20, 50, 60, 50)->Draw(&plain.context, &plain.skin);
  EXPECT_TRUE(plain.Painted(20, 50));
  EXPECT_TRUE(plain.Painted(59, 50));
}

// ---------------------------------------------------------------------------
// Circles, ellipses and partial figures
// ---------------------------------------------------------------------------

// A quarter from 0 to 90 degrees: the arc only strokes, the pie fills its
// sector up to the centre, the chord fills the segment beyond its chord.
TEST(ShapeCircle, ArcPieAndChord) {
  struct rCase {
    uint8_t kind;
    const char* name;
    bool sector_middle, segment_middle;
  };
  const rCase cases[] = {{0, "arc", false, false}, {1, "pie", true, true}, {2, "chord", false, true}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    rShapeTarget t;
    auto circle = std::make_unique<rObjCircle>();
    t.Set(circle->x, 50), t.Set(circle->y, 50), t.Set(circle->r, 40);
    circle->partial = true;
    circle->arc_kind = c.kind;
    t.Set(circle->start, 0), t.Set(circle->sweep, 90);
    circle->Draw(&t.context, &t.skin);
    t.WritePng(std::string("shape_circle_") + c.name);
    // Which quadrant 0..90 covers, found from the arc's own stroke.
    const bool down = t.Painted(78, 78);
    const int sy = down ? 1 : -1;
    EXPECT_NE(t.Painted(78, 78), t.Painted(78, 22));
    EXPECT_TRUE(t.Painted(50 + 28, 50 + sy * 28));  // on the arc at 45 degrees
    EXPECT_EQ(t.Red(60, 50 + sy * 10) == 255 && t.Painted(60, 50 + sy * 10), c.sector_middle);
    EXPECT_EQ(t.Red(72, 50 + sy * 22) == 255 && t.Painted(72, 50 + sy * 22), c.segment_middle);
    EXPECT_TRUE(t.Clear(22, 50 - sy * 28));  // the opposite quadrant
  }
}

TEST(ShapeCircle, PartialWithoutAnglesIsEmptyArc) {
  rShapeTarget t;
  auto circle = std::make_unique<rObjCircle>();
  t.Set(circle->x, 50), t.Set(circle->y, 50), t.Set(circle->r, 40);
  circle->partial = true;
  circle->Draw(&t.context, &t.skin);
  EXPECT_TRUE(t.Clear(50, 50));
  EXPECT_TRUE(t.Clear(50, 10));
  EXPECT_TRUE(t.Clear(10, 50));
}

// Turned shapes turn about their own centre, and the origin is back in place
// for what follows.
TEST(ShapeTurn, EllipseAndRectangleTurnAboutTheirCentre) {
  rShapeTarget t;
  auto ellipse = std::make_unique<rObjCircle>();
  ellipse->ellipse = true;
  t.Set(ellipse->x, 30), t.Set(ellipse->y, 50), t.Set(ellipse->r, 20), t.Set(ellipse->rh, 5);
  t.Set(ellipse->angle, 90);
  ellipse->Draw(&t.context, &t.skin);
  auto rect = make_rect(t, 50, 45, 40, 10);  // centre (70, 50)
  t.Set(rect->angle, 90);
  rect->Draw(&t.context, &t.skin);
  auto after = make_rect(t, 5, 90, 8, 8);
  after->Draw(&t.context, &t.skin);
  t.WritePng("shape_turned");
  EXPECT_TRUE(t.Painted(30, 33));
  EXPECT_TRUE(t.Painted(30, 67));
  EXPECT_TRUE(t.Clear(14, 50));
  EXPECT_TRUE(t.Painted(70, 33));
  EXPECT_TRUE(t.Painted(70, 67));
  EXPECT_TRUE(t.Clear(55, 50));
  EXPECT_TRUE(t.Clear(85, 50));
  EXPECT_TRUE(t.Painted(9, 94));
}

// The turn goes about the shape's own centre in both rectangle forms, and
// the origin change is undone afterwards; an angle of 0 turns nothing.
TEST(ShapeTurn, TurnsAboutTheCentreOfEachForm) {
  class cSpySkin : public cUnitSkin {
   public:
    void TransformAbout(double angle, double cx, double cy, double sx, double sy) override {
      calls += "turn(" + std::to_string(int(angle)) + "," + std::to_string(int(cx)) + "," +
               std::to_string(int(cy)) + ")";
      cUnitSkin::TransformAbout(angle, cx, cy, sx, sy);
    }
    void ApplyOrigin() override {
      calls += "origin";
      cUnitSkin::ApplyOrigin();
    }
    std::string calls;
  };
  struct rCase {
    const char* name;
    double angle;
    bool size_form;
    const char* calls;
  };
  const rCase cases[] = {{"size form", 30, true, "turn(30,30,25)origin"},
                         {"corner form", 30, false, "turn(30,25,20)origin"},
                         {"no turn", 0, true, ""}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    rContextTarget target(60, 60);
    cSpySkin skin;
    rObjRectangle rect;
    rect.size_form = c.size_form;
    rect.x.SetNumber(&skin, 10), rect.y.SetNumber(&skin, 10);
    rect.dx.SetNumber(&skin, 40), rect.dy.SetNumber(&skin, 30);
    rect.angle.SetNumber(&skin, c.angle);
    rect.Draw(&target.context, &skin);
    EXPECT_EQ(skin.calls, c.calls);
    rObjCircle circle;
    circle.x.SetNumber(&skin, 7), circle.y.SetNumber(&skin, 9), circle.r.SetNumber(&skin, 3);
    circle.angle.SetNumber(&skin, c.angle);
    skin.calls.clear();
    circle.Draw(&target.context, &skin);
    EXPECT_EQ(skin.calls, c.angle == 0 ? "" : "turn(30,7,9)origin");
  }
}

// Under a moved origin the turn keeps the shape where the origin puts it.
// The same whether the skin paints onto the surface or the shape is drawn
// onto another one.
TEST(ShapeTurn, TurnUnderAMovedOrigin) {
  for (bool own_surface : {true, false}) {
    SCOPED_TRACE(own_surface);
    rShapeTarget t;
    if (!own_surface) t.skin.surface = nullptr;
    t.skin.SetOrigin(20, 10);
    if (!own_surface) apply_skin_transform(&t.skin, &t.context);
    auto rect = make_rect(t, 30, 35, 40, 10);  // centre (50, 40), at (70, 50) on the target
    t.Set(rect->angle, 90);
    rect->Draw(&t.context, &t.skin);
    auto after = make_rect(t, 0, 0, 6, 6);
    after->Draw(&t.context, &t.skin);
    t.WritePng("shape_turned_origin");
    EXPECT_TRUE(t.Painted(70, 33));
    EXPECT_TRUE(t.Painted(70, 67));
    EXPECT_TRUE(t.Clear(53, 50));
    EXPECT_TRUE(t.Painted(23, 13));
    EXPECT_TRUE(t.Clear(17, 13));
  }
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

// Each corner radius pair rounds its own corner and no other.
TEST(ShapeRectangle, EachCornerRoundsItsOwn) {
  struct rCase {
    int index;  // x radius of tl, tr, bl, br in the object's order
    const char* name;
    int x, y;  // the corner pixel
  };
  const rCase cases[] = {{0, "tl", 21, 21}, {2, "tr", 78, 21}, {4, "bl", 21, 78}, {6, "br", 78, 78}};
  const int all[4][2] = {{21, 21}, {78, 21}, {21, 78}, {78, 78}};
  for (bool size_form : {true, false})
    for (const rCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (size_form ? " size form" : " corner form"));
      rShapeTarget t;
      t.context.NoPen();
      auto rect = make_rect(t, 20, 20, 60, 60);
      if (!size_form) rect->size_form = false, t.Set(rect->dx, 80), t.Set(rect->dy, 80);
      rect->indc = true;
      t.Set(rect->corners[c.index], 20), t.Set(rect->corners[c.index + 1], 20);
      rect->Draw(&t.context, &t.skin);
      t.WritePng(std::string("shape_corner_") + c.name);
      for (const auto& p : all)
        EXPECT_EQ(t.Clear(p[0], p[1]), p[0] == c.x && p[1] == c.y) << p[0] << "," << p[1];
      EXPECT_TRUE(t.Painted(50, 50));
    }
}

TEST(ShapeRectangle, CornerFormWithOneRadiusAndPlain) {
  rShapeTarget t;
  t.context.NoPen();
  auto rounded = std::make_unique<rObjRectangle>();
  t.Set(rounded->x, 10), t.Set(rounded->y, 10), t.Set(rounded->dx, 45), t.Set(rounded->dy, 45);
  t.Set(rounded->cr, 15);
  rounded->Draw(&t.context, &t.skin);
  auto plain = std::make_unique<rObjRectangle>();
  t.Set(plain->x, 60), t.Set(plain->y, 60), t.Set(plain->dx, 90), t.Set(plain->dy, 90);
  plain->Draw(&t.context, &t.skin);
  t.WritePng("shape_rect_corner_form");
  for (int corner : {11, 53}) EXPECT_TRUE(t.Clear(corner, 11));
  EXPECT_TRUE(t.Painted(30, 30));
  EXPECT_TRUE(t.Painted(61, 61));
  EXPECT_TRUE(t.Painted(88, 88));
  EXPECT_TRUE(t.Clear(58, 75));
}

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

std::unique_ptr<rObjPolygon> make_triangle(rShapeTarget& t, double dx) {
  auto polygon = std::make_unique<rObjPolygon>();
  polygon->closed = true;
  polygon->points.resize(6);
  const double xy[6] = {10, 10, 40, 10, 10, 40};
  for (int i = 0; i < 6; ++i) t.Set(polygon->points[i], xy[i] + (i % 2 == 0 ? dx : 0));
  return polygon;
}

TEST(ShapePolygon, KeepsItsFirstPoints) {
  rShapeTarget first, second;
  auto polygon = make_triangle(first, 0);
  polygon->Draw(&first.context, &first.skin);
  // The values move; the polygon does not.
  for (int i = 0; i < 6; i += 2) polygon->points[i].SetNumber(&second.skin, 80);
  polygon->Draw(&second.context, &second.skin);
  second.WritePng("shape_polygon_kept");
  EXPECT_TRUE(second.Painted(15, 15));
  EXPECT_TRUE(second.Clear(80, 15));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(first.Alpha(x, y), second.Alpha(x, y));
  ASSERT_NE(polygon->Points(), nullptr);
  EXPECT_DOUBLE_EQ(polygon->Points()[1].x, 40);
}

TEST(ShapePolygon, OpenOnlyStrokesAndEmptyDrawsNothing) {
  rShapeTarget t;
  auto polygon = make_triangle(t, 40);
  polygon->closed = false;
  polygon->Draw(&t.context, &t.skin);
  EXPECT_TRUE(t.Painted(65, 10));
  EXPECT_TRUE(t.Clear(55, 15));  // inside: not filled
  rObjPolygon empty;
  EXPECT_EQ(empty.Points(), nullptr);
  empty.Draw(&t.context, &t.skin);
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

namespace {

void add_command(rShapeTarget& t, rObjPath& path, uint8_t kind, std::initializer_list<double> values) {
  rObjPath::rCommand& c = path.commands.emplace_back();
  c.kind = kind;
  int i = 0;
  for (double v : values) t.Set(c.v[i++], v);
}

// A 20 x 20 square at (10, 10).
void add_square(rShapeTarget& t, rObjPath& path) {
  add_command(t, path, 0, {10, 10});
  add_command(t, path, 1, {30, 10});
  add_command(t, path, 1, {30, 30});
  add_command(t, path, 1, {10, 30});
  add_command(t, path, 5, {});
}

}  // namespace

TEST(ShapePath, DrawsThroughItsMatrixAndBuildsOnce) {
  rShapeTarget t;
  cDrawEntries entries(nullptr, 0, 41);
  rDrawEntry* entry = entries.AddEntry();
  entry->Name = "shift";
  auto matrix = std::make_unique<rObjMatrix>();
  rObjMatrix::rOperation& op = matrix->operations.emplace_back();
  op.kind = 1;
  t.Set(op.a, 50), t.Set(op.b, 40);
  entry->SetObject(opcMatrix, std::move(matrix));
  entry->IsObject = true;

  rObjPath path;
  add_square(t, path);
  ASSERT_TRUE(path.transform.Resolve("shift", &entries));
  path.Draw(&t.context, &t.skin);
  t.WritePng("shape_path_matrix");
  EXPECT_TRUE(t.Painted(70, 60));
  EXPECT_TRUE(t.Clear(20, 20));
  // Built once: a moved value does not move the built path.
  cPath* built = path.BuildPath();
  path.commands[0].v[0].SetNumber(&t.skin, 0);
  EXPECT_EQ(path.BuildPath(), built);
  const agg::rect_d box = built->GetBounds();
  EXPECT_NEAR(box.x1, 60, 1e-9);
  EXPECT_NEAR(box.y2, 70, 1e-9);
  // AppendTo evaluates now and leaves the matrix out.
  cPath appended;
  path.AppendTo(&appended);
  const agg::rect_d own = appended.GetBounds();
  EXPECT_NEAR(own.x1, 0, 1e-9);
  EXPECT_NEAR(own.y1, 10, 1e-9);
  path.AppendTo(nullptr);
}

TEST(ShapePath, CurvesArcsAndInternalPaths) {
  rShapeTarget t;
  rObjPath path;
  add_command(t, path, 0, {10, 50});
  add_command(t, path, 3, {30, 10, 50, 50});          // quadratic up
  add_command(t, path, 4, {60, 90, 80, 90, 90, 50});  // cubic down
  add_command(t, path, 2, {40, 40, 10, 50});          // arc back
  path.commands.back().sweep = true;
  add_command(t, path, 5, {});
  path.Draw(&t.context, &t.skin);
  t.WritePng("shape_path_curves");
  EXPECT_TRUE(t.Painted(30, 40));
  EXPECT_TRUE(t.Painted(50, 89));  // the arc's stroke at its lowest
  EXPECT_GT(t.Count(), 1000);

  rShapeTarget quiet;
  rObjPath internal;
  internal.internal = true;
  add_square(quiet, internal);
  internal.Draw(&quiet.context, &quiet.skin);
  EXPECT_EQ(quiet.Sum(), 0u);
  ASSERT_NE(internal.BuildPath(), nullptr);
  EXPECT_NEAR(internal.BuildPath()->GetBounds().x2, 30, 1e-9);
}

// Arc radii are the document's values: an animation does not bend the arc.
TEST(ShapePath, ArcRadiiIgnoreAnimation) {
  rShapeTarget t;
  cAnimation moving;
  moving.value = 5;
  rObjPath path;
  add_command(t, path, 0, {10, 50});
  add_command(t, path, 2, {40, 40, 90, 50});
  for (int i : {0, 1}) path.commands[1].v[i].animated = 1, path.commands[1].v[i].animation = &moving;
  ASSERT_NE(path.BuildPath(), nullptr);
  const agg::rect_d box = path.BuildPath()->GetBounds();
  EXPECT_NEAR(box.y2 - box.y1, 40, 0.5);  // a half circle of radius 40
}

// An unresolved or non-matrix transform leaves the path as it is.
TEST(ShapePath, TransformThatIsNoMatrixIsLeftOut) {
  rShapeTarget t;
  cDrawEntries entries(nullptr, 0, 41);
  rDrawEntry* entry = entries.AddEntry();
  entry->Name = "colour";
  entry->SetColor(opcPenColor, 0xFF00FF00);
  rObjPath path;
  add_square(t, path);
  path.transform.Resolve("colour", &entries);
  ASSERT_NE(path.BuildPath(), nullptr);
  EXPECT_NEAR(path.BuildPath()->GetBounds().x1, 10, 1e-9);
}

// ---------------------------------------------------------------------------
// Hit recording
// ---------------------------------------------------------------------------

TEST(ShapeHit, RecordedCoverageIsTheDrawnShape) {
  rShapeTarget t;
  auto line = make_line(t, 10, 10, 90, 10);
  auto circle = std::make_unique<rObjCircle>();
  t.Set(circle->x, 30), t.Set(circle->y, 40), t.Set(circle->r, 10);
  auto rect = make_rect(t, 60, 30, 20, 20);
  auto polygon = make_triangle(t, 0);
  polygon->points.clear();
  polygon->points.resize(6);
  const double xy[6] = {10, 70, 40, 70, 10, 95};
  for (int i = 0; i < 6; ++i) t.Set(polygon->points[i], xy[i]);
  rObjPath path;
  add_command(t, path, 0, {60, 70});
  add_command(t, path, 1, {90, 70});
  add_command(t, path, 1, {90, 95});
  add_command(t, path, 5, {});
  struct rCase {
    const char* name;
    rDrawObject* object;
    int in_x, in_y, out_x, out_y;
  };
  const rCase cases[] = {{"line", line.get(), 50, 10, 50, 14},
                         {"circle", circle.get(), 30, 40, 42, 40},
                         {"rect", rect.get(), 70, 40, 55, 40},
                         {"polygon", polygon.get(), 15, 75, 38, 93},
                         {"path", &path, 85, 75, 62, 93}};
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    cHitTest hit;
    c.object->DrawRecorded(&t.context, &t.skin, &hit);
    EXPECT_TRUE(hit.HitContains(c.in_x, c.in_y));
    EXPECT_FALSE(hit.HitContains(c.out_x, c.out_y));
  }
  t.WritePng("shape_hits");
}

// ---------------------------------------------------------------------------
// Values that are not finite numbers
// ---------------------------------------------------------------------------

TEST(ShapeFinite, NonFiniteValuesDrawNothing) {
  cAnimation broken;
  broken.value = std::numeric_limits<double>::infinity();
  const auto spoil = [&](rAValue& v) {
    v.animated = 1;
    v.animation = &broken;
  };
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    broken.value = bad;
    rShapeTarget t;
    cHitTest hit;
    auto line = make_line(t, 10, 10, 90, 90);
    spoil(line->x2);
    line->DrawRecorded(&t.context, &t.skin, &hit);
    auto circle = std::make_unique<rObjCircle>();
    t.Set(circle->x, 50), t.Set(circle->y, 50), t.Set(circle->r, 20);
    spoil(circle->angle);
    circle->DrawRecorded(&t.context, &t.skin, &hit);
    auto rect = make_rect(t, 10, 10, 50, 50);
    rect->indc = true;
    spoil(rect->corners[5]);
    rect->DrawRecorded(&t.context, &t.skin, &hit);
    auto polygon = make_triangle(t, 0);
    spoil(polygon->points[3]);
    polygon->DrawRecorded(&t.context, &t.skin, &hit);
    EXPECT_EQ(polygon->Points(), nullptr);
    rObjPath path;
    add_square(t, path);
    spoil(path.commands[2].v[1]);
    path.DrawRecorded(&t.context, &t.skin, &hit);
    EXPECT_EQ(path.BuildPath(), nullptr);
    cPath appended;
    path.AppendTo(&appended);
    EXPECT_EQ(appended.GetStorage().total_vertices(), 0u);
    EXPECT_EQ(t.Sum(), 0u);
    EXPECT_TRUE(hit.IsEmpty());
    // The origin was not left turned.
    EXPECT_EQ(t.skin.transform_step_count, 0);
  }
}
