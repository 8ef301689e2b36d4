// Text settings and the text operations of the drawing context: they open a
// reader over the caller's text and hand it to the text engine.
#include "core/qsf_2D.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_text.h"
#include "render/qsf_renderer_text_reading.h"

namespace {

// The result can be null, which each caller tests before going on. Callers keep the pointer in a
// local because the text engine borrows only the raw reader.
tTextReaderPtr open_units(const rTextUnits& text) {
  return text_units_open(text.first, text.width, text.count);
}

// Gives null for a null object or one that does not identify as a path, so the cast is reached
// only after the type check.
cPath* as_path(cBase* object) {
  return object != nullptr && object->Identify(id_cPath) ? static_cast<cPath*>(object) : nullptr;
}

}  // namespace

// A null or non-font object leaves the current selection as it was.
void cRendererSurface::SetFont(cBase* font) {
  if (font == nullptr || !font->Identify(id_cFont)) return;
  cFont* selected = static_cast<cFont*>(font);
  mState.text.Font = selected;
  const bool hinting = mState.text.TextHinting != 0;
  if (selected->GetHinting() != hinting) {
    // The engine font is made again so that no glyph hinted before stays in
    // use.
    selected->SetChanged(true);
    selected->SetHinting(hinting);
    // The name is copied first, so SetFace is not handed a string held by the font it is changing.
    const std::string face = selected->GetFace();
    selected->SetFace(face);
  }
}

// The angle is in degrees; place() treats exactly 0, with both scales at 1, as text that needs no
// turn.
void cRendererSurface::SetTextAngle(double angle) {
  mState.text.TextAngle = angle_normalize(angle);
}

void cRendererSurface::DrawText(rTextUnits text, double x, double y, cBase* hit) {
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return;
  // Without a guide path the last four arguments have no effect.
  RenderText(reader.get(), CheckHitTest(hit), x, y, nullptr, nullptr, 0, 0.0, 0, 1);
}

void cRendererSurface::DrawTextOnPath(cBase* path, rTextUnits text, uint8_t base_length_on,
                                      double base_length, uint8_t stop_at_end, uint8_t keep_x_scale,
                                      cBase* hit) {
  cPath* guide = as_path(path);
  if (guide == nullptr) return;
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return;
  // On a guide the pen starts from the alignment offsets alone, so the drawing point is 0, 0 and
  // the text angle and scale are not applied.
  RenderText(reader.get(), CheckHitTest(hit), 0, 0, &guide->GetStorage(), nullptr, base_length_on,
             base_length, stop_at_end, keep_x_scale);
}

// Both objects must be paths, or nothing is drawn. The length that stop_at_end compares against is
// that of path1.
void cRendererSurface::DrawTextBetweenPaths(cBase* path1, cBase* path2, rTextUnits text,
                                            uint8_t base_length_on, double base_length, uint8_t stop_at_end,
                                            uint8_t keep_x_scale, cBase* hit) {
  cPath* lower = as_path(path1);
  cPath* upper = as_path(path2);
  if (lower == nullptr || upper == nullptr) return;
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return;
  RenderText(reader.get(), CheckHitTest(hit), 0, 0, &lower->GetStorage(), &upper->GetStorage(),
             base_length_on, base_length, stop_at_end, keep_x_scale);
}

// Sums the glyph advances, so it can differ from the ink width TextExtent gives.
double cRendererSurface::TextWidth(rTextUnits text) {
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return 0;
  const double width = MeasureTextWidth(reader.get());
  return width;
}

rRectDouble cRendererSurface::TextExtent(rTextUnits text) {
  rRectDouble extent{0, 0, 0, 0};
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return extent;
  MeasureTextExtent(reader.get(), extent);
  // Moved to the origin: the size of the ink box, whichever side of the pen
  // start its first edge lies.
  extent.right -= extent.left;
  extent.bottom -= extent.top;
  // The near edges are cleared only after the subtractions that need them: left 2 and right 12
  // give right 10.
  extent.left = 0;
  extent.top = 0;
  return extent;
}

// Includes alignment about x, y. A nonzero plain gives the box before turn and scale; otherwise it
// is the upright box around the four transformed corners.
rRectDouble cRendererSurface::TextBounds(rTextUnits text, uint8_t plain, double x, double y) {
  rRectDouble bounds{0, 0, 0, 0};
  tTextReaderPtr reader = open_units(text);
  if (reader == nullptr) return bounds;
  MeasureTextBounds(reader.get(), plain, bounds, x, y);
  return bounds;
}
