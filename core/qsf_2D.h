// Plane geometry on degrees and points, in screen coordinates (x grows to the
// right, y downwards).
//
// Two angle conventions meet here: point_at_angle takes the mathematical angle
// (0 along +x, growing towards +y, so clockwise on screen: 90 points down),
// while angle_of_direction answers the clock angle (0/360 straight up, 90 to
// the right, 180 down, 270 to the left), which is the mathematical angle + 90.
#pragma once

// The point at radius and angle (degrees, 0..360) around the centre. An angle
// outside 0..360 or not a number yields the centre itself; normalise first.
void point_at_angle(double& x, double& y, double cx, double cy, double angle, double radius);

// True, with the meeting point, when segment (x1, y1)-(x2, y2) meets segment
// (x3, y3)-(x4, y4). Overlapping collinear segments answer an end point that
// lies on both.
bool segments_intersect(double& x, double& y, double x1, double y1, double x2, double y2, double x3,
                        double y3, double x4, double y4);

// The angle brought into 0..360: values above 360 into (0, 360], so 360 and
// 720 give 360; negative values into [0, 360), so -360 gives 0. Not a number
// stays as it is; an infinite angle has no direction and gives 0.
double angle_normalize(double angle);

// The clock angle of (x, y) seen from the centre, in (0, 360]: straight up and
// the centre itself give 360, straight below 180.
double angle_of_direction(double x, double y, double cx, double cy);
