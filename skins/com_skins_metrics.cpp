// Scene metrics: the face square inscribed in the scene's circle, the control
// rectangle and perspective box, the transformation steps every origin change
// asks of the drawing context, and the points of the control buttons.
#include <cmath>

#include "render/qsf_renderer_matrix.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_paint.h"

void rSkinClock::ComputeSceneLayout() {
  // The step multiplies the header's fractions in place: a second run, or a
  // width that is no positive number, would leave a skin that draws nowhere.
  if (laid_out) raise_error(errPreCondition, "{initialize}", "the layout is made once");
  if (!std::isfinite(scdx) || scdx <= 0) raise_error(errPreCondition, "{scdx}", "not a positive number");

  // The face square's side is the distance between the midpoints of the top
  // and right sides of the scene square, turned by -45 degrees.
  rAffineMatrix m;
  matrix_identity(m);
  matrix_rotate(m, -45);
  double x1 = scdx / 2, y1 = 0, x2 = scdx, y2 = scdx / 2;
  matrix_transform_point(m, x1, y1);
  matrix_transform_point(m, x2, y2);
  blen = x2 - x1;

  cofs *= blen;
  crad *= blen;
  zlen *= blen;
  perspective_inset = 0.4 * crad;
  spot_x *= scdx;
  spot_y *= scdx;
  center_x = spot_x;
  center_y = spot_y;

  const double margin = (scdx - blen) / 2;
  face_square[0] = face_square[1] = margin;
  face_square[2] = face_square[3] = margin + blen;
  face_x = face_y = margin;
  control_rect[0] = control_rect[1] = margin + cofs;
  control_rect[2] = control_rect[3] = margin + blen - cofs;
  perspective_box[0] = perspective_box[1] = margin + perspective_inset;
  perspective_box[2] = perspective_box[3] = margin + blen - perspective_inset;
  laid_out = true;
}

// The transformation list is rebuilt from nothing on every origin change; the
// shell's viewport and turn live in the context's base matrix, so clearing the
// list loses nothing of theirs.
void rSkinClock::BeginTransform() {
  transform_reset = transform_state != 0;
  transform_step_count = 0;
}

void rSkinClock::AddStep(uint8_t kind, double a, double b) {
  if (transform_step_count < kMaxTransformSteps) transform_steps[transform_step_count++] = {kind, a, b};
}

void rSkinClock::EndTransform(uint8_t state) {
  if (perspective_on) AddStep(tsPerspective, 0, 0);
  transform_state = state;
  // While a pass paints, the surface follows every origin change at once.
  if (surface != nullptr) apply_skin_transform(this, surface);
}

void rSkinClock::UseFaceOrigin() {
  BeginTransform();
  AddStep(tsTranslate, face_x, face_y);
  rotation = 0;
  origin_x = face_x;
  origin_y = face_y;
  EndTransform(2);
}

void rSkinClock::SetOrigin(double x, double y) {
  BeginTransform();
  AddStep(tsTranslate, x, y);
  rotation = 0;
  origin_x = x;
  origin_y = y;
  EndTransform(4);
}

void rSkinClock::TransformAbout(double angle, double cx, double cy, double sx, double sy) {
  BeginTransform();
  AddStep(tsTranslate, -cx, -cy);
  AddStep(tsScale, sx, sy);
  AddStep(tsRotate, angle);
  if (std::fabs(rotation) < 1e-14) {
    AddStep(tsTranslate, origin_x + cx, origin_y + cy);
  } else {
    AddStep(tsTranslate, cx, cy);
    AddStep(tsRotate, rotation);
    AddStep(tsTranslate, origin_x, origin_y);
  }
  EndTransform(4);
}

void rSkinClock::ApplyOrigin() {
  BeginTransform();
  AddStep(tsRotate, rotation);
  AddStep(tsTranslate, origin_x, origin_y);
  EndTransform(4);
}

bool rSkinClock::GetControlPoint(uint8_t entry_type, double& x, double& y) const {
  const double margin = face_x;
  const double top = control_rect[0] - margin, left = control_rect[1] - margin;
  const double right = control_rect[2] - margin, bottom = control_rect[3] - margin;
  switch (entry_type) {
    case etBUTTON_CLOSE:
      x = right, y = top;
      return true;
    case etBUTTON_ROTATE:
      x = left, y = top;
      return true;
    case etBUTTON_RESIZE:
      x = right, y = bottom;
      return true;
    case etBUTTON_PERSP:
      x = left, y = bottom;
      return true;
    case etBUTTON_STOP:
    case etBUTTON_INFO:
      x = (left + right) / 2, y = (top + bottom) / 2;
      return true;
    default:
      return false;
  }
}
