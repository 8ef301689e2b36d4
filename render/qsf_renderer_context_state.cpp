// The drawing context's life cycle and state: attaching targets, the state
// resets, snapshots and the option, pen, marker, fill and shadow setters.
#include <cmath>

#include "core/qsf_2D.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_surface.h"

// ---------------------------------------------------------------------------
// Colours and snapshots
// ---------------------------------------------------------------------------

rStateColor rStateColor::FromWord(uint32_t color) {
  // Red sits in the lowest byte and alpha in the highest: 0x80FF0000 gives red 0, green 0, blue
  // 255 and alpha 128.
  rStateColor c;
  c.red = static_cast<uint8_t>(color);
  c.green = static_cast<uint8_t>(color >> 8);
  c.blue = static_cast<uint8_t>(color >> 16);
  c.alpha = c.requested = static_cast<uint8_t>(color >> 24);
  // The weights add up to 256, so the shift keeps the range: white gives 255 * 256 >> 8 = 255, and
  // pure green 255 * 150 >> 8 = 149.
  c.grey = static_cast<uint8_t>((c.red * 77 + c.green * 150 + c.blue * 29) >> 8);
  return c;
}

uint32_t rStateColor::Word() const {
  // Built from the requested alpha, not from the working one, so a colour set with FromWord can be
  // read back even if its alpha has been worked out anew since.
  return color_from_parts(red, green, blue, requested);
}

uint8_t gradient_kind_of(const cBase* gradient) {
  // The cast gives null both for a null argument and for an object of another class, so kind 0
  // covers these as well as an invalid gradient.
  const auto* g = dynamic_cast<const cGradient*>(gradient);
  if (g == nullptr || !g->ValidKind()) return 0;
  // Contour before its base class answers: the automatic kind derives from
  // the plain one.
  const int32_t ids[] = {id_cGradientLinearX,     id_cGradientLinearY,    id_cGradientRadial,
                         id_cGradientConic,       id_cGradientConicAngle, id_cGradientDiamond,
                         id_cGradientXY,          id_cGradientSqrtXY,     id_cGradientRadialFocus,
                         id_cGradientAutoContour, id_cGradientContour,    id_cGradientBitmap,
                         id_cGradientKind13,      id_cGradientKind14};
  // Runs parallel to ids, entry by entry. The swapped 11 and 10 belong to the automatic contour
  // being asked first; a new kind needs a place in both tables.
  const uint8_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14};
  // The byte size of kinds is also its element count, because its elements are one byte wide. The
  // loop would run too far if they became wider.
  for (size_t i = 0; i < sizeof(kinds); ++i)
    if (g->Identify(ids[i])) return kinds[i];
  return 0;
}

cPen::cPen(bool defaults) {
  if (defaults) settings = rPenSettings{};
}

cFill::cFill(bool defaults) {
  if (defaults) settings = rFillSettings{};
}

cShadow::cShadow(bool defaults) {
  if (defaults) settings = rShadowState{};
}

// ---------------------------------------------------------------------------
// Construction and targets
// ---------------------------------------------------------------------------

cRendererSurface::cRendererSurface() {
  mWorkPath.GetStorage();
  // The marker converter is given the addresses of the outlines inside the state. They must stay
  // where they are, which is why SetPen copies into them rather than replacing them.
  mMarkerShapes.SetStartShape(&mState.pen.StartMarker);
  mMarkerShapes.SetEndShape(&mState.pen.EndMarker);
  mSource.attach(&mPath);
  // From here on the objects that keep their own copy of a setting are brought in line with the
  // initial state: filter table, strokes and rasterizer gamma first, the pipeline last.
  LoadFilterLut(0);
  ApplyPenToStrokes();
  ApplyGamma(mRasterizer);
  ApplyGamma(mShadowRasterizer);
  RebuildPipeline();
}

cRendererSurface::~cRendererSurface() {
  FreeFilterLayer();
}

bool cRendererSurface::AttachSurface(cSurface* target) {
  // Stays false until every step below has succeeded, so an exception halfway leaves the context
  // detached.
  mAttached = false;
  mTarget = nullptr;
  try {
    // The order of the checks matters: each one uses the pointer that the one before it has
    // accepted. A failed check ends in the handler below, so the caller sees false and not an
    // exception.
    if (target == nullptr) raise_contract_error(errPreCondition, "{surface=NIL}");
    if (!target->Identify(id_cSurface))
      raise_contract_error(errPreCondition, "{not surface.Identify(id_cSurface )}");
    if (!target->IsAssigned()) raise_contract_error(errPreCondition, "{not surface.IsAssigned}");
    mTarget = target;
    const int32_t width = static_cast<int32_t>(target->Width());
    const int32_t height = static_cast<int32_t>(target->Height());
    mTargetRect = agg::rect_d(0, 0, width, height);
    mMainBase.attach(*target->GetPixfmt(cnRolePlain));
    pixfmt_any* pre = target->GetPixfmt(cnRolePremultiplied);
    // A surface need not offer the premultiplied format. The flag tells whether the base was bound
    // for this target, as the base itself could still refer to an earlier one.
    if (pre != nullptr) mPremultipliedBase.attach(*pre);
    mPremultipliedBound = pre != nullptr;
    mSolid.attach(mMainBase);
    mSolidBin.attach(mMainBase);
    mLayerBound = false;
    mNewTarget = true;
    // A box given by SetDeviceBox wins over the target's size. The choice has to be made before
    // ApplyDeviceBox hands the box to the rasterizers.
    if (!mExplicitBox) mDeviceBox = agg::rect_i(0, 0, width, height);
    ApplyDeviceBox();
    // Attaching discards pen, fill, shadow, text and options, so these must be set afterwards. The
    // device box and the pixel offset work the other way round: their setters act only while
    // detached.
    ResetState();
    ApplyGamma(mRasterizer);
    ApplyGamma(mShadowRasterizer);
    RederiveColors();
    mRecording = nullptr;
    mRecordOnly = mKeepTransformations = 0;
    mRecordX = mRecordY = 0;
    mAttached = true;
    return true;
  } catch (const std::exception& e) {
    log_exception(e, this);
    mTarget = nullptr;
    return false;
  }
}

void cRendererSurface::DetachSurface() {
  // The clip is reset while the target is still known, and the filter layer is freed before the
  // target is told that drawing has ended.
  if (mAttached) ResetClip();
  FreeFilterLayer();
  if (mTarget != nullptr) mTarget->EndDrawing();
  mAttached = false;
  mTarget = nullptr;
  mLayerBound = false;
}

void cRendererSurface::FillSurface(uint32_t color) {
  if (!mAttached) return;
  const rStateColor c = rStateColor::FromWord(color);
  // The colour goes straight to the pixel base, without a path or a rasterizer, so pen and fill
  // settings play no part.
  mMainBase.clear(c.Agg());
}

void cRendererSurface::SetDeviceBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The box reaches the rasterizers only when a surface is attached, so a change during drawing is
  // refused without notice.
  if (mAttached) return;
  mDeviceBox = agg::rect_i(x1, y1, x2, y2);
  mExplicitBox = true;
}

void cRendererSurface::SetPixelOffset(int32_t dx, int32_t dy) {
  if (mAttached) return;
  mOffsetX = dx, mOffsetY = dy;
  // An offset of 0, 0 counts as none.
  mHasOffset = dx != 0 || dy != 0;
}

void cRendererSurface::ResetPixelOffset() {
  if (mAttached) return;
  mOffsetX = mOffsetY = 0;
  mHasOffset = false;
}

// The box is x2, y2 exclusive; the rasterizers clip inclusively.
void cRendererSurface::ApplyDeviceBox() {
  mRasterizer.clip_box(mDeviceBox.x1, mDeviceBox.y1, mDeviceBox.x2, mDeviceBox.y2);
  mClipRasterizer.clip_box(mDeviceBox.x1, mDeviceBox.y1, mDeviceBox.x2, mDeviceBox.y2);
}

// ---------------------------------------------------------------------------
// Resets
// ---------------------------------------------------------------------------

void cRendererSurface::ResetState() {
  ResetOptions();
  ResetTransformations(false);
  ResetBaseMatrix(false);
  ResetClipList(false);
  ResetImageSettings();
  ResetText();
  ResetPen();
  ResetFill();
  ResetShadow();
  mState.general.SVGColor = rStateColor{};
  // The pipeline and the curve scale depend on several of the settings above, so they are brought
  // up to date once, after the last reset.
  RebuildPipeline();
  UpdateApproximationScale();
}

void cRendererSurface::ResetStateKeepTransformations() {
  // The SVG colour lives in the general state, which ResetOptions replaces as a whole, so it is
  // carried across by hand.
  const rStateColor svg = mState.general.SVGColor;
  ResetOptions();
  mState.general.SVGColor = svg;
  ResetClipList(false);
  ResetImageSettings();
  ResetText();
  ResetPen();
  ResetFill();
  ResetShadow();
  RebuildPipeline();
  UpdateApproximationScale();
}

void cRendererSurface::ResetOptions() {
  // This also puts back gamma and global alpha, and so the rasterizer tables and the derived
  // colours have to follow.
  mState.general = rGeneralState{};
  // The pair -1, -1 is what ResetPixelSnap uses as well for the state without snapping.
  mSnapTransform = trans_pixel_snap(-1, -1);
  ApplyGamma(mRasterizer);
  ApplyGamma(mShadowRasterizer);
  RederiveColors();
}

void cRendererSurface::ResetPen(uint8_t) {
  rPenSettings& p = mState.pen.s;
  p = rPenSettings{};
  // The stroke converters hold their own width, cap, join and miter limit, so new settings have no
  // effect until they are passed on.
  ApplyPenToStrokes();
  mState.pen.Dashes.DeleteAll();
  mState.pen.Dashes.SetStart(0);
  // The list is empty by now, so this empties the dash converter too.
  PrimeDashes();
  ResetMarkers();
}

void cRendererSurface::ResetMarkerSettings() {
  // Only scale and sizes go back here; the marker outlines and their switches are left to
  // ResetMarkers.
  rPenSettings& p = mState.pen.s;
  p.MarkerScale = 0, p.MarkerScaleOn = 0;
  p.StartMarkerSize = p.EndMarkerSize = 1.0;
}

void cRendererSurface::ResetMarkers() {
  ResetMarkerSettings();
  ClearStartMarker();
  ClearEndMarker();
}

void cRendererSurface::ResetFill(uint8_t) {
  mState.fill.s = rFillSettings{};
  // The rasterizers keep the filling rule themselves, so replacing the settings alone would leave
  // them on the old one.
  SetFillRule(0);
}

void cRendererSurface::ResetDistortion() {
  rFillSettings& f = mState.fill.s;
  // A fresh settings object supplies the defaults, so that only the distortion fields change and
  // colour, kind and gradient stay.
  const rFillSettings d;
  f.DistortionOn = d.DistortionOn, f.WaveOrder = d.WaveOrder, f.SwirlOrder = d.SwirlOrder;
  f.DistortionX = d.DistortionX, f.DistortionY = d.DistortionY;
  f.DistortionPeriod = d.DistortionPeriod, f.DistortionAmplitude = d.DistortionAmplitude;
  f.DistortionPhase = d.DistortionPhase;
}

void cRendererSurface::ResetShadow(uint8_t) {
  mState.shadow = rShadowState{};
}

void cRendererSurface::ResetText() {
  mState.text = rTextState{};
}

void cRendererSurface::ResetImageSettings() {
  mState.image = rImageState{};
  // The lookup table belongs to one particular filter and must be loaded again whenever
  // ImageFilter changes.
  LoadFilterLut(mState.image.ImageFilter);
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

cPen* cRendererSurface::GetPen() const {
  // The smart pointer frees the half-made copy if one of the assignments throws. After release the
  // caller owns the pen and has to delete it.
  auto pen = std::make_unique<cPen>();
  pen->settings = mState.pen.s;
  // Assign writes into its argument: here from the state into the snapshot, in SetPen the other
  // way.
  mState.pen.Dashes.Assign(&pen->Dashes);
  mState.pen.StartMarker.Assign(&pen->StartMarker);
  mState.pen.EndMarker.Assign(&pen->EndMarker);
  return pen.release();
}

void cRendererSurface::SetPen(const cPen* pen, bool rebuild) {
  if (pen == nullptr) return;
  mState.pen.s = pen->settings;
  pen->Dashes.Assign(&mState.pen.Dashes);
  pen->StartMarker.Assign(&mState.pen.StartMarker);
  pen->EndMarker.Assign(&mState.pen.EndMarker);
  // The copied settings and dashes reach the converters only through these two calls.
  ApplyPenToStrokes();
  PrimeDashes();
  // With rebuild false the pipeline still reflects the old pen, so the caller has to see to the
  // rebuild before drawing.
  if (rebuild) RebuildPipeline(), UpdateApproximationScale();
}

cFill* cRendererSurface::GetFill() const {
  auto fill = std::make_unique<cFill>();
  fill->settings = mState.fill.s;
  // The snapshot gets its own copy of the pattern, so a later SetFillPattern does not change it.
  // An invalid pattern is left out and the snapshot then has none.
  if (mState.fill.Pattern != nullptr && mState.fill.Pattern->Valid())
    fill->Pattern.reset(mState.fill.Pattern->Clone());
  return fill.release();
}

void cRendererSurface::SetFill(const cFill* fill, bool rebuild) {
  if (fill == nullptr) return;
  mState.fill.s = fill->settings;
  mState.fill.Pattern.reset(fill->Pattern != nullptr ? fill->Pattern->Clone() : nullptr);
  // Passes the rule on to the rasterizers, which the copied settings do not reach.
  SetFillRule(fill->settings.EvenOdd != 0 ? 1 : 0);
  // Only a gradient in use is asked for its kind again: a reference left
  // over from an earlier gradient fill may point at an object its caller
  // has since freed.
  if (mState.fill.s.FillGradient != nullptr && mState.fill.s.FillKind == fkGradient)
    mState.fill.s.FillGradientKind = gradient_kind_of(mState.fill.s.FillGradient);
  if (rebuild) RebuildPipeline(), UpdateApproximationScale();
}

cShadow* cRendererSurface::GetShadow() const {
  auto shadow = std::make_unique<cShadow>();
  shadow->settings = mState.shadow;
  return shadow.release();
}

void cRendererSurface::SetShadow(const cShadow* shadow) {
  if (shadow == nullptr) return;
  mState.shadow = shadow->settings;
  if (mState.shadow.ShadowGradient != nullptr) SetShadowGradient(mState.shadow.ShadowGradient);
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

void cRendererSurface::SetGamma(double gamma) {
  mState.general.Gamma = gamma;
  ApplyGamma(mRasterizer);
  ApplyGamma(mShadowRasterizer);
  RederiveColors();
}

void cRendererSurface::SetAlpha(uint32_t alpha) {
  // Values above 255 are clamped before the cast; 256 would otherwise wrap round to 0, which is
  // fully transparent.
  mState.general.GlobalAlpha = static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
  // Gamma itself does not change. The call is made for its effect: alpha is part of the same
  // rasterizer table, and the colours are derived again.
  SetGamma(mState.general.Gamma);
}

void cRendererSurface::SetAlphaFloat(uint8_t, double fraction) {
  // The added half rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
  const double v = fraction * 255 + 0.5;
  // Negative values and NaN, which differs from itself, become 0. Huge ones are cut off before the
  // cast, whose result would be undefined for them; SetAlpha then clamps to 255, so 2.0 gives 510
  // and ends as 255.
  SetAlpha(v <= 0 || !(v == v) ? 0 : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v));
}

void cRendererSurface::SetPixelSnap(double fx, double fy) {
  mState.general.PixelSnap = 1;
  mState.general.SnapX = fx, mState.general.SnapY = fy;
  mSnapTransform = trans_pixel_snap(fx, fy);
}

void cRendererSurface::ResetPixelSnap() {
  mState.general.PixelSnap = 0;
  mSnapTransform = trans_pixel_snap(-1, -1);
}

bool cRendererSurface::SetFilterCallback(tFilterCallback callback, int32_t margin, cBase* user) {
  // An empty callback or a negative margin switches the filter off. The earlier callback, margin
  // and user object stay stored but are not in use.
  if (callback && margin >= 0) {
    mState.general.FilterCallback = std::move(callback);
    mState.general.FilterMargin = margin;
    mState.general.FilterUser = user;
    mState.general.FilterOn = 1;
  } else {
    mState.general.FilterOn = 0;
  }
  return mState.general.FilterOn != 0;
}

void cRendererSurface::SetCompositionMode(uint8_t mode) {
  // Detached there are no adaptors to bind: the mode is plain blending.
  if (!mAttached || mTarget == nullptr) {
    mState.general.CompositionMode = 0;
    return;
  }
  pixfmt_any* main = nullptr;
  // Modes count from 1 and the adaptor's operations from 0, so mode 3 selects operation 2. Mode 0,
  // an unknown mode and a surface without the adaptor all end in plain blending.
  if (mode != 0 && mode <= cnCompositionOperations) main = mTarget->GetPixfmt(cnRoleComposition);
  if (main != nullptr) {
    mState.general.CompositionMode = mode;
    main->comp_op(mode - 1u);
    if (pixfmt_any* layer = mTarget->GetPixfmt(cnRoleLayerComposition)) layer->comp_op(mode - 1u);
  } else {
    mState.general.CompositionMode = 0;
    main = mTarget->GetPixfmt(cnRolePlain);
  }
  mMainBase.attach(*main);
  mSolid.attach(mMainBase);
  mSolidBin.attach(mMainBase);
  // The layer has formats of its own, which must follow the same mode as the main target.
  BindLayerBases();
}

void cRendererSurface::BindLayerBases() {
  // Without a mask there is no layer to bind.
  if (mTarget == nullptr || mMask == nullptr) return;
  pixfmt_any* layer = nullptr;
  if (mState.general.CompositionMode != 0) {
    layer = mTarget->GetPixfmt(cnRoleLayerComposition);
    if (layer != nullptr) layer->comp_op(mState.general.CompositionMode - 1u);
  }
  // Reached for plain blending and also when the surface has no composing layer format.
  if (layer == nullptr) layer = mTarget->GetPixfmt(cnRoleLayer);
  if (layer == nullptr) return;
  mLayerBase.attach(*layer);
  mLayerSolid.attach(mLayerBase);
  mLayerSolidBin.attach(mLayerBase);
  pixfmt_any* pre = mTarget->GetPixfmt(cnRoleLayerPremultiplied);
  if (pre != nullptr) mPremultipliedLayerBase.attach(*pre);
  mPremultipliedLayerBound = pre != nullptr;
  // Set only when a layer format was found; the early returns leave the flag as it was.
  mLayerBound = true;
}

void cRendererSurface::ApplyGamma(agg::rasterizer_scanline_aa<>& rasterizer) {
  const double gamma = mState.general.Gamma;
  const uint8_t alpha = mState.general.GlobalAlpha;
  const auto same = [&](const rGammaSetting& s) { return s.valid && s.gamma == gamma && s.alpha == alpha; };
  // The address tells which remembered setting belongs to the rasterizer. One that is neither of
  // the two has none and is set on every call.
  rGammaSetting* last = &rasterizer == &mRasterizer         ? &mRasterizerGamma
                        : &rasterizer == &mShadowRasterizer ? &mShadowRasterizerGamma
                                                            : nullptr;
  // A NaN gamma never compares equal: its table is worked out every time.
  if (last != nullptr && same(*last)) return;
  if (last != nullptr) *last = rGammaSetting{true, gamma, alpha};
  // Full alpha with gamma 1 changes nothing, so the table is left alone and keeps its last
  // contents for a later call.
  if (alpha == 255 && gamma == 1.0) {
    rasterizer.gamma(agg::gamma_none());
    return;
  }
  const gamma_alpha_power function(gamma, alpha / 255.0);
  // Both rasterizers share one table. A second call with the same gamma and alpha, as its callers
  // usually make, skips the power function.
  if (!same(mGammaTableSetting)) {
    // The rasterizer's own arithmetic; values it would not hold as they
    // are (out of range, NaN) are left to it.
    mGammaTableSetting.valid = false;
    // Marked invalid first: if a value falls out of range the loop stops with the table partly
    // overwritten, and it must not be taken for a finished one.
    for (int i = 0; i < 256; ++i) {
      const double v = function(static_cast<double>(i) / 255) * 255;
      if (!(v >= 0 && v <= 255)) {
        rasterizer.gamma(function);
        return;
      }
      mGammaTable[i] = static_cast<int>(agg::uround(v));
    }
    mGammaTableSetting = rGammaSetting{true, gamma, alpha};
  }
  // Handed over through a lookup that gives back each value exactly.
  const int* table = mGammaTable;
  // The rasterizer asks for x = i / 255, so the rounded index is i again, and dividing by 255 lets
  // it scale the value back to the same integer.
  rasterizer.gamma([table](double x) { return table[agg::uround(x * 255)] / 255.0; });
}

void cRendererSurface::RederiveColors() {
  mState.fill.s.FillColor.Rederive();
  mState.pen.s.PenColor.Rederive();
  mState.shadow.ShadowColor.Rederive();
  mState.text.TextBackground.Rederive();
  mState.text.TextColor.Rederive();
}

// ---------------------------------------------------------------------------
// Pen
// ---------------------------------------------------------------------------

void cRendererSurface::ApplyPenToStrokes() {
  const rPenSettings& p = mState.pen.s;
  mStroke.width(p.PenWidth);
  // The casts rely on the settings holding AGG's own enum values, which SetLineCap and SetLineJoin
  // store in place of the caller's numbers.
  mStroke.line_cap(static_cast<agg::line_cap_e>(p.LineCap));
  mStroke.line_join(static_cast<agg::line_join_e>(p.LineJoin));
  mStroke.miter_limit(p.MiterLimit);
  mDashStroke.width(p.PenWidth);
  mDashStroke.line_cap(static_cast<agg::line_cap_e>(p.LineCap));
  mDashStroke.line_join(static_cast<agg::line_join_e>(p.LineJoin));
  mDashStroke.miter_limit(p.MiterLimit);
}

// The dash converter holds at most a fixed number of pairs; the pattern
// list keeps them all.
void cRendererSurface::PrimeDashes() {
  mDash.remove_all_dashes();
  // Walked in list order, since the sequence of dashes and gaps is the pattern itself.
  for (void* e = mState.pen.Dashes.First(); e != nullptr; e = mState.pen.Dashes.NextOf(e)) {
    const rDashSegment& d = mState.pen.Dashes.ObjectOf(e);
    mDash.add_dash(d.dash, d.gap);
  }
  // The start is a distance into the pattern, so it is set once the pairs are in place.
  mDash.dash_start(mState.pen.Dashes.GetStart());
}

void cRendererSurface::SetPenColor(uint32_t color) {
  mState.pen.s.PenColor = rStateColor::FromWord(color);
  mState.pen.s.PenGradientOn = 0;
  // Only a pen that is off is switched on; a dashed pen stays dashed in the new colour.
  if (mState.pen.s.PenKind == pkNone) PenOn();
}

void cRendererSurface::SetPenWidth(double width) {
  mState.pen.s.PenWidth = width;
  // Markers sized by this scale grow more slowly than the line: width 1 gives 1, width 10 about
  // 5.01.
  mState.pen.s.PenWidthScale = std::pow(width, 0.7);
  mStroke.width(width);
  mDashStroke.width(width);
}

void cRendererSurface::SetLineCap(uint8_t cap) {
  mState.pen.s.LineCap = cap == 1 ? agg::square_cap : cap == 2 ? agg::round_cap : agg::butt_cap;
  ApplyPenToStrokes();
}

void cRendererSurface::SetLineJoin(uint8_t join) {
  mState.pen.s.LineJoin = join == 1 ? agg::round_join : join == 2 ? agg::bevel_join : agg::miter_join;
  ApplyPenToStrokes();
}

void cRendererSurface::PenOn() {
  // The pipeline depends on the pen kind, so it is rebuilt only when the kind really changes.
  const bool changed = mState.pen.s.PenKind != pkSolid;
  mState.pen.s.PenKind = mState.pen.s.SavedPenKind = pkSolid;
  if (changed) RebuildPipeline();
}

void cRendererSurface::SetSolidPen() {
  const uint8_t old = mState.pen.s.PenKind;
  // Unlike PenOn, this remembers the kind in use before, so that it can be brought back.
  mState.pen.s.SavedPenKind = old;
  mState.pen.s.PenKind = pkSolid;
  if (old != pkSolid) RebuildPipeline();
}

void cRendererSurface::NoPen() {
  mState.pen.s.SavedPenKind = mState.pen.s.PenKind;
  mState.pen.s.PenKind = pkNone;
}

void cRendererSurface::SetDashStart(double start) {
  mState.pen.Dashes.SetStart(start);
  mDash.dash_start(start);
}

void cRendererSurface::AddDash(double dash, double gap) {
  // A pair that the list does not take is kept from the converter too, so that the two do not
  // drift apart.
  if (mState.pen.Dashes.AddDash(dash, gap) != nullptr) mDash.add_dash(dash, gap);
  const bool changed = mState.pen.s.PenKind != pkDashed;
  mState.pen.s.PenKind = mState.pen.s.SavedPenKind = pkDashed;
  if (changed) RebuildPipeline();
}

void cRendererSurface::ClearDashes(bool solid) {
  mState.pen.Dashes.DeleteAll();
  mState.pen.Dashes.SetStart(0);
  PrimeDashes();
  // Without solid only the pattern is emptied and the pen keeps its kind, ready for new calls of
  // AddDash.
  if (!solid) return;
  const bool changed = mState.pen.s.PenKind != pkSolid;
  mState.pen.s.PenKind = mState.pen.s.SavedPenKind = pkSolid;
  if (changed) RebuildPipeline();
}

// ---------------------------------------------------------------------------
// Line markers
// ---------------------------------------------------------------------------

void cRendererSurface::AddMarker(cCustomPath& shape, uint8_t command, double x1, double y1, double x2,
                                 double y2, double x3, double y3) {
  const rPenSettings& p = mState.pen.s;
  if (p.MarkerScaleOn != 0) {
    // A marker scale of 0 stands for the pen's width scale. The factor is applied as points are
    // added, so a later change of width leaves them as they are. With a scale of 2 the point 4, -3
    // is stored as 8, -6.
    const double f = p.MarkerScale != 0 ? p.MarkerScale : p.PenWidthScale;
    x1 *= f, y1 *= f, x2 *= f, y2 *= f, x3 *= f, y3 *= f;
  }
  shape.Add(command, x1, y1, x2, y2, x3, y3);
}

void cRendererSurface::AddStartMarker(uint8_t command, double x1, double y1, double x2, double y2, double x3,
                                      double y3) {
  AddMarker(mState.pen.StartMarker, command, x1, y1, x2, y2, x3, y3);
  mState.pen.s.StartMarkerOn = mState.pen.s.MarkersOn = 1;
}

void cRendererSurface::AddEndMarker(uint8_t command, double x1, double y1, double x2, double y2, double x3,
                                    double y3) {
  AddMarker(mState.pen.EndMarker, command, x1, y1, x2, y2, x3, y3);
  mState.pen.s.EndMarkerOn = mState.pen.s.MarkersOn = 1;
}

// The arrow head in units of the line; without a fixed marker scale its
// points are taken times the pen's width scale before they are added.
void cRendererSurface::AddDefaultArrow(cCustomPath& shape, bool) {
  const rPenSettings& p = mState.pen.s;
  // AddMarker scales the points itself when the marker scale is on, so the factor is 1 then;
  // otherwise they would be scaled twice.
  const double f = p.MarkerScaleOn != 0 ? 1.0 : p.PenWidthScale;
  // The tip lies at -4, the two barbs at 4, and the point at 2 cuts the notch into the back.
  static constexpr double kArrow[4][2] = {{-4, 0}, {4, -3}, {2, 0}, {4, 3}};
  for (int i = 0; i < 4; ++i)
    AddMarker(shape, i == 0 ? mcMoveTo : mcLineTo, kArrow[i][0] * f, kArrow[i][1] * f, 0, 0, 0, 0);
  // Closing carries no coordinates to scale, so it goes to the shape directly.
  shape.Add(mcClose, 0, 0);
}

void cRendererSurface::UseStartMarker() {
  // An outline the caller has added is kept; the default arrow only fills an empty one.
  if (mState.pen.StartMarker.Count() == 0) AddDefaultArrow(mState.pen.StartMarker, true);
  mState.pen.s.StartMarkerOn = mState.pen.s.MarkersOn = 1;
}

void cRendererSurface::UseEndMarker() {
  if (mState.pen.EndMarker.Count() == 0) AddDefaultArrow(mState.pen.EndMarker, false);
  mState.pen.s.EndMarkerOn = mState.pen.s.MarkersOn = 1;
}

void cRendererSurface::StartMarkerOff() {
  mState.pen.s.StartMarkerOn = 0;
  // MarkersOn means that at least one end has a marker, so with this end off it equals the other
  // end's switch.
  mState.pen.s.MarkersOn = mState.pen.s.EndMarkerOn;
}

void cRendererSurface::EndMarkerOff() {
  mState.pen.s.EndMarkerOn = 0;
  mState.pen.s.MarkersOn = mState.pen.s.StartMarkerOn;
}

void cRendererSurface::ClearStartMarker() {
  StartMarkerOff();
  // With the outline gone, the next UseStartMarker builds the default arrow anew, at the scale
  // that holds then.
  mState.pen.StartMarker.DeleteAll();
}

void cRendererSurface::ClearEndMarker() {
  EndMarkerOff();
  mState.pen.EndMarker.DeleteAll();
}

// ---------------------------------------------------------------------------
// Fill and shadow kinds
// ---------------------------------------------------------------------------

void cRendererSurface::SetFillColor(uint32_t color) {
  mState.fill.s.FillColor = rStateColor::FromWord(color);
  mState.fill.s.FillKind = mState.fill.s.SavedFillKind = fkSolid;
}

void cRendererSurface::NoFill() {
  mState.fill.s.SavedFillKind = mState.fill.s.FillKind;
  mState.fill.s.FillKind = fkNone;
}

void cRendererSurface::SetFillRule(uint8_t rule) {
  // Any value other than 1 selects the non-zero rule. DrawSVG changes the main rasterizer's rule
  // while it draws and restores it from this field.
  mState.fill.s.EvenOdd = rule == 1 ? 1 : 0;
  const agg::filling_rule_e r = rule == 1 ? agg::fill_even_odd : agg::fill_non_zero;
  mRasterizer.filling_rule(r);
  mShadowRasterizer.filling_rule(r);
}

void cRendererSurface::ResetFillPattern(bool solid) {
  // The pattern's buffer is kept; it is only marked as not to be used.
  mState.fill.s.PatternValid = 0;
  if (solid) mState.fill.s.FillKind = mState.fill.s.SavedFillKind = fkSolid;
}

bool cRendererSurface::SetFillPattern(uint32_t width, uint32_t height, const tPatternDraw& draw,
                                      int32_t user) {
  rFillSettings& f = mState.fill.s;
  // The fill is off while the pattern is made, so each early return below leaves no fill rather
  // than an unfinished pattern. The former kind stays in SavedFillKind until success replaces it.
  f.SavedFillKind = f.FillKind;
  f.FillKind = fkNone;
  f.PatternValid = 0;
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  if (width > cnBitmapMaxSide || height > cnBitmapMaxSide) return false;
  try {
    if (mState.fill.Pattern == nullptr) mState.fill.Pattern = std::make_unique<owned_rgba_buffer>();
    if (!mState.fill.Pattern->Resize(static_cast<int32_t>(width), static_cast<int32_t>(height))) return false;
    // Made on first use and kept for later patterns. Making it in the constructor would have every
    // context create another without end.
    if (mPatternContext == nullptr) mPatternContext = std::make_unique<cRendererSurface>();
    cSurfaceBitmapRGBA surface;
    if (!surface.Attach(mState.fill.Pattern.get()) || !mPatternContext->AttachSurface(&surface)) return false;
    // Without a callback the pattern keeps what Resize left in the buffer, and the call still
    // succeeds.
    if (draw) draw(mPatternContext.get(), user);
    mPatternContext->DetachSurface();
  } catch (const std::exception& e) {
    log_exception(e, this);
    if (mPatternContext != nullptr && mPatternContext->IsAttached()) mPatternContext->DetachSurface();
    return false;
  }
  f.FillKind = f.SavedFillKind = fkPattern;
  f.PatternValid = 1;
  return true;
}

void cRendererSurface::SetDropShadow(double distance) {
  mState.shadow.ShadowKind = mState.shadow.SavedShadowKind = shDrop;
  mState.shadow.ShadowSize = distance;
}

void cRendererSurface::SetZoomShadow(double amount) {
  mState.shadow.ShadowKind = mState.shadow.SavedShadowKind = shZoom;
  mState.shadow.ShadowSize = amount;
}

void cRendererSurface::NoShadow() {
  // The test keeps the remembered kind when this is called twice; the second call would otherwise
  // store shNone over it.
  if (mState.shadow.ShadowKind != shNone) mState.shadow.SavedShadowKind = mState.shadow.ShadowKind;
  mState.shadow.ShadowKind = shNone;
}
