// Affine matrices, the viewport mapping and the renderer unit's start.
#include <cmath>
#include <numbers>

#include "core/qsf_2D.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_units.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"

// Composes affine matrices in place, computes the mapping of a world rectangle onto a device
// rectangle, and takes the unit's class identities. Apart from matrix_identity, the routines that
// change a matrix append their step after what it already does, so the order of calls is the order
// in which a point meets the steps. Skew and viewport build a second matrix and pass it to
// matrix_multiply; translate, rotate and scale update the members directly. The identities stay 0
// until qsf_renderer_start, handed to unit_register below, has run.
int32_t id_cSurface = 0;
int32_t id_cTransformations = 0;
int32_t id_cHitTest = 0;
int32_t id_cPath = 0;
int32_t id_cFont = 0;
int32_t id_cPathGroup = 0;
int32_t id_cGradient = 0;
int32_t id_cGradientColorRamp = 0;
int32_t id_cGradientLinearX = 0;
int32_t id_cGradientLinearY = 0;
int32_t id_cGradientRadial = 0;
int32_t id_cGradientConic = 0;
int32_t id_cGradientConicAngle = 0;
int32_t id_cGradientDiamond = 0;
int32_t id_cGradientXY = 0;
int32_t id_cGradientSqrtXY = 0;
int32_t id_cGradientRadialFocus = 0;
int32_t id_cGradientContour = 0;
int32_t id_cGradientAutoContour = 0;
int32_t id_cGradientBitmap = 0;
int32_t id_cGradientKind13 = 0;
int32_t id_cGradientKind14 = 0;

namespace {

int32_t gRendererStarts = 0;

// Ids that no class answers to still take their place in the sequence.
void class_id_skip() {
  int32_t unused = 0;
  class_id_new(unused);
}

}  // namespace

void qsf_renderer_start() {
  // A start while an earlier one is still in effect only raises the count, which qsf_renderer_stop
  // lowers again.
  if (gRendererStarts++ > 0) return;
  // The order of these calls, skips included, fixes each class's place in the sequence; inserting
  // or moving one shifts those after it.
  class_id_new(id_cSurface);
  class_id_skip();
  class_id_skip();
  class_id_new(id_cTransformations);
  class_id_new(id_cHitTest);
  class_id_new(id_cPath);
  class_id_new(id_cFont);
  class_id_new(id_cPathGroup);
  class_id_new(id_cGradient);
  class_id_new(id_cGradientColorRamp);
  class_id_new(id_cGradientLinearX);
  class_id_new(id_cGradientLinearY);
  class_id_new(id_cGradientRadial);
  class_id_new(id_cGradientConic);
  class_id_new(id_cGradientConicAngle);
  class_id_new(id_cGradientDiamond);
  class_id_new(id_cGradientXY);
  class_id_new(id_cGradientSqrtXY);
  class_id_new(id_cGradientRadialFocus);
  class_id_new(id_cGradientContour);
  class_id_new(id_cGradientAutoContour);
  class_id_new(id_cGradientBitmap);
  class_id_skip();
  class_id_skip();
  class_id_new(id_cGradientKind13);
  class_id_new(id_cGradientKind14);
}

void qsf_renderer_stop() {
  if (gRendererStarts > 0) --gRendererStarts;
}

namespace {
// The initialiser runs before main and does the registering; the variable exists only to carry
// that call.
[[maybe_unused]] const bool gRendererUnit = unit_register(410, qsf_renderer_start, qsf_renderer_stop);
}

rAffineMatrix& matrix_identity(rAffineMatrix& m) {
  m = {1, 0, 0, 1, 0, 0};
  return m;
}

rAffineMatrix& matrix_translate(rAffineMatrix& m, double dx, double dy) {
  m.tx += dx;
  m.ty += dy;
  return m;
}

rAffineMatrix& matrix_rotate(rAffineMatrix& m, double angle) {
  const double radians = angle_normalize(angle) * std::numbers::pi / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // Turns one pair as a vector. u0 keeps the old u, which the second line still needs after u is
  // overwritten.
  auto turn = [c, s](double& u, double& v) {
    const double u0 = u;
    u = u0 * c - v * s;
    v = u0 * s + v * c;
  };
  // The pairs are the images of the x axis, the y axis and the origin. From identity, 90 degrees
  // makes (sx, shy) = (0, 1), so the point (1, 0) lands on (0, 1), downward on screen.
  turn(m.sx, m.shy);
  turn(m.shx, m.sy);
  turn(m.tx, m.ty);
  return m;
}

// The offsets scale too because the scaling comes after the existing mapping: a translation by 10
// followed by a scale of 2 gives tx = 20.
rAffineMatrix& matrix_scale(rAffineMatrix& m, double sx, double sy) {
  m.sx *= sx;
  m.shx *= sx;
  m.tx *= sx;
  m.shy *= sy;
  m.sy *= sy;
  m.ty *= sy;
  return m;
}

rAffineMatrix& matrix_skew(rAffineMatrix& m, double ax, double ay) {
  // ax pushes x along with y (shx), ay pushes y along with x (shy).
  return matrix_multiply(m, rAffineMatrix{1, std::tan(ay), std::tan(ax), 1, 0, 0});
}

rAffineMatrix& matrix_multiply(rAffineMatrix& m, const rAffineMatrix& n) {
  // Later lines need the old members of m after they are overwritten, hence the copy. n is read by
  // reference throughout and must be a different record from m.
  const rAffineMatrix o = m;
  m.sx = o.sx * n.sx + o.shy * n.shx;
  m.shx = o.shx * n.sx + o.sy * n.shx;
  m.tx = o.tx * n.sx + o.ty * n.shx + n.tx;
  m.shy = o.sx * n.shy + o.shy * n.sy;
  m.sy = o.shx * n.shy + o.sy * n.sy;
  m.ty = o.tx * n.shy + o.ty * n.sy + n.ty;
  return m;
}

agg::trans_affine viewport_mapping(uint8_t alignment, double wx1, double wy1, double wx2, double wy2,
                                   double dx1, double dy1, double dx2, double dy2) {
  constexpr double kEpsilon = 1e-30;
  if (std::fabs(wx1 - wx2) < kEpsilon || std::fabs(wy1 - wy2) < kEpsilon || std::fabs(dx1 - dx2) < kEpsilon ||
      std::fabs(dy1 - dy2) < kEpsilon) {
    // A degenerate rectangle has no scale: the mapping only moves.
    return agg::trans_affine_translation(dx1 - wx1, dy1 - wy1);
  }
  double kx = (dx2 - dx1) / (wx2 - wx1);
  double ky = (dy2 - dy1) / (wy2 - wy1);
  if (alignment >= vaTopLeft && alignment <= vaBottomRight) {
    // Meet: the world rectangle grows along the axis with the larger scale
    // until both scales match; the alignment places the spare space.
    const double align_x = ((alignment - 1) % 3) * 0.5;
    const double align_y = ((alignment - 1) / 3) * 0.5;
    // World 0..100 squared onto device 200 x 400 gives kx 2 and ky 4, so d = 100 * 4 / 2 = 200.
    // Centred, wy1 moves to -50 and wy2 to 150, and ky becomes 400 / 200 = 2.
    if (kx < ky) {
      const double d = (wy2 - wy1) * ky / kx;
      wy1 += (wy2 - wy1 - d) * align_y;
      wy2 = wy1 + d;
    } else {
      const double d = (wx2 - wx1) * kx / ky;
      wx1 += (wx2 - wx1 - d) * align_x;
      wx2 = wx1 + d;
    }
    kx = (dx2 - dx1) / (wx2 - wx1);
    ky = (dy2 - dy1) / (wy2 - wy1);
  }
  // The world corner must reach the origin before scaling, or the scale would move it off (dx1,
  // dy1).
  agg::trans_affine t = agg::trans_affine_translation(-wx1, -wy1);
  t *= agg::trans_affine_scaling(kx, ky);
  t *= agg::trans_affine_translation(dx1, dy1);
  return t;
}

rAffineMatrix& matrix_viewport(rAffineMatrix& m, uint8_t alignment, double wx1, double wy1, double wx2,
                               double wy2, double dx1, double dy1, double dx2, double dy2) {
  return matrix_multiply(
      m, affine_from_agg(viewport_mapping(alignment, wx1, wy1, wx2, wy2, dx1, dy1, dx2, dy2)));
}

void matrix_transform_point(const rAffineMatrix& m, double& x, double& y) {
  const double x0 = x;
  x = x0 * m.sx + y * m.shx + m.tx;
  y = x0 * m.shy + y * m.sy + m.ty;
}

agg::trans_affine affine_to_agg(const rAffineMatrix& m) {
  return agg::trans_affine(m.sx, m.shy, m.shx, m.sy, m.tx, m.ty);
}

rAffineMatrix affine_from_agg(const agg::trans_affine& t) {
  return {t.sx, t.shy, t.shx, t.sy, t.tx, t.ty};
}

bool mapping_invertible(const agg::trans_affine& m) {
  // isfinite refuses NaN as well as infinity. A quarter turn has zero diagonals but a determinant
  // of 1, so it passes.
  const double det = m.determinant();
  return std::isfinite(det) && det != 0 && std::isfinite(m.tx) && std::isfinite(m.ty);
}

bool mapping_invertible(const agg::trans_perspective& m) {
  const double det = m.determinant();
  return std::isfinite(det) && det != 0 && std::isfinite(m.tx) && std::isfinite(m.ty) && std::isfinite(m.w2);
}
