// Points and affine matrices as records and the viewport mapping, with the
// matrices' bridges to AGG's.
//
// Geometry: coordinates are doubles, y grows downward, angles are degrees
// growing clockwise on screen (except matrix_skew, which takes radians).
#pragma once

#include <cstdint>

#include "agg_trans_affine.h"
#include "agg_trans_perspective.h"  // the build's corrected copy, see render/CMakeLists.txt

// A point of a polyline or polygon; arrays of them are contiguous.
struct rPointDouble {
  double x;
  double y;
};

// Six numbers in the member order of agg::trans_affine, so a record copies into
// or out of an AGG matrix member by member. A point maps to
// x' = x*sx + y*shx + tx, y' = x*shy + y*sy + ty.
struct rAffineMatrix {
  double sx;
  double shy;
  double shx;
  double sy;
  double tx;
  double ty;
};

// Placement of a world rectangle in a device rectangle: 0 stretches; 1 to 9
// keep the aspect ratio and fit inside, placed top-left, top-centre,
// top-right, middle-left, centre, middle-right, bottom-left, bottom-centre,
// bottom-right; any value above 9 stretches as 0 does.
enum eViewportAlign : uint8_t {
  vaStretch = 0,
  vaTopLeft = 1,
  vaTopCenter = 2,
  vaTopRight = 3,
  vaMiddleLeft = 4,
  vaCenter = 5,
  vaMiddleRight = 6,
  vaBottomLeft = 7,
  vaBottomCenter = 8,
  vaBottomRight = 9,
};

// Every routine changes the matrix in place and returns it. "m followed by n"
// maps a point first through m and then through n (agg::trans_affine::multiply).
rAffineMatrix& matrix_identity(rAffineMatrix& m);
rAffineMatrix& matrix_translate(rAffineMatrix& m, double dx, double dy);
// The angle in degrees is normalised into 0..360 first; positive turns
// clockwise on a y-down target.
rAffineMatrix& matrix_rotate(rAffineMatrix& m, double angle);
rAffineMatrix& matrix_scale(rAffineMatrix& m, double sx, double sy);
// Angles in radians, taken as given.
rAffineMatrix& matrix_skew(rAffineMatrix& m, double ax, double ay);
rAffineMatrix& matrix_multiply(rAffineMatrix& m, const rAffineMatrix& n);
// m followed by the mapping of the world rectangle onto the device rectangle.
rAffineMatrix& matrix_viewport(rAffineMatrix& m, uint8_t alignment, double wx1, double wy1, double wx2,
                               double wy2, double dx1, double dy1, double dx2, double dy2);
void matrix_transform_point(const rAffineMatrix& m, double& x, double& y);

// The viewport mapping alone, as an AGG matrix; the drawing context's
// SetViewport uses the same calculation.
agg::trans_affine viewport_mapping(uint8_t alignment, double wx1, double wy1, double wx2, double wy2,
                                   double dx1, double dy1, double dx2, double dy2);

agg::trans_affine affine_to_agg(const rAffineMatrix& m);
rAffineMatrix affine_from_agg(const agg::trans_affine& t);

// True when the mapping can be inverted: its determinant is finite and not 0
// and its offsets are finite. (AGG's is_valid asks for non-zero diagonals, so
// it refuses every quarter turn.)
bool mapping_invertible(const agg::trans_affine& m);
bool mapping_invertible(const agg::trans_perspective& m);
