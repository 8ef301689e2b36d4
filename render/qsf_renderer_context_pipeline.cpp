// The path pipeline: linking the converter chain, one drawing's shadow, fill,
// stroke and markers, the solid renderer, hit recording and the per-drawing
// filter layer.
#include <cmath>

#include "agg_bounding_rect.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_coverage.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

// Turns the current path into pixels. SetCurrentPath attaches the path to the converter chain;
// RenderPath then prepares the transformations, picks the stroke end and draws fill, stroke and
// markers in that order, with the shadow under the first part that shows. Output goes to the main
// base, to the clip layer or, between BeginFilterLayer and EndFilterLayer, to a bitmap of its own.
// Drawing and hit recording share one rasterizer, so whoever changes its fill rule or clip box has
// to put it back.
bool source_bounds(vertex_source_base& source, unsigned path_id, agg::rect_d& box) {
  return agg::bounding_rect_single(source, path_id, &box.x1, &box.y1, &box.x2, &box.y2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Chain
// ---------------------------------------------------------------------------

void cRendererSurface::RebuildPipeline() {
  SelectStrokeChain();
  mNonAffine = false;
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const uint8_t kind = list.ObjectOf(e).kind;
    // A range test, so it depends on the order of the kind constants: a non-affine kind placed
    // outside this range would leave the flag false. One such step is enough, whatever else is in
    // the list.
    if (kind >= tkPerspective && kind <= tkWarpMagnifier) mNonAffine = true;
  }
}

// The stroke is generated in path coordinates and transformed afterwards, so a scaling or warp
// acts on the pen width and dashes as well as on the outline.
void cRendererSurface::SelectStrokeChain() {
  vertex_source_base& stroke = mState.pen.s.PenKind == pkDashed
                                   ? static_cast<vertex_source_base&>(mDashStrokeRef)
                                   : static_cast<vertex_source_base&>(mStrokeRef);
  mStrokeEnd = transform_chain(stroke, mSteps);
}

void cRendererSurface::UpdateApproximationScale() {
  // Curves and joins are flattened before the transformation enlarges them, so the scale has to be
  // known here or a magnified curve would show its segments.
  const double s = TransformedLength(1) * cnTransformedLengthFactor;
  mFillCurve.approximation_scale(s);
  mStroke.approximation_scale(s);
  mDashStroke.approximation_scale(s);
  mMarkerCurve.approximation_scale(s);
}

// dx and dy are the wanted position of the path's upper left corner, not a shift: with bounds
// starting at x 10 and dx 50 the path moves by 40. Only 0, 0 together means "leave it in place";
// with one of them non-zero, the other axis is aligned to 0. A path without bounds keeps the
// identity matrix.
void cRendererSurface::SetCurrentPath(agg::path_storage* path, double dx, double dy) {
  mCurrentPath = path;
  mPath.attach(path);
  mSource.attach(&mPath);
  mOffsetMatrix.reset();
  mRecordX = dx, mRecordY = dy;
  if (path != nullptr && (dx != 0 || dy != 0)) {
    agg::rect_d box;
    if (source_bounds(mFillCurveRef, 0, box))
      mOffsetMatrix = agg::trans_affine_translation(dx - box.x1, dy - box.y1);
  }
}

// The cast relies on the object's own answer to Identify; null and objects of another class both
// give null.
cHitTest* cRendererSurface::CheckHitTest(cBase* object) {
  return object != nullptr && object->Identify(id_cHitTest) ? static_cast<cHitTest*>(object) : nullptr;
}

bool cRendererSurface::PenVisible() const {
  const rPenSettings& p = mState.pen.s;
  // An active gradient decides first, so the plain colour's alpha and the width are not looked at.
  // The pen kind is not tested here; callers that need it check it themselves.
  if (p.PenGradientOn != 0 && p.PenGradientKind != 0) return true;
  return p.PenColor.alpha != 0 && p.PenWidth > 0;
}

// The terminal-marker generator keeps each sub-path's two first and two
// last vertices of the (untransformed) path the stroke follows.
void cRendererSurface::PrimeMarkers() {
  // The locator accumulates vertices, so those of the previous path must go first.
  mMarkerLocator.remove_all();
  mFillCurve.rewind(0);
  double x, y;
  unsigned cmd;
  while (!agg::is_stop(cmd = mFillCurve.vertex(&x, &y))) mMarkerLocator.add_vertex(x, y, cmd);
  // RenderPath clears this flag for each drawing; the other methods test it, so the path is
  // normally walked once per drawing, however many parts need the markers.
  mMarkersPrimed = true;
}

// ---------------------------------------------------------------------------
// One drawing
// ---------------------------------------------------------------------------

void cRendererSurface::RenderPath(uint8_t mode, cHitTest* hit, const agg::rgba8* override_color, bool shadow,
                                  bool draw) {
  // Must come before the early returns and the drawing: a layer left over from an earlier call
  // would otherwise catch this drawing's output.
  FreeFilterLayer();
  if (mCurrentPath == nullptr || !mAttached) return;
  const rPenSettings& pen = mState.pen.s;
  const rFillSettings& fill = mState.fill.s;

  if (mRecording != nullptr) {
    if (rPathGroupEntry* entry = mRecording->AddPath()) {
      entry->path = *mCurrentPath;
      entry->offset_x = mRecordX, entry->offset_y = mRecordY;
      const bool has_fill = fill.FillKind != fkNone, has_pen = pen.PenKind != pkNone;
      // Bit 1 stands for fill and bit 2 for stroke, kept only where the state has such a part:
      // rmFillStroke with a pen of kind pkNone is recorded as 1.
      uint8_t recorded = 0;
      if (mode == rmFill && has_fill) recorded = 1;
      if (mode == rmStroke && has_pen) recorded = 2;
      if (mode == rmFillStroke) recorded = (has_fill ? 1 : 0) | (has_pen ? 2 : 0);
      entry->mode = recorded;
      if (mKeepTransformations != 0) entry->transformations = GetTransformations();
    }
    if (mRecordOnly != 0) return;
  }

  mSource.attach(mState.general.PixelSnap != 0 ? static_cast<vertex_source_base*>(&mSnapRef)
                                               : static_cast<vertex_source_base*>(&mPath));
  PrepareTransforms();
  // The chain follows the pen kind at every drawing: a pen reset or a
  // restored snapshot must not leave a dashed chain without dashes (which
  // strokes nothing) until some later rebuild.
  SelectStrokeChain();
  mMarkersPrimed = false;
  const bool markers = (mode & rmStroke) != 0 && pen.MarkersOn != 0;

  if (mState.general.Culling != 0) {
    agg::rect_d box;
    // The stroke's bounds decide in every mode, a plain fill included. If there are none, nothing
    // is culled and drawing goes on.
    if (source_bounds(mStrokeEnd, 0, box)) {
      double m = 0;
      if (mState.shadow.ShadowKind == shDrop || mState.shadow.ShadowKind == shZoom)
        m = TransformedLength(mState.shadow.ShadowSize + mState.shadow.ShadowBlur);
      if (m != 0) box.x1 -= m, box.y1 -= m, box.x2 += m, box.y2 += m;
      // Leaving here skips hit recording too, so with culling on a shape outside the target
      // records no hit.
      if (!box.clip(mTargetRect)) return;
    }
  }

  if (draw && mState.general.FilterOn != 0) {
    // BeginFilterLayer measures the markers, so they must be primed before it is called.
    if (markers) PrimeMarkers();
    // The result is not needed: if no layer could be made, mLayerBitmap stays null and the parts
    // below draw straight to the target.
    BeginFilterLayer(nullptr, nullptr);
  }
  // Shared by the fill and stroke parts so that one drawing casts one shadow, even when both parts
  // are drawn.
  bool shadow_done = false;
  const uint8_t all_parts = cnShadowStroke | cnShadowFill | cnShadowMarkers;
  if (mode == rmFill) {
    if (override_color != nullptr) {
      // The override replaces the fill settings altogether; with zero alpha it casts no shadow,
      // draws nothing and records no hit in this branch.
      if (override_color->a != 0) {
        if (shadow && mState.shadow.ShadowKind != shNone) RenderShadow(cnShadowFill);
        if (draw) RenderSolid(mFillEnd, true, 0, *override_color);
        RecordHitIf(mFillEnd, hit, true);
      }
    } else {
      RenderFillPart(hit, shadow, draw, shadow_done, cnShadowFill);
    }
    if (fill.FillKind == fkNone && override_color == nullptr && hit != nullptr && hit->GetStrokeHit())
      RecordHitIf(mFillEnd, hit, true);
  } else if (mode == rmStroke) {
    RenderStrokePart(hit, shadow, draw, shadow_done, cnShadowStroke | cnShadowMarkers);
    if (hit != nullptr && hit->GetStrokeHit()) RecordHitIf(mFillEnd, hit, true);
  } else if (mode == rmFillStroke) {
    // The fill gets all parts, so the shadows of stroke and markers are laid down before it and
    // cannot darken the finished fill.
    RenderFillPart(hit, shadow, draw, shadow_done, all_parts);
    if (fill.FillKind == fkNone && hit != nullptr && hit->GetStrokeHit()) RecordHitIf(mFillEnd, hit, true);
    RenderStrokePart(hit, shadow, draw, shadow_done, all_parts);
  }
  if (mLayerBitmap != nullptr) EndFilterLayer();
}

void cRendererSurface::RenderFillPart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done,
                                      uint8_t parts) {
  const rFillSettings& fill = mState.fill.s;
  const bool drawable = (fill.FillKind == fkSolid && fill.FillColor.alpha != 0) ||
                        (fill.FillKind == fkPattern && fill.PatternValid != 0) ||
                        (fill.FillKind == fkGradient && fill.FillGradientKind != 0);
  // Returns with shadow_done still false, which leaves the shadow to the stroke part.
  if (!drawable) return;
  if (shadow && !shadow_done && mState.shadow.ShadowKind != shNone) {
    if ((parts & cnShadowMarkers) != 0 && mState.pen.s.MarkersOn != 0 && !mMarkersPrimed) PrimeMarkers();
    RenderShadow(parts);
  }
  shadow_done = true;
  switch (fill.FillKind) {
    case fkSolid:
      if (draw) RenderSolid(mFillEnd, true, 0, fill.FillColor.Agg());
      RecordHitIf(mFillEnd, hit, true);
      break;
    case fkPattern:
      if (draw) {
        // The tile is placed by the bounds of the path as given, curves
        // flattened.
        agg::conv_curve<agg::path_storage> curve(*mCurrentPath);
        agg::rect_d bounds(0, 0, 0, 0);
        agg::bounding_rect_single(curve, 0, &bounds.x1, &bounds.y1, &bounds.x2, &bounds.y2);
        // RenderPattern is handed the hit object itself, hence no RecordHitIf in this case.
        RenderPattern(mFillEnd, bounds, hit);
      }
      break;
    default:
      if (draw) RenderGradient(mFillEnd, false);
      RecordHitIf(mFillEnd, hit, true);
      break;
  }
}

void cRendererSurface::RenderStrokePart(cHitTest* hit, bool shadow, bool draw, bool& shadow_done,
                                        uint8_t parts) {
  const rPenSettings& pen = mState.pen.s;
  const bool gradient = pen.PenGradientOn != 0 && pen.PenGradientKind != 0;
  const bool visible = PenVisible();
  if (pen.MarkersOn != 0 && visible && !mMarkersPrimed) PrimeMarkers();
  if ((pen.PenKind == pkSolid || pen.PenKind == pkDashed) && visible) {
    // The fill bit is masked out: reaching this point without a shadow means no drawable fill came
    // before, so only stroke and markers may cast one.
    if (shadow && !shadow_done && mState.shadow.ShadowKind != shNone) RenderShadow(parts & ~cnShadowFill);
    shadow_done = true;
    if (draw) {
      if (gradient)
        RenderGradient(mStrokeEnd, true);
      else
        RenderSolid(mStrokeEnd, false, 0, pen.PenColor.Agg());
    }
    RecordHitIf(mStrokeEnd, hit, false);
  }
  // Markers come after the stroke and so lie on top of it. They don't depend on the pen kind.
  if (draw && pen.MarkersOn != 0 && visible) {
    if (gradient)
      RenderGradient(mMarkerEnd, true);
    else
      RenderSolid(mMarkerEnd, false, 0, pen.PenColor.Agg());
    RecordHitIf(mMarkerEnd, hit, false);
  }
}

void cRendererSurface::RecordHitIf(vertex_source_base& source, cHitTest* hit, bool fill) {
  if (hit != nullptr) RecordHit(source, 0, hit, fill);
}

// Brings a dirty clip mask up to date before anything is drawn through it. Whoever draws on the
// returned mLayerBase must set mClipPending afterwards, as RenderSolid and EndFilterLayer do.
cRendererSurface::tBase* cRendererSurface::OutputBase() {
  if (mState.clip.ClipOn != 0 && mState.clip.ClipDirty != 0) UpdateClipMask();
  return mState.clip.ClipOn != 0 && mLayerBound ? &mLayerBase : &mMainBase;
}

void cRendererSurface::RenderSolid(vertex_source_base& source, bool fill, unsigned path_id,
                                   const agg::rgba8& color) {
  // Markers are filled shapes of their own; strokes always wind non-zero.
  const bool swap_rule = !fill && mState.fill.s.EvenOdd != 0;
  // A stroke's outline can overlap itself, and even-odd would leave holes there. The rule is put
  // back at the end because later fills use the same rasterizer.
  if (swap_rule) mRasterizer.filling_rule(agg::fill_non_zero);
  mRasterizer.reset();
  if (mLayerBitmap != nullptr) {
    // Layer pixels count from the layer box's corner: with the corner at 100, 50 the device point
    // 110, 60 lands on 10, 10.
    translated_source moved(source, -mLayerBox.x1, -mLayerBox.y1);
    mRasterizer.add_path(moved, path_id);
    agg::renderer_base<agg::pixfmt_bgra32> base(mLayerPixfmt);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32>> solid(base);
    solid.color(color);
    agg::render_scanlines(mRasterizer, mScanline, solid);
  } else {
    mRasterizer.add_path(source, path_id);
    tBase* base = OutputBase();
    tSolid& solid = base == &mLayerBase ? mLayerSolid : mSolid;
    solid.color(color);
    agg::render_scanlines(mRasterizer, mScanline, solid);
    if (base == &mLayerBase) mClipPending = true;
  }
  if (swap_rule) mRasterizer.filling_rule(agg::fill_even_odd);
}

void cRendererSurface::RecordHit(vertex_source_base& source, unsigned path_id, cHitTest* hit, bool fill) {
  if (hit == nullptr) return;
  agg::rect_d bounds;
  if (!source_bounds(source, path_id, bounds)) return;
  // Rounded outwards so that partly covered edge pixels stay inside: 2.3 to 7.1 becomes 2 to 8.
  const agg::rect_i box(static_cast<int>(std::floor(bounds.x1)), static_cast<int>(std::floor(bounds.y1)),
                        static_cast<int>(std::ceil(bounds.x2)), static_cast<int>(std::ceil(bounds.y2)));
  // A refusal leaves before the rasterizer is touched, so there is nothing to restore.
  if (!hit->RecordBox(box, 0, mDeviceBox, mOffsetX, mOffsetY)) return;
  coverage_mask& mask = hit->Mask();
  const bool swap_rule = !fill && mState.fill.s.EvenOdd != 0;
  if (swap_rule) mRasterizer.filling_rule(agg::fill_non_zero);
  mRasterizer.clip_box(0, 0, mask.width(), mask.height());
  mRasterizer.reset();
  translated_source moved(source, -mask.Left(), -mask.Top());
  mRasterizer.add_path(moved, path_id);
  agg::renderer_base<agg::pixfmt_gray8> base(mask.PixelFormat());
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_gray8>> solid(base);
  // The global alpha is the value written, weighted by coverage: at alpha 200 a half-covered pixel
  // adds about 100 to an empty mask.
  solid.color(agg::gray8(mState.general.GlobalAlpha, 255));
  agg::render_scanlines(mRasterizer, mScanline, solid);
  if (swap_rule) mRasterizer.filling_rule(agg::fill_even_odd);
  // The clip box was set to the mask's size; it goes back to the layer's while one is open,
  // otherwise to the device box.
  if (mLayerBitmap != nullptr)
    mRasterizer.clip_box(0, 0, mLayerRows.width(), mLayerRows.height());
  else
    ApplyDeviceBox();
  if (mState.clip.ClipOn != 0 && mMask != nullptr) hit->ClipWithMask(mMaskPixfmt);
}

// ---------------------------------------------------------------------------
// Filter layer
// ---------------------------------------------------------------------------

void cRendererSurface::FreeFilterLayer() {
  if (mLayerBitmap == nullptr) return;
  mLayerBitmap->Release();
  mLayerBitmap = nullptr;
  // Detached so that the rows don't point into the released bitmap; the clip box, set to the
  // layer's size by BeginFilterLayer, is then restored.
  mLayerRows.attach(nullptr, 0, 0, 0);
  ApplyDeviceBox();
}

bool cRendererSurface::BeginFilterLayer(vertex_source_base* source, const agg::rect_d* box) {
  FreeFilterLayer();
  // An inverted rectangle stands for "no bounds" and is caught by the test further down.
  agg::rect_d b(1, 1, 0, 0);
  if (box != nullptr) {
    b = *box;
  } else if (source != nullptr) {
    if (!source_bounds(*source, 0, b)) b = agg::rect_d(1, 1, 0, 0);
  } else {
    agg::rect_d stroke, marker;
    const bool has_stroke = source_bounds(mStrokeEnd, 0, stroke);
    const bool has_marker = mState.pen.s.MarkersOn != 0 && source_bounds(mMarkerEnd, 0, marker);
    if (has_stroke) b = stroke;
    if (has_marker) {
      if (has_stroke)
        b.x1 = std::min(b.x1, marker.x1), b.y1 = std::min(b.y1, marker.y1), b.x2 = std::max(b.x2, marker.x2),
        b.y2 = std::max(b.y2, marker.y2);
      else
        b = marker;
    }
  }
  // Written as a negated test so that NaN coordinates are refused as well.
  if (!(b.x1 <= b.x2 && b.y1 <= b.y2)) return false;
  const double m = std::max(0.0, TransformedLength(mState.general.FilterMargin));
  // Left and top are whole numbers, so EndFilterLayer can place the layer without resampling.
  // Bounds 10.4 to 20.2 with margin 3 give left 7, right 23.2 and a width of 17.
  double left = std::floor(b.x1 - m), top = std::floor(b.y1 - m), right = b.x2 + m, bottom = b.y2 + m;
  // The layer never reaches further than the margin beyond the device box: a
  // huge or strongly scaled shape would otherwise allocate without bound.
  left = std::max(left, std::floor(mDeviceBox.x1 - m));
  top = std::max(top, std::floor(mDeviceBox.y1 - m));
  right = std::min(right, mDeviceBox.x2 + m);
  bottom = std::min(bottom, mDeviceBox.y2 + m);
  const double width = std::ceil(right - left), height = std::ceil(bottom - top);
  // Checked before the casts below, which would be undefined for huge or NaN sizes.
  if (!(width >= 1 && height >= 1) || width > cnBitmapMaxSide || height > cnBitmapMaxSide) return false;
  cBitmap* bitmap = cBitmap::New(static_cast<uint32_t>(width), static_cast<uint32_t>(height), cnBitmap32BGRA);
  if (bitmap == nullptr) return false;
  if (!bitmap->Create()) {
    bitmap->Release();
    return false;
  }
  mLayerBitmap = bitmap;
  mLayerBox = agg::rect_d(left, top, right, bottom);
  mLayerRows.attach(bitmap->Data(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                    bitmap->Stride());
  agg::renderer_base<agg::pixfmt_bgra32> base(mLayerPixfmt);
  base.clear(agg::rgba8(0, 0, 0, 0));
  mRasterizer.clip_box(0, 0, width, height);
  return true;
}

void cRendererSurface::EndFilterLayer() {
  if (mLayerBitmap == nullptr) return;
  // Stays false without a callback, so the layer is then freed here.
  bool keep = false;
  if (mState.general.FilterCallback)
    mState.general.FilterCallback(mLayerBitmap, keep, mState.general.FilterUser);
  // Needed here as well as in FreeFilterLayer, which is not called when the callback keeps the
  // bitmap.
  ApplyDeviceBox();
  tBase* base = OutputBase();
  const int left = static_cast<int>(mLayerBox.x1), top = static_cast<int>(mLayerBox.y1);
  // Skips what hangs over the left and top edges: with left at -3, column 3 of the layer lands on
  // target column 0.
  const int sx = left < 0 ? -left : 0, sy = top < 0 ? -top : 0;
  pixfmt_any_impl<agg::pixfmt_bgra32> source(mLayerRows);
  for (int y = sy; y < static_cast<int>(mLayerRows.height()); ++y) {
    const int ty = top + y;
    if (ty >= static_cast<int>(base->height())) break;
    // Cuts the row at the right edge: a layer 20 wide placed at 90 on a base 100 wide copies 10
    // pixels. The length is the same for every row, so running out ends the whole loop.
    const int len = std::min<int>(static_cast<int>(mLayerRows.width()) - sx,
                                  static_cast<int>(base->width()) - (left + sx));
    if (len <= 0) break;
    for (int x = 0; x < len; ++x) {
      const agg::rgba8 c = source.pixel(sx + x, y);
      if (c.a != 0) base->blend_pixel(left + sx + x, ty, c, agg::cover_full);
    }
  }
  if (base == &mLayerBase) mClipPending = true;
  if (keep) {
    mLayerBitmap = nullptr;  // the callback owns it now
    mLayerRows.attach(nullptr, 0, 0, 0);
  } else {
    FreeFilterLayer();
  }
}
