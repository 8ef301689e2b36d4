// The value readers of the SVG reader, one table per reader.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "images/qsf_svg.h"

namespace {

// Table-driven tests for the static text readers of cSVGParser: numbers, percentages, offsets,
// colours, references, transforms, path data and point lists. Tests of accepted text loop over
// rows of input and expected result, while tests of refused text run the reader inside raised(),
// which turns a thrown exError into a code and message to compare. Path results are first copied
// out of the agg storage into rVertex lists, and number lists out of cDouble into plain vectors,
// so whole results compare at once. Rows share no state, because targets that a reader writes to
// are built anew for each one.
struct rRaised {
  int32_t code = 0;
  std::string text;
};

// Runs the step and answers what it raised, if anything.
template <class F>
std::optional<rRaised> raised(F&& step) {
  // Catches exError only; any other exception passes through to the test framework. A step that
  // ends normally gives nullopt, so callers must check for a value before reading it.
  try {
    step();
  } catch (const exError& e) {
    return rRaised{e.Code(), e.Message()};
  }
  return std::nullopt;
}

struct rVertex {
  unsigned cmd;
  double x;
  double y;
  // The command must match exactly, but coordinates may differ by less than 1e-9, since reflected
  // and relative points come out of floating-point arithmetic. Vector comparison in the path tests
  // goes through this operator.
  bool operator==(const rVertex& o) const {
    return cmd == o.cmd && std::fabs(x - o.x) < 1e-9 && std::fabs(y - o.y) < 1e-9;
  }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// rVertex; without it a failing path would print as raw bytes.
void PrintTo(const rVertex& v, std::ostream* os) {
  *os << "{cmd " << v.cmd << ", " << v.x << ", " << v.y << "}";
}

std::vector<rVertex> vertices_of(agg::path_storage& path) {
  std::vector<rVertex> result;
  double x = 0, y = 0;
  path.rewind(0);
  // vertex() fills x and y and returns the command, so the command is tested before anything is
  // stored. The stop command ends the loop and is not part of the result; an empty path gives an
  // empty vector.
  for (unsigned cmd; !agg::is_stop(cmd = path.vertex(&x, &y));) result.push_back({cmd, x, y});
  return result;
}

std::vector<double> values_of(const cDouble& args) {
  std::vector<double> result;
  // cDouble is indexed from 1, so the loop runs up to and including Count().
  for (uint32_t i = 1; i <= args.Count(); ++i) result.push_back(args.Value(i));
  return result;
}

constexpr unsigned kMove = agg::path_cmd_move_to;
constexpr unsigned kLine = agg::path_cmd_line_to;
constexpr unsigned kCurve3 = agg::path_cmd_curve3;
constexpr unsigned kCurve4 = agg::path_cmd_curve4;
// agg stores a closed polygon as end_poly combined with the close flag in one value. The two come
// from different enums, hence the conversion to unsigned before the OR.
constexpr unsigned kClose = unsigned{agg::path_cmd_end_poly} | unsigned{agg::path_flags_close};

}  // namespace

TEST(SvgValues, NumbersAreReadWholeAndInvalidTextIsZero) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"10", 10}, {"  7", 7}, {"-2.5", -2.5}, {"1e3", 1000}, {"1.5E2", 150}, {"10px", 0},  {"5mm", 0},
      {"50%", 0}, {"+1", 0},  {".5", 0},      {"", 0},       {"-", 0},       {"1e999", 0}, {"abc", 0},
  };
  // A single unreadable character voids the whole text: "10px" gives 0, not 10. Leading blanks are
  // accepted, a leading plus or dot is not, and the overflowing "1e999" gives 0 rather than
  // infinity.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cSVGParser::ParseNumber(c.text), c.value) << c.text;
}

TEST(SvgValues, PercentagesKeepTheirBareNumber) {
  const struct {
    const char* text;
    double value;
    bool percent;
  } cases[] = {
      {"50%", 50, true},   {"100%", 100, true}, {"25", 25, false},
      {"100px", 0, false}, {"%", 0, true},      {"", 0, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so a reader that leaves it unset fails the row.
    bool percent = !c.percent;
    EXPECT_DOUBLE_EQ(cSVGParser::ParsePercent(c.text, percent), c.value) << c.text;
    EXPECT_EQ(percent, c.percent) << c.text;
  }
}

TEST(SvgValues, StopOffsetsAreBroughtIntoZeroToOne) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"50%", 0.5}, {"150%", 1}, {"-3", 0}, {"-20%", 0}, {"2", 1}, {"0.25", 0.25}, {"0", 0}};
  // A percentage is divided by 100 before the limits apply: "150%" becomes 1.5 and then 1, while a
  // bare "2" goes straight to 1.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cSVGParser::ParseOffset(c.text), c.value) << c.text;
}

TEST(SvgValues, ColoursAreHexSixOrSvgNames) {
  const struct {
    const char* text;
    agg::rgba8 color;
  } cases[] = {
      {"#00FF80", agg::rgba8(0, 255, 128, 255)},
      {"#0a0B0c", agg::rgba8(10, 11, 12, 255)},
      {"  #102030 and more", agg::rgba8(16, 32, 48, 255)},
      {"Red", agg::rgba8(255, 0, 0, 255)},
      {"aliceblue", agg::rgba8(240, 248, 255, 255)},
      {"GRAY", agg::rgba8(128, 128, 128, 255)},
      {"ZZZZZZZZZZZ", agg::rgba8(0, 0, 0, 0)},
      {"zzzzzzzzzzz", agg::rgba8(0, 0, 0, 0)},
      {"12 navy;", agg::rgba8(0, 0, 128, 255)},
  };
  for (const auto& c : cases) {
    // Names match in either case, and reading ends after the colour, so " and more" and the
    // semicolon are ignored. In "12 navy;" the leading digits are skipped as well.
    const agg::rgba8 color = cSVGParser::ParseColor(c.text);
    EXPECT_EQ(color.r, c.color.r) << c.text;
    EXPECT_EQ(color.g, c.color.g) << c.text;
    EXPECT_EQ(color.b, c.color.b) << c.text;
    // Alpha alone separates the transparent result of the long z rows from opaque black.
    EXPECT_EQ(color.a, c.color.a) << c.text;
  }
}

TEST(SvgValues, ColoursOutsideTheSyntaxFailWith301) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"#0f8", "{Length(cv)<>6}"},
      {"#00ff80ff", "{Length(cv)<>6}"},
      {"#", "{Length(cv)<>6}"},
      {"rgb(1,2,3)", "{not color_find_by_name(\"rgb\")}"},
      {"none", "{not color_find_by_name(\"none\")}"},
      {"zzzzzzzzzz", "{not color_find_by_name(\"zzzzzzzzzz\")}"},
      {"123", "{case ph of else}"},
      {"", "{case ph of else}"},
  };
  for (const auto& c : cases) {
    // There is no shorthand: three or eight hex digits fail the length check just as an empty "#"
    // does. "rgb(1,2,3)" is looked up as the name "rgb", which ends at the parenthesis.
    const auto error = raised([&] { cSVGParser::ParseColor(c.text); });
    // ASSERT leaves the test here, because reading an empty optional on the next lines would be
    // undefined.
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->code, errSVGColor) << c.text;
    EXPECT_EQ(error->text, c.message) << c.text;
  }
}

TEST(SvgValues, ReferencesHaveExactlyTheUrlForm) {
  const struct {
    const char* text;
    bool reference;
    const char* id;
  } cases[] = {
      {"url(#grad)", true, "grad"}, {"URL(#grad)", true, "grad"}, {"url( #grad )", true, "grad"},
      {"url(#a) b", true, "a"},     {"url(#)", true, ""},         {"url(grad)", false, ""},
      {" url(#a)", false, ""},      {"url (#a)", false, ""},      {"url(#a", false, ""},
      {"url(#a b)", false, ""},     {"uri(#a)", false, ""},       {"#a", false, ""},
  };
  // Blanks are tolerated around the id inside the parentheses, but not before "url" or between it
  // and the parenthesis. An empty id still counts as a reference.
  for (const auto& c : cases) {
    std::string id;
    EXPECT_EQ(cSVGParser::ParseReference(c.text, id), c.reference) << c.text;
    // The content of id after a refusal is deliberately left open.
    if (c.reference) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
}

TEST(SvgValues, TransformsReadTheFirstFunctionWithCommaSeparatedNumbers) {
  const double r30 = 30 * agg::pi / 180;
  const struct {
    const char* text;
    double m[6];  // sx, shy, shx, sy, tx, ty
  } cases[] = {
      {"translate(10,20)", {1, 0, 0, 1, 10, 20}},
      {"translate(10 20)", {1, 0, 0, 1, 10, 0}},
      {"translate(10,20) scale(2)", {1, 0, 0, 1, 10, 20}},
      {"translate(7)", {1, 0, 0, 1, 7, 0}},
      {"translate", {1, 0, 0, 1, 0, 0}},
      {"translate(1,2,3)", {1, 0, 0, 1, 1, 2}},
      {"translate(.5,1)", {1, 0, 0, 1, 5, 1}},
      {"translate(+5,1)", {1, 0, 0, 1, 0, 1}},
      {"translate(1.5e1,2e1)", {1, 0, 0, 1, 15, 20}},
      {"translate(10-5,3)", {1, 0, 0, 1, 10, 3}},
      {"  TRANSLATE  (4,5)", {1, 0, 0, 1, 4, 5}},
      {"scale(2)", {2, 0, 0, 2, 0, 0}},
      {"scale(2,3)", {2, 0, 0, 3, 0, 0}},
      {"rotate(90)", {0, 1, -1, 0, 0, 0}},
      {"rotate(30 5 5)", {std::cos(r30), std::sin(r30), -std::sin(r30), std::cos(r30), 0, 0}},
      {"rotate (30)", {std::cos(r30), std::sin(r30), -std::sin(r30), std::cos(r30), 0, 0}},
      {"rotate(90,10,0)", {0, 1, -1, 0, 10, -10}},
      {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    agg::trans_affine m;
    // Only commas separate numbers: "translate(10 20)" yields 10 and a missing second value of 0,
    // and "rotate(30 5 5)" turns about the origin. With three arguments the last two are the
    // centre: rotate(90,10,0) must leave (10,0) in place, and a bare turn sends it to (0,10), so
    // the translation is (10,-10).
    cSVGParser::ParseTransform(c.text, m);
    const double got[6] = {m.sx, m.shy, m.shx, m.sy, m.tx, m.ty};
    // The tolerance is needed because the cosine of 90 degrees is not exactly 0 in floating point.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.m[i], 1e-12) << c.text << " field " << i;
  }
}

TEST(SvgValues, TransformAppliesBeforeTheTargetMatrix) {
  agg::trans_affine m = agg::trans_affine_translation(10, 0);
  // The parsed matrix acts first and the existing one second: (1,1) is scaled to (2,2), then moved
  // to (12,2). The reverse order would give (22,2).
  cSVGParser::ParseTransform("scale(2)", m);
  double x = 1, y = 1;
  m.transform(&x, &y);
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 2);
}

TEST(SvgValues, TransformsOutsideTheSyntaxFailWith299) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"skewX()", "{cSVGParser.ParseTransform,count=0}"},
      {"skewY", "{cSVGParser.ParseTransform,count=0}"},
      {"scale()", "{cSVGParser.ParseTransform,count=0}"},
      {"matrix(1,2,3)", "{cSVGParser.ParseTransform,count<>6}"},
      {"matrix(1,2,3,4,5,6", "{cSVGParser.ParseTransform,count<>6}"},
      {"rotate(1,2)", "{cSVGParser.ParseTransform,count<>1 or 3}"},
      {"rotate()", "{cSVGParser.ParseTransform,count<>1 or 3}"},
      {"translate(1,2,3,4,5,6,7)", "{cSVGParser.ParseTransform,count>6}"},
      {"spin(3)", "{cSVGParser.ParseTransform,trid=\"SPIN\"}"},
      {"", "{cSVGParser.ParseTransform,trid=\"\"}"},
  };
  for (const auto& c : cases) {
    agg::trans_affine m;
    // The function name is reported in upper case, so "spin" appears as "SPIN". The limit of six
    // numbers holds even for translate, which otherwise ignores extras.
    const auto error = raised([&] { cSVGParser::ParseTransform(c.text, m); });
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->code, errSVG) << c.text;
    EXPECT_EQ(error->text, c.message) << c.text;
  }
}

// Number reading here differs from ParseNumber. A sign or a second dot starts a new number, so
// "0.5.5" is two halves. An exponent counts only after a decimal point: "1.5e2" is 150, but "1e3"
// is 1 and 3. Numbers before the first command or after Z are dropped.
TEST(SvgValues, PathDataRunsEveryCommand) {
  const struct {
    const char* text;
    std::vector<rVertex> path;
  } cases[] = {
      {"M10,20L30,40", {{kMove, 10, 20}, {kLine, 30, 40}}},
      {"M 10 20 30 40", {{kMove, 10, 20}, {kLine, 30, 40}}},
      {"M10-20", {{kMove, 10, -20}}},
      {"M0.5.5", {{kMove, 0.5, 0.5}}},
      {"M 0 0 1.5e2 0", {{kMove, 0, 0}, {kLine, 150, 0}}},
      {"M 0 0 1e3", {{kMove, 0, 0}, {kLine, 1, 3}}},
      {"M 0 0 L 10+5", {{kMove, 0, 0}, {kLine, 10, 5}}},
      {"M - 5", {{kMove, 0, 5}}},
      {"10 20 M 1 2", {{kMove, 1, 2}}},
      {"M 1 2 , ,3,,4", {{kMove, 1, 2}, {kLine, 3, 4}}},
      {"M0 0H10V5h-5v-5z",
       {{kMove, 0, 0}, {kLine, 10, 0}, {kLine, 10, 5}, {kLine, 5, 5}, {kLine, 5, 0}, {kClose, 0, 0}}},
      {"m 10 10 l 5 5 m 1 1", {{kMove, 10, 10}, {kLine, 15, 15}, {kMove, 16, 16}}},
      {"M 0 0 L 10 0 Z 5 5 l 5 5", {{kMove, 0, 0}, {kLine, 10, 0}, {kClose, 0, 0}, {kLine, 5, 5}}},
      {"M0 0C1 2 3 4 5 6", {{kMove, 0, 0}, {kCurve4, 1, 2}, {kCurve4, 3, 4}, {kCurve4, 5, 6}}},
      {"M1 1c1 2 3 4 5 6", {{kMove, 1, 1}, {kCurve4, 2, 3}, {kCurve4, 4, 5}, {kCurve4, 6, 7}}},
      {"M0 0C1 1 2 2 3 3S5 5 6 6",
       {{kMove, 0, 0},
        {kCurve4, 1, 1},
        {kCurve4, 2, 2},
        {kCurve4, 3, 3},
        {kCurve4, 4, 4},
        {kCurve4, 5, 5},
        {kCurve4, 6, 6}}},
      {"M0 0L1 0s1 1 2 2", {{kMove, 0, 0}, {kLine, 1, 0}, {kCurve4, 1, 0}, {kCurve4, 2, 1}, {kCurve4, 3, 2}}},
      {"M0 0Q1 1 2 0T4 0",
       {{kMove, 0, 0}, {kCurve3, 1, 1}, {kCurve3, 2, 0}, {kCurve3, 3, -1}, {kCurve3, 4, 0}}},
      {"M1 0q1 1 2 0t2 0",
       {{kMove, 1, 0}, {kCurve3, 2, 1}, {kCurve3, 3, 0}, {kCurve3, 4, -1}, {kCurve3, 5, 0}}},
      {"A 10 10 0 0 1 20 0", {{kMove, 20, 0}}},
      {"M 0 0 A 0 10 0 0 1 20 0", {{kMove, 0, 0}, {kLine, 20, 0}}},
      {"", {}},
      {"10 20", {}},
  };
  for (const auto& c : cases) {
    agg::path_storage path;
    cDouble args;
    // Pairs left over after M become lines. S and T mirror the previous control point about the
    // current point: after (2,2) and (3,3) the next control is (4,4), and after (1,1) and (2,0) it
    // is (3,-1). An s following a line uses the current point itself. An arc without a current
    // point becomes a move, and one with a zero radius a line.
    cSVGParser::ParsePathData(c.text, path, args);
    EXPECT_EQ(vertices_of(path), c.path) << c.text;
  }
}

TEST(SvgValues, PathArcsFollowTheirFlagsAndRotation) {
  const auto arc_path = [](const char* text) {
    agg::path_storage path;
    cDouble args;
    cSVGParser::ParsePathData(text, path, args);
    return vertices_of(path);
  };
  // Both arcs end at (20, 0) by cubic curves; the sweep flag picks the side.
  const auto lower = arc_path("M 0 0 A 10 10 0 0 1 20 0");
  const auto upper = arc_path("m 0 0 a 10 10 0 0 0 20 0");
  // Guards the index 2 used below, which lies past the starting move and so shows the side the arc
  // bulges to.
  ASSERT_GT(lower.size(), 2u);
  EXPECT_EQ(lower.back(), (rVertex{kCurve4, 20, 0}));
  EXPECT_EQ(upper.back(), (rVertex{kCurve4, 20, 0}));
  EXPECT_LT(lower[2].y, 0);
  EXPECT_GT(upper[2].y, 0);
  // A rotation of 90 degrees turns the ellipse's long axis upright: the arc
  // bulges further than the unrotated one, whose long axis lies on the chord.
  const auto flat = arc_path("M 0 0 A 20 10 0 0 1 40 0");
  // The upright ellipse reaches only 10 to each side of its centre but the half chord is 20, so by
  // the SVG rule both radii are doubled and the arc becomes about 40 high against 10 for the flat
  // one.
  const auto upright = arc_path("M 0 0 A 20 10 90 0 1 40 0");
  EXPECT_EQ(upright.back(), (rVertex{kCurve4, 40, 0}));
  double flat_low = 0, upright_low = 0;
  // Control points are included, so this measures the extent of the curve's control polygon, not
  // of the curve itself.
  for (const rVertex& v : flat) flat_low = std::min(flat_low, v.y);
  for (const rVertex& v : upright) upright_low = std::min(upright_low, v.y);
  EXPECT_LT(upright_low, flat_low - 5);
}

TEST(SvgValues, PathCommandsWithTheWrongCountFailWith302) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"L 10", "{mArgs.Count mod 2 <> 0,cmd=L}"},
      {"M 0 0 L", "{mArgs.Count=0,cmd=L}"},
      {"M", "{mArgs.Count=0,cmd=M}"},
      {"M 0 0 H", "{mArgs.Count=0,cmd=H}"},
      {"M0 0 m1", "{mArgs.Count mod 2 <> 0,cmd=m}"},
      {"M0 0 C 1 2 3", "{mArgs.Count mod 6 <> 0,cmd=C}"},
      {"M0 0 s 1 2 3", "{mArgs.Count mod 4 <> 0,cmd=s}"},
      {"M0 0 q 1", "{mArgs.Count mod 4 <> 0,cmd=q}"},
      {"M0 0 T 1", "{mArgs.Count mod 2 <> 0,cmd=T}"},
      {"M0 0 a 1 2 3 4 5 6", "{mArgs.Count mod 7 <> 0,cmd=a}"},
  };
  for (const auto& c : cases) {
    agg::path_storage path;
    cDouble args;
    // Counts are checked as remainders, since a command may repeat its arguments; zero is refused
    // separately because it would pass that check. The message keeps the letter's case as written.
    const auto error = raised([&] { cSVGParser::ParsePathData(c.text, path, args); });
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->code, errSVGPath) << c.text;
    EXPECT_EQ(error->text, c.message) << c.text;
  }
}

TEST(SvgValues, PointListsUseTheNumberStatesOfPathData) {
  const struct {
    const char* text;
    std::vector<double> numbers;
  } cases[] = {
      {"10,20 30,40", {10, 20, 30, 40}},
      {"1-2", {1, -2}},
      {"0.5.5", {0.5, 0.5}},
      {"1e3", {1, 3}},
      {"1.5e2,-1.5e-1", {150, -0.15}},
      {"a1M2z", {1, 2}},
      {"+3 .5", {3, 5}},
      {"5", {5}},
      {"", {}},
  };
  for (const auto& c : cases) {
    cDouble args;
    cSVGParser::ParsePoints(c.text, args);
    // Compared without tolerance, so "-1.5e-1" must produce the very same double as -0.15. Letters
    // merely separate numbers here, and a leading dot is lost: ".5" reads as 5.
    EXPECT_EQ(values_of(args), c.numbers) << c.text;
  }
}
