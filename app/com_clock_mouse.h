// The clock handled with the mouse: zone codes, the 3-D quad's validity and
// the geometry the drags use. The handlers themselves are members of TClock.
#pragma once

#include <cstdint>

// Zone codes of the hover and pressed state.
enum : uint8_t {
  kZoneNone = 0,
  kZoneRotate = 7,
  kZone3D = 8,
  kZoneResize = 9,
  kZoneClose = 10,
  kZoneStop = 11,
  kZoneInfo = 12,
  kZoneFace = 13,
  kZoneCorner1 = 14,
  kZoneEdgeLeft = 18,
  kZoneEdgeTop = 21,
  kZoneInside = 22
};

// The skin's button index (close, rotate, resize, 3-D, stop, info) of a
// button code (7 to 12) or of its hover area (1 to 6); -1 for other codes.
int clock_zone_button(uint8_t code);

// Whether a drag of `code` moves corner 1 to 4.
bool clock_zone_moves_corner(uint8_t code, int corner);

// The quad made of the 3-D reference box (top, left, right, bottom, in skin
// units) and the corner offsets (x, y of corners 1 to 4): every side at
// least 55 units, and still convex with any one corner pulled 13 units in.
bool clock_quad_valid(const double box[4], const double offsets[8]);

// The direction of (x, y) seen from the centre, in degrees 0..360: 270 when
// the point is straight above or below it.
double clock_drag_direction(double centre_x, double centre_y, double x, double y);

// Where the info button's balloon goes for a cursor position and the right
// edge of the monitor under it: side 3 to the right of the cursor, side 2 to
// its left when fewer than 500 pixels are left.
uint8_t clock_balloon_side(int32_t cursor_x, int32_t monitor_right, int32_t& balloon_x);
