// Gradient and pattern fills: the gradient setters and distortions, the
// gradient laid over a drawn shape through AGG's span gradient, and the
// pattern tile repeated over a shape's bounds and drawn as a bitmap.
#include <cmath>

#include "agg_bounding_rect.h"
#include "agg_span_interpolator_adaptor.h"
#include "agg_span_interpolator_linear.h"
#include "agg_trans_perspective.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

// The spread pattern chosen at run time: a predictable branch per pixel
// instead of one instantiation of the whole pipeline per pattern.
template <class GradientF>
class gradient_spread {
 public:
  // Holds a pointer to the function, so the function must outlive the spread object.
  gradient_spread(const GradientF& function, uint8_t pattern)
      : mFunction(&function), mRepeat(function), mReflect(function), mPattern(pattern) {}
  // Values other than 1 and 2 return the plain distance; AGG's span generator then clamps it to
  // the first or last colour.
  int calculate(int x, int y, int d) const {
    if (mPattern == 1) return mRepeat.calculate(x, y, d);
    if (mPattern == 2) return mReflect.calculate(x, y, d);
    return mFunction->calculate(x, y, d);
  }

 private:
  const GradientF* mFunction;
  gradient_repeat_adaptor_safe<GradientF> mRepeat;
  gradient_reflect_adaptor_safe<GradientF> mReflect;
  uint8_t mPattern;
};

// Besides empty sources this refuses boxes with a NaN side, because comparisons with NaN are
// false.
bool bounds_of(vertex_source_base& source, agg::rect_d& box) {
  return agg::bounding_rect_single(source, 0, &box.x1, &box.y1, &box.x2, &box.y2) && box.x1 <= box.x2 &&
         box.y1 <= box.y2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

void cRendererSurface::SetFillGradient(cGradient* gradient) {
  // The kind is cleared first and set again once the gradient is recognised. After a null or
  // unknown gradient it stays 0, which makes RenderGradient draw nothing, while FillKind keeps its
  // former value.
  rFillSettings& f = mState.fill.s;
  f.FillGradientKind = 0;
  const uint8_t kind = gradient_kind_of(gradient);
  if (kind == 0) return;
  f.FillGradientKind = kind;
  // The pointer itself is stored, so the gradient object has to exist for as long as fills use it.
  f.FillGradient = gradient;
  f.FillKind = f.SavedFillKind = fkGradient;
}

void cRendererSurface::SetPenGradient(cGradient* gradient) {
  // Works like the fill setter: an unrecognised gradient leaves kind 0, and PenGradientOn is not
  // touched in that case.
  rPenSettings& p = mState.pen.s;
  p.PenGradientKind = 0;
  const uint8_t kind = gradient_kind_of(gradient);
  if (kind == 0) return;
  p.PenGradientKind = kind;
  p.PenGradient = gradient;
  p.PenGradientOn = 1;
}

// The order number is 2 when the other distortion is already there, else 1. Adding a wave and then
// a swirl gives wave 1 and swirl 2; the pair selects the variant when drawing.
void cRendererSurface::AddWaveDistortion() {
  mState.fill.s.WaveOrder = mState.fill.s.SwirlOrder != 0 ? 2 : 1;
  mState.fill.s.DistortionOn = 1;
}

void cRendererSurface::AddSwirlDistortion() {
  mState.fill.s.SwirlOrder = mState.fill.s.WaveOrder != 0 ? 2 : 1;
  mState.fill.s.DistortionOn = 1;
}

// Keeps zero out of the distortion by putting 0.01 in its place; negative periods pass unchanged.
void cRendererSurface::SetDistortionPeriod(double v) {
  mState.fill.s.DistortionPeriod = std::fabs(v) < 1e-14 ? 0.01 : v;
}

// Zero becomes 0.01 here too, so a zero amplitude does not switch the distortion off; DistortionOn
// decides that.
void cRendererSurface::SetDistortionAmplitude(double v) {
  mState.fill.s.DistortionAmplitude = std::fabs(v) < 1e-14 ? 0.01 : v;
}

// The values are handed over without passing through the transformations. They apply after the
// span mapping, so they count in image pixels for bitmaps and in gradient units for gradients. The
// caller sets the variant before this call.
void cRendererSurface::PrepareDistortion(wave_swirl_distortion& distortion) const {
  const rFillSettings& f = mState.fill.s;
  distortion.SetCenter(f.DistortionX, f.DistortionY);
  distortion.SetPeriod(f.DistortionPeriod);
  distortion.SetAmplitude(f.DistortionAmplitude);
  distortion.SetPhase(f.DistortionPhase);
}

// ---------------------------------------------------------------------------
// Gradients
// ---------------------------------------------------------------------------

void cRendererSurface::RenderGradient(vertex_source_base& source, bool pen) {
  // Draws the source with the pen's or the fill's gradient. The work is to find the mapping from
  // device pixels to gradient units; RenderGradientWith then chooses the function. Kinds outside 1
  // to 12 draw nothing.
  cGradient* gradient = pen ? mState.pen.s.PenGradient : mState.fill.s.FillGradient;
  const uint8_t kind = pen ? mState.pen.s.PenGradientKind : mState.fill.s.FillGradientKind;
  if (gradient == nullptr || kind == 0 || kind > 12) return;

  // The box the gradient is fitted to, in path coordinates.
  agg::rect_d box(0, 0, TargetWidth(), TargetHeight());
  // A tied gradient takes its own bounds first, then those of the drawn shape. If neither yields a
  // box, the whole target stays in use.
  if (gradient->GetTieTo()) {
    agg::rect_d b;
    if (gradient->HasBounds() && gradient->GetBounds(b.x1, b.y1, b.x2, b.y2)) {
      box = b;
    } else {
      // For a pen the outline of the stroke or of its dashes is measured, so the line width counts
      // towards the box.
      vertex_source_base& shape = !pen ? static_cast<vertex_source_base&>(mFillCurveRef)
                                  : mState.pen.s.PenKind == pkDashed
                                      ? static_cast<vertex_source_base&>(mDashStrokeRef)
                                      : static_cast<vertex_source_base&>(mStrokeRef);
      if (bounds_of(shape, b)) box = b;
    }
  }
  // The automatic contour is the drawn shape's own, and its raster gives
  // the unit the box is fitted to.
  if (kind == 11 &&
      (mCurrentPath == nullptr ||
       static_cast<cGradientContour*>(gradient)->Contour().BuildFromPath(mCurrentPath) == nullptr))
    return;
  const double w = box.x2 - box.x1, h = box.y2 - box.y1;
  // Corners run around the box from the top left, the order the mapping constructors expect. The
  // affine one reads the first three, the perspective one all four.
  double quad[8] = {box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
  const agg::point_d origin = LayerOrigin();
  for (int i = 0; i < 8; i += 2) {
    mSteps.Apply(&quad[i], &quad[i + 1]);
    quad[i] -= origin.x, quad[i + 1] -= origin.y;
  }

  // Centred kinds are placed on the box centre and span half the box.
  double cx = 0, cy = 0, hw = w, hh = h;
  // A box of 200 by 100 gives the centre (100,50) and half sizes 100 and 50.
  if (kind >= 3 && kind <= 9) cx = w / 2, cy = h / 2, hw = w / 2, hh = h / 2;
  agg::trans_affine unit;
  if (gradient->GetFitTo()) {
    // Fitting scales the gradient's unit size to the box. The small factor stands in for a unit
    // size of zero, which would otherwise mean a division by zero. Without fitting, one gradient
    // unit is one path unit.
    const double uw = gradient->UnitWidth(), uh = gradient->UnitHeight();
    unit *= agg::trans_affine_scaling(uw > 0 ? hw / uw : 0.0001, uh > 0 ? hh / uh : 0.0001);
  }
  unit *= agg::trans_affine_translation(cx, cy);
  // Turned round so that it leads from the box to gradient units.
  unit.invert();
  // Two opposite corners describe the box in gradient units. For a fitted radial gradient with
  // unit size 100 by 100 in a box of 200 by 100, they become (-100,-100) and (100,100), so the
  // circle is drawn as an ellipse that fills the box.
  double p0x = 0, p0y = 0, p1x = w, p1y = h;
  unit.transform(&p0x, &p0y);
  unit.transform(&p1x, &p1y);
  // Inverted because the lookup runs backwards, from the device to the gradient.
  agg::trans_affine own = affine_to_agg(gradient->Matrix());
  own.invert();

  // The pen shares the fill's distortion settings but needs its own switch as well.
  const bool distort = mState.fill.s.DistortionOn != 0 && (!pen || mState.pen.s.PenDistortion != 0);
  wave_swirl_distortion distortion;
  eDistortionVariant variant;
  const bool distorted =
      distort && distortion_variant(mState.fill.s.WaveOrder, mState.fill.s.SwirlOrder, variant);
  if (distorted) distortion = wave_swirl_distortion(variant), PrepareDistortion(distortion);

  if (!mNonAffine) {
    // Built straight from device corners to gradient units, so no inversion follows. The test
    // stops boxes that the transformations have flattened.
    agg::trans_affine m(quad, p0x, p0y, p1x, p1y);
    if (!mapping_invertible(m)) return;
    // Appended after the box mapping: a device pixel goes to gradient units first and then through
    // the gradient's own matrix.
    m *= own;
    agg::span_interpolator_linear<> interpolator(m);
    if (distorted) {
      agg::span_interpolator_adaptor<agg::span_interpolator_linear<>, wave_swirl_distortion> bent(m,
                                                                                                  distortion);
      RenderGradientWith(source, pen, gradient, kind, bent);
    } else {
      RenderGradientWith(source, pen, gradient, kind, interpolator);
    }
  } else {
    agg::trans_perspective m;
    // Uses all four moved corners, so the gradient follows the perspective of the shape's box.
    m.quad_to_rect(quad, p0x, p0y, p1x, p1y);
    if (!mapping_invertible(m)) return;
    m *= own;
    using tPerspective = agg::span_interpolator_linear_subdiv<agg::trans_perspective>;
    tPerspective interpolator(m);
    if (distorted) {
      agg::span_interpolator_adaptor<tPerspective, wave_swirl_distortion> bent(m, distortion);
      RenderGradientWith(source, pen, gradient, kind, bent);
    } else {
      RenderGradientWith(source, pen, gradient, kind, interpolator);
    }
  }
}

// Turns the kind into a function type, so that the span loop is compiled for each one. The casts
// below rely on the kind having been taken from the same gradient object.
template <class Interpolator>
void cRendererSurface::RenderGradientWith(vertex_source_base& source, bool pen, cGradient* gradient,
                                          uint8_t kind, Interpolator& interpolator) {
  const uint8_t pattern = gradient->GetPattern();
  // The distances over which the colours run: d1 meets the first colour and d2 the last.
  const double d1 = gradient->GetD1(), d2 = gradient->GetD2();
  // Rendering finishes inside this call, so the temporary functions passed below live long enough
  // for the pointers kept to them.
  auto draw = [&](const auto& function, auto& colors) {
    gradient_spread<std::decay_t<decltype(function)>> spread(function, pattern);
    using tColors = std::decay_t<decltype(colors)>;
    agg::span_gradient<agg::rgba8, Interpolator, decltype(spread), tColors> generator(interpolator, spread,
                                                                                      colors, d1, d2);
    RenderSpans(source, !pen, 0, generator);
  };
  // Handled before the table check because the colours come from the image, not from a colour
  // table. Without an image nothing is drawn.
  if (kind == 12) {
    auto* image = static_cast<cGradientBitmap*>(gradient);
    if (image->Image().Image() == nullptr) return;
    draw(image->Image(), image->Image().ColorFunction());
    return;
  }
  gradient_color_table* colors = gradient->GetColorFunction();
  // With no entries there would be no valid index to clamp to.
  if (colors == nullptr || colors->size() == 0) return;
  switch (kind) {
    case 1:
      draw(agg::gradient_x(), *colors);
      break;
    case 2:
      draw(agg::gradient_y(), *colors);
      break;
    case 3:
      draw(gradient_radial_safe(), *colors);
      break;
    case 4:
      draw(agg::gradient_conic(), *colors);
      break;
    case 5:
      draw(gradient_conic_angle(), *colors);
      break;
    case 6:
      draw(agg::gradient_diamond(), *colors);
      break;
    case 7:
      draw(gradient_xy_safe(), *colors);
      break;
    case 8:
      draw(gradient_sqrt_xy_safe(), *colors);
      break;
    case 9: {
      auto* focus = static_cast<cGradientRadialFocus*>(gradient);
      if (focus->Extended())
        draw(agg::gradient_radial_focus(focus->Radius(), focus->FocusX(), focus->FocusY()), *colors);
      else
        draw(gradient_radial_focus_plain(focus->Radius(), focus->FocusX(), focus->FocusY()), *colors);
      break;
    }
    case 10:
    case 11:
      // Kind 11 had its raster built from the current path in RenderGradient; kind 10 uses the one
      // already present. Without a raster nothing is drawn.
      if (static_cast<cGradientContour*>(gradient)->Contour().Raster() != nullptr)
        draw(static_cast<cGradientContour*>(gradient)->Contour(), *colors);
      break;

    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Patterns
// ---------------------------------------------------------------------------

void cRendererSurface::RenderPattern(vertex_source_base& source, const agg::rect_d& bounds, cHitTest* hit) {
  (void)source;  // the bitmap engine rasterizes the current path itself
  // Repeats the tile into mPatternImage, large enough for the visible part of the bounds, and lets
  // RenderBitmap draw that image through the current path.
  const owned_rgba_buffer* tile = mState.fill.Pattern.get();
  if (tile == nullptr || !tile->Valid() || mState.fill.s.PatternValid == 0) return;
  const int tw = static_cast<int>(tile->width()), th = static_cast<int>(tile->height());
  if (tw < 1 || th < 1) return;
  const double bw = bounds.x2 - bounds.x1, bh = bounds.y2 - bounds.y1;
  // Written as a negation so that NaN sizes are refused as well.
  if (!(bw > 0 && bh > 0)) return;
  // The image is sized in path units; limited to the part of the bounds
  // that can reach the device box, so a huge or strongly scaled shape does
  // not allocate without bound. The tile keeps its phase at the bounds'
  // top-left corner.
  double ix1 = 0, iy1 = 0, ix2 = std::nearbyint(bw), iy2 = std::nearbyint(bh);
  // Bounds narrower than half a unit round to 0, and the image needs at least one pixel.
  if (ix2 < 1) ix2 = 1;
  if (iy2 < 1) iy2 = 1;
  // Makes up for the rounding: a width of 10.4 gives 10 pixels at about 0.96 pixels per unit, so
  // the image still spans exactly 10.4.
  const double scale_x = ix2 / bw, scale_y = iy2 / bh;  // image pixels per path unit
  if (!mNonAffine) {
    // Device box corners back into image pixels.
    agg::trans_affine m;
    m *= agg::trans_affine_translation(-bounds.x1, -bounds.y1);
    m *= agg::trans_affine_scaling(scale_x, scale_y);
    agg::trans_affine forward = ~m;
    {
      // forward: image pixels -> path; then path -> device.
      agg::trans_affine device = mOffsetMatrix;
      // Repeats the chain used for drawing: offset, affine entries, base matrix. If RenderBitmap
      // changes its order, this must follow, or the wrong part of the pattern is kept.
      const cTransformationsStack& list = mState.transformation.Transformations;
      for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
        const rTransformationEntry& entry = list.ObjectOf(e);
        if (entry.kind == tkAffine) device *= entry.affine;
      }
      device *= mBaseMatrix;
      forward *= device;
    }
    agg::trans_affine back = ~forward;
    // Without an inverse the image keeps the full size of the bounds.
    if (mapping_invertible(back)) {
      const double cx[4] = {double(mDeviceBox.x1), double(mDeviceBox.x2), double(mDeviceBox.x2),
                            double(mDeviceBox.x1)};
      const double cy[4] = {double(mDeviceBox.y1), double(mDeviceBox.y1), double(mDeviceBox.y2),
                            double(mDeviceBox.y2)};
      double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
      // Under rotation any corner can be the extreme one, so all four are mapped and their range
      // is taken.
      for (int i = 0; i < 4; ++i) {
        double x = cx[i], y = cy[i];
        back.transform(&x, &y);
        lx = std::min(lx, x), ly = std::min(ly, y), hx = std::max(hx, x), hy = std::max(hy, y);
      }
      // The visible range is widened by 2 pixels and kept inside the bounds. With 1000 pixels of
      // which 300 to 500 are visible, 298 to 502 remain and the image is 204 wide.
      ix1 = std::max(ix1, std::floor(lx) - 2), iy1 = std::max(iy1, std::floor(ly) - 2);
      ix2 = std::min(ix2, std::ceil(hx) + 2), iy2 = std::min(iy2, std::ceil(hy) + 2);
    }
  }
  if (!(ix2 > ix1 && iy2 > iy1)) return;
  const double iw = ix2 - ix1, ih = iy2 - iy1;
  // Checked before the sizes are cast to 32 bits and the buffer is allocated.
  if (iw > cnBitmapMaxSide || ih > cnBitmapMaxSide) return;
  // Under a perspective or warp the visible part cannot be mapped back; an
  // image beyond 16 million pixels is not attempted.
  if (mNonAffine && iw * ih > 16777216.0) return;
  try {
    if (mPatternImage == nullptr) mPatternImage = std::make_unique<owned_rgba_buffer>();
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!mPatternImage->Resize(static_cast<int32_t>(iw), static_cast<int32_t>(ih))) return;
  // The tile repeated from the image's origin; straight alpha, so it is
  // premultiplied on the way like any bitmap.
  const int ox = static_cast<int>(ix1), oy = static_cast<int>(iy1);
  // The offset keeps the phase: when the image starts at row 298 and the tile is 16 high, its
  // first row is tile row 10. Offsets are not negative, so the remainder is a valid row.
  for (int y = 0; y < static_cast<int>(ih); ++y) {
    const uint8_t* src = tile->row_ptr((y + oy) % th);
    uint8_t* dst = mPatternImage->row_ptr(y);
    // The tile column is counted along and wrapped, which saves a division for each pixel.
    for (int x = 0, tx = ox % tw; x < static_cast<int>(iw); ++x, dst += 4) {
      const uint8_t* p = src + tx * 4;
      const unsigned a = p[3];
      dst[0] = static_cast<uint8_t>((p[0] * a + 127) / 255);
      dst[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      dst[2] = static_cast<uint8_t>((p[2] * a + 127) / 255);
      dst[3] = static_cast<uint8_t>(a);
      if (++tx == tw) tx = 0;
    }
  }
  // The image's part of the bounds, in path coordinates.
  const double x1 = bounds.x1 + ix1 / scale_x, y1 = bounds.y1 + iy1 / scale_y;
  const double x2 = bounds.x1 + ix2 / scale_x, y2 = bounds.y1 + iy2 / scale_y;
  double parallelogram[6] = {x1, y1, x2, y1, x2, y2};
  // RenderBitmap applies the transformations and the base matrix but not this offset, so it is
  // added to the corners here.
  for (int i = 0; i < 6; i += 2) mOffsetMatrix.transform(&parallelogram[i], &parallelogram[i + 1]);
  // The null bitmap selects mPatternImage; its pixels were premultiplied in the loop above, and
  // the flag is not read in that case.
  RenderBitmap(nullptr, 0, 0, static_cast<int32_t>(iw), static_cast<int32_t>(ih), parallelogram, 1, hit);
}
