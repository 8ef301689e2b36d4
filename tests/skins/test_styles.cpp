// The style entries on a drawing surface: dash patterns, arrow heads,
// shadows, origins, matrices, end points, and gradients built from their
// descriptors and applied as fill and pen, with their distortion animation.
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/qsf_base_resources.h"
#include "core/qsf_bitmaps.h"
#include "core/qsf_platform_file.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_state.h"
#include "skins/com_skins_gradient.h"
#include "skins/com_skins_objects.h"
#include "skins/com_xfile.h"
#include "tests/render/test_context_support.h"
#include "tests/skins/test_skin_document_support.h"
#include "tests/skins/test_skin_support.h"
#include "tests/skins/test_xfile_support.h"

namespace {

// A NaN compares false with everything, itself included, so a plain range check can let it
// through. The cases that use it show where the code under test refuses it explicitly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Colours here are written with alpha in the top byte, then red, green and blue. The renderer's
// own colour stops use another byte order, which matters wherever a test reads a stop back.
constexpr uint32_t kRedARGB = 0xFFFF0000u;
constexpr uint32_t kBlueARGB = 0xFF0000FFu;

// Sets the written and the computed number alike, so an object that reads the value gets x at once
// with no expression to evaluate. The two can part later: an end point overwrites the computed one
// and leaves the written one.
void number(rAValue& value, double x) {
  value.kind = vkNumber;
  value.written = value.computed = x;
}

// Kind 1 is the linear gradient along x, so without an argument red lies at the left and blue at
// the right. Fields not set here keep the descriptor's defaults, and callers change them before
// the first build.
rGradient red_to_blue(uint8_t kind = 1) {
  rGradient g;
  g.kind = kind;
  g.c1 = kRedARGB;
  g.c2 = kBlueARGB;
  return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dash patterns and arrow heads
// ---------------------------------------------------------------------------

TEST(PenDash, TextCutsIntoDashAndGapPairs) {
  // The numbers are cut in pairs from the left, and one malformed piece can empty the whole
  // result: "5-x" gives no pairs at all, while "5-2-3" still keeps its complete first pair.
  struct rCase {
    const char* text;
    std::vector<std::pair<double, double>> pairs;
  } cases[] = {
      {"6-3-1-3", {{6, 3}, {1, 3}}},
      {"5-2", {{5, 2}}},
      {"5-2-3", {{5, 2}}},   // the unpaired number is dropped
      {"1 0-5", {{10, 5}}},  // blanks join the digits
      {"1.5-2.25", {{1.5, 2.25}}},
      {"5-x", {}},   // not a pattern: solid
      {"-5-2", {}},  // a pair starts with a digit
      {"5--2", {}},
      {"", {}},
  };
  for (const rCase& c : cases) {
    rObjPenDash dash;
    // A valid pattern goes in first, so each case also shows that SetDash replaces the old pairs.
    // If it only appended, "5-x" would still hold the pair 9, 9 instead of none.
    dash.SetDash("9-9");
    dash.SetDash(c.text);
    // The text is kept as given even when nothing could be cut from it, so the entry still holds
    // what was written.
    EXPECT_EQ(dash.dash, c.text);
    ASSERT_EQ(dash.dashes.size(), c.pairs.size()) << c.text;
    for (size_t i = 0; i < c.pairs.size(); ++i) {
      EXPECT_DOUBLE_EQ(dash.dashes[i].dash, c.pairs[i].first) << c.text;
      EXPECT_DOUBLE_EQ(dash.dashes[i].gap, c.pairs[i].second) << c.text;
    }
  }
}

TEST(PenDash, DrawingDashesTheLineOrLeavesItSolid) {
  // The reader sets the text directly; drawing cuts it. A pattern without
  // length ("0-0") would never advance along the line and stays solid.
  struct rCase {
    const char* text;
    bool dashed;
  } cases[] = {{"8-8", true}, {"5-x", false}, {"0-0", false}, {"", false}};
  for (const rCase& c : cases) {
    rContextTarget t(100, 10);
    rObjPenDash dash;
    // Assigning the field skips SetDash, so the pair list is still empty here and Draw has to do
    // the cutting itself.
    dash.dash = c.text;
    // With an offset of 0 the first dash begins at the line's start, which fixes where the pixels
    // sampled below fall.
    number(dash.start, 0);
    t.context.SetPenWidth(2);
    dash.Draw(&t.context, nullptr);
    t.context.DrawLine(0, 5, 100, 5);
    // With "8-8" the pattern repeats every 16 px, so x from 1 to 98 crosses six gaps of 8 px,
    // about 48 empty pixels. The limit of 40 leaves room for softened dash ends.
    int gaps = 0;
    for (int x = 1; x < 99; ++x) gaps += t.Alpha(x, 5) == 0;
    if (c.dashed) {
      // Pixel 4 is the middle of the first dash (0 to 8) and pixel 12 the middle of the first gap
      // (8 to 16), so neither is touched by blending at an edge.
      EXPECT_GT(t.Alpha(4, 5), 200) << c.text;
      EXPECT_EQ(t.Alpha(12, 5), 0) << c.text;
      EXPECT_GT(gaps, 40) << c.text;
    } else {
      EXPECT_EQ(gaps, 0) << c.text;
    }
  }
}

TEST(PenArrows, MarkersFollowTheSwitchesAndSizes) {
  struct rCase {
    bool usebeg, usefin;
    int32_t begin, final;
  } cases[] = {
      {true, false, 100, 200}, {false, true, 200, 50}, {true, true, 200, 200}, {false, false, 100, 100}};
  for (const rCase& c : cases) {
    rContextTarget t(8, 8);
    t.context.AddEndMarker(mcMoveTo, 0, 0);  // a leftover from an earlier entry goes
    rObjPenArrows arrows;
    arrows.usebeg = c.usebeg, arrows.usefin = c.usefin, arrows.begin = c.begin, arrows.final = c.final;
    arrows.Draw(&t.context, nullptr);
    // Both switches are checked in each case, so an end that is switched off must also lose any
    // marker, not just fail to gain one.
    EXPECT_EQ(t.context.IsStartMarkerOn(), c.usebeg);
    EXPECT_EQ(t.context.IsEndMarkerOn(), c.usefin);
    if (c.usebeg) {
      // Sizes are written in percent and handed to the surface as factors: 100 becomes 1.0, 200
      // becomes 2.0 and 50 becomes 0.5. The size of an end that is switched off is not looked at.
      EXPECT_DOUBLE_EQ(t.context.GetStartMarkerSize(), c.begin / 100.0);
    }
    if (c.usefin) {
      EXPECT_DOUBLE_EQ(t.context.GetEndMarkerSize(), c.final / 100.0);
    }
  }
  EXPECT_EQ(rObjPenArrows().begin, 200);
  EXPECT_EQ(rObjPenArrows().final, 200);
}

TEST(PenArrows, HeadsSitBeyondBothLineEnds) {
  // The head's tip lies 6 x size beyond the end; its barbs 2 x size inside,
  // 3 x size to each side. Size 2: tip 12 px out, barbs at +-6 px.
  rContextTarget t(120, 40);
  // Pen and fill share one opaque colour, so the alpha checks hold whichever of the two paints a
  // head.
  t.context.SetPenColorARGB(0xFF000000u);
  t.context.SetFillColorARGB(0xFF000000u);
  rObjPenArrows arrows;
  // The sizes stay at their default of 200 percent, the size 2 used in the figures above.
  arrows.usebeg = arrows.usefin = true;
  arrows.Draw(&t.context, nullptr);
  // The line runs from 30 to 90, so the tips lie at 30 - 12 = 18 and 90 + 12 = 102. Pixels 24 and
  // 96 fall halfway into the heads, and 14 and 106 lie past the tips.
  t.context.DrawLine(30, 20, 90, 20);
  t.WritePng("styles_arrows");
  for (int x : {24, 96}) EXPECT_GT(t.Alpha(x, 20), 200) << x;  // inside each head
  for (int x : {14, 106}) EXPECT_EQ(t.Alpha(x, 20), 0) << x;   // beyond the tips
  // The right head's barbs start at 90 - 4 = 86 and reach 6 px to each side, so (87, 24) is inside
  // the head although it is 4 px off the line.
  EXPECT_GT(t.Alpha(87, 24), 100);                             // a barb beside the line
  EXPECT_EQ(t.Alpha(60, 24), 0);                               // the line stays thin
}

// ---------------------------------------------------------------------------
// Shadow and origin
// ---------------------------------------------------------------------------

TEST(Shadow, KindSelectsDropOrZoomAndTheRestIsPassedOn) {
  struct rCase {
    uint8_t kind;
    uint8_t expected;
  } cases[] = {{1, shDrop}, {3, shZoom}, {0, shNone}};
  for (const rCase& c : cases) {
    rContextTarget t(4, 4);
    rObjShadow shadow;
    // The blur is negative on purpose: its size is passed on without the sign, so -3 arrives as 3.
    // The track number arrives as the shadow's direction.
    shadow.kind = c.kind, shadow.amount = 7, shadow.blur = -3, shadow.effect = 2, shadow.track = 5;
    shadow.fromfill = false;
    shadow.Draw(&t.context, nullptr);
    // GetShadow hands out an object that the caller has to delete, so the unique_ptr takes it over
    // at once.
    std::unique_ptr<cShadow> state(t.context.GetShadow());
    EXPECT_EQ(state->settings.ShadowKind, c.expected) << int(c.kind);
    // These settings are expected for kind 0 as well: a shadow that is off still has its other
    // values passed on.
    EXPECT_DOUBLE_EQ(state->settings.ShadowBlur, 3);
    EXPECT_EQ(state->settings.ShadowEffect, 2);
    EXPECT_EQ(state->settings.ShadowDirection, 5);
    EXPECT_EQ(state->settings.ShadowFromFill, 0);
  }
  // A shadow read without its optional keys: blur effect, south-east, from the fill.
  const rObjShadow plain;
  EXPECT_DOUBLE_EQ(plain.amount, 2.0);
  EXPECT_DOUBLE_EQ(plain.blur, 2.0);
  EXPECT_EQ(plain.effect, 1);
  EXPECT_EQ(plain.track, 3);
  EXPECT_TRUE(plain.fromfill);
}

TEST(Origin, OnlyTheCustomKindAnswersItsPoint) {
  for (uint8_t kind : {0, 1, 2}) {
    rObjOrigin origin;
    origin.kind = kind;
    number(origin.sx, 12.5);
    number(origin.sy, -4);
    // 99 marks an untouched variable. For kinds 0 and 1 the calls must return false and also leave
    // the argument alone, so a caller can pass in its own default and use it whatever the answer.
    double x = 99, y = 99;
    EXPECT_EQ(origin.CustomX(x), kind == 2);
    EXPECT_EQ(origin.CustomY(y), kind == 2);
    EXPECT_DOUBLE_EQ(x, kind == 2 ? 12.5 : 99);
    EXPECT_DOUBLE_EQ(y, kind == 2 ? -4 : 99);
  }
}

// ---------------------------------------------------------------------------
// Matrix
// ---------------------------------------------------------------------------

TEST(Matrix, OperationsApplyInTheirOrder) {
  // Kind 1 moves by (a, b), 2 turns by a, 3 scales by a and b, and 4 skews by a. The turn is in
  // degrees but the skew in radians: atan(0.5) shifts x by half of y, so (0, 2) goes to (1, 2).
  struct rOp {
    uint8_t kind;
    double a, b;
  };
  struct rCase {
    const char* name;
    std::vector<rOp> ops;
    double x, y, ex, ey;
  } cases[] = {
      {"none", {}, 3, 4, 3, 4},
      {"translate", {{1, 10, 20}}, 1, 2, 11, 22},
      {"rotate", {{2, 90, 0}}, 1, 0, 0, 1},
      {"scale", {{3, 2, 3}}, 1, 1, 2, 3},
      {"skew", {{4, std::atan(0.5), 0}}, 0, 2, 1, 2},
      {"translate then scale", {{1, 10, 0}, {3, 2, 2}}, 1, 0, 22, 0},
      {"scale then translate", {{3, 2, 2}, {1, 10, 0}}, 1, 0, 12, 0},
      {"translate then rotate", {{1, 10, 0}, {2, 90, 0}}, 1, 0, 0, 11},
      {"rotate then translate", {{2, 90, 0}, {1, 10, 0}}, 1, 0, 10, 1},
      {"unknown kind skipped", {{9, 5, 5}, {1, 1, 1}}, 0, 0, 1, 1},
  };
  // Each operation works on the result of those before it. Moving by 10 and then doubling takes x
  // = 1 to (1 + 10) * 2 = 22, while doubling first gives 1 * 2 + 10 = 12.
  for (const rCase& c : cases) {
    rObjMatrix m;
    for (const rOp& op : c.ops) {
      rObjMatrix::rOperation& o = m.operations.emplace_back();
      o.kind = op.kind;
      number(o.a, op.a);
      number(o.b, op.b);
    }
    // The matrix starts as all zeros, not as the identity, so BuildMatrix has to fill it
    // completely. With no operations the point (3, 4) must still come out as (3, 4).
    rAffineMatrix r{};
    EXPECT_TRUE(m.BuildMatrix(r)) << c.name;
    double x = c.x, y = c.y;
    matrix_transform_point(r, x, y);
    EXPECT_NEAR(x, c.ex, 1e-9) << c.name;
    EXPECT_NEAR(y, c.ey, 1e-9) << c.name;
  }
}

TEST(Matrix, NonFiniteValueGivesTheIdentityAndFalse) {
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    rObjMatrix m;
    // A valid move by 5 comes before the bad scale. The zero tx expected below therefore shows
    // that the part already built is thrown away, not returned half done.
    rObjMatrix::rOperation& t = m.operations.emplace_back();
    t.kind = 1;
    number(t.a, 5), number(t.b, 5);
    rObjMatrix::rOperation& s = m.operations.emplace_back();
    s.kind = 3;
    number(s.a, bad), number(s.b, 1);
    rAffineMatrix r{};
    EXPECT_FALSE(m.BuildMatrix(r));
    // The caller gets a usable identity even on failure, so drawing with it leaves points where
    // they were.
    EXPECT_DOUBLE_EQ(r.sx, 1);
    EXPECT_DOUBLE_EQ(r.sy, 1);
    EXPECT_DOUBLE_EQ(r.tx, 0);
    EXPECT_DOUBLE_EQ(r.shx, 0);
  }
}

// ---------------------------------------------------------------------------
// End point
// ---------------------------------------------------------------------------

class EndpointTest : public ::testing::Test {
 protected:
  // Two named numbers serve as targets for the end point, and one named text as a target it must
  // refuse. Both numbers start at 0.5, so a value that was never stored shows up.
  void SetUp() override {
    skin = make_default_skin();
    list = skin->BranchByCode(46);
    ex_entry = add_named_number(list, skin.get(), "ex", 0.5);
    ey_entry = add_named_number(list, skin.get(), "ey", 0.5);
    add_named_text(list, "words", "hello");
  }
  // Reads the current number, which is what Compute changes. Ex and Ey hold whatever the last
  // successful Compute of any end point stored there.
  double Ex() const { return static_cast<rObjText*>(ex_entry->Object())->Number(); }
  double Ey() const { return static_cast<rObjText*>(ey_entry->Object())->Number(); }
  // The result has no targets yet. SetEx and SetEy must both succeed before Compute can store
  // anything.
  rObjEndpoint Make(double x, double y, double angle, double dist) {
    rObjEndpoint e;
    number(e.x, x), number(e.y, y), number(e.angle, angle), number(e.dist, dist);
    return e;
  }

  // The list and the two entries are plain pointers obtained through the skin, so they can be used
  // only while it lives.
  std::unique_ptr<rSkinClock> skin;
  cDrawEntries* list = nullptr;
  rDrawEntry* ex_entry = nullptr;
  rDrawEntry* ey_entry = nullptr;
};

TEST_F(EndpointTest, StoresThePointAtTheAngleIntoTheNamedValues) {
  // The result is (x + dist * cos(angle), y + dist * sin(angle)) in degrees: 90 and 10 from the
  // origin give (0, 10). The angles 400 and -10 are out of range and are not wrapped round; the
  // point itself is stored, as if the distance were 0.
  struct rCase {
    double x, y, angle, dist, ex, ey;
  } cases[] = {
      {0, 0, 90, 10, 0, 10}, {0, 0, 400, 10, 0, 0}, {5, 5, 0, 3, 8, 5},
      {5, 5, -10, 3, 5, 5},  {0, 0, 180, 2, -2, 0},
  };
  for (const rCase& c : cases) {
    // Each case uses a new end point but the same two named values, so a result that was not
    // written would leave the previous case's numbers in place.
    rObjEndpoint e = Make(c.x, c.y, c.angle, c.dist);
    ASSERT_TRUE(e.SetEx("ex", list));
    ASSERT_TRUE(e.SetEy("ey", list));
    EXPECT_TRUE(e.Compute());
    EXPECT_NEAR(Ex(), c.ex, 1e-9) << c.angle;
    EXPECT_NEAR(Ey(), c.ey, 1e-9) << c.angle;
  }
  // The numbers as written stay for writing back.
  EXPECT_DOUBLE_EQ(static_cast<rObjText*>(ex_entry->Object())->value->written, 0.5);
}

TEST_F(EndpointTest, ComputesOnceUntilASetterClearsTheMark) {
  rObjEndpoint e = Make(0, 0, 0, 10);
  ASSERT_TRUE(e.SetEx("ex", list) && e.SetEy("ey", list));
  ASSERT_TRUE(e.Compute());
  EXPECT_NEAR(Ex(), 10, 1e-9);
  // Changing a field directly does not clear the mark. Compute still returns true but stores
  // nothing new, so Ex stays at 10.
  number(e.dist, 20);
  EXPECT_TRUE(e.Compute());
  EXPECT_NEAR(Ex(), 10, 1e-9);
  // Binding the same name again is enough to clear the mark, and the next Compute uses the new
  // distance of 20.
  ASSERT_TRUE(e.SetEx("ex", list));
  EXPECT_TRUE(e.Compute());
  EXPECT_NEAR(Ex(), 20, 1e-9);
}

TEST_F(EndpointTest, RefusedTargetsAndNonFiniteValuesChangeNothing) {
  rObjEndpoint text_target = Make(0, 0, 0, 10);
  // The entry "words" exists but holds text, while "missing" does not exist. Both are refused, the
  // target stays null, and Compute then fails because it has nowhere to store its result.
  EXPECT_FALSE(text_target.SetEx("words", list));
  EXPECT_EQ(text_target.ex.target, nullptr);
  EXPECT_FALSE(text_target.SetEy("missing", list));
  EXPECT_FALSE(text_target.Compute());

  const double before = Ex();
  rObjEndpoint bad = Make(0, 0, 0, kNaN);
  ASSERT_TRUE(bad.SetEx("ex", list) && bad.SetEy("ey", list));
  // The failure must not set the computed mark. If it did, the later call with a distance of 1
  // would return early and leave the old value in place.
  EXPECT_FALSE(bad.Compute());
  EXPECT_FALSE(bad.computed);
  EXPECT_DOUBLE_EQ(Ex(), before);
  // The next call tries again.
  number(bad.dist, 1);
  EXPECT_TRUE(bad.Compute());
  EXPECT_NEAR(Ex(), 1, 1e-9);
}

// ---------------------------------------------------------------------------
// Gradient descriptor: building
// ---------------------------------------------------------------------------

TEST(GradientBuild, KindTableMakesTheRendererKind) {
  // Kinds 10, 13, 14 and 200 build nothing, so an unknown number read from a document gives null
  // instead of some default gradient. Callers have to handle that null.
  struct rCase {
    uint8_t kind;
    int32_t id;  // 0: nothing is built
  } cases[] = {
      {0, 0},
      {1, id_cGradientLinearX},
      {2, id_cGradientLinearY},
      {3, id_cGradientRadial},
      {4, id_cGradientConic},
      {5, id_cGradientConicAngle},
      {6, id_cGradientDiamond},
      {7, id_cGradientXY},
      {8, id_cGradientSqrtXY},
      {9, id_cGradientRadialFocus},
      {10, 0},
      {11, id_cGradientAutoContour},
      {12, 0},  // a bitmap gradient without a picture
      {13, 0},
      {14, 0},
      {200, 0},
  };
  for (const rCase& c : cases) {
    rGradient g = red_to_blue(c.kind);
    cGradient* built = g.BuildGradient();
    if (c.id == 0) {
      EXPECT_EQ(built, nullptr) << int(c.kind);
      continue;
    }
    ASSERT_NE(built, nullptr) << int(c.kind);
    EXPECT_TRUE(built->Identify(c.id)) << int(c.kind);
    // The descriptor keeps the gradient it built and returns the same pointer again. Callers do
    // not delete it, and they should set the fields before the first call.
    EXPECT_EQ(g.BuildGradient(), built) << "built once";
  }
}

TEST(GradientBuild, StepsAlphaAndScaleAreKeptInRange) {
  // Steps are held to 2..4096 and alpha to 0..255, so 0 steps become 2 and an alpha of 256 becomes
  // 255. The scale is 1 + szdx / 2500: -1250 gives 0.5, 2500 gives 2, and -2500 gives 0, for which
  // nothing is built.
  struct rCase {
    int32_t steps, alpha;
    double szdx;
    bool built;
    uint32_t want_steps;
    uint8_t want_alpha;
    double want_scale;
  } cases[] = {
      {256, 255, 0, true, 256, 255, 1.0},  {0, 255, 0, true, 2, 255, 1.0},
      {-7, 128, 0, true, 2, 128, 1.0},     {100000000, 256, 0, true, 4096, 255, 1.0},
      {4096, -5, 0, true, 4096, 0, 1.0},   {300, 511, -1250, true, 300, 255, 0.5},
      {300, 10, 2500, true, 300, 10, 2.0}, {256, 255, -2500, false, 0, 0, 0},
      {256, 255, kNaN, false, 0, 0, 0},
  };
  for (const rCase& c : cases) {
    rGradient g = red_to_blue();
    g.steps = c.steps, g.alpha = c.alpha, g.szdx = c.szdx;
    cGradient* built = g.BuildGradient();
    ASSERT_EQ(built != nullptr, c.built) << c.steps << " " << c.alpha << " " << c.szdx;
    if (!c.built) continue;
    EXPECT_EQ(built->GetSteps(), c.want_steps);
    EXPECT_EQ(built->GetAlpha(), c.want_alpha);
    EXPECT_DOUBLE_EQ(built->Matrix().sx, c.want_scale);
    EXPECT_DOUBLE_EQ(built->Matrix().sy, 1.0);
  }
  rGradient flat = red_to_blue();
  // The vertical scale follows the same rule: 1 - 2500 / 2500 is 0, which would flatten the
  // gradient to a line with no way back from pixel to colour.
  flat.szdy = -2500;
  EXPECT_EQ(flat.BuildGradient(), nullptr);
}

TEST(GradientBuild, StopsAreClampedAndFlipped) {
  for (bool flips : {false, true}) {
    rGradient g = red_to_blue();
    g.flips = flips;
    // The three stops join c1 and c2. The one at NaN is dropped, leaving four. An offset of 1.5 is
    // first held to 1 and then flipped to 0, and 0.25 flips to 0.75.
    g.stops = {{1.5, 0xFF00FF00u}, {0.25, 0xFF808080u}, {kNaN, 0xFFFFFFFFu}};
    auto* ramp = static_cast<cGradientColorRamp*>(g.BuildGradient());
    ASSERT_NE(ramp, nullptr);
    std::vector<std::pair<double, uint8_t>> seen;  // offset, red byte
    // The ramp itself remembers the position, so FirstStop has to come before NextStop. Its stops
    // hold red in the lowest byte, unlike the descriptor's colours: 0xFFFF0000 reads as 255 here.
    for (const rColorStop* s = ramp->FirstStop(); s != nullptr; s = ramp->NextStop())
      seen.push_back({s->offset, static_cast<uint8_t>(s->color & 0xFF)});
    ASSERT_EQ(seen.size(), 4u) << flips;
    // c1 red at 0 (flipped: 1), c2 blue at 1 (flipped: 0), 1.5 at 1.0.
    EXPECT_DOUBLE_EQ(seen.front().first, 0);
    EXPECT_DOUBLE_EQ(seen.back().first, 1);
    // Sorted: 0 c1 red, 0.25, 1 (from 1.5), 1 c2; flipped: 0 (from 1.5), 0 c2, 0.75, 1 c1 red.
    EXPECT_DOUBLE_EQ(seen[flips ? 2 : 1].first, flips ? 0.75 : 0.25);
    EXPECT_EQ(seen[flips ? 3 : 0].second, 255) << "red end";
    // Two stops share this end, one green and one blue. Both have a red byte of 0, so the check
    // holds whichever of them comes first.
    EXPECT_EQ(seen[flips ? 0 : 3].second, 0);
  }
}

class GradientPicture : public ::testing::Test {
 protected:
  // The folder is needed in two forms: the host's path for opening files directly, and the
  // converted name that the descriptor's folder field expects. A missing sample fails here, before
  // the test body runs.
  void SetUp() override {
    native = std::filesystem::path(CLOCK_SKINS_TESTDATA) / "sample";
    ASSERT_TRUE(std::filesystem::exists(native / "face.png"));
    folder = file_name_from_native(native.string());
  }
  std::filesystem::path native;
  std::string folder;
};

TEST_F(GradientPicture, FileNameIsTakenFromTheSkinFolderOnlyAsABareName) {
  // This path leads to the same existing picture as the bare name. When it is refused, the reason
  // is the form of the name and not a missing file.
  const std::string outside = folder + "\\face.png";
  struct rCase {
    std::string bmpfn, folder;
    bool built;
  } cases[] = {
      {"face.png", folder, true},     {"face.png", "", false},  // no folder: the embedded table only
      {outside, folder, false},                                 // a path of its own
      {outside, "", false},           {"../sample/face.png", folder, false},
      {"..", folder, false},          {"sub\\face.png", folder, false},
      {"missing.png", folder, false}, {"", folder, false},
  };
  for (const rCase& c : cases) {
    rGradient g = red_to_blue(12);
    g.bmpfn = c.bmpfn, g.folder = c.folder;
    cGradient* built = g.BuildGradient();
    EXPECT_EQ(built != nullptr, c.built) << c.bmpfn << " in " << c.folder;
    if (built == nullptr) continue;
    // Kind 12 builds a bitmap gradient, which makes the cast valid. The loaded picture also stays
    // with the descriptor, where Image() returns it.
    EXPECT_EQ(static_cast<cGradientBitmap*>(built)->SourceWidth(), 4);
    EXPECT_EQ(g.Image()->Width(), 4);
  }
}

TEST_F(GradientPicture, EmbeddedNameAndAttachedPictureBuild) {
  std::string bytes;
  {
    std::FILE* f = std::fopen((native / "face.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  resource_add("styles-test-tile.png", bytes.data(), static_cast<int32_t>(bytes.size()));
  rGradient embedded = red_to_blue(12);
  // No folder is set, so the name can be found only among the embedded resources added just above.
  embedded.bmpfn = "styles-test-tile.png";
  EXPECT_NE(embedded.BuildGradient(), nullptr);

  // A copy starts unbuilt and without the picture; the original keeps both.
  rGradient copy = embedded;
  EXPECT_EQ(copy.Image(), nullptr);
  EXPECT_NE(embedded.Image(), nullptr);
  // Both descriptors now use one shared picture, yet each builds a gradient of its own, as the
  // differing pointers below show.
  copy.SetImage(embedded.Image()->Share());
  EXPECT_NE(copy.BuildGradient(), nullptr);
  EXPECT_NE(copy.BuildGradient(), embedded.BuildGradient());
  copy.bmpfn = "../x.png";
  // Setting the picture, even to null, discards the gradient already built. The next build falls
  // back to the file name, which is refused for its path. Without the discard the old gradient
  // would come back.
  copy.SetImage(nullptr);
  EXPECT_EQ(copy.BuildGradient(), nullptr) << "a new picture rebuilds the gradient";
}

TEST_F(GradientPicture, EntryTakesItsPictureFromTheContainer) {
  std::string png;
  {
    std::FILE* f = std::fopen((native / "hand.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) png.append(buffer, n);
    std::fclose(f);
  }
  cQmWriter writer;
  writer.AddImage({2, 5, 2}, bytes_of(png));
  auto container = std::make_unique<rOpenedContainer>(writer.Finish());

  rObjGradient entry;
  entry.gradient = red_to_blue(12);
  entry.gradient.refn = 2;
  // No container, or one not opened yet, is not an error: the call succeeds and loads nothing.
  EXPECT_TRUE(entry.LoadImages(nullptr));
  EXPECT_TRUE(entry.LoadImages(container->file.get())) << "not opened yet";
  EXPECT_EQ(entry.ImageCount(), 0);
  ASSERT_TRUE(container->Open());
  // Number 0 means that the entry asks for no picture, so loading succeeds. Number 7 asks for one
  // the container lacks, and that alone fails here.
  entry.gradient.refn = 0;
  EXPECT_TRUE(entry.LoadImages(container->file.get()));
  EXPECT_EQ(entry.ImageCount(), 0);
  entry.gradient.refn = 7;
  EXPECT_FALSE(entry.LoadImages(container->file.get()));
  EXPECT_EQ(entry.ImageCount(), 0);

  entry.gradient.refn = 2;
  ASSERT_TRUE(entry.LoadImages(container->file.get()));
  container.reset();  // the picture was taken: the entry draws after its container is gone
  ASSERT_EQ(entry.ImageCount(), 1);
  EXPECT_EQ(entry.ImageAt(0)->Height(), 5);
  auto* built = static_cast<cGradientBitmap*>(entry.gradient.BuildGradient());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->SourceWidth(), 2);
  EXPECT_EQ(built->SourceHeight(), 5);
}

TEST(StyleDocument, EntriesReadFromADocumentPaint) {
  rSkinClock skin;
  ASSERT_TRUE(
      read_skin(skin, skin_with_back("~[gradient <gbox=yes;animate=yes;kind=RADIAL;c1=[255,0,0,255];"
                                     "c2=[0,0,255,255];steps=99999;alpha=300;duse=yes;dist=SWIRL>]\n~]\n"
                                     "~{pendash <dash=\"6-3-1-3\">}\n"
                                     "~{penarrows <usefin=yes;final=50>}\n"
                                     "~{shadow <drop=3;effect=BLUR;blur=4>}")))
      << testing::PrintToString(skin_errors(skin));
  // The entries are drawn in list order onto one surface, and each leaves its setting there. The
  // checks further down read the combined state.
  cDrawEntries* back = skin.branches[1].get();
  rContextTarget t(40, 40);
  for (rDrawEntry* e = back->Head(); e != nullptr; e = e->next)
    if (rDrawObject* object = e->Object()) object->Draw(&t.context, &skin);

  auto* gradient = dynamic_cast<rObjGradient*>(back->Head()->Object());
  ASSERT_NE(gradient, nullptr);
  cGradient* built = gradient->gradient.BuildGradient();
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(built->Identify(id_cGradientRadial));
  // The document's values pass through the same limits as ones set in code: 99999 steps become
  // 4096 and an alpha of 300 becomes 255.
  EXPECT_EQ(built->GetSteps(), 4096u);
  EXPECT_EQ(built->GetAlpha(), 255);
  EXPECT_FALSE(built->HasBounds()) << "a box of zeros";
  ASSERT_TRUE(gradient->gradient.ApplyEntryFill(&t.context));
  EXPECT_TRUE(t.context.IsDistortionOn());
  // SWIRL sets the fill's swirl order to 1 and leaves its wave order at 0.
  EXPECT_EQ(t.context.State().fill.s.SwirlOrder, 1);
  EXPECT_EQ(t.context.State().fill.s.WaveOrder, 0);

  // "6-3-1-3" gives the two pairs 6, 3 and 1, 3. The reader stores only the text, so the pairs
  // exist once the entry has been drawn.
  EXPECT_EQ(t.context.State().pen.Dashes.Count(), 2u);
  EXPECT_FALSE(t.context.IsStartMarkerOn());
  EXPECT_TRUE(t.context.IsEndMarkerOn());
  EXPECT_DOUBLE_EQ(t.context.GetEndMarkerSize(), 0.5);
  std::unique_ptr<cShadow> shadow(t.context.GetShadow());
  EXPECT_EQ(shadow->settings.ShadowKind, shDrop);
  EXPECT_EQ(shadow->settings.ShadowDirection, 3) << "south-east unless given";
  EXPECT_EQ(shadow->settings.ShadowFromFill, 1);
}

// ---------------------------------------------------------------------------
// Gradient descriptor: applying
// ---------------------------------------------------------------------------

TEST(GradientApply, EntryFillColoursTheShapeByPosition) {
  rContextTarget t(120, 40);
  t.context.NoPen();
  rGradient g = red_to_blue();
  ASSERT_TRUE(g.ApplyEntryFill(&t.context));
  EXPECT_TRUE(g.fill_applied);
  t.context.DrawRectangle(10, 10, 110, 30);
  t.WritePng("styles_gradient_fill");
  // The gradient is fitted to the rectangle from 10 to 110. Pixel 11 lies about 1.5 percent in and
  // is nearly pure red, pixel 108 about 98.5 percent in and nearly pure blue, and pixel 60 has
  // roughly half of each.
  EXPECT_GT(t.Red(11, 20), 240);
  EXPECT_LT(t.Blue(11, 20), 15);
  EXPECT_GT(t.Blue(108, 20), 240);
  EXPECT_LT(t.Red(108, 20), 15);
  EXPECT_NEAR(t.Red(60, 20), 127, 8);
  EXPECT_EQ(t.Alpha(5, 20), 0);
}

TEST(GradientApply, PenGradientColoursTheStroke) {
  rContextTarget t(120, 40);
  t.context.NoFill();
  t.context.SetPenWidth(10);
  rGradient g = red_to_blue();
  ASSERT_TRUE(g.ApplyPen(&t.context));
  EXPECT_TRUE(g.pen_applied);
  EXPECT_EQ(t.context.GetPenDistortion(), 1);
  t.context.DrawLine(10, 20, 110, 20);
  // The stroke is 10 px wide and covers y from 15 to 25, so the row at y = 20 is fully painted and
  // the one at y = 10 is empty. The colours run along the line's own length, from 10 to 110.
  EXPECT_GT(t.Red(12, 20), 220);
  EXPECT_GT(t.Blue(107, 20), 220);
  EXPECT_LT(t.Red(107, 20), 35);
  EXPECT_EQ(t.Alpha(60, 10), 0);
}

TEST(GradientApply, WithoutAGradientTheSurfaceIsUntouched) {
  for (uint8_t kind : {0, 10, 13}) {
    rContextTarget t(40, 20);
    t.context.NoPen();
    t.context.SetFillColorARGB(0xFF00FF00u);
    rGradient g = red_to_blue(kind);
    // Distortion is asked for as well, so the checks show that it is not switched on without a
    // gradient to bend.
    g.duse = true;
    EXPECT_FALSE(g.ApplyFill(&t.context));
    EXPECT_FALSE(g.ApplyEntryFill(&t.context));
    EXPECT_FALSE(g.ApplyPen(&t.context));
    EXPECT_FALSE(g.fill_applied || g.pen_applied);
    EXPECT_FALSE(t.context.IsDistortionOn());
    EXPECT_EQ(t.context.GetFillGradient(), nullptr);
    // The green set before the failed calls must still fill the shape: a caller can set a plain
    // colour first and try the gradient afterwards.
    t.context.DrawRectangle(0, 0, 40, 20);
    EXPECT_EQ(t.Green(20, 10), 255) << int(kind);
  }
}

TEST(GradientApply, EntryFrameIsKeptByTheEntryFillAndDroppedByTheShapeFill) {
  // The gradient entry frames the gradient over 0..200; a shape over 0..100
  // then ends at the middle colour. The shape fill fits its own box instead.
  for (bool entry_fill : {true, false}) {
    rContextTarget t(120, 20);
    t.context.NoPen();
    rObjGradient entry;
    entry.gradient = red_to_blue();
    entry.gbox = true;
    number(entry.x, 0), number(entry.y, 0), number(entry.dx, 200), number(entry.dy, 20);
    entry.Draw(&t.context, nullptr);
    ASSERT_NE(entry.gradient.BuildGradient(), nullptr);
    EXPECT_TRUE(entry.gradient.BuildGradient()->HasBounds());
    ASSERT_TRUE(entry_fill ? entry.gradient.ApplyEntryFill(&t.context)
                           : entry.gradient.ApplyFill(&t.context));
    t.context.DrawRectangle(0, 0, 100, 20);
    if (entry_fill) {
      // Against the frame of 200, pixel 98 is about 49 percent along, so red is still near the
      // middle. Fitted to the shape's own 100 px it is about 98.5 percent along and nearly pure
      // blue.
      EXPECT_NEAR(t.Red(98, 10), 131, 10);
    } else {
      EXPECT_GT(t.Blue(98, 10), 240);
    }
  }
}

TEST(GradientApply, EntryFrameOfZerosOrNotFiniteValues) {
  rObjGradient entry;
  entry.gradient = red_to_blue();
  entry.gbox = true;
  cGradient* built = entry.gradient.BuildGradient();
  // SetBounds takes a corner and a size while GetBounds returns two corners, so 1 and 5 come back
  // as an x2 of 6. The entry works on this same gradient, since it is built only once.
  built->SetBounds(true, 1, 1, 5, 5);
  for (rAValue* v : {&entry.x, &entry.y, &entry.dx, &entry.dy}) number(*v, 0);
  // Drawing this entry only sets the frame on its gradient, so it works without a surface.
  entry.Draw(nullptr, nullptr);
  EXPECT_FALSE(built->HasBounds()) << "all four 0: no frame";
  number(entry.dx, kNaN);
  built->SetBounds(true, 1, 1, 5, 5);
  entry.Draw(nullptr, nullptr);
  double x1, y1, x2, y2;
  ASSERT_TRUE(built->GetBounds(x1, y1, x2, y2));
  EXPECT_DOUBLE_EQ(x2, 6) << "a frame that is not a number changes nothing";
  entry.gbox = false;
  number(entry.dx, 40);
  entry.Draw(nullptr, nullptr);
  EXPECT_DOUBLE_EQ(x2, 6);
}

TEST(GradientApply, DistortionFollowsTheDescriptorAndEndsWithEndApply) {
  struct rCase {
    bool duse;
    uint8_t dist;
  } cases[] = {{false, 0}, {true, 0}, {true, 1}, {true, 2}, {true, 3}};
  for (const rCase& c : cases) {
    rContextTarget t(8, 8);
    rGradient g = red_to_blue();
    g.duse = c.duse, g.dist = c.dist;
    ASSERT_TRUE(g.ApplyEntryFill(&t.context));
    // The switch alone decides whether distortion is on; dist only chooses its form, and 0 is a
    // form too, not "off".
    EXPECT_EQ(t.context.IsDistortionOn(), c.duse) << int(c.dist);
    t.context.SetTextOutlined(2);
    // EndApply takes the distortion off the surface and clears the applied mark, so what is drawn
    // next is not bent by this gradient.
    g.EndApply(&t.context);
    EXPECT_FALSE(t.context.IsDistortionOn());
    EXPECT_FALSE(g.fill_applied);
  }
}

TEST(GradientApply, DistortionBendsTheFill) {
  // Gradient units as pixels (neither tied nor fitted), so the distortion's
  // centre is a point of the target; stripes 16 px wide show the bending.
  const auto draw = [](rContextTarget& t, bool duse) {
    t.context.NoPen();
    rGradient g = red_to_blue();
    g.tieto = g.fitto = false, g.patt = 2, g.d2 = 16;
    // Both runs get the same distortion values and differ only in duse. The centre (64, 64) is the
    // middle of the 128 px target.
    g.duse = duse, g.dist = 0, g.dscx = g.dscy = 64, g.dspe = 0.5, g.dsam = 10;
    ASSERT_TRUE(g.ApplyEntryFill(&t.context));
    t.context.DrawRectangle(0, 0, 128, 128);
    g.EndApply(&t.context);
  };
  rContextTarget plain(128, 128), waved(128, 128);
  draw(plain, false);
  draw(waved, true);
  waved.WritePng("styles_gradient_wave");
  int differing = 0;
  for (int y = 0; y < 128; y += 4)
    for (int x = 0; x < 128; x += 4) differing += std::abs(plain.Red(x, y) - waved.Red(x, y)) > 16;
  // Every fourth pixel each way makes 32 * 32 = 1024 samples. Over 100 must differ by more than 16
  // levels in red, so slight differences in blending do not count as bending.
  EXPECT_GT(differing, 100);
}

// ---------------------------------------------------------------------------
// Distortion animation
// ---------------------------------------------------------------------------

TEST(DistortionAnimation, StepsNoMoreOftenThanTheIntervalAndTurnsAtTheBounds) {
  rGradient g;
  g.duse = true;
  g.dsms = 10;
  g.dsph = 0;
  g.diph = 0.1;
  rDistortionAnimation a;
  // Reset takes the starting values and increments from the descriptor. Step then changes only the
  // animation's own copies, which is why period and amplitude can be compared with the descriptor
  // afterwards.
  a.Reset(g);
  // At 19.9 only 9.9 have passed since the step at 10, so nothing moves. The long wait until 1000
  // still gives a single step, from 0.2 to 0.3: missed intervals are not made up.
  struct rStep {
    double time, phase;
  } steps[] = {{5, 0.0}, {10, 0.1}, {15, 0.1}, {19.9, 0.1}, {20, 0.2}, {1000, 0.3}};
  for (const rStep& s : steps) {
    a.Step(s.time);
    EXPECT_NEAR(a.phase, s.phase, 1e-9) << s.time;
  }
  EXPECT_DOUBLE_EQ(a.period, g.dspe) << "period not switched on";
  EXPECT_DOUBLE_EQ(a.amplitude, g.dsam);

  // Past +499.9 the step turns down at the same rate; the value is not clamped.
  a.phase = 499.85;
  a.Step(2000);
  EXPECT_NEAR(a.phase, 499.95, 1e-9);
  a.Step(3000);
  EXPECT_NEAR(a.phase, 499.85, 1e-9);
  // The direction is remembered, not worked out from the position. At 499.85 the phase is back
  // inside the bound, yet it keeps falling to 499.75.
  a.Step(4000);
  EXPECT_NEAR(a.phase, 499.75, 1e-9);
}

TEST(DistortionAnimation, EachSwitchedParameterPingPongsWithinItsBound) {
  struct rCase {
    const char* name;
    bool pe, am, ph;
    double increment, bound;
  } cases[] = {{"period", true, false, false, 0.5, 99.99},
               {"amplitude", false, true, false, -0.5, 999.9},
               {"phase", false, false, true, 0.1, 499.9}};
  for (const rCase& c : cases) {
    rGradient g;
    // With an interval of 1 and times rising by 1, each call in the loop makes one step.
    g.duse = true, g.dsms = 1;
    g.dxpe = c.pe, g.dxam = c.am, g.dxph = c.ph;
    g.dspe = 0, g.dsam = 0, g.dsph = 0;
    // All three increments are set but only one switch is on. The amplitude case uses a negative
    // increment and so runs towards its lower bound first.
    g.dipe = g.diam = g.diph = c.increment;
    rDistortionAnimation a;
    a.Reset(g);
    double lowest = 0, highest = 0;
    // The phase is the slowest: about 5000 steps of 0.1 to reach 499.9 and 10000 more to reach the
    // other bound. The 30000 calls are enough for each case to touch both ends.
    for (int i = 1; i <= 30000; ++i) {
      a.Step(i);
      const double v = c.pe ? a.period : c.am ? a.amplitude : a.phase;
      lowest = std::min(lowest, v), highest = std::max(highest, v);
    }
    // A zero step takes the increment's direction; the value turns back just past the bound.
    EXPECT_LE(highest, c.bound + std::fabs(c.increment) + 1e-9) << c.name;
    EXPECT_GE(lowest, -c.bound - std::fabs(c.increment) - 1e-9) << c.name;
    // Staying within the limits is not enough, as a value that never moved would pass that too.
    // The phase, for example, has to span more than 2 * 499.9 - 1 = 998.8.
    EXPECT_GT(highest - lowest, 2 * c.bound - 1) << c.name << " covers the whole range";
  }
}

