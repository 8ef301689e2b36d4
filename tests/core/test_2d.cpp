/*
 * Checks the plane helpers for angles and segments against tables of worked cases and two sweeps.
 * Angles are in degrees and grow clockwise because y points down, but they start in different
 * places: point_at_angle counts from the positive x axis, angle_of_direction from 12 o'clock. The
 * hour loop joins the two through angle_normalize with a shift of 90 degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/qsf_2D.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlaneAngles, PointAtAngle) {
  struct Case {
    double angle, x, y;
  };
  // Centre (100, 100), radius 10; angles grow clockwise on screen (y down).
  const Case cases[] = {
      {0, 110, 100},
      {90, 100, 110},
      {180, 90, 100},
      {270, 100, 90},
      {360, 110, 100},
      {45, 100 + 10 * std::sqrt(0.5), 100 + 10 * std::sqrt(0.5)},
      {135, 100 - 10 * std::sqrt(0.5), 100 + 10 * std::sqrt(0.5)},
      {300, 100 + 10 * std::cos(300 * M_PI / 180), 100 + 10 * std::sin(300 * M_PI / 180)},
      // Outside 0..360 the answer is the centre itself.
      {361, 100, 100},
      {-1, 100, 100},
      {kNaN, 100, 100},
      {kInf, 100, 100},
  };
  for (const Case& c : cases) {
    // No row expects -1, so an output the call leaves untouched fails the comparison.
    double x = -1, y = -1;
    point_at_angle(x, y, 100, 100, c.angle, 10);
    EXPECT_NEAR(x, c.x, 1e-12) << c.angle;
    EXPECT_NEAR(y, c.y, 1e-12) << c.angle;
  }
  // The axis points are exact, not merely close.
  double x, y;
  point_at_angle(x, y, 100, 100, 90, 10);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 110);
  point_at_angle(x, y, 100, 100, 270, 10);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 90);
}

TEST(PlaneAngles, Normalize) {
  struct Case {
    double in, out;
  };
  // Whole turns keep the side they came from: 360 and 720 give 360, while 0 and -360 give 0.
  // Otherwise turns are added or removed, as in -725 + 3 * 360 = 355.
  const Case cases[] = {
      {725, 5},
      {365, 5},
      {-10, 350},
      {360, 360},
      {720, 360},
      {-360, 0},
      {0, 0},
      {359.5, 359.5},
      {-725, 355},
      // Beyond 2^62 a step of 360 no longer changes the value: the reduction
      // must still end, with the exact remainder.
      {std::ldexp(1.0, 70), std::fmod(std::ldexp(1.0, 70), 360.0)},
      {-std::ldexp(1.0, 70), 360 - std::fmod(std::ldexp(1.0, 70), 360.0)},
      // An infinite angle has no direction.
      {kInf, 0},
      {-kInf, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(angle_normalize(c.in), c.out) << c.in;
  // NaN compares unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(angle_normalize(kNaN)));
  for (double a = -1000; a <= 1000; a += 7.25) {
    double n = angle_normalize(a);
    EXPECT_GE(n, 0) << a;
    EXPECT_LE(n, 360) << a;
    // The remainder is near 0 when n and a differ by whole turns, whether a full turn came out as
    // 0 or as 360.
    EXPECT_NEAR(std::remainder(n - a, 360.0), 0, 1e-9) << a;
  }
}

TEST(PlaneAngles, ClockAngleOfDirection) {
  struct Case {
    double x, y, angle;
  };
  // From the centre (100, 100): 12 o'clock is 360, never 0.
  const Case
      cases[] =
          {
              {110, 100, 90},          {100, 90, 360},         {90, 100, 270}, {110, 110, 135},
              {90, 90, 315},           {90, 110, 225},         {110, 90, 45},  {100, 100, 360},
              {100, 110, 180},  // straight below the centre is 6 o'clock
              {100 + 1e-15, 150, 180}, {100 - 1e-15, 50, 360},
          };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(angle_of_direction(c.x, c.y, 100, 100), c.angle) << c.x << "," << c.y;
  // Going round the clock passes every hour once, growing clockwise.
  for (int hour = 1; hour <= 12; ++hour) {
    double x, y;
    // Subtracting 90 turns a clock angle into one from the x axis. Hour 1 gives -60, which must
    // become 300 first, since point_at_angle answers the centre for angles below 0.
    point_at_angle(x, y, 0, 0, angle_normalize(hour * 30.0 - 90.0), 50);
    EXPECT_NEAR(angle_of_direction(x, y, 0, 0), hour * 30.0, 1e-9) << hour;
  }
}

TEST(PlaneAngles, SegmentsIntersect) {
  struct Case {
    const char* what;
    double x1, y1, x2, y2, x3, y3, x4, y4;
    bool meet;
    double x, y;
  };
  // For collinear overlaps the expected point is the first shared one on the way from (x1, y1) to
  // (x2, y2). Rows that do not meet carry 0, 0 as filler.
  const Case cases[] = {
      {"crossing", 0, 0, 10, 10, 0, 10, 10, 0, true, 5, 5},
      {"parallel, apart", 0, 0, 10, 0, 0, 1, 10, 1, false, 0, 0},
      {"collinear overlap", 0, 0, 10, 0, 5, 0, 20, 0, true, 5, 0},
      {"collinear, second reversed", 0, 0, 10, 0, 20, 0, 5, 0, true, 5, 0},
      {"collinear, second around the first", 3, 0, 6, 0, 0, 0, 10, 0, true, 3, 0},
      {"collinear, apart", 0, 0, 10, 0, 11, 0, 20, 0, false, 0, 0},
      {"collinear vertical", 0, 0, 0, 10, 0, 15, 0, 4, true, 0, 4},
      {"shared end point", 0, 0, 10, 0, 10, 0, 10, 10, true, 10, 0},
      {"T touch", 0, 0, 10, 0, 5, 0, 5, 7, true, 5, 0},
      {"boxes overlap, lines miss", 0, 0, 10, 10, 6, 0, 10, 3, false, 0, 0},
      {"would meet beyond the end", 0, 0, 4, 4, 0, 10, 10, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    double x = -99, y = -99;
    bool meet = segments_intersect(x, y, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4);
    EXPECT_EQ(meet, c.meet) << c.what;
    // The point is compared only after a meeting; what x and y hold otherwise is left open.
    if (meet && c.meet) {
      EXPECT_NEAR(x, c.x, 1e-12) << c.what;
      EXPECT_NEAR(y, c.y, 1e-12) << c.what;
    }
  }
}

}  // namespace
