// The shape operations: each builds its outline in the work path and hands
// it to the path pipeline; and the recording of drawn paths.
#include <cmath>

#include "agg_arc.h"
#include "agg_rounded_rect.h"
#include "core/qsf_2D.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"

namespace {

// An infinite or undefined radius would make the flattened outline endless.
bool radii_usable(double rx, double ry) {
  return std::isfinite(rx) && std::isfinite(ry);
}

}  // namespace

// The last step of every shape built here: the outline must be complete before the call, since
// rendering happens inside it. Open figures pass rmStroke and closed ones rmFillStroke.
void cRendererSurface::ShapeDone(uint8_t mode, cBase* hit) {
  SetCurrentPath(&mWorkPath.GetStorage(), 0, 0);
  RenderPath(mode, CheckHitTest(hit), nullptr, true, true);
}

void cRendererSurface::DrawLine(double x1, double y1, double x2, double y2, cBase* hit) {
  agg::path_storage& path = mWorkPath.GetStorage();
  path.remove_all();
  path.move_to(x1, y1);
  path.line_to(x2, y2);
  ShapeDone(rmStroke, hit);
}

void cRendererSurface::DrawPolyline(const rPointDouble* points, int32_t n, cBase* hit) {
  // The count is checked before points[0] is read, and a single point has no segment to stroke.
  if (points == nullptr || n < 2) return;
  try {
    agg::path_storage& path = mWorkPath.GetStorage();
    path.remove_all();
    path.move_to(points[0].x, points[0].y);
    for (int32_t i = 1; i < n; ++i) path.line_to(points[i].x, points[i].y);
    ShapeDone(rmStroke, hit);
  } catch (const std::exception&) {
    // A drawing operation reports nothing; a failed allocation drops it.
  }
}

void cRendererSurface::DrawPolygon(const rPointDouble* points, int32_t n, cBase* hit) {
  // Two points are accepted: they give a closed figure that runs out and back, with no area to
  // fill but an edge to stroke.
  if (points == nullptr || n < 2) return;
  try {
    agg::path_storage& path = mWorkPath.GetStorage();
    path.remove_all();
    path.move_to(points[0].x, points[0].y);
    for (int32_t i = 1; i < n; ++i) path.line_to(points[i].x, points[i].y);
    // Closing makes the stroke join the last point to the first with a line join; left open, the
    // figure would get two caps and a missing edge.
    path.close_polygon();
    ShapeDone(rmFillStroke, hit);
  } catch (const std::exception&) {
  }
}

void cRendererSurface::DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3,
                                    cBase* hit) {
  agg::path_storage& path = mWorkPath.GetStorage();
  path.remove_all();
  path.move_to(x1, y1);
  path.line_to(x2, y2);
  path.line_to(x3, y3);
  path.close_polygon();
  ShapeDone(rmFillStroke, hit);
}

void cRendererSurface::DrawRectangle(double x1, double y1, double x2, double y2, cBase* hit) {
  agg::path_storage& path = mWorkPath.GetStorage();
  path.remove_all();
  path.move_to(x1, y1);
  path.line_to(x2, y1);
  path.line_to(x2, y2);
  path.line_to(x1, y2);
  path.close_polygon();
  ShapeDone(rmFillStroke, hit);
}

void cRendererSurface::DrawRoundRect(double x1, double y1, double x2, double y2, double rx1, double ry1,
                                     double rx2, double ry2, double rx3, double ry3, double rx4, double ry4,
                                     cBase* hit) {
  if (!radii_usable(rx1, ry1) || !radii_usable(rx2, ry2) || !radii_usable(rx3, ry3) ||
      !radii_usable(rx4, ry4))
    return;
  // The zero radius is only a start value; the four pairs replace it on the next line.
  agg::rounded_rect shape(x1, y1, x2, y2, 0);
  shape.radius(rx1, ry1, rx2, ry2, rx3, ry3, rx4, ry4);
  // Radii that together exceed a side are shrunk by one common factor. In a 10 by 10 rectangle
  // with all radii 8 the factor is 10 / 16 = 0.625, so each becomes 5.
  shape.normalize_radius();
  // Corners are split into segments before any transformation, so the scale follows the length one
  // unit has after it; otherwise enlarged corners would show flat pieces. It must be set before
  // concat_path, which pulls the vertices.
  shape.approximation_scale(TransformedLength(1) * cnTransformedLengthFactor);
  agg::path_storage& path = mWorkPath.GetStorage();
  path.remove_all();
  path.concat_path(shape);
  ShapeDone(rmFillStroke, hit);
}

void cRendererSurface::DrawEllipse(double x, double y, double rx, double ry, cBase* hit) {
  if (!radii_usable(rx, ry)) return;
  // A full turn from 2 pi down to 0, the same falling direction that BuildArc uses.
  agg::arc arc(x, y, rx, ry, 2 * agg::pi, 0, false);
  arc.approximation_scale(TransformedLength(1) * cnTransformedLengthFactor);
  agg::path_storage& path = mWorkPath.GetStorage();
  path.remove_all();
  path.concat_path(arc);
  path.close_polygon();
  ShapeDone(rmFillStroke, hit);
}

// The arc covers a1 to a2 in the direction of growing angles; its path runs
// from a2 back to a1.
void cRendererSurface::BuildArc(double x, double y, double rx, double ry, double a1, double a2) {
  const double r1 = angle_normalize(a1) * agg::pi / 180.0;
  const double r2 = angle_normalize(a2) * agg::pi / 180.0;
  // With the last argument false the start is raised by full turns until it is not below the end.
  // For a1 = 350 and a2 = 10 the start of 10 becomes 370, and the arc runs from 370 back to 350, a
  // sweep of 20 degrees.
  agg::arc arc(x, y, rx, ry, r2, r1, false);
  arc.approximation_scale(TransformedLength(1) * cnTransformedLengthFactor);
  agg::path_storage& path = mWorkPath.GetStorage();
  // The old outline is dropped here, so callers add their closing lines after BuildArc, not
  // before.
  path.remove_all();
  path.concat_path(arc);
}

void cRendererSurface::DrawArc(double x, double y, double rx, double ry, double a1, double a2, cBase* hit) {
  if (!radii_usable(rx, ry)) return;
  BuildArc(x, y, rx, ry, a1, a2);
  ShapeDone(rmStroke, hit);
}

void cRendererSurface::DrawChord(double x, double y, double rx, double ry, double a1, double a2, cBase* hit) {
  if (!radii_usable(rx, ry)) return;
  BuildArc(x, y, rx, ry, a1, a2);
  // The closing edge runs straight from the a1 end back to the a2 end, which is the chord.
  mWorkPath.GetStorage().close_polygon();
  ShapeDone(rmFillStroke, hit);
}

void cRendererSurface::DrawPie(double x, double y, double rx, double ry, double a1, double a2, cBase* hit) {
  if (!radii_usable(rx, ry)) return;
  BuildArc(x, y, rx, ry, a1, a2);
  agg::path_storage& path = mWorkPath.GetStorage();
  // The path stands at the a1 end, so this line is one radius and the closing edge, from the
  // centre to the a2 end, is the other.
  path.line_to(x, y);
  path.close_polygon();
  ShapeDone(rmFillStroke, hit);
}

void cRendererSurface::DrawPath(cBase* path, double dx, double dy, cBase* hit) {
  // The kind is checked before the static_cast, which would not notice a foreign object.
  if (path == nullptr || !path->Identify(id_cPath)) return;
  SetCurrentPath(&static_cast<cPath*>(path)->GetStorage(), dx, dy);
  RenderPath(rmFillStroke, CheckHitTest(hit), nullptr, true, true);
}

bool cRendererSurface::RecordPaths(cBase* group, uint8_t record_only, uint8_t keep_transformations) {
  // A refused group leaves the recording that is already set as it was. AttachSurface ends a
  // recording, so this has to be called after attaching.
  if (group == nullptr || !group->Identify(id_cPathGroup)) return false;
  mRecording = static_cast<cPathGroup*>(group);
  mRecordOnly = record_only;
  mKeepTransformations = keep_transformations;
  return true;
}
