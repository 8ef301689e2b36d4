// Reading SVG documents into the drawing model: shapes, styles, groups,
// gradients and stops, bounds, and the failures of documents and elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "images/qsf_svg.h"

namespace {

struct rLogged {
  int32_t code;
  std::string text;
};

// Copies the log in order, oldest entry first. Record numbers start at 1, and an object without a
// log gives an empty list.
std::vector<rLogged> log_of(const cException& object) {
  std::vector<rLogged> result;
  if (cExceptionLog* log = object.ExceptionLog()) {
    for (uint32_t i = 1; i <= log->Count(); ++i)
      result.push_back({log->Record(i)->code, log->Record(i)->text});
  }
  return result;
}

// Looks for code and exact text together, anywhere in the log, so a test does not depend on what
// is logged around the entry.
bool logged(const cException& object, int32_t code, const std::string& text) {
  for (const rLogged& entry : log_of(object))
    if (entry.code == code && entry.text == text) return true;
  return false;
}

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n" + body + "\n</svg>\n";
}

// Opens the text as a document; the image keeps its log either way.
struct rRead {
  std::unique_ptr<cImageSVG> svg = std::make_unique<cImageSVG>();
  bool ok = false;

  // The flow lives only during the constructor, so everything the tests look at afterwards has to
  // be held by the image itself.
  explicit rRead(const std::string& text, const tProgressCallback& progress = nullptr) {
    auto flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
    ok = flow->Open() && svg->Open(flow.get(), progress);
  }
  // Copies the records in the order of reading. Their gradient pointers are not copied deep: they
  // still point to the image's gradients, so they may be used only while this object lives.
  std::vector<rSVGAttribute> records() const {
    std::vector<rSVGAttribute> result;
    cSVGAttributes* list = svg->GetAttributes();
    for (rSVGAttribute* a = list->FirstAttribute(); a != nullptr; a = list->NextAttribute(a))
      result.push_back(*a);
    return result;
  }
  rRectDouble bounds() const {
    rRectDouble b{};
    svg->GetBounds(b);
    return b;
  }
  // The gradient list is null until a gradient has been read, so that case gives null here too.
  rSVGGradient* gradient(const char* id) const {
    return svg->Gradients() != nullptr ? svg->Gradients()->FindById(id) : nullptr;
  }
};

// Collects the commands of one path. A path id is the place in the shared vertex storage where the
// path starts, and reading from there ends at the first stop command, which is not part of the
// result.
std::vector<unsigned> commands_of(cImageSVG& svg, uint32_t path_id) {
  std::vector<unsigned> result;
  agg::path_storage& path = *svg.GetPathStorage();
  double x = 0, y = 0;
  path.rewind(path_id);
  for (unsigned cmd; !agg::is_stop(cmd = path.vertex(&x, &y));) result.push_back(cmd);
  return result;
}

bool has_curves(const std::vector<unsigned>& commands) {
  for (unsigned cmd : commands)
    if (agg::is_curve(cmd)) return true;
  return false;
}

// The order is top, left, right, bottom, as in the case tables, not the usual x before y.
void expect_bounds(const rRectDouble& b, double top, double left, double right, double bottom,
                   const std::string& what) {
  EXPECT_NEAR(b.top, top, 1e-9) << what;
  EXPECT_NEAR(b.left, left, 1e-9) << what;
  EXPECT_NEAR(b.right, right, 1e-9) << what;
  EXPECT_NEAR(b.bottom, bottom, 1e-9) << what;
}

// Compares all four channels, so a wrong colour prints each one that differs.
void expect_color(const agg::rgba8& c, int r, int g, int b, int a, const std::string& what = {}) {
  EXPECT_EQ(c.r, r) << what;
  EXPECT_EQ(c.g, g) << what;
  EXPECT_EQ(c.b, b) << what;
  EXPECT_EQ(c.a, a) << what;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes and bounds
// ---------------------------------------------------------------------------

TEST(SvgReader, EachShapeBuildsItsGeometryAndBounds) {
  // Each case has the bounds as top, left, right, bottom, then whether the path ends closed and
  // whether it has curves. The rect at (10,20) of size 30x40 gives 20, 10, 40, 60. The three
  // rounded rects show that corners become curves only when both rx and ry are given; one alone
  // leaves them straight.
  const struct {
    const char* markup;
    double top, left, right, bottom;
    bool closed;
    bool curves;
  } cases[] = {
      {"<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>", 20, 10, 40, 60, true, false},
      {"<rect width=\"20\" height=\"10\" rx=\"5\" ry=\"3\"/>", 0, 0, 20, 10, true, true},
      {"<rect width=\"20\" height=\"10\" rx=\"5\"/>", 0, 0, 20, 10, true, false},
      {"<rect width=\"20\" height=\"10\" ry=\"5\"/>", 0, 0, 20, 10, true, false},
      {"<circle cx=\"50\" cy=\"50\" r=\"10\"/>", 40, 40, 60, 60, true, true},
      {"<ellipse rx=\"20\" ry=\"10\"/>", -10, -20, 20, 10, true, true},
      {"<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"/>", 2, 1, 3, 4, false, false},
      {"<polyline points=\"0,0 10,0 10,10\"/>", 0, 0, 10, 10, false, false},
      {"<polygon points=\"0,0 -10,0 10,10\"/>", 0, -10, 10, 10, true, false},
      {"<path d=\"M 5 5 L 15 25\"/>", 5, 5, 15, 25, false, false},
      {"<path d=\"M 0 0 Q 10 0 10 10\"/>", 0, 0, 10, 10, false, true},
  };
  for (const auto& c : cases) {
    rRead read(document(c.markup));
    ASSERT_TRUE(read.ok) << c.markup;
    ASSERT_EQ(read.records().size(), 1u) << c.markup;
    expect_bounds(read.bounds(), c.top, c.left, c.right, c.bottom, c.markup);
    const auto commands = commands_of(*read.svg, read.records()[0].pathId);
    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(commands.empty()) << c.markup;
    // Only the last command counts: a closed shape ends with a closing command, while a line,
    // polyline or open path ends with a vertex.
    EXPECT_EQ(agg::is_close(commands.back()), c.closed) << c.markup;
    EXPECT_EQ(has_curves(commands), c.curves) << c.markup;
  }
}

TEST(SvgReader, ShapesWithoutGeometryKeepARecordWithAnEmptyPath) {
  // A size of zero or a missing one is no error, unlike a negative one: the shape keeps its record
  // but adds no vertices. The ellipse has no ry, which counts as 0, and a lone Z has no point to
  // close to.
  const char* cases[] = {
      "<rect width=\"0\" height=\"10\"/>",
      "<rect width=\"10\"/>",
      "<circle r=\"0\"/>",
      "<ellipse rx=\"5\"/>",
      "<path/>",
      "<path d=\"Z\"/>",
      "<polygon/>",
      "<polyline points=\"\"/>",
  };
  for (const char* markup : cases) {
    rRead read(document(markup));
    ASSERT_TRUE(read.ok) << markup;
    ASSERT_EQ(read.records().size(), 1u) << markup;
    // As the only shape, it has id 0, and reading from there meets a stop at once.
    EXPECT_EQ(read.records()[0].pathId, 0u) << markup;
    EXPECT_TRUE(commands_of(*read.svg, 0).empty()) << markup;
    expect_bounds(read.bounds(), 0, 0, 0, 0, markup);
  }
}

TEST(SvgReader, AnEmptyShapeDoesNotTakeTheNextShapesPath) {
  rRead read(document("<rect width=\"0\" height=\"5\"/><rect x=\"1\" width=\"10\" height=\"10\"/>"));
  ASSERT_TRUE(read.ok);
  const auto records = read.records();
  ASSERT_EQ(records.size(), 2u);
  // The empty shape needs a place of its own in the vertex storage. If it shared the id of the
  // next shape, it would be drawn with that shape's geometry.
  EXPECT_NE(records[0].pathId, records[1].pathId);
  EXPECT_TRUE(commands_of(*read.svg, records[0].pathId).empty());
  EXPECT_EQ(commands_of(*read.svg, records[1].pathId).size(), 6u);
}

TEST(SvgReader, PathIdsCountTheCommandsOfEarlierShapesAndTheirStops) {
  rRead read(document("<path d=\"M0 0 L1 1 L2 0\"/><line x2=\"5\"/><rect width=\"1\" height=\"1\"/>"));
  ASSERT_TRUE(read.ok);
  const auto records = read.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].pathId, 0u);
  // The first path has three commands and a stop at 0 to 3, so the line starts at 4. Its two
  // commands and their stop take 4 to 6, so the rect starts at 7. Leaving out a stop would shift
  // all later ids and let a path run on into the next.
  EXPECT_EQ(records[1].pathId, 3u + 1u);
  EXPECT_EQ(records[2].pathId, 4u + 2u + 1u);
}

TEST(SvgReader, NegativeSizesFailTheShape) {
  // The failing method logs what was wrong, and the document then adds the line of the element
  // under a code of its own; both entries must be there. The polygon fails because three numbers
  // do not make pairs.
  const struct {
    const char* markup;
    const char* text;
  } cases[] = {
      {"<rect width=\"-1\" height=\"1\"/>", "{cSVGParser.ParseRect,Rect.width<0}"},
      {"<rect width=\"1\" height=\"-1\"/>", "{cSVGParser.ParseRect,Rect.height<0}"},
      {"<rect width=\"1\" height=\"1\" rx=\"-1\"/>", "{cSVGParser.ParseRect,Rect.rx<0}"},
      {"<rect width=\"1\" height=\"1\" ry=\"-2\"/>", "{cSVGParser.ParseRect,Rect.ry<0}"},
      {"<ellipse rx=\"-1\" ry=\"1\"/>", "{cSVGParser.ParseEllipse,Ellipse.rx<0}"},
      {"<ellipse rx=\"1\" ry=\"-1\"/>", "{cSVGParser.ParseEllipse,Ellipse.ry<0}"},
      {"<circle r=\"-1\"/>", "{cSVGParser.ParseCircle,Circle.r<0}"},
      {"<polygon points=\"1 2 3\"/>", "{cSVGParser.ParsePoly,mArgs.Count mod 2 <> 0}"},
  };
  for (const auto& c : cases) {
    rRead read(document(c.markup));
    EXPECT_FALSE(read.ok) << c.markup;
    EXPECT_TRUE(logged(*read.svg, errSVG, c.text)) << c.markup;
    EXPECT_TRUE(logged(*read.svg, errSVGCorrupt, "{at line 3}")) << c.markup;
  }
}

TEST(SvgReader, BoundsFollowEachShapesMatrix) {
  rRead read(
      document("<g transform=\"translate(10,0)\"><rect transform=\"scale(2)\" width=\"5\" height=\"5\"/></g>"
               "<circle cx=\"-5\" cy=\"-5\" r=\"1\"/>"));
  ASSERT_TRUE(read.ok);
  const auto records = read.records();
  ASSERT_EQ(records.size(), 2u);
  // The shape's own scale applies first, then the group's translation.
  double x = 1, y = 1;
  // The point (1,1) is scaled to (2,2) and then moved to (12,2). The other order would give x = (1
  // + 10) * 2 = 22.
  records[0].matrix.transform(&x, &y);
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 2);
  // The rect covers x 10 to 20 and y 0 to 10 after its matrix, the circle -6 to -4 both ways. The
  // result is the union of the two; without the matrices right and bottom would both be 5.
  expect_bounds(read.bounds(), -6, -6, 20, 10, "two shapes");
}

TEST(SvgReader, HugeCoordinatesStillGiveBounds) {
  // The last path's first control point is at 1.7e308 + 1.7e308, beyond the range of a double, so
  // it becomes infinite. Flattening or measuring such curves must still end and leave a finite
  // right edge.
  rRead read(
      document("<path d=\"M 0 0 C 1.0e300 0 0 1.0e300 1.0e300 1.0e300\"/>"
               "<path d=\"M 0 0 C 1.0e20 0 0 1.0e20 1.0e20 1.0e20\"/>"
               "<path d=\"M 1.7e308 0 c 1.7e308 0 1 1 2 2\"/>"));
  ASSERT_TRUE(read.ok);
  const rRectDouble b = read.bounds();
  EXPECT_TRUE(std::isfinite(b.right));
  // The first path ends at x = 1e300, so the bounds may not be smaller than that.
  EXPECT_GE(b.right, 1.0e300);
}

TEST(SvgReader, UnopenedImageHasZeroBoundsAndNoRecords) {
  cImageSVG svg;
  // Filled with other values first, so the zeros below show that GetBounds writes the result even
  // when there is nothing to measure.
  rRectDouble b{1, 2, 3, 4};
  svg.GetBounds(b);
  expect_bounds(b, 0, 0, 0, 0, "unopened");
  EXPECT_FALSE(svg.IsOpened());
  // The record list and the path storage exist before opening and are empty, while the gradient
  // list is null; callers have to test only the last.
  EXPECT_EQ(svg.GetAttributes()->Count(), 0u);
  EXPECT_EQ(svg.Gradients(), nullptr);
  EXPECT_EQ(svg.GetPathStorage()->total_vertices(), 0u);
  // Identify answers to the class's own id and to that of its base.
  EXPECT_TRUE(svg.Identify(id_cImageSVG));
  EXPECT_TRUE(svg.Identify(id_cException));
}

// ---------------------------------------------------------------------------
// Styles and groups
// ---------------------------------------------------------------------------

TEST(SvgReader, GroupStylePassesToItsChildren) {
  rRead read(document("<g style=\"fill:#ff0000\"><rect width=\"10\" height=\"10\"/></g>"));
  ASSERT_TRUE(read.ok);
  const auto records = read.records();
  ASSERT_EQ(records.size(), 1u);
  expect_color(records[0].fillColor, 255, 0, 0, 255);
  EXPECT_TRUE(records[0].fillOn);
  // Stroking is off until something turns it on; filling is on from the start.
  EXPECT_FALSE(records[0].strokeOn);
  EXPECT_EQ(records[0].pathId, 0u);
  expect_bounds(read.bounds(), 0, 0, 10, 10, "group");
}

TEST(SvgReader, StylesAreInheritedByCopyAndEndWithTheirGroup) {
  // Each group starts from a copy of the style around it and drops that copy at its end. The inner
  // group adds a stroke and a translation that its rect sees and the line after it must not; the
  // last rect stands outside both groups.
  rRead read(
      document("<g fill=\"#00ff00\" stroke-linejoin=\"round\">"
               "  <g stroke=\"#0000ff\" transform=\"translate(1,2)\"><rect width=\"1\" height=\"1\" "
               "fill=\"none\"/></g>"
               "  <line x2=\"1\"/>"
               "</g>"
               "<rect width=\"1\" height=\"1\"/>"));
  ASSERT_TRUE(read.ok);
  const auto r = read.records();
  ASSERT_EQ(r.size(), 3u);
  // The value none only switches filling off. The colour underneath is still the inherited green.
  EXPECT_FALSE(r[0].fillOn);
  expect_color(r[0].fillColor, 0, 255, 0, 255, "inner rect keeps the inherited colour");
  EXPECT_TRUE(r[0].strokeOn);
  expect_color(r[0].strokeColor, 0, 0, 255, 255);
  EXPECT_EQ(r[0].lineJoin, agg::round_join);
  EXPECT_DOUBLE_EQ(r[0].matrix.tx, 1);
  EXPECT_DOUBLE_EQ(r[0].matrix.ty, 2);
  // The sibling after the inner group has the outer group's style only.
  EXPECT_TRUE(r[1].fillOn);
  EXPECT_FALSE(r[1].strokeOn);
  EXPECT_TRUE(r[1].matrix.is_identity());
  EXPECT_EQ(r[1].lineJoin, agg::round_join);
  // After the outer group: the defaults.
  expect_color(r[2].fillColor, 0, 0, 0, 255);
  // A shape outside any group has miter joins, a width of 1, a miter limit of 4 and the nonzero
  // fill rule.
  EXPECT_EQ(r[2].lineJoin, agg::miter_join);
  EXPECT_DOUBLE_EQ(r[2].strokeWidth, 1);
  EXPECT_DOUBLE_EQ(r[2].miterLimit, 4);
  EXPECT_FALSE(r[2].evenOdd);
}

TEST(SvgReader, PresentationAttributesSetTheirFields) {
  const struct {
    const char* attributes;
    bool fillOn, strokeOn;
    // These are the numbers of the agg enums: caps are butt 0, square 1, round 2; joins are miter
    // 0, round 2, bevel 3.
    int lineCap, lineJoin;
    double width, miter;
    // Opacities are clamped to 0..1 and scaled to 255 with rounding: 0.5 gives 128, 0.25 gives 64,
    // 2 gives 255 and -1 gives 0. A colour read after its opacity sets alpha back to 255, so the
    // order of the attributes matters.
    int fillAlpha, strokeAlpha;
  } cases[] = {
      {"fill=\"none\" stroke=\"#000000\"", false, true, 0, 0, 1, 4, 255, 255},
      {"style=\"fill: none ;stroke:#000000\"", false, true, 0, 0, 1, 4, 255, 255},
      {"stroke-width=\"2\"", true, true, 0, 0, 2, 4, 255, 255},
      {"stroke=\"NONE \"", true, false, 0, 0, 1, 4, 255, 255},
      {"stroke-linecap=\"round\" stroke-linejoin=\"bevel\"", true, false, 2, 3, 1, 4, 255, 255},
      {"stroke-linecap=\"square\" stroke-linejoin=\"Round \"", true, false, 1, 2, 1, 4, 255, 255},
      {"style=\"stroke-linecap:round;stroke-linecap:wide\"", true, false, 2, 0, 1, 4, 255, 255},
      {"stroke-miterlimit=\"10\"", true, false, 0, 0, 1, 10, 255, 255},
      {"fill-opacity=\"0.5\" fill=\"#00ff00\"", true, false, 0, 0, 1, 4, 255, 255},
      {"fill=\"#00ff00\" fill-opacity=\"0.5\"", true, false, 0, 0, 1, 4, 128, 255},
      {"fill-opacity=\"2\" stroke-opacity=\"-1\"", true, false, 0, 0, 1, 4, 255, 0},
      {"style=\"stroke-opacity:0.25\"", true, false, 0, 0, 1, 4, 255, 64},
      {"STROKE-WIDTH=\"3px\" unknown=\"x\"", true, true, 0, 0, 0, 4, 255, 255},
  };
  // The other rows hold rules of the same kind: a stroke-width turns stroking on, an unknown cap
  // name leaves the earlier cap in place, and "3px" is read as width 0. Names match without case
  // and unknown attributes are skipped.
  for (const auto& c : cases) {
    const std::string attributes = c.attributes;
    rRead read(document("<rect width=\"1\" height=\"1\" " + attributes + "/>"));
    ASSERT_TRUE(read.ok) << attributes;
    // The temporary list goes away at the end of this statement, so the record is copied. at()
    // throws when the shape left no record.
    const rSVGAttribute a = read.records().at(0);
    EXPECT_EQ(a.fillOn, c.fillOn) << attributes;
    EXPECT_EQ(a.strokeOn, c.strokeOn) << attributes;
    EXPECT_EQ(a.lineCap, c.lineCap) << attributes;
    EXPECT_EQ(a.lineJoin, c.lineJoin) << attributes;
    EXPECT_DOUBLE_EQ(a.strokeWidth, c.width) << attributes;
    EXPECT_DOUBLE_EQ(a.miterLimit, c.miter) << attributes;
    EXPECT_EQ(a.fillColor.a, c.fillAlpha) << attributes;
    EXPECT_EQ(a.strokeColor.a, c.strokeAlpha) << attributes;
  }
}

TEST(SvgReader, StyleSyntaxFailuresFailTheShape) {
  // A style is a list of name:value pairs divided by ";". The first four cases fail while the text
  // is split, for want of a colon or a value. The last one splits well but has a colour that
  // cannot be applied, so its inner message is another. The outer message is the same for all.
  const struct {
    const char* style;
    const char* inner;
  } cases[] = {
      {"fill", "{cSVGParser.ParseStyle}"},     {"fill ", "{cSVGParser.ParseStyle}"},
      {"fill:", "{cSVGParser.ParseStyle}"},    {"fill:#ff0000;stroke", "{cSVGParser.ParseStyle}"},
      {"fill:bogus", "{cSVGParser.paircall}"},
  };
  for (const auto& c : cases) {
    rRead read(document(std::string("<rect width=\"1\" height=\"1\" style=\"") + c.style + "\"/>"));
    EXPECT_FALSE(read.ok) << c.style;
    EXPECT_TRUE(logged(*read.svg, errSVG, c.inner)) << c.style;
    EXPECT_TRUE(logged(*read.svg, errSVG, "{not ParseStyle}")) << c.style;
  }
  // Empty text and a closing ";" are fine.
  for (const char* style : {"", "  ", "fill:#ff0000;", "stroke : #00ff00 ; "}) {
    // The last of these also has blanks around names, values and separators, which must be
    // dropped.
    rRead read(document(std::string("<rect width=\"1\" height=\"1\" style=\"") + style + "\"/>"));
    EXPECT_TRUE(read.ok) << style;
  }
}

TEST(SvgReader, DefsHideGroupsAndShapes) {
  rRead read(
      document("<g fill=\"#ff0000\">"
               "<defs><g fill=\"#00ff00\"><path d=\"M0 0 L1 1\"/></g><rect width=\"1\" height=\"1\"/></defs>"
               "<rect width=\"1\" height=\"1\"/>"
               "</g>"));
  ASSERT_TRUE(read.ok);
  const auto records = read.records();
  ASSERT_EQ(records.size(), 1u);
  expect_color(records[0].fillColor, 255, 0, 0, 255);
}

TEST(SvgReader, MaskContentIsReadLikeAnyOther) {
  // A mask hides only gradients, as ReferencesFindOnlyEarlierGradientsOutsideMasks shows; its
  // shapes get records like those outside.
  rRead read(document("<mask id=\"m\"><rect width=\"1\" height=\"1\"/></mask>"));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.records().size(), 1u);
}

TEST(SvgReader, NamesMatchWithoutCaseButWithTheirPrefix) {
  // RECT and Title are matched in any case, but svg:path is compared with its prefix and so is an
  // unknown element. That is why only one record and the bounds of the rect remain.
  rRead read(document("<RECT WIDTH=\"2\" Height=\"3\"/><svg:path d=\"M0 0 L5 5\"/><Title>T</Title>"));
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.records().size(), 1u);
  expect_bounds(read.bounds(), 0, 0, 2, 3, "upper-case rect");
  EXPECT_EQ(read.svg->Title(), "T");
}

TEST(SvgReader, TitlesAreConcatenatedAsRead) {
  // No separator is put between titles: the blank before the é belongs to the second one. The text
  // around an entity may arrive in several parts, so it has to be appended, and titles inside defs
  // count as well.
  rRead read(document("<title>Clock &amp; face</title><defs><title> \xC3\xA9</title></defs>"));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.svg->Title(), "Clock & face \xC3\xA9");
}

// ---------------------------------------------------------------------------
// Gradients and stops
// ---------------------------------------------------------------------------

TEST(SvgReader, GradientsInheritFromEarlierGradientsByHref) {
  rRead read(
      document("<defs>\n"
               "<linearGradient id=\"base\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\" spreadMethod=\"reflect\"\n"
               "    gradientUnits=\"userSpaceOnUse\" gradientTransform=\"rotate(90)\">\n"
               "  <stop offset=\"0\" stop-color=\"#ff0000\"/>\n"
               "  <stop id=\"s2\" offset=\"50%\" style=\"stop-color:#0000ff;stop-opacity:0.5\"/>\n"
               "</linearGradient>\n"
               "<linearGradient id=\"child\" xlink:href=\"#base\" x2=\"50%\"/>\n"
               "<linearGradient id=\"own\" xlink:href=\"base\"><stop offset=\"1\" "
               "stop-color=\"#00ff00\"/></linearGradient>\n"
               "<radialGradient id=\"rad\" xlink:href=\"#child\" r=\"30%\" fx=\"4\"/>\n"
               "</defs>\n"
               "<rect fill=\"url(#child)\" stroke=\"url( #RAD )\" width=\"10\" height=\"10\"/>"));
  ASSERT_TRUE(read.ok) << (log_of(*read.svg).empty() ? "" : log_of(*read.svg).front().text);
  rSVGGradient* base = read.gradient("base");
  rSVGGradient* child = read.gradient("child");
  rSVGGradient* own = read.gradient("own");
  rSVGGradient* rad = read.gradient("rad");
  // All four must exist before they are used below; gradients are found even though they stand
  // inside defs.
  ASSERT_TRUE(base && child && own && rad);

  EXPECT_EQ(base->kind, GR_LINEAR);
  EXPECT_EQ(base->units, cnSVGUserSpaceOnUse);
  EXPECT_EQ(base->spread, cnSVGSpreadReflect);
  EXPECT_TRUE(base->matrixGiven);
  // For a rotation shy is the sine of the angle, and sin 90° is 1.
  EXPECT_NEAR(base->matrix.shy, 1, 1e-12);
  // The bits of given mark coordinates that hold a value. The low four are x1, y1, x2 and y2, so
  // 0xF is a complete linear gradient; percent uses the same bits for values written as
  // percentages, here none.
  EXPECT_EQ(base->given, 0xF);
  EXPECT_EQ(base->percent, 0);
  // From (0,0) to (10,10): the length is sqrt(100 + 100) and the angle 45 degrees.
  EXPECT_DOUBLE_EQ(base->length, std::sqrt(200.0));
  EXPECT_DOUBLE_EQ(base->angle, 45);
  EXPECT_EQ(base->parent, nullptr);
  ASSERT_NE(base->stops, nullptr);
  EXPECT_TRUE(base->stopsOwned);
  EXPECT_EQ(base->stops->Count(), 2u);
  const rSVGColorStop* s1 = base->stops->FirstStop();
  const rSVGColorStop* s2 = base->stops->NextStop(s1);
  EXPECT_DOUBLE_EQ(s1->offset, 0);
  expect_color(s1->color, 255, 0, 0, 255);
  EXPECT_EQ(s2->id, "s2");
  EXPECT_DOUBLE_EQ(s2->offset, 0.5);
  // A stop takes its colour and opacity from a style as well as from attributes; 0.5 becomes alpha
  // 128.
  expect_color(s2->color, 0, 0, 255, 128);
  // Reading only collects the stops; no ramp of colours is built yet.
  EXPECT_EQ(base->colorRamp, nullptr);

  EXPECT_EQ(child->parent, base);
  // The reference is kept without its "#". The gradient "own" below writes it without one and is
  // resolved just the same.
  EXPECT_EQ(child->href, "base");
  // Inherited stops are shared, not copied: both gradients point to one list, and stopsOwned tells
  // which of them it belongs to. Code that frees or extends a list must look at that flag first.
  EXPECT_EQ(child->stops, base->stops);
  EXPECT_FALSE(child->stopsOwned);
  EXPECT_EQ(child->units, cnSVGUserSpaceOnUse);
  EXPECT_EQ(child->spread, cnSVGSpreadReflect);
  EXPECT_TRUE(child->matrixGiven);
  EXPECT_NEAR(child->matrix.shy, 1, 1e-12);
  EXPECT_EQ(child->given, 0xF);
  // Only x2 was given here, as 50%, so only its bit is set. The other three coordinates come from
  // the base together with their plain units.
  EXPECT_EQ(child->percent, cnSVGGradX2);
  EXPECT_DOUBLE_EQ(child->x2, 50);
  EXPECT_DOUBLE_EQ(child->y2, 10);
  // Length and angle use the numbers as stored, without turning percentages into lengths: dx is 50
  // and dy is 10, which gives about 50.99 and 11.3 degrees.
  EXPECT_DOUBLE_EQ(child->length, std::sqrt(50.0 * 50 + 100));
  EXPECT_NEAR(child->angle, std::atan2(10.0, 50.0) * 180 / agg::pi, 1e-12);

  // Stops of its own replace the inherited ones; the base keeps its list.
  EXPECT_EQ(own->parent, base);
  ASSERT_NE(own->stops, nullptr);
  EXPECT_NE(own->stops, base->stops);
  EXPECT_TRUE(own->stopsOwned);
  EXPECT_EQ(own->stops->Count(), 1u);
  EXPECT_EQ(base->stops->Count(), 2u);

  // Another kind inherits no coordinates but the rest of the chain's values.
  EXPECT_EQ(rad->kind, GR_RADIAL);
  EXPECT_EQ(rad->parent, child);
  EXPECT_EQ(rad->stops, base->stops);
  EXPECT_EQ(rad->spread, cnSVGSpreadReflect);
  // The five radial coordinates have the bits above the four linear ones: 0x1F0 is 0x10 to 0x100.
  EXPECT_EQ(rad->given, 0x1F0);
  // fx="4" is a plain number and has no bit here. cx, cy and fy were not given and have their
  // default of 50%, which counts as a percentage.
  EXPECT_EQ(rad->percent, cnSVGGradCX | cnSVGGradCY | cnSVGGradR | cnSVGGradFY);
  EXPECT_DOUBLE_EQ(rad->r, 30);
  EXPECT_DOUBLE_EQ(rad->fx, 4);
  EXPECT_DOUBLE_EQ(rad->cx, 50);
  // The linear coordinates of the parent stay behind, although its stops, spread and transform
  // were taken over.
  EXPECT_DOUBLE_EQ(rad->x2, 0);

  const rSVGAttribute shape = read.records().at(0);
  // A url paint also turns on what it paints, so the stroke is drawn without any stroke colour.
  // Blanks inside the brackets and the case of the id do not matter.
  EXPECT_EQ(shape.fillGradient, child);
  EXPECT_EQ(shape.strokeGradient, rad);
  EXPECT_TRUE(shape.fillOn);
  EXPECT_TRUE(shape.strokeOn);
}

TEST(SvgReader, AChainGivesTheNearestTransformAndTheNearestOfTheSameKind) {
  // An identity transform passes the one above it on; another kind passes on
  // the coordinates of the gradient above it.
  rRead read(
      document("<linearGradient id=\"a\" x1=\"7\" gradientTransform=\"translate(3,0)\"/>\n"
               "<radialGradient id=\"b\" xlink:href=\"#a\" gradientTransform=\"scale(1)\" r=\"9\"/>\n"
               "<linearGradient id=\"c\" xlink:href=\"#b\"/>\n"
               "<radialGradient id=\"d\" xlink:href=\"#c\"/>\n"
               "<linearGradient id=\"A\" x1=\"1\"/>"));
  ASSERT_TRUE(read.ok);
  const rSVGGradient* c = read.gradient("c");
  const rSVGGradient* d = read.gradient("d");
  ASSERT_TRUE(c && d);
  // The parent of "c" is radial and has no x1 to give, but it passes on the 7 of "a" above it. The
  // percent bit is clear because the 7 was a plain number.
  EXPECT_DOUBLE_EQ(c->x1, 7);
  EXPECT_EQ(c->percent & cnSVGGradX1, 0);
  EXPECT_TRUE(c->matrixGiven);
  // The scale(1) on "b" is an identity and does not count as a transform of its own, so the
  // translation of "a" goes through to "c" and on to "d".
  EXPECT_DOUBLE_EQ(c->matrix.tx, 3);
  // In the same way r = 9 comes from "b", past the linear "c" that lies between.
  EXPECT_DOUBLE_EQ(d->r, 9);
  EXPECT_DOUBLE_EQ(d->matrix.tx, 3);
  // The first gradient of an id is the one found.
  EXPECT_DOUBLE_EQ(read.gradient("A")->x1, 7);
}

// Inputs that once cost seconds each; they fail only by running into the
// time-out of the whole test run.
TEST(SvgReader, LongHrefChainsResolveOnce) {
  // Each gradient must be resolved from its parent's finished values. Walking back to the start of
  // the chain for each of the 20000 would take some 200 million steps, and searching a plain list
  // for each id about as many.
  std::string chain = "<linearGradient id=\"g0\" x1=\"5\" gradientTransform=\"translate(2,0)\"/>\n";
  for (int i = 1; i < 20000; ++i)
    chain += "<linearGradient id=\"g" + std::to_string(i) + "\" xlink:href=\"#g" + std::to_string(i - 1) +
             "\"/>\n";
  rRead chained(document(chain));
  ASSERT_TRUE(chained.ok);
  const rSVGGradient* last = chained.gradient("g19999");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->parent, chained.gradient("g19998"));
  // Values set only on the first gradient must arrive at the last one, 19999 links further on.
  EXPECT_DOUBLE_EQ(last->x1, 5);
  EXPECT_DOUBLE_EQ(last->matrix.tx, 2);
}

TEST(SvgReader, LongAttributesReadInLargePieces) {
  // Expat needs a whole tag before it reports it, and may scan the unfinished tag again with each
  // new piece. For 4 MiB in fixed pieces of 64 KiB that would be 64 scans and about 130 MiB of
  // text; pieces that grow with the amount already read keep the total in proportion to the size.
  rRead attribute(document("<rect width=\"1\" height=\"1\" class=\"" + std::string(4 << 20, 'x') + "\"/>"));
  ASSERT_TRUE(attribute.ok);
  EXPECT_EQ(attribute.records().size(), 1u);
}

TEST(SvgReader, LongPathDataReadInLargePieces) {
  std::string d = "M0 0";
  d.reserve(4u << 20);
  // There are no blanks: each number ends where the next command letter begins. The text is
  // 4,000,004 bytes long and so fits the reserved 4 MiB.
  for (int i = 0; i < 2000000; ++i) d += "h1";
  rRead path(document("<path d=\"" + d + "\"/>"));
  ASSERT_TRUE(path.ok);
  // One move and two million lines, with nothing dropped or merged.
  EXPECT_EQ(commands_of(*path.svg, path.records().at(0).pathId).size(), 2000001u);
}

TEST(SvgReader, GradientDefaultsAndCoordinateSyntax) {
  rRead read(
      document("<linearGradient id=\"a\" x2=\"100%\" cx=\"7\"/>"
               "<linearGradient id=\"b\" x2=\"100px\" y2=\"-5\" gradientUnits=\"other\" spreadMethod=\"x\"/>"
               "<radialGradient id=\"c\" x1=\"3\" cx=\"10%\" spreadMethod=\"REPEAT\"/>"
               "<linearGradient id=\"self\" xlink:href=\"#self\"/>"
               "<linearGradient id=\"lost\" xlink:href=\"#nowhere\" style=\"x1:5%\"/>"));
  ASSERT_TRUE(read.ok);
  rSVGGradient* a = read.gradient("a");
  EXPECT_EQ(a->units, cnSVGObjectBoundingBox);
  EXPECT_EQ(a->spread, cnSVGSpreadPad);
  EXPECT_FALSE(a->matrixGiven);
  EXPECT_TRUE(a->matrix.is_identity());
  // Only x2 was written, but the defaults count as given too, and as percentages: 0% for x1, y1
  // and y2.
  EXPECT_EQ(a->given, 0xF);
  EXPECT_EQ(a->percent, 0xF);
  EXPECT_DOUBLE_EQ(a->x2, 100);
  // cx has no meaning for a linear gradient and is not stored; x1 on the radial "c" below is left
  // out in the same way.
  EXPECT_DOUBLE_EQ(a->cx, 0);
  EXPECT_DOUBLE_EQ(a->length, 100);
  EXPECT_DOUBLE_EQ(a->angle, 0);

  rSVGGradient* b = read.gradient("b");
  // A number with a unit behind it is read as 0 and not as a percentage, so the x2 bit is missing
  // from percent. Unknown names for units and spread leave the defaults.
  EXPECT_DOUBLE_EQ(b->x2, 0);
  EXPECT_EQ(b->percent, cnSVGGradX1 | cnSVGGradY1);
  EXPECT_EQ(b->units, cnSVGObjectBoundingBox);
  EXPECT_EQ(b->spread, cnSVGSpreadPad);
  // Straight up the page: dx is 0, so exactly 90 whatever the sign of dy.
  EXPECT_DOUBLE_EQ(b->angle, 90);
  EXPECT_DOUBLE_EQ(b->length, 5);

  rSVGGradient* c = read.gradient("c");
  EXPECT_EQ(c->kind, GR_RADIAL);
  EXPECT_EQ(c->spread, cnSVGSpreadRepeat);
  EXPECT_DOUBLE_EQ(c->x1, 0);
  EXPECT_DOUBLE_EQ(c->cx, 10);
  // The focus was not given and has its own default of 50.
  EXPECT_DOUBLE_EQ(c->fy, 50);
  EXPECT_EQ(c->given, 0x1F0);

  // Only gradients already read can be found, so one that names itself has no parent, and no
  // endless chain can arise. An href that finds nothing is no error, unlike a url paint that finds
  // nothing.
  EXPECT_EQ(read.gradient("self")->parent, nullptr);
  EXPECT_EQ(read.gradient("self")->stops, nullptr);
  EXPECT_EQ(read.gradient("lost")->parent, nullptr);
  // Coordinates may be given in a style too.
  EXPECT_DOUBLE_EQ(read.gradient("lost")->x1, 5);
  EXPECT_EQ(read.gradient("lost")->percent, 0xF);
}

TEST(SvgReader, LinearAnglesAreNormalised) {
  // The angle is brought into 0 to below 360: (10,-10) has -45 degrees and is stored as 315. A
  // vertical gradient is the exception and gives 90 in both directions, so the y2 of -3 does not
  // give 270.
  const struct {
    const char* coordinates;
    double angle;
  } cases[] = {
      {"x2=\"-10\"", 180},
      {"x2=\"0\" y2=\"-3\"", 90},
      {"x2=\"10\" y2=\"-10\"", 315},
      {"x2=\"-1\" y2=\"1\"", 135},
  };
  for (const auto& c : cases) {
    rRead read(document(std::string("<linearGradient id=\"g\" ") + c.coordinates + "/>"));
    ASSERT_TRUE(read.ok) << c.coordinates;
    EXPECT_NEAR(read.gradient("g")->angle, c.angle, 1e-12) << c.coordinates;
  }
}

TEST(SvgReader, ReferencesFindOnlyEarlierGradientsOutsideMasks) {
  // A gradient inside a mask is not kept, and one that comes later in the text is not yet known.
  // Without its "#" url(grad) is not taken as a reference at all, so the failing lookup is that of
  // a colour named "url".
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"<mask><linearGradient id=\"m\"/></mask>\n<rect fill=\"url(#m)\"/>",
       "{not gradient_find_by_ref(\"m\")}"},
      {"<rect stroke=\"url(#later)\"/>\n<linearGradient id=\"later\"/>",
       "{not gradient_find_by_ref(\"later\")}"},
      {"<rect fill=\"url(grad)\"/>", "{not color_find_by_name(\"url\")}"},
  };
  for (const auto& c : cases) {
    rRead read(document(c.body));
    EXPECT_FALSE(read.ok) << c.body;
    EXPECT_TRUE(logged(*read.svg, errSVGColor, c.text)) << c.body;
    // The colour error says what was not found; this second entry shows that the whole attribute,
    // and with it the shape, was given up.
    EXPECT_TRUE(logged(*read.svg, errSVG, "{not ParseAttr}")) << c.body;
  }
}

TEST(SvgReader, AColourKeepsAnInheritedGradient) {
  rRead read(document("<linearGradient id=\"g\"/><g fill=\"url(#g)\"><rect fill=\"#ff0000\"/></g>"));
  ASSERT_TRUE(read.ok);
  const rSVGAttribute a = read.records().at(0);
  // Setting a colour does not clear the gradient pointer, so a record can hold both. Code that
  // paints from it has to decide between them.
  EXPECT_EQ(a.fillGradient, read.gradient("g"));
  expect_color(a.fillColor, 255, 0, 0, 255);
}

TEST(SvgReader, StopsOutsideGradientsAreIgnoredAndBadStopsFail) {
  rRead ignored(
      document("<stop offset=\"1\" stop-color=\"nonsense\"/><mask><linearGradient id=\"g\">"
               "<stop stop-color=\"nonsense\"/></linearGradient></mask>"));
  EXPECT_TRUE(ignored.ok);
  // The bad colours above were never parsed, or the read would have failed. The gradient inside
  // the mask was not kept either, so there is still no list.
  EXPECT_EQ(ignored.svg->Gradients(), nullptr);

  // A stop needs a real colour, so none is refused here although fill and stroke take it. The
  // style without a value and the colour with two digits fail as they do elsewhere.
  for (const char* stop :
       {"<stop stop-color=\"none\"/>", "<stop style=\"offset\"/>", "<stop stop-color=\"#12\"/>"}) {
    rRead read(document(std::string("<linearGradient id=\"g\">") + stop + "</linearGradient>"));
    EXPECT_FALSE(read.ok) << stop;
  }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST(SvgReader, MalformedXmlFailsWithTheParsersLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"<svg>\n<g>\n<rect/>\n</svg>", "{XML_Parse=\"mismatched tag\" at line 4}"},
      {"<svg>\n\n<rect width=1/>\n</svg>", "{XML_Parse=\"not well-formed (invalid token)\" at line 3}"},
      {"<svg><rect/>", "{XML_Parse=\"no element found\" at line 1}"},
      {"  \n", "{XML_Parse=\"no element found\" at line 2}"},
  };
  for (const auto& c : cases) {
    rRead read(c.text);
    EXPECT_FALSE(read.ok) << c.text;
    // An image whose document failed does not count as opened, even when some shapes were read
    // before the error.
    EXPECT_FALSE(read.svg->IsOpened()) << c.text;
    EXPECT_TRUE(logged(*read.svg, errSVG, c.message))
        << (log_of(*read.svg).empty() ? "" : log_of(*read.svg).back().text);
  }
}

TEST(SvgReader, AFailedElementFailsTheDocumentWithItsLine) {
  rRead read("<svg>\n<rect width=\"1\" height=\"1\"/>\n<rect fill=\"nocolour\"/>\n</svg>");
  EXPECT_FALSE(read.ok);
  EXPECT_TRUE(logged(*read.svg, errSVGColor, "{not color_find_by_name(\"nocolour\")}"));
  const auto log = log_of(*read.svg);
  ASSERT_FALSE(log.empty());
  // The line comes last, after the detailed errors, so the end of the log tells where the document
  // broke.
  EXPECT_EQ(log.back().code, errSVGCorrupt);
  EXPECT_EQ(log.back().text, "{at line 3}");
  EXPECT_EQ(svg_error_text(errSVGCorrupt)->Text(), "SVG internal structure is corrupted.");
}

TEST(SvgReader, AFailureInsideAnElementLeavesTheReaderUsable) {
  // Every later element is still read: styles pop where they should, and the
  // first failure's line is the one reported.
  rRead read(
      document("<g fill=\"#ff0000\"><rect fill=\"bogus\" width=\"1\" height=\"1\"/><rect width=\"1\" "
               "height=\"1\"/></g>\n"
               "<path d=\"M 0 0 L\"/>\n"
               "<path d=\"M 0 0 L 1 1\"><path d=\"M 1 1\"/></path>\n"
               "<linearGradient id=\"a\" gradientTransform=\"spin(1)\"><stop "
               "stop-color=\"#00ff00\"/></linearGradient>\n"
               "<linearGradient><radialGradient/></linearGradient>\n"
               "<mask><mask/></mask>\n"
               "<rect width=\"2\" height=\"2\" fill=\"url(#a)\"/>"));
  EXPECT_FALSE(read.ok);
  const auto r = read.records();
  // Failed shapes keep their records: two rects on the first line, two outer paths and the last
  // rect make five. The path nested inside another one gets none.
  ASSERT_EQ(r.size(), 5u);
  expect_color(r[1].fillColor, 255, 0, 0, 255, "the sibling of the failed shape");
  expect_color(r[4].fillColor, 0, 0, 0, 255, "after the group");
  ASSERT_NE(read.gradient("a"), nullptr);
  EXPECT_EQ(r[4].fillGradient, read.gradient("a"));
  // The bad transform fails the document, but the gradient is still entered and takes its stop, so
  // the rect at the end can find it.
  EXPECT_EQ(read.gradient("a")->stops->Count(), 1u);
  // In order: a command without numbers, a path within a path, an unknown transform (logged in
  // upper case), then two entries for the nested radial gradient and one for the nested mask.
  for (const char* text :
       {"{mArgs.Count=0,cmd=L}", "{this.mInPath=TRUE}", "{cSVGParser.ParseTransform,trid=\"SPIN\"}",
        "{this.mInGrad<>GR_NONE}", "{this.mInGrad<>GR_RADIAL}", "{this.mInMask=TRUE}"}) {
    bool found = false;
    for (const rLogged& entry : log_of(*read.svg)) found = found || entry.text == text;
    EXPECT_TRUE(found) << text;
  }
  // Errors follow on later lines as well, but the line reported is that of the first.
  EXPECT_EQ(log_of(*read.svg).back().text, "{at line 3}");
}

TEST(SvgReader, AGroupEndWithoutItsStartIsNotedOnly) {
  // The group starts inside defs and ends after them.
  rRead read(document("<defs><g><defs></defs></g></defs><rect width=\"1\" height=\"1\"/>"));
  // An entry in the log therefore does not mean failure; only the result of Open does.
  EXPECT_TRUE(read.ok);
  EXPECT_TRUE(logged(*read.svg, errSVG, "{mAttrStack.Count=0}"));
  EXPECT_EQ(read.records().size(), 1u);
}

TEST(SvgReader, FlowFailures) {
  cImageSVG no_flow;
  // The arguments are checked before anything is read, each with a message of its own.
  EXPECT_FALSE(no_flow.Open(nullptr, nullptr));
  EXPECT_TRUE(logged(no_flow, errSVG, "{flow=NIL}"));

  cMemoryFlow closed;
  cImageSVG closed_flow;
  EXPECT_FALSE(closed_flow.Open(&closed, nullptr));
  EXPECT_TRUE(logged(closed_flow, errSVG, "{not flow.IsOpened}"));

  // Nothing left to read: an empty document is refused.
  const std::string text = document("<rect width=\"1\" height=\"1\"/>");
  auto flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  ASSERT_TRUE(flow->Open());
  ASSERT_TRUE(flow->Seek(flow->Size()));
  cImageSVG at_end;
  EXPECT_FALSE(at_end.Open(flow.get(), nullptr));
  EXPECT_TRUE(logged(at_end, errSVG, "{XML_Parse=\"no element found\" at line 1}"));

  cMemoryFlow empty;
  ASSERT_TRUE(empty.Open());
  cImageSVG empty_svg;
  EXPECT_FALSE(empty_svg.Open(&empty, nullptr));
}

TEST(SvgReader, ReadingStartsAtTheFlowsPositionAndOpensOnce) {
  const std::string text = "junk" + document("<rect width=\"3\" height=\"4\"/>");
  auto flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  ASSERT_TRUE(flow->Open());
  // Read from the beginning, the four bytes of junk would make the document malformed.
  ASSERT_TRUE(flow->Seek(4));
  cImageSVG svg;
  ASSERT_TRUE(svg.Open(flow.get(), nullptr));
  EXPECT_TRUE(svg.IsOpened());
  // Opening again reads nothing, even without a flow.
  EXPECT_TRUE(svg.Open(nullptr, nullptr));
  // Still one record: the second call returned before it looked at its flow and added nothing.
  EXPECT_EQ(svg.GetAttributes()->Count(), 1u);
}

// The reader hands expat the document in pieces: this size first, then each
// as large as all before it.
constexpr size_t kPiece = 64 * 1024;

// Gives the offset at which each piece starts: 0, 64 KiB, 128 KiB, 256 KiB and so on. From the
// second piece on the amount read doubles every time, so even large files need few pieces.
std::vector<size_t> piece_starts(size_t size) {
  std::vector<size_t> starts;
  for (size_t fed = 0; fed < size; fed += std::max(kPiece, fed)) starts.push_back(fed);
  return starts;
}

TEST(SvgReader, ProgressReportsTheShareReadAndCanStop) {
  std::string body;
  for (int i = 0; i < 6000; ++i) body += "<rect x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\"/>\n";
  const std::string text = document(body);
  // More than two first pieces are needed to get at least three reports.
  ASSERT_GT(text.size(), 2 * kPiece);
  std::vector<double> seen;
  rRead read(text, [&](cBase* object, double percent) {
    EXPECT_TRUE(is_framework_object(object, id_cImageSVG));
    seen.push_back(percent);
    return true;
  });
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.records().size(), 6000u);
  const std::vector<size_t> starts = piece_starts(text.size());
  // There is one report before each piece, with the share read so far. This text of about 227,000
  // bytes gives three: 0, then about 29 and 58 percent.
  ASSERT_EQ(seen.size(), starts.size());
  ASSERT_GE(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_DOUBLE_EQ(seen[i], 100.0 * static_cast<double>(starts[i]) / static_cast<double>(text.size()));
  // No report follows the last piece, so callers never see 100 from here.
  EXPECT_LT(seen.back(), 100);

  int calls = 0;
  // The second call returns false. That calls stays at 2 shows that nothing more is reported or
  // read after the refusal.
  rRead stopped(text, [&](cBase*, double) { return ++calls < 2; });
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(logged(*stopped.svg, errProgressBreak, "{cImageSVG.Open}"));
}

TEST(SvgReader, EntityAmplificationIsRefused) {
  std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxx\">\n";
  // Each entity holds ten of the one before, so a9 would grow to 20 * 10^9 characters from a file
  // of less than a kilobyte. Expat has to stop this by its limit on amplification.
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  dtd += "]>\n<svg><title>&a9;</title></svg>\n";
  rRead read(dtd);
  EXPECT_FALSE(read.ok);
  ASSERT_FALSE(log_of(*read.svg).empty());
  EXPECT_NE(log_of(*read.svg).back().text.find("amplification"), std::string::npos)
      << log_of(*read.svg).back().text;
  // The title takes text as it is expanded, so its size shows how far the expansion got before it
  // was stopped.
  EXPECT_LT(read.svg->Title().size(), 100u * 1024 * 1024);
}

TEST(SvgReader, StylesNestOnlyAFewLevelsDeep) {
  // The attribute and seven styles inside it are split; a deeper one fails.
  std::string nested = "fill:#ff0000";
  // Each round puts another "style:" in front, so the value of one style is again a style. With
  // the attribute itself this makes eight levels.
  for (int i = 0; i < 7; ++i) nested = "style:" + nested;
  rRead shallow(document("<g style=\"" + nested + "\"><rect width=\"1\" height=\"1\"/></g>"));
  ASSERT_TRUE(shallow.ok);
  expect_color(shallow.records().at(0).fillColor, 255, 0, 0, 255);

  std::string deep;
  // Each level is parsed by a call within the call before, so without a limit 100,000 of them
  // could exhaust the stack instead of giving an error.
  for (int i = 0; i < 100000; ++i) deep += "style:";
  deep += "fill:#ff0000";
  rRead refused(document("<g style=\"" + deep + "\"/>"));
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(logged(*refused.svg, errSVG, "{cSVGParser.ParseStyle}"));
}

TEST(SvgReader, AFailedElementStopsTheReadAtTheEndOfItsPiece) {
  // The bad rect is the first element, so anything read after it shows how far the reader goes on.
  std::string body = "<rect fill=\"bogus\" width=\"1\" height=\"1\"/>\n";
  for (int i = 0; i < 6000; ++i) body += "<rect x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\"/>\n";
  ASSERT_GT(body.size(), 2 * kPiece);
  rRead read(document(body));
  EXPECT_FALSE(read.ok);
  // The rest of the first piece is still read; no later piece is.
  const size_t records = read.records().size();
  // Skips the bad rect's line and takes the length of the next, the shortest: 34 bytes, so 1927 to
  // a piece. Larger x values make later lines longer, so the true count is somewhat lower; half of
  // the estimate is a generous lower limit, and a second piece would go well beyond the upper one.
  const size_t per_piece = kPiece / body.substr(body.find('\n') + 1).find('\n');
  EXPECT_GT(records, per_piece / 2);
  EXPECT_LT(records, per_piece + 10);
  EXPECT_EQ(log_of(*read.svg).back().text, "{at line 3}");
}
