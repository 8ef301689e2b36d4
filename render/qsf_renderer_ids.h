// The renderer unit's class identities and its start, which takes them.
#pragma once

#include <cstdint>

// The renderer unit's class identities, taken at its first start.
extern int32_t id_cSurface;
extern int32_t id_cTransformations;
extern int32_t id_cHitTest;
extern int32_t id_cPath;
extern int32_t id_cFont;
extern int32_t id_cPathGroup;
extern int32_t id_cGradient;
extern int32_t id_cGradientColorRamp;
extern int32_t id_cGradientLinearX;
extern int32_t id_cGradientLinearY;
extern int32_t id_cGradientRadial;
extern int32_t id_cGradientConic;
extern int32_t id_cGradientConicAngle;
extern int32_t id_cGradientDiamond;
extern int32_t id_cGradientXY;
extern int32_t id_cGradientSqrtXY;
extern int32_t id_cGradientRadialFocus;
extern int32_t id_cGradientContour;
extern int32_t id_cGradientAutoContour;
extern int32_t id_cGradientBitmap;
// Gradient kinds 13 and 14: the gradient setters test for them, but no class
// answers to them.
extern int32_t id_cGradientKind13;
extern int32_t id_cGradientKind14;

// Takes the class identities on the first start only; stop frees nothing.
void qsf_renderer_start();
void qsf_renderer_stop();
