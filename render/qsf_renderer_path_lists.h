// The lists of the graphics state besides the transformations: clip shapes,
// dash patterns and marker shapes, with the vertex source that feeds the
// marker shapes to AGG.
#pragma once

#include <cstdint>

#include "agg_basics.h"
#include "core/qsf_base_array.h"

class cPath;

// Kinds of clip shapes.
enum eClipKind : uint8_t {
  ckRectangle = 0,      // corners x1, y1, x2, y2
  ckRectangleXYWH = 1,  // x, y, width, height
  ckEllipse = 2,        // centre x, y, radii x, y
  ckPath = 3,           // the path with its offset x, y in the first two values
};

// Owns its path; a copy copies it.
struct rClipSegment {
  rClipSegment() = default;
  rClipSegment(const rClipSegment& other);
  rClipSegment& operator=(const rClipSegment&) = delete;
  ~rClipSegment();

  uint8_t kind = ckRectangle;
  cPath* path = nullptr;  // owned, kind 3 only
  double values[4] = {0, 0, 0, 0};
};

// The graphics state's clip shapes.
class cClipSegments : public cObjectArray<rClipSegment, cClipSegments> {
 public:
  cClipSegments() : cObjectArray(6, 1) {}

  // Appends a shape; a kind 3 entry takes ownership of path (freed here when
  // the append fails). nullptr when the entry cannot be had.
  rClipSegment* Add(uint8_t kind, double v1, double v2, double v3, double v4, cPath* path = nullptr);
  rClipSegment* Entry(uint32_t position) const { return Object(position); }
};

struct rDashSegment {
  double dash;
  double gap;
};

// The graphics state's dash pattern.
class cDashSegments : public cObjectArray<rDashSegment, cDashSegments> {
 public:
  cDashSegments() : cObjectArray(6, 1) {}

  rDashSegment* AddDash(double dash, double gap);
  rDashSegment* Dash(uint32_t position) const { return Object(position); }
  // The target is emptied and receives the start offset and every pair in
  // order. False (with the target emptied) when it cannot take them all;
  // nullptr or the list itself is ignored.
  bool Assign(cDashSegments* target) const;
  void SetStart(double start) { mStart = start; }
  double GetStart() const { return mStart; }

 private:
  double mStart = 0;
};

// Marker shape commands.
enum eMarkerCommand : uint8_t {
  mcMoveTo = 0,
  mcLineTo = 1,
  mcCurve3 = 2,  // control point, end point
  mcCurve4 = 3,  // two control points, end point
  mcClose = 4,
};

struct rCustomPathCommand {
  uint8_t command;
  double x1, y1, x2, y2, x3, y3;
};

// A marker shape: a list of commands with up to three points each.
class cCustomPath : public cObjectArray<rCustomPathCommand, cCustomPath> {
 public:
  cCustomPath() : cObjectArray(6, 1) {}

  rCustomPathCommand* Add(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                          double y3 = 0);
  rCustomPathCommand* Command(uint32_t position) const { return Object(position); }
  // As cDashSegments::Assign: the target is emptied and receives a copy of
  // every command; false (target emptied) when it cannot take them all.
  bool Assign(cCustomPath* target) const;
};

// The vertex source that feeds the stored marker shapes to AGG's marker
// converter: path id 0 walks the end-marker shape, 1 the start-marker shape, 2
// the vertex-marker shape. The shapes are referenced, not owned.
class marker_shapes_source {
 public:
  marker_shapes_source() = default;

  void SetStartShape(const cCustomPath* shape) { mStart = shape; }
  void SetEndShape(const cCustomPath* shape) { mEnd = shape; }
  void SetVertexShape(const cCustomPath* shape) { mVertex = shape; }

  void rewind(unsigned path_id);
  unsigned vertex(double* x, double* y);

  // What a close command answers: end of polygon, closed, flag 0x10.
  static constexpr unsigned kCloseCommand =
      unsigned(agg::path_cmd_end_poly) | agg::path_flags_close | agg::path_flags_ccw;

 private:
  const cCustomPath* mStart = nullptr;
  const cCustomPath* mEnd = nullptr;
  const cCustomPath* mVertex = nullptr;
  const cCustomPath* mCurrent = nullptr;
  uint32_t mPosition = 0;  // the command being walked, 1-based; 0 none
  uint32_t mStep = 0;      // points of that command already delivered
};
