// The stateful drawing context: attach a surface, set state, draw, detach.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "agg_basics.h"
#include "agg_color_rgba.h"
#include "agg_conv_curve.h"
#include "agg_conv_dash.h"
#include "agg_conv_marker.h"
#include "agg_conv_stroke.h"
#include "agg_conv_transform.h"
#include "agg_image_filters.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_gray.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_bin.h"
#include "agg_scanline_u.h"
#include "agg_span_allocator.h"
#include "agg_trans_affine.h"
#include "agg_vcgen_markers_term.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_blur.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_text.h"
#include "render/qsf_renderer_vertex.h"

class cBitmap;
class cFont;
class cGradient;
class cHitTest;
class cImageSVG;
class cPathGroup;
class cTransformations;
struct rSVGGradient;
struct rTextReader;

// The factor by which the approximation scale and the shape operations
// multiply the transformed length of one unit.
constexpr double cnTransformedLengthFactor = 2.0;

// The stateful drawing context: attach a cSurface, set state, draw, detach.
// Colour words are the renderer's (red in bits 0-7, alpha in 24-31); the
// ARGB forms take 0xAARRGGBB. Drawing operations take an optional hit test
// last; anything that is not a cHitTest counts as none.
class cRendererSurface : public cException {
 public:
  using tBase = agg::renderer_base<pixfmt_any>;
  using tSolid = agg::renderer_scanline_aa_solid<tBase>;
  using tSolidBin = agg::renderer_scanline_bin_solid<tBase>;
  using tFillCurve = agg::conv_curve<vertex_switch>;
  using tDash = agg::conv_dash<tFillCurve>;
  using tMarkerCurve = agg::conv_curve<marker_shapes_source>;
  using tMarkerPlacer = agg::conv_marker<agg::vcgen_markers_term, tMarkerCurve>;

  cRendererSurface();
  ~cRendererSurface() override;
  cRendererSurface(const cRendererSurface&) = delete;
  cRendererSurface& operator=(const cRendererSurface&) = delete;

  // --- target -------------------------------------------------------------
  bool AttachSurface(cSurface* target);
  void DetachSurface();
  bool IsAttached() const { return mAttached; }
  cSurface* Target() const { return mTarget; }
  void FillSurface(uint32_t color);
  void FillSurfaceARGB(uint32_t argb) { FillSurface(color_from_argb(argb)); }
  void FillSurfaceParts(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    FillSurface(color_from_parts(red, green, blue, alpha));
  }
  void SetDeviceBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  const agg::rect_i& DeviceBox() const { return mDeviceBox; }
  void SetPixelOffset(int32_t dx, int32_t dy);
  void GetPixelOffset(int32_t& dx, int32_t& dy) const { dx = mOffsetX, dy = mOffsetY; }
  bool HasPixelOffset() const { return mHasOffset; }
  void ResetPixelOffset();
  int32_t TargetWidth() const { return mTarget != nullptr ? static_cast<int32_t>(mTarget->Width()) : 0; }
  int32_t TargetHeight() const { return mTarget != nullptr ? static_cast<int32_t>(mTarget->Height()) : 0; }
  void SetCulling(bool on) { mState.general.Culling = on ? 1 : 0; }
  // Every write of what is drawn from now on is kept in the record (nullptr:
  // none); see cSurface::RecordCalls.
  void RecordCalls(pixel_call_record* record) {
    if (mTarget != nullptr) mTarget->RecordCalls(record);
  }
  const rRendererState& State() const { return mState; }

  // --- state resets and snapshots ------------------------------------------
  void ResetState();
  void ResetStateKeepTransformations();
  void ResetOptions();
  void ResetPen(uint8_t ignored = 1);
  void ResetFill(uint8_t ignored = 1);
  void ResetShadow(uint8_t ignored = 1);
  void ResetMarkers();
  void ResetMarkerSettings();
  void ResetDistortion();
  void ResetText();
  void ResetImageSettings();
  cPen* GetPen() const;
  void SetPen(const cPen* pen, bool rebuild);
  cFill* GetFill() const;
  void SetFill(const cFill* fill, bool rebuild);
  cShadow* GetShadow() const;
  void SetShadow(const cShadow* shadow);

  // --- transformations, viewport and clipping -------------------------------
  void Translate(double dx, double dy);
  void Rotate(double angle);
  void Scale(double sx, double sy);
  // quad: the images of (x1, y1), (x2, y1), (x2, y2), (x1, y2).
  void AddPerspective(const rPointDouble quad[4], double x1, double y1, double x2, double y2);
  void SetViewport(uint8_t alignment, double wx1, double wy1, double wx2, double wy2, double dx1, double dy1,
                   double dx2, double dy2);
  void ResetTransformations(bool rebuild = true);
  void SetBaseMatrix(const rAffineMatrix& m, bool update);
  void ResetBaseMatrix(bool rebuild = true);
  const agg::trans_affine& BaseMatrix() const { return mBaseMatrix; }
  void TransformPoint(double& x, double& y, bool include_non_affine) const;
  double TransformedLength(double v) const;
  void BaseTransformPoint(double& x, double& y) const { mBaseMatrix.transform(&x, &y); }
  void BaseInverseTransformPoint(double& x, double& y) const { mBaseMatrix.inverse_transform(&x, &y); }
  cTransformations* GetTransformations() const;
  void AppendMatrix(const agg::trans_affine& m, bool update);
  void ClipRect(double x1, double y1, double x2, double y2);
  void ClipEllipse(double cx, double cy, double rx, double ry);
  void ClipPathGroup(cBase* group, double dx, double dy);
  void ResetClip();
  void ResetClipList(bool flush);

  // --- options --------------------------------------------------------------
  void SetGamma(double gamma);
  void SetAlpha(uint32_t alpha);
  void SetAlphaFloat(uint8_t ignored, double fraction);
  void SetPixelSnap(double fx, double fy);
  void ResetPixelSnap();
  void SetCompositionMode(uint8_t mode);
  bool SetFilterCallback(tFilterCallback callback, int32_t margin, cBase* user);
  void ClearFilterCallback() { mState.general.FilterOn = 0; }
  void SetDownscaleCheck(uint8_t on) { mState.image.DownscaleCheck = on; }
  void SetSVGColor(uint32_t color) { mState.general.SVGColor = rStateColor::FromWord(color); }
  void SetSVGColorARGB(uint32_t argb) { SetSVGColor(color_from_argb(argb)); }

  // --- pen ------------------------------------------------------------------
  void SetPenColor(uint32_t color);
  void SetPenColorARGB(uint32_t argb) { SetPenColor(color_from_argb(argb)); }
  void SetPenColorRGB(uint32_t rgb, uint8_t alpha) { SetPenColor(color_from_rgb(rgb, alpha)); }
  void SetPenColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetPenColor(color_from_parts(r, g, b, a));
  }
  uint32_t GetPenColor() const { return mState.pen.s.PenColor.Word(); }
  void ResetPenColor() { mState.pen.s.PenColor = rStateColor::FromWord(0xFF000000u); }
  void SetPenWidth(double width);
  double GetPenWidthScale() const { return mState.pen.s.PenWidthScale; }
  void SetLineCap(uint8_t cap);
  void SetLineJoin(uint8_t join);
  void PenOn();
  void SetSolidPen();
  void NoPen();
  void RestorePen() { mState.pen.s.PenKind = mState.pen.s.SavedPenKind; }
  bool HasPen() const { return mState.pen.s.PenKind != pkNone; }
  bool IsSolidPen() const { return mState.pen.s.PenKind == pkSolid; }
  void SetDashStart(double start);
  void AddDash(double dash, double gap);
  void ClearDashes(bool solid);
  void SetPenDistortion(uint8_t on) { mState.pen.s.PenDistortion = on; }
  uint8_t GetPenDistortion() const { return mState.pen.s.PenDistortion; }
  void ResetPenGradient() { mState.pen.s.PenGradientKind = 0, mState.pen.s.PenGradient = nullptr; }

  // --- line markers ------------------------------------------------------------
  void AddStartMarker(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                      double y3 = 0);
  void AddEndMarker(uint8_t command, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0,
                    double y3 = 0);
  void UseStartMarker();
  void UseEndMarker();
  void StartMarkerOff();
  void EndMarkerOff();
  void ClearStartMarker();
  void ClearEndMarker();
  void MarkersOn() { UseStartMarker(), UseEndMarker(); }
  void MarkersOff() { StartMarkerOff(), EndMarkerOff(); }
  bool HasMarkers() const { return mState.pen.s.StartMarkerOn != 0 || mState.pen.s.EndMarkerOn != 0; }
  bool IsStartMarkerOn() const { return mState.pen.s.StartMarkerOn != 0; }
  bool IsEndMarkerOn() const { return mState.pen.s.EndMarkerOn != 0; }
  void SetMarkerScale(double scale) { mState.pen.s.MarkerScale = scale, mState.pen.s.MarkerScaleOn = 1; }
  void SetStartMarkerSize(double v) { mState.pen.s.StartMarkerSize = v; }
  double GetStartMarkerSize() const { return mState.pen.s.StartMarkerSize; }
  void SetEndMarkerSize(double v) { mState.pen.s.EndMarkerSize = v; }
  double GetEndMarkerSize() const { return mState.pen.s.EndMarkerSize; }

  // --- fill -------------------------------------------------------------------
  void SetFillColor(uint32_t color);
  void SetFillColorARGB(uint32_t argb) { SetFillColor(color_from_argb(argb)); }
  void SetFillColorRGB(uint32_t rgb, uint8_t alpha) { SetFillColor(color_from_rgb(rgb, alpha)); }
  void SetFillColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetFillColor(color_from_parts(r, g, b, a));
  }
  uint32_t GetFillColor() const { return mState.fill.s.FillColor.Word(); }
  void ResetFillColor() { mState.fill.s.FillColor = rStateColor::FromWord(0xFFFFFFFFu); }
  void FillOn() { mState.fill.s.FillKind = mState.fill.s.SavedFillKind = fkSolid; }
  void NoFill();
  void RestoreFill() { mState.fill.s.FillKind = mState.fill.s.SavedFillKind; }
  bool HasFill() const { return mState.fill.s.FillKind != fkNone; }
  bool IsSolidFill() const { return mState.fill.s.FillKind == fkSolid; }
  void SetFillRule(uint8_t rule);
  bool IsEvenOdd() const { return mState.fill.s.EvenOdd != 0; }
  bool SetFillPattern(uint32_t width, uint32_t height, const tPatternDraw& draw, int32_t user);
  void ResetFillPattern(bool solid);
  cGradient* GetFillGradient() const { return mState.fill.s.FillGradient; }
  void ResetFillGradient() { mState.fill.s.FillGradientKind = 0, mState.fill.s.FillGradient = nullptr; }
  // Gradients are referenced, not owned; one that yields no kind clears the
  // kind and changes nothing else.
  void SetFillGradient(cGradient* gradient);
  void SetPenGradient(cGradient* gradient);
  void AddWaveDistortion();
  void AddSwirlDistortion();
  void SetDistortionCenter(double x, double y) {
    mState.fill.s.DistortionX = x, mState.fill.s.DistortionY = y;
  }
  void SetDistortionPeriod(double v);
  void SetDistortionAmplitude(double v);
  void SetDistortionPhase(double v) { mState.fill.s.DistortionPhase = v; }
  void DistortionOff() { mState.fill.s.DistortionOn = 0; }
  bool IsDistortionOn() const { return mState.fill.s.DistortionOn != 0; }
  void SetImageFilter(uint8_t filter);

  // --- shadow -------------------------------------------------------------------
  void SetDropShadow(double distance);
  void SetZoomShadow(double amount);
  void SetShadowSize(double size) { mState.shadow.ShadowSize = size; }
  double GetShadowSize() const { return mState.shadow.ShadowSize; }
  void SetShadowBlur(double radius) { mState.shadow.ShadowBlur = std::fabs(radius); }
  double GetShadowBlur() const { return mState.shadow.ShadowBlur; }
  void NoShadow();
  void RestoreShadow() { mState.shadow.ShadowKind = mState.shadow.SavedShadowKind; }
  void SetShadowDirection(uint8_t direction) { mState.shadow.ShadowDirection = direction; }
  void SetShadowEffect(uint8_t effect) { mState.shadow.ShadowEffect = effect; }
  void SetShadowFromFill(uint8_t on) { mState.shadow.ShadowFromFill = on; }
  void SetShadowColor(uint32_t color) { mState.shadow.ShadowColor = rStateColor::FromWord(color); }
  void SetShadowColorARGB(uint32_t argb) { SetShadowColor(color_from_argb(argb)); }
  void SetShadowColorParts(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    SetShadowColor(color_from_parts(r, g, b, a));
  }
  void ResetShadowColor() { mState.shadow.ShadowColor = rStateColor::FromWord(0xFF7F7F7Fu); }
  // Needs a ramp of at least 256 steps; anything else leaves the shadow
  // without gradient.
  void SetShadowGradient(cBase* gradient);
  // The shadow pass for any sources in path coordinates (stroke, fill,
  // markers; nullptr for a part that does not take part): moved or zoomed,
  // transformed like the drawing (the transformation steps of the drawing
  // being prepared), blurred and blended onto the target. The zoom is fitted
  // to the fill's bounds, else to the current path's. Text draws its glyph
  // shadows through it.
  void RenderShadowSources(vertex_source_base* stroke, vertex_source_base* fill, vertex_source_base* markers);

  // --- bitmaps ------------------------------------------------------------------
  // The premultiplied flag declares colours already premultiplied by alpha;
  // other bitmaps (codec images are straight alpha) are premultiplied in the
  // image cache.
  void DrawBitmap(cBitmap* bitmap, double x1, double y1, double x2, double y2, uint8_t premultiplied,
                  cBase* hit = nullptr);
  void DrawBitmapRect(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, double x1,
                      double y1, double x2, double y2, uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapInPath(cBitmap* bitmap, cBase* path, uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapRectInPath(cBitmap* bitmap, cBase* path, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                            uint8_t premultiplied, cBase* hit = nullptr);
  void DrawBitmapXYWH(uint8_t ignored, cBitmap* bitmap, double x, double y, double w, double h,
                      uint8_t premultiplied, cBase* hit = nullptr) {
    DrawBitmap(bitmap, x, y, x + w, y + h, premultiplied, hit);
  }
  void DrawBitmapRectXYWH(uint8_t ignored, cBitmap* bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                          double x, double y, double w, double h, uint8_t premultiplied,
                          cBase* hit = nullptr) {
    DrawBitmapRect(bitmap, sx, sy, sx + sw, sy + sh, x, y, x + w, y + h, premultiplied, hit);
  }
  void DrawBitmapRectInPathXYWH(uint8_t ignored, cBitmap* bitmap, cBase* path, int32_t sx, int32_t sy,
                                int32_t sw, int32_t sh, uint8_t premultiplied, cBase* hit = nullptr) {
    DrawBitmapRectInPath(bitmap, path, sx, sy, sx + sw, sy + sh, premultiplied, hit);
  }
  // Maps the source rectangle onto the parallelogram (the images of its
  // top-left, top-right and bottom-right corners, path coordinates) and
  // paints it where the current path covers. Without a bitmap the source is
  // the pattern image.
  void RenderBitmap(const cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                    const double parallelogram[6], uint8_t premultiplied, cHitTest* hit);

  // --- SVG drawings -------------------------------------------------------------
  // A document draws with its own styles only: the context's pen, fill,
  // shadow, markers, culling and path recording do not apply, while the
  // transformations, clipping, the filter layer, the global alpha and the SVG
  // colour do. A nil or unopened document draws nothing and bounds all zero.
  // The top-left corner of the document's bounds lands at (x, y); shape
  // coordinates go through the matrix first when one is given.
  void DrawSVG(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y, cBase* hit = nullptr);
  // Scaled to width x height about the bounds' top-left corner; one side 0
  // follows the other with the document's aspect, both 0 (or bounds that are
  // not valid) draw the natural size.
  void DrawSVGSized(cImageSVG* svg, cBase* hit, double x, double y, double width, double height);
  // Where DrawSVG would place the bounds: in device coordinates with the
  // transformations, else in path coordinates. Stroke widths are not
  // included.
  void SVGBounds(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y, bool transformations,
                 rRectDouble& bounds);
  // The bounds of DrawSVGSized before the transformations; all zero when no
  // size results. The flag has no effect.
  void SVGSizedBounds(cImageSVG* svg, uint8_t flag, double x, double y, double width, double height,
                      rRectDouble& bounds);

  // --- text settings ------------------------------------------------------------
  // A font that is not a cFont (nullptr included) leaves the selection as it
  // is. The caller keeps the font alive while it is selected.
  void SetFont(cBase* font);
  cFont* GetFont() const { return mState.text.Font; }
  void SetTextColor(uint32_t color) { mState.text.TextColor = rStateColor::FromWord(color); }
  void SetTextColorARGB(uint32_t argb) { SetTextColor(color_from_argb(argb)); }
  uint32_t GetTextColor() const { return mState.text.TextColor.Word(); }
  void ResetTextColor() { SetTextColor(0xFF000000u); }
  // 0: glyphs filled with the text colour; else drawn as shapes with the
  // current fill, pen and shadow.
  void SetTextOutlined(uint8_t mode) { mState.text.TextOutlined = mode; }
  uint8_t IsTextOutlined() const { return mState.text.TextOutlined; }
  void SetTextAlignment(uint8_t horizontal, uint8_t vertical) {
    mState.text.TextAlignH = horizontal, mState.text.TextAlignV = vertical;
  }
  uint8_t GetTextAlignHorizontal() const { return mState.text.TextAlignH; }
  uint8_t GetTextAlignVertical() const { return mState.text.TextAlignV; }
  // Degrees, clockwise on a y-down target, about the drawing point.
  void SetTextAngle(double angle);
  double GetTextAngle() const { return mState.text.TextAngle; }
  void SetTextScale(double sx, double sy) { mState.text.TextScaleX = sx, mState.text.TextScaleY = sy; }
  double GetTextScaleX() const { return mState.text.TextScaleX; }
  double GetTextScaleY() const { return mState.text.TextScaleY; }
  // Kept for callers that lay out several lines; the engine draws one.
  void SetLineSpacing(double spacing) { mState.text.LineSpacing = spacing; }
  double GetLineSpacing() const { return mState.text.LineSpacing; }
  void SetTextGradientFit(uint8_t flag) { mState.text.TextGradientFit = flag; }
  uint8_t GetTextGradientFit() const { return mState.text.TextGradientFit; }
  void SetTextBackground(uint32_t color) {
    mState.text.TextBackground = rStateColor::FromWord(color), mState.text.TextBackgroundOn = 1;
  }
  void SetTextBackgroundARGB(uint32_t argb) { SetTextBackground(color_from_argb(argb)); }
  uint32_t GetTextBackground() const { return mState.text.TextBackground.Word(); }
  void NoTextBackground() { mState.text.TextBackgroundOn = 0; }
  bool HasTextBackground() const { return mState.text.TextBackgroundOn != 0; }
  void ResetTextBackgroundColor() { mState.text.TextBackground = rStateColor::FromWord(0xFF00FFFFu); }
  void SetUnderline(uint8_t on, uint8_t piecewise) {
    mState.text.Underline = on, mState.text.UnderlinePiecewise = piecewise;
  }
  uint8_t GetUnderline() const { return mState.text.Underline; }
  void SetUnderlinePiecewise(uint8_t piecewise) { mState.text.UnderlinePiecewise = piecewise; }
  uint8_t GetUnderlinePiecewise() const { return mState.text.UnderlinePiecewise; }
  void SetStrikeout(uint8_t on, uint8_t piecewise) {
    mState.text.Strikeout = on, mState.text.StrikeoutPiecewise = piecewise;
  }
  uint8_t GetStrikeout() const { return mState.text.Strikeout; }
  void SetStrikeoutPiecewise(uint8_t piecewise) { mState.text.StrikeoutPiecewise = piecewise; }

  // --- text -------------------------------------------------------------------------
  // One line at (x, y) with the current font, alignment, angle, scale and
  // transformations. A text that cannot be read draws nothing.
  void DrawText(rTextUnits text, double x, double y, cBase* hit = nullptr);
  void DrawTextZ(const char* text, double x, double y, cBase* hit = nullptr) { DrawText(text, x, y, hit); }
  // Along a guide path as baseline: base_length_on takes base_length as the
  // guide's length, stop_at_end drops glyphs past the guide's end,
  // keep_x_scale keeps the glyphs' proportions.
  void DrawTextOnPath(cBase* path, rTextUnits text, uint8_t base_length_on, double base_length,
                      uint8_t stop_at_end, uint8_t keep_x_scale, cBase* hit = nullptr);
  // Between a lower guide (the baseline) and an upper one (the ascent).
  void DrawTextBetweenPaths(cBase* path1, cBase* path2, rTextUnits text, uint8_t base_length_on,
                            double base_length, uint8_t stop_at_end, uint8_t keep_x_scale,
                            cBase* hit = nullptr);
  // The sum of the advances; 0 when the text cannot be read.
  double TextWidth(rTextUnits text);
  // The ink box moved to the origin; all zero when the text cannot be read.
  rRectDouble TextExtent(rTextUnits text);
  rRectDouble TextExtentZ(const char* text) { return TextExtent(text); }
  // The box of the text drawn at (x, y) with the current alignment, rotation
  // and scale (plain non-zero: without rotation and scale).
  rRectDouble TextBounds(rTextUnits text, uint8_t plain, double x, double y);

  // The text engine, for any text reader. The reader is read from its start.
  void RenderText(rTextReader* reader, cHitTest* hit, double x, double y, agg::path_storage* guide1,
                  agg::path_storage* guide2, uint8_t base_length_on, double base_length, uint8_t stop_at_end,
                  uint8_t keep_x_scale);
  double MeasureTextWidth(rTextReader* reader);
  void MeasureTextExtent(rTextReader* reader, rRectDouble& extent);
  void MeasureTextBounds(rTextReader* reader, uint8_t plain, rRectDouble& bounds, double x, double y);

  // --- shapes -------------------------------------------------------------------
  void DrawLine(double x1, double y1, double x2, double y2, cBase* hit = nullptr);
  void DrawPolyline(const rPointDouble* points, int32_t n, cBase* hit = nullptr);
  void DrawPolygon(const rPointDouble* points, int32_t n, cBase* hit = nullptr);
  void DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3, cBase* hit = nullptr);
  void DrawRectangle(double x1, double y1, double x2, double y2, cBase* hit = nullptr);
  void DrawRectangleXYWH(uint8_t ignored, double x, double y, double w, double h, cBase* hit = nullptr) {
    DrawRectangle(x, y, x + w, y + h, hit);
  }
  void DrawRoundRect(double x1, double y1, double x2, double y2, double rx1, double ry1, double rx2,
                     double ry2, double rx3, double ry3, double rx4, double ry4, cBase* hit = nullptr);
  void DrawRoundRectRadius(double x1, double y1, double x2, double y2, double r, cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, r, r, r, r, r, r, r, r, hit);
  }
  void DrawRoundRectXYWH(uint8_t ignored, double x, double y, double w, double h, double r,
                         cBase* hit = nullptr) {
    DrawRoundRect(x, y, x + w, y + h, r, r, r, r, r, r, r, r, hit);
  }
  void DrawRoundRectRxRy(double x1, double y1, double x2, double y2, double rx, double ry,
                         cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, rx, ry, rx, ry, rx, ry, rx, ry, hit);
  }
  void DrawRoundRectTwoPairs(double x1, double y1, double x2, double y2, double rxa, double rya, double rxb,
                             double ryb, cBase* hit = nullptr) {
    DrawRoundRect(x1, y1, x2, y2, rxb, ryb, rxb, ryb, rxa, rya, rxa, rya, hit);
  }
  void DrawRoundRectXYWHCorners(uint8_t ignored, double x, double y, double w, double h, double rx1,
                                double ry1, double rx2, double ry2, double rx3, double ry3, double rx4,
                                double ry4, cBase* hit = nullptr) {
    DrawRoundRect(x, y, x + w, y + h, rx1, ry1, rx2, ry2, rx3, ry3, rx4, ry4, hit);
  }
  void DrawCircle(double x, double y, double r, cBase* hit = nullptr) { DrawEllipse(x, y, r, r, hit); }
  void DrawEllipse(double x, double y, double rx, double ry, cBase* hit = nullptr);
  void DrawArc(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawChord(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawPie(double x, double y, double rx, double ry, double a1, double a2, cBase* hit = nullptr);
  void DrawPath(cBase* path, double dx, double dy, cBase* hit = nullptr);
  void DrawPathAtOrigin(cBase* path, cBase* hit = nullptr) { DrawPath(path, 0, 0, hit); }
  bool RecordPaths(cBase* group, uint8_t record_only, uint8_t keep_transformations);
  void StopRecordingPaths() { mRecording = nullptr; }

  // --- the engine -----------------------------------------------------------
  void RebuildPipeline();
  void UpdateApproximationScale();
  void SetCurrentPath(agg::path_storage* path, double dx, double dy);
  void RenderPath(uint8_t mode, cHitTest* hit, const agg::rgba8* override_color, bool shadow, bool draw);
  void RenderSolid(vertex_source_base& source, bool fill, unsigned path_id, const agg::rgba8& color);
  void RecordHit(vertex_source_base& source, unsigned path_id, cHitTest* hit, bool fill);
  static cHitTest* CheckHitTest(cBase* object);
  bool BeginFilterLayer(vertex_source_base* source, const agg::rect_d* box);
  void EndFilterLayer();
  // Gives the rasterizer the gamma and global alpha of the state; the table
  // is built only when they differ from what that rasterizer last got.
  void ApplyGamma(agg::rasterizer_scanline_aa<>& rasterizer);
  void RederiveColors();
  void FullTransformPoint(double& x, double& y) const { TransformPoint(x, y, true); }
  double FullTransformedLength(double v) const;
  bool NonAffine() const { return mNonAffine; }
  // Clip masks.
  void UpdateClipMask();
  void FlushClip();
  void ClipTransformPoint(double& x, double& y) const;
  double ClipTransformedLength(double v) const;
  bool ClipPending() const { return mClipPending; }
  const agg::pixfmt_gray8& ClipMask() const { return mMaskPixfmt; }

  // The fill kinds beyond solid colours and the shadow pass (their own
  // files).
  void RenderShadow(uint8_t parts);
  void RenderGradient(vertex_source_base& source, bool pen);
  void RenderPattern(vertex_source_base& source, const agg::rect_d& bounds, cHitTest* hit);
  enum : uint8_t { cnShadowStroke = 1, cnShadowFill = 2, cnShadowMarkers = 4 };

  // Renders a source with colours from a span generator (gradients,
  // patterns, bitmaps), routed as solid drawings are: into the filter layer
  // while one is open (the generator then sees layer pixels, LayerOrigin()
  // being the device position of layer pixel 0, 0), else into the clip
  // buffer while clipping is on, else into the target. Premultiplied
  // generators go through the premultiplied adaptors. Strokes (fill false)
  // always wind non-zero.
  template <class SpanGenerator>
  void RenderSpans(vertex_source_base& source, bool fill, unsigned path_id, SpanGenerator& generator,
                   bool premultiplied = false);
  agg::point_d LayerOrigin() const {
    return mLayerBitmap != nullptr ? agg::point_d(mLayerBox.x1, mLayerBox.y1) : agg::point_d(0, 0);
  }

  // The end sources in device coordinates, for the engines.
  vertex_source_base& FillEnd() { return mFillEnd; }
  vertex_source_base& StrokeEnd() { return mStrokeEnd; }
  vertex_source_base& MarkerEnd() { return mMarkerEnd; }
  // The renderer base a drawing goes to now (layer, clip buffer or target).
  tBase* OutputBase();
  bool FilterLayerActive() const { return mLayerBitmap != nullptr; }

 private:
  void ApplyPenToStrokes();
  void SelectStrokeChain();
  void PrimeDashes();
  void PrepareTransforms();
  void ApplyDeviceBox();
  void AddMarker(cCustomPath& shape, uint8_t command, double x1, double y1, double x2, double y2, double x3,
                 double y3);
  void AddDefaultArrow(cCustomPath& shape, bool start);
  void ShapeDone(uint8_t mode, cBase* hit);
  void BuildArc(double x, double y, double rx, double ry, double a1, double a2);
  void PrimeMarkers();
  void FreeFilterLayer();
  void LoadFilterLut(uint8_t filter);
  bool PenVisible() const;
  void RenderStrokePart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done, uint8_t parts);
  void RenderFillPart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done, uint8_t parts);
  void RecordHitIf(vertex_source_base& source, cHitTest* hit, bool fill);
  void BindLayerBases();
  // One SVG gradient over a shape's fill or stroke; false when it cannot be
  // built (nothing is drawn then).
  bool RenderSVGGradient(vertex_source_base& source, unsigned path_id, rSVGGradient& gradient,
                         const transform_steps& steps);
  // The text background: filled in a plain colour only, with no shadow, hit
  // recording, path recording or culling.
  void RenderTextBox(const agg::path_storage& box, const agg::rgba8& color);

  bool mAttached = false;
  cSurface* mTarget = nullptr;
  agg::rect_i mDeviceBox{0, 0, 0, 0};
  bool mExplicitBox = false;
  int32_t mOffsetX = 0;
  int32_t mOffsetY = 0;
  bool mHasOffset = false;
  rRendererState mState;
  agg::rect_d mTargetRect{0, 0, 0, 0};

  // Rasterizers, scanlines and renderers.
  agg::rasterizer_scanline_aa<> mRasterizer;
  agg::rasterizer_scanline_aa<> mClipRasterizer;
  agg::rasterizer_scanline_aa<> mShadowRasterizer;
  agg::scanline_u8 mScanline;
  agg::scanline_bin mScanlineBin;
  agg::span_allocator<agg::rgba8> mSpanAllocator;
  tBase mMainBase;
  tBase mPremultipliedBase;
  tBase mLayerBase;
  tBase mPremultipliedLayerBase;
  bool mLayerBound = false;
  bool mPremultipliedBound = false;
  bool mPremultipliedLayerBound = false;
  tSolid mSolid;
  tSolidBin mSolidBin;
  tSolid mLayerSolid;
  tSolidBin mLayerSolidBin;

  // The converter chain.
  path_storage_ref mPath;
  trans_pixel_snap mSnapTransform{-1, -1};
  agg::conv_transform<path_storage_ref, trans_pixel_snap> mSnap{mPath, mSnapTransform};
  vertex_source_ref<agg::conv_transform<path_storage_ref, trans_pixel_snap>> mSnapRef{mSnap};
  vertex_switch mSource;
  tFillCurve mFillCurve{mSource};
  agg::conv_stroke<tFillCurve> mStroke{mFillCurve};
  tDash mDash{mFillCurve};
  agg::conv_stroke<tDash> mDashStroke{mDash};
  agg::vcgen_markers_term mMarkerLocator;
  marker_shapes_source mMarkerShapes;
  tMarkerCurve mMarkerCurve{mMarkerShapes};
  tMarkerPlacer mMarkerPlacer{mMarkerLocator, mMarkerCurve};
  vertex_source_ref<tFillCurve> mFillCurveRef{mFillCurve};
  vertex_source_ref<agg::conv_stroke<tFillCurve>> mStrokeRef{mStroke};
  vertex_source_ref<agg::conv_stroke<tDash>> mDashStrokeRef{mDashStroke};
  vertex_source_ref<tMarkerPlacer> mMarkerRef{mMarkerPlacer};
  transform_steps mSteps;
  transform_chain mFillEnd{mFillCurveRef, mSteps};
  transform_chain mStrokeEnd{mStrokeRef, mSteps};
  transform_chain mMarkerEnd{mMarkerRef, mSteps};
  agg::trans_affine mOffsetMatrix;
  agg::trans_affine mBaseMatrix;
  bool mNonAffine = false;
  bool mMarkersPrimed = false;
  agg::image_filter_lut mFilterLut;
  // The filter mFilterLut was calculated for (1 bilinear, 2..16 the others,
  // 0 none yet).
  uint8_t mFilterLutKind = 0;
  // What each rasterizer's gamma table was last built from, so that state
  // resets and unchanged settings do not rebuild it.
  struct rGammaSetting {
    bool valid = false;
    double gamma = 1.0;
    uint8_t alpha = 255;
  };
  rGammaSetting mRasterizerGamma;
  rGammaSetting mShadowRasterizerGamma;
  // The last table other than none worked out, for both rasterizers and for
  // the next time the state comes back to its setting (a master alpha set
  // after every state reset).
  rGammaSetting mGammaTableSetting;
  int mGammaTable[256] = {};

  // Shapes and recording.
  cPath mWorkPath;
  agg::path_storage* mCurrentPath = nullptr;
  cPathGroup* mRecording = nullptr;
  uint8_t mRecordOnly = 0;
  uint8_t mKeepTransformations = 0;
  double mRecordX = 0;
  double mRecordY = 0;

  // Nested pattern context.
  std::unique_ptr<cRendererSurface> mPatternContext;

  // Gradient, pattern, shadow and bitmap engines.
  template <class Interpolator>
  void RenderGradientWith(vertex_source_base& source, bool pen, cGradient* gradient, uint8_t kind,
                          Interpolator& interpolator);
  template <class Interpolator>
  void RenderBitmapWith(Interpolator& interpolator, const agg::rendering_buffer& image, double sx, double sy,
                        bool premultiplied);
  template <class Transform>
  void RecordBitmapHit(Transform& mapping, const agg::rendering_buffer& image, cHitTest* hit);
  bool PrepareImageCache(const cBitmap* bitmap, bool premultiplied);
  void PrepareDistortion(wave_swirl_distortion& distortion) const;
  void BitmapOperation(cBitmap* bitmap, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2,
                       const double parallelogram[6], uint8_t premultiplied, cBase* hit);
  std::unique_ptr<owned_rgba_buffer> mPatternImage;  // the tile repeated over a shape
  std::unique_ptr<owned_rgba_buffer> mImageCache;    // the last bitmap, premultiplied
  uint64_t mCacheSerial = 0;                         // what the cache was premultiplied from
  int32_t mCachePixels = -1;
  int32_t mCacheGeometry = -1;
  bool mCachePremultiplied = false;
  owned_gray8_buffer mShadowBuffer;
  gray8_blur_spans mBlurSpans;
  agg::span_allocator<agg::gray8> mGraySpans;
  agg::rgba8 mShadowTable[256];

  // Filter layer of one drawing.
  cBitmap* mLayerBitmap = nullptr;
  agg::rect_d mLayerBox{0, 0, 0, 0};
  agg::rendering_buffer mLayerRows;
  agg::pixfmt_bgra32 mLayerPixfmt{mLayerRows};

  // Clip buffers.
  std::unique_ptr<uint8_t[]> mMask;
  std::unique_ptr<uint8_t[]> mClipBuffer;
  int32_t mMaskWidth = 0;
  int32_t mMaskHeight = 0;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  agg::rendering_buffer mMaskRows;
  agg::pixfmt_gray8 mMaskPixfmt{mMaskRows};
  agg::rendering_buffer mBufferRows;
  bool mNewTarget = true;
  bool mClipPending = false;
  agg::path_storage mClipScratch;
};

// agg::render_scanlines_aa, with the spans of rows outside the target's
// clip box not generated: they would be cut away whole. A surface bound to
// part of a picture then pays for the rows it holds only.
template <class Rasterizer, class Scanline, class Base, class Allocator, class SpanGenerator>
void render_scanlines_aa_in_rows(Rasterizer& rasterizer, Scanline& scanline, Base& base, Allocator& allocator,
                                 SpanGenerator& generator) {
  if (!rasterizer.rewind_scanlines()) return;
  scanline.reset(rasterizer.min_x(), rasterizer.max_x());
  generator.prepare();
  while (rasterizer.sweep_scanline(scanline)) {
    if (scanline.y() < base.ymin() || scanline.y() > base.ymax()) continue;
    agg::render_scanline_aa(scanline, base, allocator, generator);
  }
}

template <class SpanGenerator>
void cRendererSurface::RenderSpans(vertex_source_base& source, bool fill, unsigned path_id,
                                   SpanGenerator& generator, bool premultiplied) {
  const bool swap_rule = !fill && mState.fill.s.EvenOdd != 0;
  if (swap_rule) mRasterizer.filling_rule(agg::fill_non_zero);
  mRasterizer.reset();
  if (mLayerBitmap != nullptr) {
    translated_source moved(source, -mLayerBox.x1, -mLayerBox.y1);
    mRasterizer.add_path(moved, path_id);
    if (premultiplied) {
      agg::pixfmt_bgra32_pre pixfmt(mLayerRows);
      agg::renderer_base<agg::pixfmt_bgra32_pre> base(pixfmt);
      agg::render_scanlines_aa(mRasterizer, mScanline, base, mSpanAllocator, generator);
    } else {
      agg::renderer_base<agg::pixfmt_bgra32> base(mLayerPixfmt);
      agg::render_scanlines_aa(mRasterizer, mScanline, base, mSpanAllocator, generator);
    }
  } else {
    mRasterizer.add_path(source, path_id);
    tBase* base = OutputBase();
    const bool layer = base == &mLayerBase;
    if (premultiplied) {
      tBase* pre = layer ? &mPremultipliedLayerBase : &mPremultipliedBase;
      if (layer ? mPremultipliedLayerBound : mPremultipliedBound) base = pre;
    }
    render_scanlines_aa_in_rows(mRasterizer, mScanline, *base, mSpanAllocator, generator);
    if (layer) mClipPending = true;
  }
  if (swap_rule) mRasterizer.filling_rule(agg::fill_even_odd);
}
