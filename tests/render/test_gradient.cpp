// Gradients and colour ramps, and the image and contour gradient functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "agg_span_gradient.h"
#include "agg_span_interpolator_linear.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_gradient_functions.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "tests/render/test_raster_support.h"

namespace {

// Packs red into the top byte and alpha into the lowest, so the expected values read as
// 0xRRGGBBAA. The colour of a stop runs the other way, alpha on top and red lowest, so the two
// kinds of literal can't be swapped.
uint32_t word(const agg::rgba8& c) {
  return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
}

// NextStop takes no argument, so the place in the walk is kept outside this loop and FirstStop has
// to come first to set it. A null stop ends the walk, which makes an empty ramp give an empty
// list.
std::vector<double> walk_offsets(cGradientColorRamp& g) {
  std::vector<double> offsets;
  for (const rColorStop* s = g.FirstStop(); s != nullptr; s = g.NextStop()) offsets.push_back(s->offset);
  return offsets;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour ramps

TEST(GradientRamp, LookupTableOfTwoStops) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0, 255, 0, 0, 255));
  ASSERT_TRUE(g.AddStopParts(1, 0, 0, 255, 255));
  EXPECT_EQ(g.GetSteps(), 256u);
  gradient_color_table* table = g.GetColorFunction();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size(), 256u);
  EXPECT_EQ(word((*table)[0]), 0xFF0000FFu);
  // The entries fit a run divided by one more than its length, here 257. Entry 128 has blue 255 *
  // 128 / 257 = 127 and red 255 - 127 = 128; entry 255 has blue 253 and red 1, so pure blue is not
  // reached.
  EXPECT_EQ(word((*table)[128]), 0x80007FFFu);
  // The last stop sits at 256, just past the table.
  EXPECT_EQ(word((*table)[255]), 0x0100FDFFu);
  ASSERT_NE(g.ColorAt(128), nullptr);
  EXPECT_EQ(word(*g.ColorAt(128)), 0x80007FFFu);
}

// With 10 steps the stops fall on positions 3 and 5. The run is divided by 5 - 3 + 1 = 3, so entry
// 4 is 100 / 3 = 33, or 0x21, and not the halfway value 50. Entries outside the two stops take the
// colour of the nearer one.
TEST(GradientRamp, ColoursBeforeTheFirstAndAfterTheLastStop) {
  cGradientLinearX g;
  g.SetSteps(10);
  ASSERT_TRUE(g.AddStopParts(0.3, 0, 0, 0, 255));
  ASSERT_TRUE(g.AddStopParts(0.5, 100, 100, 100, 255));
  EXPECT_EQ(word(*g.ColorAt(0)), 0x000000FFu);
  EXPECT_EQ(word(*g.ColorAt(2)), 0x000000FFu);
  EXPECT_EQ(word(*g.ColorAt(3)), 0x000000FFu);  // positions 3 and 4 interpolate
  EXPECT_EQ(word(*g.ColorAt(4)), 0x212121FFu);
  for (uint32_t i = 5; i < 10; ++i) EXPECT_EQ(word(*g.ColorAt(i)), 0x646464FFu) << i;
}

TEST(GradientRamp, FewerThanTwoStopsLeaveTheTableTransparent) {
  cGradientLinearX g;
  // The result is dereferenced at once, so a ramp without stops must still supply a table. One
  // stop gives no run to interpolate, and its white shows nowhere, not even at its own offset.
  EXPECT_EQ(word(*g.ColorAt(7)), 0u);
  ASSERT_TRUE(g.AddStopParts(0.5, 255, 255, 255, 255));
  EXPECT_EQ(word(*g.ColorAt(7)), 0u);
}

TEST(GradientRamp, OffsetsOutsideTheRangeAreRefused) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0.5, 1, 2, 3, 4));
  // NaN fails every ordered comparison, so a check that only looks for offsets below 0 or above 1
  // would let it in. Acceptance has to depend on the offset being proved inside the range.
  for (double offset : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(g.AddStopParts(offset, 9, 9, 9, 9)) << offset;
  }
  EXPECT_EQ(g.StopCount(), 1u);
  EXPECT_EQ(walk_offsets(g), std::vector<double>{0.5});
}

// The walk treats offsets less than 0.001 apart as equal and puts the newcomer behind the one
// already there. So 0.5, added after 0.5004, follows it in the list, while 0.2 still moves ahead
// of 0.8.
TEST(GradientRamp, StopsCloserThanAThousandthKeepTheirOrder) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0.8, 0, 0, 0, 255));
  ASSERT_TRUE(g.AddStopParts(0.2, 0, 0, 0, 255));
  EXPECT_EQ(walk_offsets(g), (std::vector<double>{0.2, 0.8}));

  cGradientLinearX close;
  ASSERT_TRUE(close.AddStopParts(0, 0, 0, 0, 255));
  ASSERT_TRUE(close.AddStopParts(0.5004, 255, 0, 0, 255));
  ASSERT_TRUE(close.AddStopParts(0.5, 0, 255, 0, 255));
  ASSERT_TRUE(close.AddStopParts(1, 255, 255, 255, 255));
  EXPECT_EQ(walk_offsets(close), (std::vector<double>{0, 0.5004, 0.5, 1}));
  // The table orders them by their exact offsets: black runs to green, and
  // red starts where both sit.
  const agg::rgba8* before = close.ColorAt(127);
  // Both close stops land on position 128 of 256, since 0.5004 * 256 = 128.1. Entry 127 is thus
  // nearly the full green of 0.5, and entry 128 begins the run from red to white. Sorting the
  // table by the walk order would swap the two colours here.
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->r, 0);
  EXPECT_GT(before->g, 200);
  EXPECT_EQ(word(*close.ColorAt(128)), 0xFF0000FFu);
}

// The gradient's alpha is multiplied into a stop when the stop is added, so SetAlpha leaves
// earlier stops as they were. The first stop keeps 0xFF, and the one at offset 1 gets 0x80.
TEST(GradientRamp, GradientAlphaScalesStopsAddedAfterIt) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0, 10, 20, 30, 255));
  g.SetAlpha(128);
  ASSERT_TRUE(g.AddStopParts(1, 10, 20, 30, 255));
  ASSERT_TRUE(g.AddStopParts(0.5, 10, 20, 30, 100));
  const rColorStop* first = g.FirstStop();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->color, 0xFF1E140Au);
  // The walk goes by offset and not by insertion, so the stop at 0.5, added last, comes second.
  EXPECT_EQ(g.NextStop()->color, 0x321E140Au);  // int(100/255 * 128/255 * 255 + 0.5) = 50
  EXPECT_EQ(g.NextStop()->color, 0x801E140Au);
  EXPECT_EQ(g.NextStop(), nullptr);
}

// The stored word is alpha, blue, green, red from the top byte down. The ARGB form swaps red and
// blue, the RGB form drops its own top byte 0xFF in favour of the separate alpha 0x40, and AddStop
// takes a word already in the stored order.
TEST(GradientRamp, ColourFormsConvertToTheRendererWord) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopARGB(0.1, 0x80112233u));
  ASSERT_TRUE(g.AddStopRGB(0.2, 0xFF112233u, 0x40));
  ASSERT_TRUE(g.AddStopParts(0.3, 0x11, 0x22, 0x33, 0x44));
  ASSERT_TRUE(g.AddStop(0.4, 0x10203040u));
  EXPECT_EQ(g.FirstStop()->color, 0x80332211u);
  EXPECT_EQ(g.NextStop()->color, 0x40332211u);
  EXPECT_EQ(g.NextStop()->color, 0x44332211u);
  EXPECT_EQ(g.NextStop()->color, 0x10203040u);
}

// The step count is held between 2 and cnGradientMaxSteps, and out-of-range requests are clamped
// instead of refused. ColorAt returns null from the index equal to the step count onwards, so
// callers that change the steps must recheck their indexes.
TEST(GradientRamp, StepsAndTableIndexes) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0, 0, 0, 0, 255));
  ASSERT_TRUE(g.AddStopParts(1, 255, 255, 255, 255));
  EXPECT_NE(g.ColorAt(255), nullptr);
  EXPECT_EQ(g.ColorAt(256), nullptr);
  for (uint32_t steps : {0u, 1u}) {
    g.SetSteps(steps);
    EXPECT_EQ(g.GetSteps(), 2u);
  }
  g.SetSteps(300);
  EXPECT_EQ(g.GetSteps(), 300u);
  // The table was not read between the two calls, yet it must have the new size: a change of steps
  // may not leave a table of the old length behind.
  EXPECT_EQ(g.GetColorFunction()->size(), 300u);
  EXPECT_NE(g.ColorAt(299), nullptr);
  g.SetSteps(0xFFFFFFFFu);
  EXPECT_EQ(g.GetSteps(), cnGradientMaxSteps);
}

TEST(GradientRamp, ClearDropsStopsAndTable) {
  cGradientLinearX g;
  ASSERT_TRUE(g.AddStopParts(0, 255, 0, 0, 255));
  ASSERT_TRUE(g.AddStopParts(1, 255, 0, 0, 255));
  // This read makes the ramp build its table before Clear. Without it the last check could not
  // tell whether Clear also drops a table that was already built.
  EXPECT_EQ(word(*g.ColorAt(10)), 0xFF0000FFu);
  g.Clear();
  EXPECT_EQ(g.StopCount(), 0u);
  EXPECT_EQ(g.FirstStop(), nullptr);
  ASSERT_TRUE(g.AddStopParts(0, 0, 0, 255, 255));
  ASSERT_TRUE(g.AddStopParts(1, 0, 0, 255, 255));
  EXPECT_EQ(word(*g.ColorAt(10)), 0x0000FFFFu);
}

// ---------------------------------------------------------------------------
// Base options and placement

TEST(Gradient, DistancesBoundsAndFlags) {
  // Negative distances are stored as their magnitudes. The unit size is the second distance
  // itself, 50, and not the difference of 47 between the two. The setters return the value now in
  // force.
  cGradientRadial g(-3, -50);
  EXPECT_DOUBLE_EQ(g.GetD1(), 3);
  EXPECT_DOUBLE_EQ(g.GetD2(), 50);
  EXPECT_DOUBLE_EQ(g.UnitWidth(), 50);
  EXPECT_DOUBLE_EQ(g.UnitHeight(), 50);
  EXPECT_TRUE(g.GetTieTo());
  EXPECT_TRUE(g.GetFitTo());
  EXPECT_FALSE(g.SetTieTo(false));
  EXPECT_EQ(g.SetPattern(2), 2);
  EXPECT_EQ(g.GetPattern(), 2);

  double x1, y1, x2, y2;
  EXPECT_FALSE(g.GetBounds(x1, y1, x2, y2));
  // SetBounds takes a corner with a width and height, while GetBounds gives two corners: 10 + 30 =
  // 40 and 20 + 40 = 60. The four outputs start uninitialised here, so they are read only after
  // GetBounds has returned true.
  g.SetBounds(true, 10, 20, 30, 40);
  ASSERT_TRUE(g.GetBounds(x1, y1, x2, y2));
  EXPECT_EQ((std::vector<double>{x1, y1, x2, y2}), (std::vector<double>{10, 20, 40, 60}));
  g.SetBounds(false, 0, 0, 0, 0);
  EXPECT_FALSE(g.HasBounds());
  EXPECT_FALSE(g.GetBounds(x1, y1, x2, y2));
}

// A linear gradient with a far distance of 100 turns about (50, 50), so (100, 50), which is 50
// right of the centre, goes to 50 below it. A radial one turns about the origin, which sends (50,
// 50) to (-50, 50).
TEST(Gradient, LinearKindsRotateAboutTheCentreOfTheirUnit) {
  cGradientLinearX linear(0, 100);
  linear.Rotate(90);
  double x = 50, y = 50;
  matrix_transform_point(linear.Matrix(), x, y);
  EXPECT_NEAR(x, 50, 1e-9);
  EXPECT_NEAR(y, 50, 1e-9);
  x = 100, y = 50;  // a quarter turn clockwise about the centre
  matrix_transform_point(linear.Matrix(), x, y);
  EXPECT_NEAR(x, 50, 1e-9);
  EXPECT_NEAR(y, 100, 1e-9);

  cGradientRadial radial(0, 100);
  radial.Rotate(90);
  x = 50, y = 50;
  matrix_transform_point(radial.Matrix(), x, y);
  EXPECT_NEAR(x, -50, 1e-9);
  EXPECT_NEAR(y, 50, 1e-9);
}

// Each call is applied after those before it: (1 + 10) * 2 = 22, whereas scaling first would give
// 12. The skew then adds half of x to y, taking the origin through (10, 0) and (20, 0) to (20,
// 10). Its angles are in radians.
TEST(Gradient, TransformsApplyInCallOrder) {
  cGradientDiamond g;
  g.Translate(10, 0);
  g.Scale(2, 3);
  double x = 1, y = 1;
  matrix_transform_point(g.Matrix(), x, y);
  EXPECT_DOUBLE_EQ(x, 22);
  EXPECT_DOUBLE_EQ(y, 3);
  g.Skew(0, std::atan(0.5));
  x = 0, y = 0;
  matrix_transform_point(g.Matrix(), x, y);
  EXPECT_NEAR(x, 20, 1e-12);
  EXPECT_NEAR(y, 10, 1e-12);
}

TEST(Gradient, KindsAnswerTheirClassesAndAreValid) {
  cGradientLinearX k1;
  cGradientLinearY k2;
  cGradientRadial k3;
  cGradientConic k4;
  cGradientConicAngle k5;
  cGradientDiamond k6;
  cGradientXY k7;
  cGradientSqrtXY k8;
  cGradientRadialFocus k9(true, 40, 5, 6);
  cGradientContour k10;
  cGradientAutoContour k11;
  cGradientBitmap k12;
  const std::pair<cGradient*, int32_t> kinds[] = {
      {&k1, id_cGradientLinearX},  {&k2, id_cGradientLinearY},      {&k3, id_cGradientRadial},
      {&k4, id_cGradientConic},    {&k5, id_cGradientConicAngle},   {&k6, id_cGradientDiamond},
      {&k7, id_cGradientXY},       {&k8, id_cGradientSqrtXY},       {&k9, id_cGradientRadialFocus},
      {&k10, id_cGradientContour}, {&k11, id_cGradientAutoContour}, {&k12, id_cGradientBitmap},
  };
  for (auto [g, id] : kinds) {
    EXPECT_TRUE(g->Identify(id)) << id;
    EXPECT_TRUE(g->Identify(id_cGradient)) << id;
    // The bitmap kind is the one gradient here that is not a colour ramp, so code must not cast a
    // gradient to a ramp without asking first.
    EXPECT_EQ(g->Identify(id_cGradientColorRamp), g != &k12) << id;
    EXPECT_TRUE(g->ValidKind()) << id;
    EXPECT_FALSE(g->Identify(id_cGradientKind13)) << id;
  }
  // Identify follows inheritance in one direction: an automatic contour also answers as a contour,
  // but a plain contour does not answer as an automatic one.
  EXPECT_TRUE(k11.Identify(id_cGradientContour));
  EXPECT_FALSE(k10.Identify(id_cGradientAutoContour));
  EXPECT_FALSE(k1.Identify(id_cGradientLinearY));

  cGradientColorRamp plain;
  EXPECT_FALSE(plain.ValidKind());
  // The bitmap kind still has the ramp calls, but they answer with zero steps and null pointers.
  // Code that handles gradients in general has to check the table for null.
  EXPECT_EQ(k12.GetSteps(), 0u);
  EXPECT_EQ(k12.ColorAt(0), nullptr);
  EXPECT_EQ(k12.GetColorFunction(), nullptr);
}

// The single radius serves as both width and height, and it leaves the two distances at 0 and 100.
// In the automatic contour the distances are passed on to its contour function, again as
// magnitudes, both from the constructor and from a later SetD1.
TEST(Gradient, RadialFocusAndAutoContourSettings) {
  cGradientRadialFocus focus(true, 40, 5, 6);
  EXPECT_TRUE(focus.Extended());
  EXPECT_DOUBLE_EQ(focus.Radius(), 40);
  EXPECT_DOUBLE_EQ(focus.RadiusWidth(), 40);
  EXPECT_DOUBLE_EQ(focus.RadiusHeight(), 40);
  EXPECT_DOUBLE_EQ(focus.FocusX(), 5);
  EXPECT_DOUBLE_EQ(focus.FocusY(), 6);
  EXPECT_DOUBLE_EQ(focus.GetD1(), 0);
  EXPECT_DOUBLE_EQ(focus.GetD2(), 100);

  cGradientAutoContour automatic(2, -80);
  EXPECT_TRUE(automatic.GetTieTo());
  EXPECT_TRUE(automatic.GetFitTo());
  EXPECT_EQ(automatic.Contour().Frame(), 0);
  EXPECT_DOUBLE_EQ(automatic.Contour().D2(), 80);
  automatic.SetD1(-7);
  EXPECT_DOUBLE_EQ(automatic.Contour().D1(), 7);
  EXPECT_EQ(cGradientContour().Contour().Frame(), 10);
}

// ---------------------------------------------------------------------------
// Contour gradient function

namespace {

void square_path(cPath& path, double x, double y, double side) {
  path.MoveTo(x, y);
  path.LineTo(x + side, y);
  path.LineTo(x + side, y + side);
  path.LineTo(x, y + side);
  path.Close();
}

}  // namespace

// The outline covers pixels 5 to 15, which is 11 a side, and a frame of 10 on both sides makes 31.
// Its edges therefore lie in raster rows and columns 10 and 20. Corner (0, 0) is about 14.1 pixels
// from the outline, the largest distance, and so reads 255.
TEST(ContourGradient, SquareOutlineReadsZeroAndTheFarthestPixel255) {
  cPath path;
  path.MoveTo(5, 5);
  path.LineTo(15, 5);
  path.LineTo(15, 15);
  path.LineTo(5, 15);
  path.Close();
  contour_gradient_function contour;
  const uint8_t* raster = contour.BuildFromPath(&path.GetStorage());
  ASSERT_NE(raster, nullptr);
  ASSERT_EQ(contour.Width(), 31);
  ASSERT_EQ(contour.Height(), 31);
  auto at = [&](int x, int y) { return raster[y * 31 + x]; };
  // The outline lies 10 pixels in: the frame.
  EXPECT_EQ(at(15, 10), 0);
  EXPECT_EQ(at(10, 15), 0);
  EXPECT_EQ(at(20, 17), 0);
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(at(30, 30), 255);
  EXPECT_GT(at(15, 15), 0);  // the middle is 5 pixels from the outline
  EXPECT_LT(at(15, 15), at(15, 2));
  EXPECT_EQ(*std::max_element(raster, raster + 31 * 31), 255);
}

// With no frame the raster is 4 by 1 and the outline covers it completely. The greatest distance
// is then 0, so scaling the distances to 255 has nothing to divide by and the result must stay
// zero. The frame has to be set before the build, which fixes the raster size.
TEST(ContourGradient, AnOutlineOverEveryPixelGivesZeros) {
  cPath line;
  line.MoveTo(0, 0);
  line.LineTo(3, 0);
  line.LineTo(0, 0);  // drawn both ways, the line covers both its end pixels
  contour_gradient_function contour;
  contour.SetFrame(0);
  const uint8_t* raster = contour.BuildFromPath(&line.GetStorage());
  ASSERT_NE(raster, nullptr);
  ASSERT_EQ(contour.Width(), 4);
  ASSERT_EQ(contour.Height(), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(raster[x], 0) << x;
}

// A failed build returns null but leaves the previous raster and its size in place. Only the
// return value tells of the failure, since Raster still gives the old pointer. Before the first
// successful build, calculate returns 0.
TEST(ContourGradient, NoPathOrNoBoundsKeepsTheOldRaster) {
  contour_gradient_function contour;
  EXPECT_EQ(contour.BuildFromPath(nullptr), nullptr);
  EXPECT_EQ(contour.calculate(100, 100, 0), 0);
  cPath square;
  square_path(square, 0, 0, 10);
  const uint8_t* raster = contour.BuildFromPath(&square.GetStorage());
  ASSERT_NE(raster, nullptr);
  cPath empty;
  EXPECT_EQ(contour.BuildFromPath(&empty.GetStorage()), nullptr);
  EXPECT_EQ(contour.Raster(), raster);
  EXPECT_EQ(contour.Width(), 31);
}

TEST(ContourGradient, HugeRastersAreRefused) {
  cPath square;
  // A side of a million pixels would need about 10^12 raster bytes, so the build has to give up
  // with null instead of trying to allocate them.
  square_path(square, 0, 0, 1e6);
  contour_gradient_function contour;
  EXPECT_EQ(contour.BuildFromPath(&square.GetStorage()), nullptr);
}

// Coordinates come in sixteenths of a pixel and the result goes out in the same unit, so a rounded
// value of 100 is returned as 1600. The third argument has no effect: 12345 and 0 give the same
// answer for the corner.
TEST(ContourGradient, CalculateScalesRoundsAndRepeats) {
  cPath square;
  square_path(square, 0, 0, 10);
  contour_gradient_function contour(0, 100);
  ASSERT_NE(contour.BuildFromPath(&square.GetStorage()), nullptr);
  // Corner (0, 0) is 255: round(255 * 100 / 256) = round(99.609375) = 100.
  EXPECT_EQ(contour.calculate(0, 0, 12345), 1600);
  EXPECT_EQ(contour.calculate(15 * 16, 10 * 16, 0), 0);
  // Pixel -21 is column 10 of the next copy to the left: on the outline.
  EXPECT_EQ(contour.calculate(-21 * 16, 15 * 16, 0), 0);
  EXPECT_EQ(contour.calculate(31 * 16, 31 * 16, 0), 1600);
  // D2 scales the raster value and D1 is added afterwards, so the corner gives 255 * 0 / 256 + 3 =
  // 3, times 16 = 48. If D2 were the value at the far end, the corner would come out near 0.
  contour.SetD1(3);
  contour.SetD2(0);
  EXPECT_EQ(contour.calculate(0, 0, 0), 48);
  // Halves round to even: 0.5 and 1.5 from d1 alone.
  contour.SetD1(0.5);
  EXPECT_EQ(contour.calculate(15 * 16, 10 * 16, 0), 0);
  contour.SetD1(1.5);
  EXPECT_EQ(contour.calculate(15 * 16, 10 * 16, 0), 32);
}

// SetPath accepts other object types and null but answers false, and the raster built before
// stays, as the unchanged width shows. The centre of rotation is half the raster size, 31 / 2 =
// 15.5, so the path is set before the rotation.
TEST(ContourGradient, ContourKindBuildsFromACPath) {
  cGradientContour g;
  cPath square;
  square_path(square, 0, 0, 10);
  EXPECT_TRUE(g.SetPath(&square));
  EXPECT_DOUBLE_EQ(g.UnitWidth(), 31);
  EXPECT_DOUBLE_EQ(g.UnitHeight(), 31);
  cGradientLinearX not_a_path;
  EXPECT_FALSE(g.SetPath(&not_a_path));
  EXPECT_FALSE(g.SetPath(nullptr));
  EXPECT_DOUBLE_EQ(g.UnitWidth(), 31);
  // It rotates about the centre of the raster.
  g.Rotate(180);
  double x = 15.5, y = 15.5;
  matrix_transform_point(g.Matrix(), x, y);
  EXPECT_NEAR(x, 15.5, 1e-9);
  EXPECT_NEAR(y, 15.5, 1e-9);
}

// ---------------------------------------------------------------------------
// Image gradient function

namespace {

// A 4 x 2 image whose pixel (x, y) is (x, y, 7, 200 + x).
void fill_test_image(image_gradient_function& image) {
  // The clear colour is overwritten below. ASSERT_NE returns from the function it stands in, which
  // is why this helper has to be void. Rows are reached through Stride, because a row may be
  // longer than the visible width.
  const uint8_t clear[4] = {0, 0, 0, 0};
  ASSERT_NE(image.CreateImage(4, 2, clear), nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = image.Image() + y * image.Stride() + x * 4;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = uint8_t(200 + x);
    }
  }
}

// calculate stores the pixel it finds in the one-entry colour table and returns index 0. The table
// must therefore be read after the call and before the next one, which replaces the colour.
uint32_t sample(const image_gradient_function& image, int x, int y) {
  EXPECT_EQ(image.calculate(x, y, 0), 0);
  return word(image.ColorFunction()[0]);
}

}  // namespace

TEST(ImageGradient, TheImageRepeatsInBothDirections) {
  image_gradient_function image;
  fill_test_image(image);
  EXPECT_EQ(sample(image, 0, 0), 0x000007C8u);
  EXPECT_EQ(sample(image, -16, 0), 0x030007CBu);  // pixel -1: column 3
  EXPECT_EQ(sample(image, 64, 0), 0x000007C8u);   // pixel 4: column 0
  // The fraction of 15 sixteenths is dropped, so 47 still means column 2. Row -1 wraps to row 1,
  // which gives (2, 1, 7, 202).
  EXPECT_EQ(sample(image, 16 * 2 + 15, -16), 0x020107CAu);
  EXPECT_EQ(image.ColorFunction().size(), 1u);
}

// Alpha is applied when a pixel is sampled and the stored bytes stay as they are. That is why
// setting it back to 255 brings out the original 201 (0xC9) without filling the image again.
TEST(ImageGradient, AlphaScalesTheStoredAlpha) {
  image_gradient_function image(128);
  fill_test_image(image);
  image.Image()[3] = 255;
  EXPECT_EQ(sample(image, 0, 0), 0x00000780u);
  EXPECT_EQ(sample(image, 16, 0), 0x01000765u);  // int(201/255 * 128/255 * 255 + 0.5) = 101
  image.SetAlpha(255);
  EXPECT_EQ(sample(image, 16, 0), 0x010007C9u);
}

// An image with a zero side is refused with null and leaves the width at 0, and sampling still
// works without any pixels to read.
TEST(ImageGradient, WithoutAnImageTheColourIsTransparentBlack) {
  image_gradient_function image;
  EXPECT_EQ(sample(image, 5, 5), 0u);
  EXPECT_EQ(image.CreateImage(0, 3, nullptr), nullptr);
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(sample(image, 5, 5), 0u);
}

// A smaller image reuses the same buffer and keeps the old row length of 4 * 4 = 16 bytes,
// although 2 pixels need only 8. Code that steps by width times 4 would land in the wrong row.
TEST(ImageGradient, TheImageKeepsItsCapacity) {
  image_gradient_function image;
  const uint8_t clear[4] = {1, 2, 3, 4};
  uint8_t* first = image.CreateImage(4, 2, clear);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(image.CreateImage(2, 2, clear), first);
  EXPECT_EQ(image.Stride(), 16);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(bytes4(first + 4), 0x01020304u);
}

// Whatever the channel order of the source, the copy is held as red, green, blue, alpha. The BGR
// bytes 30, 20, 10 become 10, 20, 30 with alpha 255, and the ARGB bytes 40, 10, 20, 30 move their
// alpha to the end.
TEST(GradientBitmap, SetImageCopiesThroughTheChannelOrder) {
  tTestBitmap bitmap = make_raw_bitmap(2, 1, cnBitmap24BGR, {30, 20, 10, 3, 2, 1});
  cGradientBitmap g;
  ASSERT_TRUE(g.SetImage(bitmap.get(), 0));
  EXPECT_EQ(g.SourceWidth(), 2);
  EXPECT_EQ(g.SourceHeight(), 1);
  EXPECT_DOUBLE_EQ(g.UnitWidth(), 2);
  EXPECT_EQ(g.Image().Width(), 2);
  EXPECT_EQ(bytes4(g.Image().Image()), 0x0A141EFFu);
  EXPECT_EQ(bytes4(g.Image().Image() + 4), 0x010203FFu);

  tTestBitmap argb = make_raw_bitmap(1, 1, cnBitmap32ARGB, {40, 10, 20, 30});
  ASSERT_TRUE(g.SetImage(argb.get(), 1));
  EXPECT_EQ(bytes4(g.Image().Image()), 0x0A141E28u);

  // A bitmap straight from New is refused in the same way as null.
  tTestBitmap closed(cBitmap::New(2, 2, cnBitmap32RGBA));
  EXPECT_FALSE(g.SetImage(closed.get(), 0));
  EXPECT_FALSE(g.SetImage(nullptr, 0));
}

TEST(GradientBitmap, ModeTwoTilesTheImageWithItsMirrors) {
  // 3 x 2, red = 10 * (x + 1), green = y.
  tTestBitmap bitmap =
      make_raw_bitmap(3, 2, cnBitmap24RGB, {10, 0, 0, 20, 0, 0, 30, 0, 0, 10, 1, 0, 20, 1, 0, 30, 1, 0});
  cGradientBitmap g;
  ASSERT_TRUE(g.SetImage(bitmap.get(), 2));
  const image_gradient_function& image = g.Image();
  ASSERT_EQ(image.Width(), 6);
  ASSERT_EQ(image.Height(), 4);
  EXPECT_EQ(g.SourceWidth(), 3);
  // Past the source size the index runs back: column 3 takes source column 5 - 3 = 2 and row 2
  // takes row 3 - 2 = 1. The edge pixels are doubled, so equal colours meet both inside the image
  // and where its copies join.
  const uint8_t reds[6] = {10, 20, 30, 30, 20, 10};
  const uint8_t greens[4] = {0, 1, 1, 0};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint8_t* p = image.Image() + y * image.Stride() + x * 4;
      EXPECT_EQ(p[0], reds[x]) << x << "," << y;
      EXPECT_EQ(p[1], greens[y]) << x << "," << y;
      EXPECT_EQ(p[3], 255) << x << "," << y;
    }
  }
}

// Alpha set before there is an image reaches the image function at once and is not tied to
// SetImage. The centre of rotation comes from the source size, 4 / 2 and 2 / 2, so the image is
// given before Rotate.
TEST(GradientBitmap, AlphaReachesTheImageFunction) {
  cGradientBitmap g;
  g.SetAlpha(90);
  EXPECT_EQ(g.GetAlpha(), 90);
  EXPECT_EQ(g.Image().Alpha(), 90);
  tTestBitmap bitmap = make_raw_bitmap(4, 2, cnBitmap32RGBA);
  ASSERT_TRUE(g.SetImage(bitmap.get(), 0));
  g.Rotate(180);  // about the centre of the source image
  double x = 2, y = 1;
  matrix_transform_point(g.Matrix(), x, y);
  EXPECT_NEAR(x, 2, 1e-9);
  EXPECT_NEAR(y, 1, 1e-9);
}

// ---------------------------------------------------------------------------
// The functions and tables in AGG's span pipeline

TEST(GradientSpans, RampTableAndImageFunctionFeedAggSpanGradient) {
  // The AGG span objects keep pointers to the transform, interpolator, gradient function and
  // table, so these are named locals that outlive the calls. The table is fetched after both stops
  // are in.
  cGradientConicAngle conic;
  ASSERT_TRUE(conic.AddStopParts(0, 0, 0, 0, 255));
  ASSERT_TRUE(conic.AddStopParts(1, 255, 255, 255, 255));
  agg::trans_affine to_centre = agg::trans_affine_translation(-10, -10);
  agg::span_interpolator_linear<> interpolator(to_centre);
  gradient_conic_angle angle;
  agg::span_gradient<agg::rgba8, agg::span_interpolator_linear<>, gradient_conic_angle, gradient_color_table>
      conic_span(interpolator, angle, *conic.GetColorFunction(), 0, 100);
  agg::rgba8 span[1];
  // AGG samples at pixel centres, so after the shift this is (5.5, 0.5), about 5 degrees into the
  // turn and near entry 4. The second sample is (-0.5, 5.5), about 95 degrees, near entry 68 and
  // so within 8 of 64.
  conic_span.generate(span, 15, 10, 1);  // just past the positive x axis: the start of the turn
  EXPECT_LT(span[0].r, 8);
  conic_span.generate(span, 9, 15, 1);  // a quarter turn further
  EXPECT_NEAR(span[0].r, 64, 8);

  image_gradient_function image;
  const uint8_t clear[4] = {10, 20, 30, 40};
  ASSERT_NE(image.CreateImage(2, 2, clear), nullptr);
  agg::trans_affine identity;
  agg::span_interpolator_linear<> plain(identity);
  agg::span_gradient<agg::rgba8, agg::span_interpolator_linear<>, image_gradient_function, single_color_table>
      image_span(plain, image, image.ColorFunction(), 0, 100);
  // For each pixel the span calls calculate and then reads the colour table, which matches the way
  // the image function hands over its colour. Pixel (5, 3) wraps to (1, 1) in the 2 by 2 image.
  image_span.generate(span, 5, 3, 1);
  EXPECT_EQ(word(span[0]), 0x0A141E28u);
}
