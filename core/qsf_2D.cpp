#include "core/qsf_2D.h"

#include <algorithm>
#include <cmath>

#include "core/qsf_base_strings.h"

namespace {

constexpr double kDegree = 0.017453292519943295;  // pi / 180

bool between(double v, double a, double b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

bool ranges_overlap(double a1, double a2, double b1, double b2) {
  return std::max(a1, a2) >= std::min(b1, b2) && std::max(b1, b2) >= std::min(a1, a2);
}

}  // namespace

void point_at_angle(double& x, double& y, double cx, double cy, double angle, double radius) {
  // Each quadrant reduces the angle to 0..90 before the sine and cosine, which
  // keeps the axis points exact.
  double dx = 0, dy = 0;
  if ((angle >= 0 && angle < 90) || angle == 360) {
    dx = radius * std::cos(angle * kDegree);
    dy = radius * std::sin(angle * kDegree);
  } else if (angle >= 90 && angle < 180) {
    dx = -radius * std::sin((angle - 90) * kDegree);
    dy = radius * std::cos((angle - 90) * kDegree);
  } else if (angle >= 180 && angle < 270) {
    dx = -radius * std::cos((angle - 180) * kDegree);
    dy = -radius * std::sin((angle - 180) * kDegree);
  } else if (angle >= 270 && angle < 360) {
    dx = radius * std::sin((angle - 270) * kDegree);
    dy = -radius * std::cos((angle - 270) * kDegree);
  }
  x = cx + dx;
  y = cy + dy;
}

bool segments_intersect(double& x, double& y, double x1, double y1, double x2, double y2, double x3,
                        double y3, double x4, double y4) {
  if (!ranges_overlap(x1, x2, x3, x4) || !ranges_overlap(y1, y2, y3, y4)) return false;
  const double ax = x2 - x1, ay = y2 - y1, bx = x3 - x4, by = y3 - y4, cx = x1 - x3, cy = y1 - y3;
  const double d = ay * bx - ax * by, e = by * cx - bx * cy, f = ax * cy - ay * cx;
  if (d > 0) {
    if (e < 0 || e > d || f < 0 || f > d) return false;
  } else if (e > 0 || e < d || f > 0 || f < d) {
    return false;
  }
  if (!float_equal(d, 0)) {
    const double t = e / d;
    x = x1 + t * ax;
    y = y1 + t * ay;
    return true;
  }
  // Parallel segments that got here lie on one line and overlap: answer an end
  // point that lies on both, the start of the second one when it can.
  if (between(x3, x1, x2) && between(y3, y1, y2)) {
    x = x3, y = y3;
  } else if (between(x4, x1, x2) && between(y4, y1, y2)) {
    x = x4, y = y4;
  } else {
    x = x1, y = y1;  // the first segment lies inside the second
  }
  return true;
}

double angle_normalize(double angle) {
  if (std::isnan(angle)) return angle;
  if (std::isinf(angle)) return 0;
  // fmod is exact, so any magnitude reduces in one step to what repeated
  // steps of 360 would give: above 360 into (0, 360], below 0 into [0, 360).
  if (angle > 360) {
    const double r = std::fmod(angle, 360.0);
    return r == 0 ? 360.0 : r;
  }
  if (angle < 0) {
    const double r = std::fmod(angle, 360.0) + 360.0;
    return r >= 360.0 ? 0.0 : r;
  }
  return angle;
}

double angle_of_direction(double x, double y, double cx, double cy) {
  const double dx = x - cx, dy = y - cy;
  double raw;
  if (float_equal(dx, 0)) {
    // Straight below the centre is 6 o'clock; straight above and the centre
    // itself are 12 o'clock.
    raw = dy > 0 && !float_equal(dy, 0) ? 90.0 : 270.0;
  } else {
    raw = std::atan2(dy, dx) / kDegree;
  }
  if (raw < 0) raw += 360.0;
  return angle_normalize(raw + 90.0);
}
