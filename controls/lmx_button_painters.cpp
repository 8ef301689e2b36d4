// The button looks. Every look draws its body first (recorded in the hit
// test), then its highlights, then the caption with a soft dark halo.
#include "controls/lmx_button_painters.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "images/qsf_bitmap_filters.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_text.h"

namespace {

struct rRGB {
  uint8_t r, g, b;
};

// Every colour table below has this many rows and is indexed by scheme_row, so a new scheme needs
// a row in each of them.
constexpr int32_t cnSchemes = 6;

// Anything but the six schemes reads the last row rather than past the table.
int32_t scheme_row(int32_t scheme) {
  // For example -1 and 6 both give the grey row, while 0 to 5 pass unchanged.
  return scheme >= 0 && scheme < cnSchemes ? scheme : CLR_GRAY;
}

// Round: body, pen, lower glow, top sheen end, top sheen start.
constexpr rRGB kRound[cnSchemes][5] = {
    {{0, 50, 180}, {0, 0, 80}, {100, 200, 255}, {0, 0, 255}, {100, 255, 255}},
    {{0, 180, 30}, {0, 80, 0}, {172, 255, 100}, {0, 255, 0}, {190, 255, 100}},
    {{224, 60, 92}, {80, 0, 0}, {255, 147, 100}, {255, 0, 0}, {252, 146, 146}},
    {{180, 51, 0}, {135, 15, 29}, {245, 181, 90}, {255, 149, 0}, {245, 214, 147}},
    {{214, 129, 17}, {168, 99, 9}, {242, 206, 97}, {255, 195, 0}, {255, 229, 100}},
    {{49, 49, 49}, {9, 9, 9}, {176, 176, 176}, {29, 29, 29}, {208, 208, 208}},
};

// Box: body, upper band top, upper band bottom, lower band top, lower band bottom.
constexpr rRGB kBox[cnSchemes][5] = {
    {{110, 94, 178}, {205, 207, 249}, {121, 154, 236}, {57, 84, 192}, {24, 21, 169}},
    {{89, 173, 83}, {205, 249, 207}, {123, 235, 128}, {46, 184, 53}, {20, 145, 27}},
    {{178, 94, 110}, {249, 205, 213}, {236, 121, 143}, {192, 57, 88}, {169, 20, 50}},
    {{212, 125, 4}, {249, 225, 205}, {236, 188, 121}, {230, 169, 25}, {207, 144, 8}},
    {{120, 120, 120}, {229, 239, 241}, {182, 190, 203}, {148, 188, 197}, {126, 140, 163}},
    {{120, 120, 120}, {219, 219, 219}, {157, 157, 157}, {100, 100, 100}, {67, 67, 67}},
};

// Glass: body, overlay top, overlay bottom, band top, band bottom.
constexpr rRGB kGlass[cnSchemes][5] = {
    {{40, 80, 173}, {20, 7, 135}, {142, 167, 222}, {141, 143, 199}, {79, 85, 189}},
    {{98, 173, 88}, {22, 120, 9}, {174, 219, 167}, {133, 217, 134}, {92, 184, 102}},
    {{224, 90, 90}, {171, 32, 32}, {235, 153, 153}, {204, 129, 129}, {176, 81, 81}},
    {{255, 188, 79}, {255, 132, 0}, {255, 212, 148}, {245, 199, 112}, {224, 162, 62}},
    {{224, 221, 22}, {207, 200, 11}, {243, 245, 144}, {235, 235, 76}, {222, 219, 17}},
    {{127, 127, 127}, {20, 20, 20}, {210, 210, 210}, {196, 196, 196}, {139, 139, 139}},
};

// Gel: dark, light.
constexpr rRGB kGel[cnSchemes][2] = {
    {{44, 53, 133}, {89, 208, 255}}, {{35, 105, 50}, {87, 255, 90}}, {{153, 37, 31}, {252, 151, 165}},
    {{181, 110, 4}, {255, 191, 89}}, {{113, 113, 0}, {254, 254, 0}}, {{100, 100, 100}, {225, 225, 225}},
};

// Candy: light, dark.
constexpr rRGB kCandy[cnSchemes][2] = {
    {{167, 220, 236}, {20, 167, 199}}, {{216, 237, 8}, {156, 204, 23}},  {{236, 121, 143}, {192, 57, 88}},
    {{255, 191, 0}, {255, 65, 0}},     {{252, 241, 141}, {219, 201, 7}}, {{199, 199, 199}, {80, 80, 80}},
};

void fill_rgb(cRendererSurface& s, const rRGB& c, uint8_t alpha = 255) {
  s.SetFillColorParts(c.r, c.g, c.b, alpha);
}

void add_stop(cGradientColorRamp& g, double offset, const rRGB& c, uint8_t alpha = 255) {
  g.AddStopParts(offset, c.r, c.g, c.b, alpha);
}

// A vertical two-stop gradient spread over the drawn shape.
void two_stops(cGradientColorRamp& g, const rRGB& top, const rRGB& bottom) {
  add_stop(g, 0, top);
  add_stop(g, 1, bottom);
}

bool drawable(double width, double height, double min_width, double min_height) {
  // NaN fails the comparisons and infinity fails isfinite. Negative sizes, as a very small control
  // produces once its margins are taken off, are refused too; the painter then returns before
  // recording a hit area.
  return width >= min_width && height >= min_height && std::isfinite(width) && std::isfinite(height);
}

using tShape = std::function<void(cHitTest* hit)>;

// A faint first pass lays the shape down for the shadow; the second pass's
// shadow, coloured from pale yellow at the top to deep red at the bottom, is
// the glow around the body.
void paint_glow(cRendererSurface& s, const tShape& shape) {
  // The fill has an alpha of 1 out of 255, so these passes add practically no colour of their own.
  // The pen is left off and the fill changed afterwards, so a painter must set its own pen and
  // fill after the glow, not before.
  s.SetFillColorParts(255, 255, 255, 1);
  s.NoPen();
  s.SetShadowFromFill(1);
  shape(nullptr);
  cGradientLinearY colors(0, 100);
  colors.AddStopParts(0, 255, 251, 152, 255);
  colors.AddStopParts(1, 178, 34, 34, 255);
  s.SetShadowGradient(&colors);
  s.SetZoomShadow(1.0);
  s.SetShadowEffect(1);
  s.SetShadowBlur(2.5);
  shape(nullptr);
  s.NoShadow();
  // The context only refers to the gradient, which ends here.
  s.SetShadowGradient(nullptr);
}

// The shape's path becomes the clip, nothing drawn.
void clip_to(cRendererSurface& s, cPathGroup& group, const tShape& shape) {
  // The shape is called with no hit test, so taking a clip never adds to the button's mouse area.
  // The clip stays in force until the caller resets it.
  s.RecordPaths(&group, 1, 0);
  shape(nullptr);
  s.StopRecordingPaths();
  s.ClipPathGroup(&group, 0, 0);
}

void paint_caption(cRendererSurface& s, rTextUnits caption, cButtonRichCaption* rich, double x, double y,
                   double width, double height, double blur, double lift) {
  // Whatever shadow the body used is dropped first, so the dark halo is the same with and without
  // a drop shadow.
  s.ResetShadow();
  s.SetZoomShadow(1.0);
  s.SetShadowEffect(1);
  s.SetShadowBlur(blur);
  s.SetShadowColorParts(0, 0, 50, 200);
  s.SetTextAlignment(ALIGN_CENTER, ALIGN_CENTER);
  s.NoPen();
  const double cx = x + width / 2, cy = y + height / 2;
  // A rich caption wins over the plain text; with neither, nothing is drawn.
  if (rich != nullptr) {
    const double angle = s.GetTextAngle();
    if (angle != 0) {
      // The rich block is turned by turning the surface about the caption's centre: the centre is
      // moved to the origin, the turn applied and the centre moved back. The text angle is then
      // zeroed, or the text would be turned twice.
      s.Translate(-cx, -cy);
      s.Rotate(angle);
      s.Translate(cx, cy);
      s.SetTextAngle(0);
    }
    // Rich text is placed by its top left corner, plain text by its centre. In a body at 3, 3 of
    // 148 by 28 the centre is 77, 17, so a block of 100 by 14 with a lift of 1 starts at 27, 9.
    rich->Render(s, cx - rich->BoxWidth() / 2, cy - rich->BoxHeight() / 2 - lift);
  } else if (caption.count > 0) {
    s.DrawText(caption, cx, cy - lift);
  }
}

void begin(cRendererSurface& s) {
  s.SetGamma(1.0);
}

void blur_by(cBitmap* bitmap, cBase* user, double length) {
  // The callbacks receive the surface as their user object, which lets the blur follow the current
  // scale; with any other object the length is used as it is.
  auto* surface = dynamic_cast<cRendererSurface*>(user);
  const double passes = surface != nullptr ? surface->TransformedLength(length) : length;
  // Written as a negation so that NaN is refused along with values below 1; neither could be
  // rounded to a useful count.
  if (!(passes >= 1)) return;
  // The cap comes before the rounding and keeps the count within 255. A length of 2 that the
  // surface maps to 3 blurs by 3, while one mapped to 0.8 has already returned without blurring.
  bf_gaussian_blur(bitmap, static_cast<int32_t>(std::lround(std::min(passes, 255.0))), 0, {});
}

// Each thread has its own count, so no locking is needed, and button_filter_calls reports only the
// filters run on the calling thread.
thread_local uint64_t tFilterCalls = 0;

}  // namespace

uint64_t button_filter_calls() {
  return tFilterCalls;
}

void button_filter_lighten(cBitmap* bitmap, bool&, cBase*) {
  ++tFilterCalls;
  bf_lightness(bitmap, 190, 0, {});
}

void button_filter_blur2(cBitmap* bitmap, bool&, cBase* user) {
  ++tFilterCalls;
  blur_by(bitmap, user, 2);
}

void button_filter_blur3(cBitmap* bitmap, bool&, cBase* user) {
  ++tFilterCalls;
  blur_by(bitmap, user, 3);
}

void button_filter_sheen(cBitmap* bitmap, bool&, cBase* user) {
  ++tFilterCalls;
  // The blur runs first, so the brightening works on edges that are already soft.
  blur_by(bitmap, user, 1);
  bf_lightness(bitmap, 200, 0, {});
}

void paint_button_round(cRendererSurface& s, rTextUnits caption, bool clip, double x, double y, double width,
                        double height, int32_t scheme, bool glow, cHitTest* hit, cButtonRichCaption* rich) {
  if (!drawable(width, height, 2, 2)) return;
  const rRGB* c = kRound[scheme_row(scheme)];
  begin(s);
  // The corner radii are capped at 12 and 18 but never exceed half the side: a body of 148 by 28
  // gets 12 and 14.
  const double rx = std::min(width / 2, 12.0), ry = std::min(height / 2, 18.0);
  const double x2 = x + width, y2 = y + height;
  // Both shapes take the hit test as a parameter, so the same outline serves the glow, the clip
  // and the body, and only the body's pass records the mouse area.
  const tShape body = [&](cHitTest* h) { s.DrawRoundRectRxRy(x, y, x2, y2, rx, ry, h); };
  const tShape inset = [&](cHitTest* h) { s.DrawRoundRectRxRy(x + 1, y + 1, x2 - 1, y2 - 1, rx, ry, h); };
  if (glow) paint_glow(s, body);

  fill_rgb(s, c[0], 180);
  s.SetPenColorParts(c[1].r, c[1].g, c[1].b, 255);
  s.SetPenWidth(1.0);
  body(hit);
  // The shadow belongs to the body alone; left on, each highlight drawn over it would cast its
  // own.
  s.NoShadow();

  // Both highlights reflect about the middle: the glow rises from the
  // bottom, the sheen falls from the top.
  cGradientLinearY lower(0, height - 2);
  // The first half of the ramp is fully transparent. With a height of 28 and y at 3 it starts at 7
  // and runs for 26 units, so the colour begins at 20, just below the middle, and is close to full
  // strength at the bottom edge.
  lower.AddStopParts(0, 255, 255, 255, 0);
  lower.AddStopParts(0.5, 255, 255, 255, 0);
  add_stop(lower, 1, c[2]);
  lower.SetPattern(2);
  lower.SetTieTo(false);
  lower.SetFitTo(false);
  lower.Translate(x, y + 4);
  s.NoPen();
  s.SetFillGradient(&lower);
  inset(nullptr);

  cGradientLinearY sheen(0, height - 2);
  // The mirror case of the lower glow: the light colour is strongest at the top and has faded out
  // at half the ramp, where its alpha reaches 0.
  add_stop(sheen, 0, c[4]);
  add_stop(sheen, 0.5, c[3], 0);
  sheen.AddStopParts(1, 0, 0, 0, 0);
  sheen.SetPattern(2);
  sheen.SetTieTo(false);
  sheen.SetFitTo(false);
  sheen.Translate(x, y + 2);
  s.SetFillGradient(&sheen);
  inset(nullptr);
  // The gradients are local objects, so the surface must let go of them before the function ends;
  // FillOn then brings the plain fill back for the caption.
  s.ResetFillGradient();
  s.FillOn();

  cPathGroup group;
  if (clip) clip_to(s, group, inset);
  // The lift of 1 sets the caption slightly above the middle; the other looks pass 0.
  paint_caption(s, caption, rich, x, y, width, height, 5, 1);
  if (clip) s.ResetClip();
}

void paint_button_box(cRendererSurface& s, rTextUnits caption, bool clip, double x, double y, double width,
                      double height, int32_t scheme, bool glow, cHitTest* hit, cButtonRichCaption* rich) {
  if (!drawable(width, height, 2, 2)) return;
  const rRGB* c = kBox[scheme_row(scheme)];
  begin(s);
  const double x2 = x + width, y2 = y + height;
  const tShape body = [&](cHitTest* h) { s.DrawRectangle(x, y, x2, y2, h); };
  if (glow) paint_glow(s, body);
  s.NoPen();
  fill_rgb(s, c[0]);
  body(hit);
  s.NoShadow();

  // The inside, one unit smaller on every side, is split into two equal bands. For a height of 28
  // each is 13 high, and the body colour stays visible as a border one unit wide.
  const double h = (height - 2) / 2;
  cGradientLinearY upper;
  two_stops(upper, c[1], c[2]);
  s.SetFillGradient(&upper);
  s.DrawRectangle(x + 1, y + 1, x2 - 1, y + 1 + h);
  cGradientLinearY lower;
  two_stops(lower, c[3], c[4]);
  s.SetFillGradient(&lower);
  s.DrawRectangle(x + 1, y + 1 + h, x2 - 1, y + 1 + 2 * h);
  s.ResetFillGradient();
  s.FillOn();

  // A plain rectangle is enough for the clip here, so no path has to be recorded; it keeps the
  // caption off the border.
  if (clip) s.ClipRect(x + 1, y + 1, x2 - 1, y2 - 1);
  paint_caption(s, caption, rich, x, y, width, height, 3, 0);
  if (clip) s.ResetClip();
}

void paint_button_glass(cRendererSurface& s, rTextUnits caption, bool clip, double x, double y, double width,
                        double height, int32_t scheme, bool glow, cHitTest* hit, cButtonRichCaption* rich) {
  // The minimum of 4 keeps the band below the right way up: at height 4 it runs from y + 2 to
  // about y + 2.29, and at height 3 its bottom would lie above its top.
  if (!drawable(width, height, 4, 4)) return;
  const int32_t row = scheme_row(scheme);
  const rRGB* c = kGlass[row];
  begin(s);
  const double x2 = x + width, y2 = y + height;
  const tShape body = [&](cHitTest* h) { s.DrawRoundRectRadius(x, y, x2, y2, 6, h); };
  if (glow) paint_glow(s, body);
  s.NoPen();
  // The grey scheme is the disabled look: it stays crisp, and the filter
  // its caller draws it through (the lightening) stays on for every part.
  const bool blur = row != CLR_GRAY;
  if (blur) s.SetFilterCallback(button_filter_blur2, 20, &s);
  fill_rgb(s, c[0]);
  body(hit);
  // Cleared only if it was set here: an unconditional call would also remove the caller's
  // lightening from a grey button.
  if (blur) s.ClearFilterCallback();
  s.NoShadow();

  cGradientLinearY overlay;
  two_stops(overlay, c[1], c[2]);
  s.SetFillGradient(&overlay);
  // The same outline is drawn again, sharp, over the blurred body, without recording the hit area
  // a second time.
  body(nullptr);
  cGradientLinearY band;
  two_stops(band, c[3], c[4]);
  s.SetFillGradient(&band);
  // The band covers roughly the upper four sevenths: with y at 6 and a height of 25 it runs from 8
  // to about 20.3.
  s.DrawRoundRectTwoPairs(x + 2, y + 2, x2 - 2, y + 4 * height / 7, 0, 0, 6, 6);
  s.ResetFillGradient();
  s.FillOn();

  cPathGroup group;
  if (clip)
    clip_to(s, group, [&](cHitTest* h) { s.DrawRoundRectRadius(x + 1, y + 1, x2 - 1, y2 - 1, 6, h); });
  paint_caption(s, caption, rich, x, y, width, height, 3, 0);
  if (clip) s.ResetClip();
}

void paint_button_gel(cRendererSurface& s, rTextUnits caption, bool clip, double x, double y, double width,
                      double height, int32_t scheme, bool glow, cHitTest* hit, cButtonRichCaption* rich) {
  if (!drawable(width, height, 10, 6)) return;
  const int32_t row = scheme_row(scheme);
  const rRGB* c = kGel[row];
  begin(s);
  const double r = std::min(height / 2, 18.0), r2 = std::min(height / 2, 12.0);
  const double x2 = x + width, y2 = y + height;
  const tShape body = [&](cHitTest* h) { s.DrawRoundRectRadius(x, y, x2, y2, r, h); };
  if (glow) paint_glow(s, body);
  cPathGroup group;
  // The outline is recorded first but becomes the clip only after the body is drawn, because the
  // body's shadow falls outside that outline and would be cut off.
  s.RecordPaths(&group, 1, 0);
  body(nullptr);
  s.StopRecordingPaths();
  s.NoPen();
  fill_rgb(s, c[0]);
  body(hit);
  s.NoShadow();
  // The highlights stay inside the body whatever the caption does.
  s.ClipPathGroup(&group, 0, 0);

  // As with glass, the grey scheme keeps the caller's filter throughout.
  const bool blur = row != CLR_GRAY;
  fill_rgb(s, c[1]);
  if (blur) s.SetFilterCallback(button_filter_blur3, 15, &s);
  // The light colour starts a third of the way down, so the dark body shows at the top, and the
  // blur softens the border between them. At a height of 28 it begins about 9.3 below the top.
  s.DrawRoundRectRadius(x, y + height / 3, x2, y2, r);
  if (blur) s.ClearFilterCallback();

  cGradientLinearY sheen;
  sheen.AddStopParts(0, 255, 255, 255, 255);
  sheen.AddStopParts(1, 255, 255, 255, 10);
  s.SetFillGradient(&sheen);
  if (blur) s.SetFilterCallback(button_filter_sheen, 15, &s);
  // The sheen is inset by 10 at each side and ends at half the height, fading from opaque white to
  // almost nothing.
  s.DrawRoundRectTwoPairs(x + 10, y + 4, x2 - 10, y + height / 2, 5, 5, r2, r2);
  if (blur) s.ClearFilterCallback();
  s.ResetFillGradient();
  s.FillOn();

  // Without clipping, the body's clip is lifted before the caption so the text may run past the
  // edge. With clipping the same clip is kept for the caption and lifted after it.
  if (!clip) s.ResetClip();
  paint_caption(s, caption, rich, x, y, width, height, 5, 0);
  if (clip) s.ResetClip();
}

void paint_button_candy(cRendererSurface& s, rTextUnits caption, bool clip, double x, double y, double width,
                        double height, int32_t scheme, bool glow, bool anisotropic, cHitTest* hit,
                        cButtonRichCaption* rich, bool own_colors, uint32_t light, uint32_t dark) {
  if (!drawable(width, height, 2, 2)) return;
  const rRGB* c = kCandy[scheme_row(scheme)];
  begin(s);
  const double x2 = x + width, y2 = y + height;
  const uint8_t alignment = anisotropic ? vaStretch : vaCenter;
  // The ball is designed in an 80 x 80 square; its device circle (or
  // ellipse) carries the shadow, the glow, the hit test and the clip.
  s.SetViewport(alignment, 0, 0, 80, 80, x, y, x2, y2);
  double cx = 40, cy = 40;
  // The centre and radius of the design are converted to device units while the viewport is in
  // force, then the viewport is dropped, so the ball below is drawn directly in device
  // coordinates.
  s.TransformPoint(cx, cy, false);
  double rx = s.TransformedLength(40), ry = rx;
  // A stretched ball needs two radii, taken from the centre to the left and top edges: a body at
  // 3, 3 of 148 by 28 has its centre at 77, 17 and so gets 74 and 14.
  if (anisotropic) rx = cx - x, ry = cy - y;
  s.ResetTransformations();

  const tShape ball = [&](cHitTest* h) { s.DrawEllipse(cx, cy, rx, ry, h); };
  cPathGroup group;
  s.NoPen();
  s.SetFillColorParts(255, 255, 255, 10);
  s.SetShadowFromFill(1);
  // The second argument is 0 where clip_to passes 1, because this pass must also draw: it lays
  // down the shadow and records the hit test while the outline is collected.
  if (clip) s.RecordPaths(&group, 0, 0);
  ball(hit);
  s.StopRecordingPaths();
  s.NoShadow();
  if (glow) paint_glow(s, ball);

  // The design square is set up again for the ball's colours, so the fixed numbers below are in
  // its 80 units.
  s.SetViewport(alignment, 0, 0, 80, 80, x, y, x2, y2);
  cGradientRadialFocus body(true, 100, 0, 40);
  body.SetD1(40);
  // The caller's own colours replace the scheme's pair, light at the start of the ramp and dark at
  // its end.
  if (own_colors) {
    body.AddStopARGB(0, light);
    body.AddStopARGB(1, dark);
  } else {
    two_stops(body, c[0], c[1]);
  }
  s.NoPen();
  s.SetFillGradient(&body);
  s.DrawCircle(40, 40, 40);

  cGradientLinearY highlight;
  highlight.AddStopParts(0, 255, 255, 255, 255);
  highlight.AddStopParts(0.1, 255, 255, 255, 220);
  highlight.AddStopParts(1, 105, 105, 105, 200);
  s.SetFillGradient(&highlight);
  s.SetCompositionMode(16);
  // In design units the highlight spans 10 to 70 across and 5 to 49 down, so it sits in the upper
  // part of the ball. The composition mode goes back to 0 straight after it, or the caption would
  // be blended the same way.
  s.DrawEllipse(40, 27, 30, 22);
  s.SetCompositionMode(0);
  s.ResetFillGradient();
  s.FillOn();
  // The recorded outline and the caption's position are both in device coordinates, so the
  // viewport must be gone before either is used.
  s.ResetTransformations();

  if (clip) s.ClipPathGroup(&group, 0, 0);
  // The caption's box keeps the full button size but is centred on the ball. When clipping, text
  // wider than the ball is cut at its edge, not at the button's.
  paint_caption(s, caption, rich, cx - width / 2, cy - height / 2, width, height, 5, 0);
  if (clip) s.ResetClip();
}
