// SVG drawings: a document's shapes filled and stroked in document order with
// their own styles and gradients, through the shape's matrix, the caller's
// matrix, the placement, the transformation list and the base matrix, with
// the context's clipping, filter layer, global alpha and SVG colour.
#include <algorithm>
#include <cmath>

#include "agg_span_gradient.h"
#include "agg_span_interpolator_linear.h"
#include "images/qsf_svg.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

bool document_usable(cImageSVG* svg) {
  return svg != nullptr && svg->IsOpened();
}

// The list entries that map points (kinds 0 to 3) and the base matrix after
// them; whether a non-affine entry was met.
bool list_steps(const cTransformationsStack& list, const agg::trans_affine& base, transform_steps& steps) {
  bool non_affine = false;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const rTransformationEntry& entry = list.ObjectOf(e);
    // Entries of higher kinds do not move points and are passed over, so they do not count as
    // non-affine either.
    if (entry.kind > tkWarpMagnifier) continue;
    steps.Entry(&entry);
    if (entry.kind != tkAffine) non_affine = true;
  }
  // The base matrix comes last, after the whole list, and is added even when the list is empty.
  steps.Affine(base);
  return non_affine;
}

// The span gradient over one of the plain functions, wrapped by the spread
// method's adaptor (2 reflect, 3 repeat, anything else pad).
template <class Interpolator, class Function>
struct svg_span_draw {
  template <class Render>
  static void run(Render&& render, Interpolator& interpolator, const Function& function, uint8_t spread,
                  gradient_color_table& colors, double d2) {
    auto draw = [&](auto f) {
      // The generator keeps references to f and the interpolator, so it is used up by render
      // before draw returns. Colours spread over the distances from 0 to d2.
      agg::span_gradient<agg::rgba8, Interpolator, std::decay_t<decltype(f)>, gradient_color_table> generator(
          interpolator, f, colors, 0, d2);
      render(generator);
    };
    if (spread == cnSVGSpreadReflect)
      draw(gradient_reflect_adaptor_safe<Function>(function));
    else if (spread == cnSVGSpreadRepeat)
      draw(gradient_repeat_adaptor_safe<Function>(function));
    else
      draw(function);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

void cRendererSurface::SVGBounds(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y,
                                 bool transformations, rRectDouble& bounds) {
  // Cleared first, so an unusable document gives an empty rectangle.
  bounds = rRectDouble{0, 0, 0, 0};
  if (!document_usable(svg)) return;
  rRectDouble b;
  svg->GetBounds(b);
  double corners[8] = {b.left, b.top, b.right, b.top, b.left, b.bottom, b.right, b.bottom};
  transform_steps steps;
  if (transformations) list_steps(mState.transformation.Transformations, mBaseMatrix, steps);
  const agg::trans_affine m = matrix != nullptr ? affine_to_agg(*matrix) : agg::trans_affine();
  for (int i = 0; i < 8; i += 2) {
    if (matrix != nullptr) m.transform(&corners[i], &corners[i + 1]);
    // The placement moves the document's own top-left corner to x, y: with bounds starting at 10
    // and x = 100, a corner at 10 lands on 100. It comes after the caller's matrix and before the
    // list, as in DrawSVG.
    corners[i] += x - b.left, corners[i + 1] += y - b.top;
    if (transformations) steps.Apply(&corners[i], &corners[i + 1]);
  }
  bounds = rRectDouble{corners[1], corners[0], corners[0], corners[1]};
  // A rotation or skew can make any of the corners the outermost one, so all take part in the
  // comparison.
  for (int i = 2; i < 8; i += 2) {
    bounds.left = std::min(bounds.left, corners[i]), bounds.right = std::max(bounds.right, corners[i]);
    bounds.top = std::min(bounds.top, corners[i + 1]),
    bounds.bottom = std::max(bounds.bottom, corners[i + 1]);
  }
}

namespace {

// The sizing of a sized drawing: false when it draws (or bounds) at the
// natural size; else the matrix that scales the document about its bounds'
// top-left corner.
bool svg_sizing(cImageSVG* svg, double width, double height, rAffineMatrix& m) {
  rRectDouble b;
  svg->GetBounds(b);
  // Invalid bounds would give a meaningless ratio, so both sizes are set to 0 and the test below
  // refuses them.
  if (!b.IsValid()) {
    width = height = 0;
  } else if (width > 0 && height == 0) {
    // A side given as 0 follows from the document's proportions: bounds of 200 by 100 with width
    // 50 give a height of 100 * 50 / 200 = 25.
    height = (b.bottom - b.top) * width / (b.right - b.left);
  } else if (height > 0 && width == 0) {
    width = (b.right - b.left) * height / (b.bottom - b.top);
  }
  if (!(width > 0 && height > 0)) return false;
  matrix_identity(m);
  // Moving the corner to the origin, scaling and moving it back keeps that corner in place.
  // DrawSVG subtracts the unscaled corner when placing the drawing, so a shifted one would miss x,
  // y.
  matrix_translate(m, -b.left, -b.top);
  matrix_scale(m, width / (b.right - b.left), height / (b.bottom - b.top));
  matrix_translate(m, b.left, b.top);
  return true;
}

}  // namespace

void cRendererSurface::SVGSizedBounds(cImageSVG* svg, uint8_t, double x, double y, double width,
                                      double height, rRectDouble& bounds) {
  bounds = rRectDouble{0, 0, 0, 0};
  rAffineMatrix m;
  if (document_usable(svg) && svg_sizing(svg, width, height, m)) SVGBounds(svg, &m, x, y, false, bounds);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void cRendererSurface::DrawSVGSized(cImageSVG* svg, cBase* hit, double x, double y, double width,
                                    double height) {
  if (!document_usable(svg)) return;
  rAffineMatrix m;
  if (svg_sizing(svg, width, height, m))
    DrawSVG(svg, &m, x, y, hit);
  else
    DrawSVG(svg, nullptr, x, y, hit);
}

void cRendererSurface::DrawSVG(cImageSVG* svg, const rAffineMatrix* matrix, double x, double y, cBase* hit) {
  if (!mAttached || !document_usable(svg)) return;
  // A layer left from earlier drawing has to go first, because mLayerBitmap decides below whether
  // this drawing goes into a layer of its own.
  FreeFilterLayer();
  cHitTest* hits = CheckHitTest(hit);
  cSVGAttributes* records = svg->GetAttributes();
  agg::path_storage* paths = svg->GetPathStorage();
  const agg::trans_affine caller = matrix != nullptr ? affine_to_agg(*matrix) : agg::trans_affine();

  // The scale the list and the base matrix add, for flattening curves.
  double f = 1.0;
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const rTransformationEntry& entry = list.ObjectOf(e);
    // Scales multiply along the list: an affine entry of 2 and a base matrix of 1.5 make 3. Warp
    // entries add no factor.
    if (entry.kind == tkAffine) f *= entry.affine.scale();
    if (entry.kind == tkPerspective) f *= entry.perspective.scale();
  }
  if (!mBaseMatrix.is_identity(1e-14)) f *= mBaseMatrix.scale();

  if (mState.general.FilterOn != 0) {
    rRectDouble b;
    SVGBounds(svg, matrix, x, y, true, b);
    // The box holds the strokes too, or a filter would see them cut at the
    // layer's edge: half a width on each side, and miter joins reaching out
    // up to their limit.
    double grow = 0;
    for (const rSVGAttribute* a = records->FirstAttribute(); a != nullptr; a = records->NextAttribute(a)) {
      if (!a->strokeOn) continue;
      agg::trans_affine s = a->matrix;
      if (matrix != nullptr) s *= caller;
      // The reach in half stroke widths: a miter may extend to its limit, and the corner of a
      // square cap lies at the square root of 2. Width 4 with miter limit 4 at scale 1 grows the
      // box by 4 * 4 / 2 = 8.
      const double reach = a->lineJoin == agg::miter_join ? std::max(1.0, a->miterLimit) : std::sqrt(2.0);
      grow = std::max(grow, a->strokeWidth * s.scale() * f * reach / 2);
    }
    if (!std::isfinite(grow)) grow = 0;
    const agg::rect_d box(b.left - grow, b.top - grow, b.right + grow, b.bottom + grow);
    BeginFilterLayer(nullptr, &box);
  }
  // Asked after BeginFilterLayer, since the layer bitmap shows whether a layer is really in use.
  if (mLayerBitmap == nullptr && mState.clip.ClipOn != 0 && mState.clip.ClipDirty != 0) UpdateClipMask();

  rRectDouble b;
  svg->GetBounds(b);
  const agg::trans_affine placement = agg::trans_affine_translation(x - b.left, y - b.top);

  // One set of converters serves all shapes: curves are flattened, stroked if needed, then
  // transformed. Stroking comes before the transformation, so line widths are scaled and skewed
  // along with the shape.
  agg::conv_curve<agg::path_storage> curve(*paths);
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
  vertex_source_ref<agg::conv_curve<agg::path_storage>> curve_ref(curve);
  vertex_source_ref<agg::conv_stroke<agg::conv_curve<agg::path_storage>>> stroke_ref(stroke);
  transform_steps steps;
  // Both chains read the same steps object, which the loop refills for each shape before anything
  // is drawn.
  transform_chain fill_end(curve_ref, steps);
  transform_chain stroke_end(stroke_ref, steps);
  // An SVG colour with alpha 0 means that none is set. Any other replaces every colour and
  // gradient of the document.
  const bool one_colour = mState.general.SVGColor.requested != 0;
  const agg::rgba8 override_color = mState.general.SVGColor.Agg();

  for (rSVGAttribute* a = records->FirstAttribute(); a != nullptr; a = records->NextAttribute(a)) {
    agg::trans_affine shape = a->matrix;
    if (matrix != nullptr) shape *= caller;
    const double m = shape.scale();
    // A degenerate matrix flattens curves at the plain scale rather than
    // dividing by zero.
    const double flatten = std::isfinite(m * f) && m * f > 0 ? m * f : 1.0;
    steps.Clear();
    // The order is fixed: the shape's matrix, the caller's, the placement, then the list and the
    // base matrix. SVGBounds follows it from the caller's matrix on.
    steps.Affine(shape * placement);
    list_steps(list, mBaseMatrix, steps);
    curve.approximation_scale(flatten);
    // Set back for each shape, because a thick stroke before it may have left the finer tolerance
    // on the shared curve converter.
    curve.angle_tolerance(0);

    if (a->fillOn) {
      mRasterizer.filling_rule(a->evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
      if (one_colour)
        RenderSolid(fill_end, true, a->pathId, override_color);
      else if (a->fillGradient != nullptr)
        RenderSVGGradient(fill_end, a->pathId, *a->fillGradient, steps);
      else
        RenderSolid(fill_end, true, a->pathId, a->fillColor);
      // Recorded with the steps and curve settings the shape was painted with, before the next
      // shape changes them.
      if (hits != nullptr) RecordHit(fill_end, a->pathId, hits, true);
    }
    if (a->strokeOn) {
      stroke.width(a->strokeWidth);
      stroke.line_join(static_cast<agg::line_join_e>(a->lineJoin));
      stroke.line_cap(static_cast<agg::line_cap_e>(a->lineCap));
      stroke.miter_limit(a->miterLimit);
      stroke.approximation_scale(flatten);
      // Thick strokes follow curves closely enough that their outer edge
      // shows no corners.
      if (a->strokeWidth * m * f > 1) curve.angle_tolerance(0.2);
      // A stroke's outline can overlap itself, and the even-odd rule of a preceding fill would
      // leave holes there.
      mRasterizer.filling_rule(agg::fill_non_zero);
      if (one_colour)
        RenderSolid(stroke_end, true, a->pathId, override_color);
      else if (a->strokeGradient != nullptr)
        RenderSVGGradient(stroke_end, a->pathId, *a->strokeGradient, steps);
      else
        RenderSolid(stroke_end, true, a->pathId, a->strokeColor);
      if (hits != nullptr) RecordHit(stroke_end, a->pathId, hits, true);
    }
  }
  // Other drawing relies on the rasterizer carrying the context's own rule, so the last shape's
  // rule must not stay behind.
  mRasterizer.filling_rule(mState.fill.s.EvenOdd != 0 ? agg::fill_even_odd : agg::fill_non_zero);
  if (mLayerBitmap != nullptr) EndFilterLayer();
}

// ---------------------------------------------------------------------------
// Gradients
// ---------------------------------------------------------------------------

bool cRendererSurface::RenderSVGGradient(vertex_source_base& source, unsigned path_id, rSVGGradient& g,
                                         const transform_steps& steps) {
  double left, top, right, bottom, d2;
  if (g.kind == GR_LINEAR) {
    // A linear gradient becomes a square along the x axis with its start in the middle of the left
    // side. For x1 = 10, y1 = 20 and length 100 it spans 10 to 110 across and -30 to 70 down.
    left = g.x1, right = g.x1 + g.length, top = g.y1 - g.length / 2, bottom = g.y1 + g.length / 2;
    d2 = g.length;
  } else if (g.kind == GR_RADIAL) {
    left = g.cx - g.r, top = g.cy - g.r, right = g.cx + g.r, bottom = g.cy + g.r;
    d2 = g.r;
  } else {
    return false;
  }
  const double w = right - left, h = bottom - top;
  // The corners run round the rectangle from the top left; the mappings below depend on this
  // order.
  double quad[8] = {left, top, right, top, right, bottom, left, bottom};
  agg::trans_affine own;
  if (g.kind == GR_LINEAR && g.angle != 0) {
    // The rotation turns about the gradient's start point, so the start stays put and only the
    // direction changes. The gradient's own matrix follows it.
    own *= agg::trans_affine_translation(-g.x1, -g.y1);
    own *= agg::trans_affine_rotation(g.angle * agg::pi / 180.0);
    own *= agg::trans_affine_translation(g.x1, g.y1);
  }
  if (!g.matrix.is_identity(1e-14)) own *= g.matrix;
  const agg::point_d origin = LayerOrigin();
  for (int i = 0; i < 8; i += 2) {
    own.transform(&quad[i], &quad[i + 1]);
    // The same steps as for the outline, so that the gradient moves, turns and bends with its
    // shape.
    steps.Apply(&quad[i], &quad[i + 1]);
    // Inside a filter layer pixels are counted from the layer's corner, so the corners are shifted
    // to match.
    quad[i] -= origin.x, quad[i + 1] -= origin.y;
  }

  // The colour ramp is made once per gradient from its stops; the gradient
  // list owns it from then on.
  if (g.colorRamp == nullptr) {
    auto ramp = std::make_unique<cGradientColorRamp>();
    for (const rSVGColorStop* stop = g.stops != nullptr ? g.stops->FirstStop() : nullptr; stop != nullptr;
         stop = g.stops->NextStop(stop))
      ramp->AddStopParts(stop->offset, stop->color.r, stop->color.g, stop->color.b, stop->color.a);
    g.colorRamp = ramp.release();
  }
  // The ramp is held through its base class, so its kind is checked before the cast.
  if (!g.colorRamp->Identify(id_cGradientColorRamp)) return false;
  gradient_color_table* colors = static_cast<cGradientColorRamp*>(g.colorRamp)->GetColorFunction();
  if (colors == nullptr || colors->size() == 0) return false;
  // A gradient without extent, or with an infinite or undefined one, has no mapping back to its
  // rectangle; nothing is drawn and the result is false.
  if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return false;

  // The gradient rectangle: a linear gradient starts at the origin, a radial
  // one is centred on it.
  const double rx1 = g.kind == GR_LINEAR ? 0 : -g.r, ry1 = g.kind == GR_LINEAR ? 0 : -g.r;
  const double rx2 = g.kind == GR_LINEAR ? w : g.r, ry2 = g.kind == GR_LINEAR ? h : g.r;
  auto render = [&](auto& generator) { RenderSpans(source, true, path_id, generator); };
  auto with = [&](auto& interpolator) {
    using tInterpolator = std::decay_t<decltype(interpolator)>;
    if (g.kind == GR_LINEAR) {
      svg_span_draw<tInterpolator, agg::gradient_x>::run(render, interpolator, agg::gradient_x(), g.spread,
                                                         *colors, d2);
    } else {
      // The focus is given relative to the centre, because the gradient rectangle is centred on
      // the origin.
      const gradient_radial_focus_plain function(g.r, g.fx - g.cx, g.fy - g.cy);
      svg_span_draw<tInterpolator, gradient_radial_focus_plain>::run(render, interpolator, function, g.spread,
                                                                     *colors, d2);
    }
  };

  bool non_affine = false;
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const uint8_t kind = list.ObjectOf(e).kind;
    if (kind >= tkPerspective && kind <= tkWarpMagnifier) non_affine = true;
  }
  if (!non_affine) {
    // Maps drawn pixels back to the gradient rectangle. Three corners determine an affine mapping,
    // and affine steps keep the fourth where the parallelogram needs it.
    agg::trans_affine mapping(quad, rx1, ry1, rx2, ry2);
    if (!mapping_invertible(mapping)) return false;
    agg::span_interpolator_linear<> interpolator(mapping);
    with(interpolator);
  } else {
    agg::trans_perspective mapping;
    // With perspective or warps the corners no longer form a parallelogram, so all four are used.
    // A warp is followed only through its effect on these corners.
    if (!mapping.quad_to_rect(quad, rx1, ry1, rx2, ry2)) return false;
    // The mapping is worked out exactly at intervals along a span and interpolated linearly
    // between them, which saves a division for each pixel.
    agg::span_interpolator_linear_subdiv<agg::trans_perspective> interpolator(mapping);
    with(interpolator);
  }
  return true;
}
