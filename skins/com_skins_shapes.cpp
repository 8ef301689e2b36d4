// The shape objects' drawing: lines with their arrow markers, circles,
// ellipses and their partial figures, rectangles with their corners,
// polygons and paths. A shape evaluates its values and makes one drawing call
// with the hit test it was given, so what is recorded is exactly what is
// drawn. A value that is not a finite number (an expression that divides by
// zero, an overflowing product) makes the shape draw nothing: such numbers
// would otherwise reach the rasterizer.
#include <cmath>
#include <exception>
#include <initializer_list>

#include "core/qsf_base_strings.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_paint.h"

namespace {

bool all_finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The point at distance t from a towards b; false when a and b coincide.
bool point_towards(double ax, double ay, double bx, double by, double t, double& x, double& y) {
  const double d = std::hypot(bx - ax, by - ay);
  if (!(d > 0) || !std::isfinite(d)) return false;
  x = ax + (bx - ax) * t / d;
  y = ay + (by - ay) * t / d;
  return std::isfinite(x) && std::isfinite(y);
}

double optional_value(const rAValue& value) {
  return value.Value();
}

// While a pass paints, the skin carries its origin changes to its own
// surface; a shape drawn onto another one carries them itself.
void follow_origin(cRendererSurface* surface, const rSkinObject* skin) {
  if (skin->surface != surface) apply_skin_transform(skin, surface);
}

}  // namespace

// ---------------------------------------------------------------------------
// Line
// ---------------------------------------------------------------------------

void rObjLine::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

// The renderer puts each arrow's tip 6 × size beyond the line's end, so a
// line long enough is shortened by that much; a shorter one keeps its ends
// and has the arrow moved in for this one line instead.
void rObjLine::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr) return;
  const double ax = x1.Value(), ay = y1.Value(), bx = x2.Value(), by = y2.Value();
  if (!all_finite({ax, ay, bx, by})) return;
  if (!surface->HasMarkers()) {
    surface->DrawLine(ax, ay, bx, by, hit);
    return;
  }
  bool start_moved = false, end_moved = false;
  double start_size = 0, end_size = 0;
  try {
    double sx = ax, sy = ay, ex = bx, ey = by;
    if (surface->IsStartMarkerOn()) {
      start_size = surface->GetStartMarkerSize();
      const double length = 6 * start_size;
      const double d = std::hypot(bx - ax, by - ay);
      if (!(d > 0)) return;
      if (d >= length) {
        if (!point_towards(ax, ay, bx, by, length, sx, sy)) return;
      } else {
        add_arrow_marker(surface, true, start_size, 6);
        start_moved = true;
      }
    }
    if (surface->IsEndMarkerOn()) {
      end_size = surface->GetEndMarkerSize();
      const double length = 6 * end_size;
      const double d = std::hypot(sx - bx, sy - by);
      if (!(d > 0)) throw std::exception();
      if (d >= length) {
        if (!point_towards(bx, by, sx, sy, length, ex, ey)) throw std::exception();
      } else {
        add_arrow_marker(surface, false, end_size, 6);
        end_moved = true;
      }
    }
    // The end marker sits on a stroke's first vertex, the start marker on
    // its last.
    surface->DrawLine(ex, ey, sx, sy, hit);
  } catch (const std::exception&) {
  }
  if (start_moved) add_arrow_marker(surface, true, start_size, 0);
  if (end_moved) add_arrow_marker(surface, false, end_size, 0);
}

// ---------------------------------------------------------------------------
// Circle and ellipse
// ---------------------------------------------------------------------------

void rObjCircle::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjCircle::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr) return;
  const double turn = angle.Value(), cx = x.Value(), cy = y.Value();
  const double rx = r.Value(), ry = ellipse ? rh.Value() : rx;
  const double a1 = partial ? optional_value(start) : 0, a2 = partial ? optional_value(sweep) : 0;
  if (!all_finite({turn, cx, cy, rx, ry, a1, a2})) return;
  const bool turned = !float_equal(turn, 0);
  if (turned && skin != nullptr) {
    skin->TransformAbout(turn, cx, cy, 1, 1);
    follow_origin(surface, skin);
  }
  if (partial) {
    switch (arc_kind) {
      case 1:
        surface->DrawPie(cx, cy, rx, ry, a1, a2, hit);
        break;
      case 2:
        surface->DrawChord(cx, cy, rx, ry, a1, a2, hit);
        break;
      default:
        surface->DrawArc(cx, cy, rx, ry, a1, a2, hit);
        break;
    }
  } else if (ellipse) {
    surface->DrawEllipse(cx, cy, rx, ry, hit);
  } else {
    surface->DrawCircle(cx, cy, rx, hit);
  }
  if (turned && skin != nullptr) {
    skin->ApplyOrigin();
    follow_origin(surface, skin);
  }
}

// ---------------------------------------------------------------------------
// Rectangle
// ---------------------------------------------------------------------------

void rObjRectangle::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjRectangle::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr) return;
  const double turn = angle.Value(), ax = x.Value(), ay = y.Value(), bx = dx.Value(), by = dy.Value();
  const double radius = indc ? 0 : cr.Value();
  // Top-left, top-right, bottom-right, bottom-left, each x then y: the
  // order the renderer takes them in.
  double c[8] = {};
  if (indc) {
    static const int kOrder[8] = {0, 1, 2, 3, 6, 7, 4, 5};
    for (int i = 0; i < 8; ++i) c[i] = corners[kOrder[i]].Value();
  }
  if (!all_finite({turn, ax, ay, bx, by, radius, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]})) return;
  const bool turned = !float_equal(turn, 0);
  if (turned && skin != nullptr) {
    const double width = size_form ? bx : bx - ax, height = size_form ? by : by - ay;
    skin->TransformAbout(turn, ax + width / 2, ay + height / 2, 1, 1);
    follow_origin(surface, skin);
  }
  if (size_form) {
    if (indc)
      surface->DrawRoundRectXYWHCorners(0, ax, ay, bx, by, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                                        hit);
    else if (radius > 0)
      surface->DrawRoundRectXYWH(0, ax, ay, bx, by, radius, hit);
    else
      surface->DrawRectangleXYWH(0, ax, ay, bx, by, hit);
  } else {
    if (indc)
      surface->DrawRoundRect(ax, ay, bx, by, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], hit);
    else if (radius > 0)
      surface->DrawRoundRectRadius(ax, ay, bx, by, radius, hit);
    else
      surface->DrawRectangle(ax, ay, bx, by, hit);
  }
  if (turned && skin != nullptr) {
    skin->ApplyOrigin();
    follow_origin(surface, skin);
  }
}

// ---------------------------------------------------------------------------
// Polygon
// ---------------------------------------------------------------------------

rObjPolygon::rObjPolygon() = default;
rObjPolygon::~rObjPolygon() = default;

// Evaluated once: later metrics or animations do not move the points.
const rPointDouble* rObjPolygon::Points() {
  const int32_t count = PointCount();
  if (count <= 0) return nullptr;
  if (computed) return computed_points.get();
  auto fresh = std::make_unique<rPointDouble[]>(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    fresh[i].x = points[2 * static_cast<size_t>(i)].Value();
    fresh[i].y = points[2 * static_cast<size_t>(i) + 1].Value();
    if (!all_finite({fresh[i].x, fresh[i].y})) return nullptr;
  }
  computed_points = std::move(fresh);
  computed = true;
  return computed_points.get();
}

void rObjPolygon::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjPolygon::DrawRecorded(cRendererSurface* surface, rSkinObject*, cHitTest* hit) {
  if (surface == nullptr) return;
  const rPointDouble* at = Points();
  if (at == nullptr) return;
  if (closed)
    surface->DrawPolygon(at, PointCount(), hit);
  else
    surface->DrawPolyline(at, PointCount(), hit);
}

// ---------------------------------------------------------------------------
// Path
// ---------------------------------------------------------------------------

rObjPath::rObjPath() = default;
rObjPath::~rObjPath() = default;

namespace {

// Walks the commands into the path; false (the path partly built) as soon
// as a value is not finite.
bool append_commands(const std::vector<rObjPath::rCommand>& commands, cPath& path) {
  for (const rObjPath::rCommand& c : commands) {
    const auto v = [&](int i) { return c.v[i].Value(); };
    switch (c.kind) {
      case 0:
      case 1: {
        const double x = v(0), y = v(1);
        if (!all_finite({x, y})) return false;
        if (c.kind == 0)
          path.MoveTo(x, y);
        else
          path.LineTo(x, y);
        break;
      }
      case 2: {
        // The radii are the document's: an animation does not bend the arc.
        const double rx = c.v[0].StaticValue(), ry = c.v[1].StaticValue(), x = v(2), y = v(3);
        if (!all_finite({rx, ry, x, y})) return false;
        path.ArcTo(rx, ry, 0, c.large, c.sweep, x, y);
        break;
      }
      case 3: {
        const double cx = v(0), cy = v(1), x = v(2), y = v(3);
        if (!all_finite({cx, cy, x, y})) return false;
        path.Curve3To(cx, cy, x, y);
        break;
      }
      case 4: {
        const double a = v(0), b = v(1), p = v(2), q = v(3), x = v(4), y = v(5);
        if (!all_finite({a, b, p, q, x, y})) return false;
        path.Curve4To(a, b, p, q, x, y);
        break;
      }
      case 5:
        path.Close();
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

cPath* rObjPath::BuildPath() {
  if (built) return built.get();
  auto path = std::make_unique<cPath>();
  if (!append_commands(commands, *path)) return nullptr;
  const rDrawEntry* target = transform.Target();
  if (target != nullptr && target->Opcode == opcMatrix && target->HasPayload()) {
    const auto* matrix = dynamic_cast<const rObjMatrix*>(target->Object());
    if (matrix != nullptr) {
      rAffineMatrix m{};
      if (!matrix->BuildMatrix(m)) return nullptr;
      path->Transform(m);
    }
  }
  built = std::move(path);
  return built.get();
}

void rObjPath::AppendTo(cPath* path) const {
  if (path == nullptr) return;
  // Nothing of a walk that meets a value that is not finite is kept.
  cPath walked;
  if (append_commands(commands, walked)) path->GetStorage().concat_path(walked.GetStorage());
}

void rObjPath::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObjPath::DrawRecorded(cRendererSurface* surface, rSkinObject*, cHitTest* hit) {
  if (surface == nullptr) return;
  cPath* path = BuildPath();
  if (path == nullptr || internal) return;
  surface->DrawPathAtOrigin(path, hit);
}
