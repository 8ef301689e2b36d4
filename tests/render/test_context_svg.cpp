// SVG drawings through the drawing context: placement, sizing, styles,
// gradients, the SVG colour, hit recording, the filter layer and the digit
// drawings of the built-in skin.
#include <cmath>
#include <memory>
#include <string>

#include "core/qsf_platform_file.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_images.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "render/test_context_support.h"

namespace {

std::unique_ptr<cImageSVG> read_svg(const std::string& text) {
  auto svg = std::make_unique<cImageSVG>();
  auto flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_TRUE(flow->Open() && svg->Open(flow.get(), nullptr)) << text;
  return svg;
}

std::string document(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + body + "</svg>";
}

// A red rectangle with bounds (10, 20)-(110, 70).
const std::string kRect = document("<rect x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"#ff0000\"/>");

bool red(const rContextTarget& t, int x, int y) {
  return t.Red(x, y) == 255 && t.Green(x, y) == 0 && t.Alpha(x, y) == 255;
}

}  // namespace

TEST(ContextSVG, PlacesTheBoundsCornerAtThePoint) {
  auto svg = read_svg(kRect);
  rContextTarget t(120, 80);
  t.context.DrawSVG(svg.get(), nullptr, 0, 0);
  EXPECT_TRUE(red(t, 0, 0));
  EXPECT_TRUE(red(t, 99, 49));
  EXPECT_EQ(t.Alpha(100, 10), 0);
  EXPECT_EQ(t.Alpha(10, 50), 0);
  rRectDouble b;
  t.context.SVGBounds(svg.get(), nullptr, 0, 0, true, b);
  EXPECT_DOUBLE_EQ(b.left, 0);
  EXPECT_DOUBLE_EQ(b.top, 0);
  EXPECT_DOUBLE_EQ(b.right, 100);
  EXPECT_DOUBLE_EQ(b.bottom, 50);
  // With the transformations the bounds move with the list; without they
  // stay in path coordinates.
  t.context.Translate(5, 7);
  t.context.SVGBounds(svg.get(), nullptr, 0, 0, true, b);
  EXPECT_DOUBLE_EQ(b.left, 5);
  EXPECT_DOUBLE_EQ(b.bottom, 57);
  t.context.SVGBounds(svg.get(), nullptr, 0, 0, false, b);
  EXPECT_DOUBLE_EQ(b.left, 0);
}

TEST(ContextSVG, NothingForAMissingOrUnopenedDocument) {
  rContextTarget t(16, 16);
  cImageSVG unopened;
  t.context.DrawSVG(nullptr, nullptr, 0, 0);
  t.context.DrawSVG(&unopened, nullptr, 0, 0);
  t.context.DrawSVGSized(&unopened, nullptr, 0, 0, 10, 10);
  EXPECT_EQ(t.Count(), 0);
  rRectDouble b{1, 2, 3, 4};
  t.context.SVGBounds(&unopened, nullptr, 3, 4, true, b);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.bottom, 0);
}

// Sized drawing: one side 0 follows the other with the document's aspect,
// both sides given stretch, both 0 draw the natural size.
TEST(ContextSVG, SizedDrawingAndItsBounds) {
  auto svg = read_svg(kRect);
  struct rCase {
    double w, h;
    double right, bottom;  // of the bounds at (5, 5); 0 for all zero
    int inside_x, inside_y, outside_x, outside_y;
  };
  const rCase cases[] = {
      {50, 0, 55, 30, 54, 29, 56, 10},   // height 25: aspect kept
      {0, 25, 55, 30, 54, 29, 10, 31},   // width 50 from the height
      {20, 60, 25, 65, 24, 64, 26, 30},  // stretched as asked
      {0, 0, 0, 0, 104, 54, 106, 30},    // the natural size
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    rContextTarget t(120, 80);
    t.context.DrawSVGSized(svg.get(), nullptr, 5, 5, c.w, c.h);
    EXPECT_TRUE(red(t, 5, 5));
    EXPECT_TRUE(red(t, c.inside_x, c.inside_y));
    EXPECT_EQ(t.Alpha(c.outside_x, c.outside_y), 0);
    EXPECT_EQ(t.Alpha(4, 4), 0);
    rRectDouble b;
    t.context.SVGSizedBounds(svg.get(), 0, 5, 5, c.w, c.h, b);
    EXPECT_DOUBLE_EQ(b.right, c.right);
    EXPECT_DOUBLE_EQ(b.bottom, c.bottom);
    EXPECT_DOUBLE_EQ(b.left, c.right == 0 ? 0 : 5);
  }
}

TEST(ContextSVG, FillsStrokesAndOpacities) {
  auto svg = read_svg(
      document("<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"#00ff00\" fill-opacity=\"0.5\" "
               "stroke=\"#0000ff\" stroke-width=\"6\"/>"
               "<circle cx=\"80\" cy=\"30\" r=\"15\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>"));
  rContextTarget t(110, 60);
  t.context.DrawSVG(svg.get(), nullptr, 10, 10);  // the bounds leave the strokes out
  t.WritePng("svg_fills_strokes");
  // Half the green over transparent black.
  EXPECT_NEAR(t.Green(30, 30), 128, 1);
  EXPECT_NEAR(t.Alpha(30, 30), 128, 1);
  EXPECT_EQ(t.Red(30, 30), 0);
  // The stroke is centred on the outline and covers the fill.
  for (int x : {8, 10, 12}) {
    EXPECT_EQ(t.Blue(x, 30), 255) << x;
    EXPECT_EQ(t.Alpha(x, 30), 255) << x;
  }
  EXPECT_EQ(t.Alpha(6, 30), 0);
  // An unfilled ring: stroked only.
  EXPECT_EQ(t.Alpha(80, 30), 0);
  EXPECT_GT(t.Alpha(95, 30), 250);
  EXPECT_EQ(t.Red(95, 30), 0);
}

TEST(ContextSVG, LinearGradients) {
  // Along x, and at 90 degrees running downwards from (x1, y1).
  const std::string stops =
      "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/>";
  auto across =
      read_svg(document("<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
                        "y1=\"0\" x2=\"100\" y2=\"0\">" +
                        stops + "</linearGradient></defs>" +
                        "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"url(#g)\"/>"));
  auto down =
      read_svg(document("<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
                        "y1=\"0\" x2=\"0\" y2=\"100\">" +
                        stops + "</linearGradient></defs>" +
                        "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"url(#g)\"/>"));
  rContextTarget a(100, 100), d(100, 100);
  a.context.DrawSVG(across.get(), nullptr, 0, 0);
  d.context.DrawSVG(down.get(), nullptr, 0, 0);
  a.WritePng("svg_linear_across");
  d.WritePng("svg_linear_down");
  EXPECT_GT(a.Red(2, 50), 245);
  EXPECT_GT(a.Blue(97, 50), 245);
  EXPECT_NEAR(a.Red(50, 10), 128, 6);
  EXPECT_EQ(a.Red(50, 10), a.Red(50, 90));  // constant across the direction
  EXPECT_GT(d.Red(50, 2), 245);
  EXPECT_GT(d.Blue(50, 97), 245);
  EXPECT_NEAR(d.Blue(10, 50), 128, 6);
  EXPECT_EQ(d.Blue(10, 50), d.Blue(90, 50));
  EXPECT_EQ(d.Alpha(50, 50), 255);
}

TEST(ContextSVG, RadialGradientCentredOnItsCentre) {
  auto svg = read_svg(document(
      "<defs><radialGradient id=\"r\" gradientUnits=\"userSpaceOnUse\" cx=\"50\" cy=\"50\" r=\"50\" "
      "fx=\"50\" "
      "fy=\"50\"><stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"#000000\"/>"
      "</radialGradient></defs><rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"url(#r)\"/>"));
  rContextTarget t(100, 100);
  t.context.DrawSVG(svg.get(), nullptr, 0, 0);
  t.WritePng("svg_radial");
  EXPECT_GT(t.Red(50, 50), 245);
  EXPECT_NEAR(t.Red(75, 50), 128, 8);
  EXPECT_NEAR(t.Red(50, 25), 128, 8);
  EXPECT_LT(t.Red(99, 50), 8);  // the last colour from distance 50 on (pad)
  EXPECT_LT(t.Red(2, 2), 2);
}

TEST(ContextSVG, TheSVGColourPaintsEveryShape) {
  auto svg = read_svg(
      document("<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"40\" y2=\"0\"><stop offset=\"0\" "
               "stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#00ff00\"/></linearGradient></defs>"
               "<rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" fill=\"url(#g)\"/>"
               "<rect x=\"0\" y=\"20\" width=\"40\" height=\"20\" fill=\"#ff0000\" stroke=\"#00ff00\"/>"));
  rContextTarget kept(40, 40), one(40, 40);
  kept.context.SetSVGColor(color_from_parts(0, 0, 255, 0));  // alpha 0 keeps the document's colours
  kept.context.DrawSVG(svg.get(), nullptr, 0, 0);
  EXPECT_GT(kept.Red(2, 10), 230);
  EXPECT_TRUE(red(kept, 20, 30));
  one.context.SetSVGColorARGB(0xFF0000FFu);
  one.context.DrawSVG(svg.get(), nullptr, 0, 0);
  for (int y : {10, 30}) {
    EXPECT_EQ(one.Blue(2, y), 255) << y;
    EXPECT_EQ(one.Red(2, y), 0) << y;
    EXPECT_EQ(one.Green(20, y), 0) << y;
  }
}

TEST(ContextSVG, HitsOfEveryShapeAndTheContextsFillRuleAfterwards) {
  auto svg = read_svg(
      document("<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\"><stop offset=\"0\" "
               "stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#00ff00\"/></linearGradient></defs>"
               "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"url(#g)\"/>"
               "<line x1=\"20\" y1=\"5\" x2=\"38\" y2=\"5\" stroke=\"#000000\" stroke-width=\"4\"/>"));
  rContextTarget t(40, 40);
  t.context.SetFillRule(1);
  ASSERT_TRUE(t.context.IsEvenOdd());
  cHitTest hit;
  t.context.DrawSVG(svg.get(), nullptr, 0, 0, &hit);
  EXPECT_TRUE(hit.HitContains(5, 5));    // the gradient fill
  EXPECT_TRUE(hit.HitContains(30, 5));   // the stroke
  EXPECT_FALSE(hit.HitContains(15, 5));  // between them
  EXPECT_FALSE(hit.HitContains(5, 20));
  // The context's even-odd rule is back: a doubled square leaves a hole.
  t.context.NoPen();
  t.context.SetFillColorARGB(0xFF000000u);
  cPath path;
  for (int i = 0; i < 2; ++i) {
    path.MoveTo(20, 20), path.LineTo(36, 20), path.LineTo(36, 36), path.LineTo(20, 36);
    path.Close();
  }
  t.context.DrawPath(&path, 0, 0);
  EXPECT_EQ(t.Alpha(28, 28), 0);
}

// A filter sees the whole drawing: the layer's box holds the strokes, which
// reach half their width beyond the document's bounds.
TEST(ContextSVG, FilterLayerHoldsTheStrokes) {
  auto svg =
      read_svg(document("<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"#000000\" "
                        "stroke-width=\"8\" stroke-linejoin=\"round\"/>"));
  rContextTarget t(60, 60);
  int width = 0, height = 0;
  t.context.SetFilterCallback(
      [&](cBitmap* bitmap, bool&, cBase*) { width = bitmap->Width(), height = bitmap->Height(); }, 0,
      nullptr);
  t.context.DrawSVG(svg.get(), nullptr, 10, 10);  // the bounds exclude the stroke: (10, 10)-(30, 30)
  EXPECT_GE(width, 28);
  EXPECT_GE(height, 28);
  EXPECT_EQ(t.Alpha(7, 20), 255);   // outer half of the left stroke
  EXPECT_EQ(t.Alpha(20, 33), 255);  // and of the bottom one
  EXPECT_EQ(t.Alpha(20, 20), 0);
}

// The built-in skin draws its digit glyphs at their file origin; an 8 lights
// every segment, a 1 only the two on the right.
TEST(ContextSVG, DigitDrawingsOfTheBuiltInSkin) {
  std::unique_ptr<cImageSVG> eight(
      load_svg_file(file_name_from_native(std::string(CLOCK_DIGITS_DIR) + "/digit_i8.svg")));
  std::unique_ptr<cImageSVG> one(
      load_svg_file(file_name_from_native(std::string(CLOCK_DIGITS_DIR) + "/digit_i1.svg")));
  ASSERT_NE(eight, nullptr);
  ASSERT_NE(one, nullptr);
  rContextTarget t(200, 140);
  t.context.Scale(10, 10);
  rRectDouble b;
  eight->GetBounds(b);
  t.context.DrawSVG(eight.get(), nullptr, b.left, b.top);
  one->GetBounds(b);
  t.context.DrawSVG(one.get(), nullptr, 10 + b.left, b.top);
  t.WritePng("svg_digits");
  // Segment probes of the italic glyph at x10: a (top), d (bottom), g
  // (middle), the hole of the upper loop.
  const int ax = 50, ay = 8, dx = 40, dy = 122, gx = 45, gy = 65, hx = 50, hy = 35;
  EXPECT_EQ(t.Alpha(ax, ay), 255);
  EXPECT_EQ(t.Alpha(dx, dy), 255);
  EXPECT_EQ(t.Alpha(gx, gy), 255);
  EXPECT_EQ(t.Alpha(hx, hy), 0);
  EXPECT_EQ(t.Alpha(100 + ax, ay), 0);  // a 1 has no top segment
  EXPECT_EQ(t.Alpha(100 + gx, gy), 0);
}

// A gradient follows the transformations, also inside a filter layer (whose
// pixels start at the layer's corner, not the target's).
TEST(ContextSVG, GradientsFollowTheTransformationsAndTheFilterLayer) {
  auto svg = read_svg(document(
      "<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\">"
      "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" "
      "stop-color=\"#0000ff\"/></linearGradient>"
      "</defs><rect x=\"0\" y=\"0\" width=\"100\" height=\"40\" fill=\"url(#g)\"/>"));
  for (bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "filter layer" : "direct");
    rContextTarget t(80, 40);
    if (layered) t.context.SetFilterCallback([](cBitmap*, bool&, cBase*) {}, 0, nullptr);
    // In list order: moved, then halved; the drawing covers (10, 5)-(60, 25).
    t.context.Translate(20, 10);
    t.context.Scale(0.5, 0.5);
    t.context.DrawSVG(svg.get(), nullptr, 0, 0);
    EXPECT_EQ(t.Alpha(9, 15), 0);
    EXPECT_GT(t.Red(10, 15), 240);
    EXPECT_NEAR(t.Red(35, 15), 128, 8);  // half way
    EXPECT_GT(t.Blue(59, 15), 240);
    EXPECT_EQ(t.Alpha(60, 15), 0);
    EXPECT_EQ(t.Alpha(35, 24), 255);
    EXPECT_EQ(t.Alpha(35, 25), 0);
  }
}
