// The shadow pass: a moved or enlarged copy of a drawing's outline rendered
// as 8-bit coverage, blurred and blended onto the target in the shadow
// colour (or through the shadow gradient's table) before the drawing itself.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_blur.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_vertex.h"
// AGG's blur header uses the renderer base without including it.
#include "agg_blur.h"
#include "agg_bounding_rect.h"

namespace {

// A path-coordinate source through the shadow's own matrix, then the
// drawing's transformation steps, then moved into the shadow buffer.
class shadow_source : public vertex_source_base {
 public:
  shadow_source(vertex_source_base& source, const agg::trans_affine& shadow, const transform_steps& steps)
      : mSource(&source), mShadow(&shadow), mSteps(&steps) {}
  void SetOffset(double dx, double dy) { mDx = dx, mDy = dy; }
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) {
      mShadow->transform(x, y);
      mSteps->Apply(x, y);
      clamp_device_point(x, y);
      *x += mDx, *y += mDy;
    }
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  const agg::trans_affine* mShadow;
  const transform_steps* mSteps;
  double mDx = 0;
  double mDy = 0;
};

// AGG's 8-bit stack blur along one line of n pixels step bytes apart, with
// the line's end pixels extended; the stack lives on the caller's stack, so
// a shadow allocates nothing beyond its buffer.
void stack_blur_line(uint8_t* line, unsigned n, int step, unsigned r, unsigned mul_sum, unsigned shr_sum,
                     uint8_t* stack) {
  const unsigned div = r * 2 + 1, last = n - 1;
  unsigned sum = 0, sum_in = 0, sum_out = 0;
  const uint8_t* src = line;
  unsigned pix = *src;
  for (unsigned i = 0; i <= r; ++i)
    stack[i] = static_cast<uint8_t>(pix), sum += pix * (i + 1), sum_out += pix;
  for (unsigned i = 1; i <= r; ++i) {
    if (i <= last) src += step;
    pix = *src;
    stack[i + r] = static_cast<uint8_t>(pix);
    sum += pix * (r + 1 - i);
    sum_in += pix;
  }
  unsigned stack_ptr = r, xp = std::min(r, last);
  src = line + static_cast<ptrdiff_t>(xp) * step;
  uint8_t* dst = line;
  for (unsigned x = 0; x < n; ++x, dst += step) {
    *dst = static_cast<uint8_t>((sum * mul_sum) >> shr_sum);
    sum -= sum_out;
    unsigned stack_start = stack_ptr + div - r;
    if (stack_start >= div) stack_start -= div;
    sum_out -= stack[stack_start];
    if (xp < last) src += step, pix = *src, ++xp;
    stack[stack_start] = static_cast<uint8_t>(pix);
    sum_in += pix;
    sum += sum_in;
    if (++stack_ptr >= div) stack_ptr = 0;
    const unsigned stack_pix = stack[stack_ptr];
    sum_out += stack_pix;
    sum_in -= stack_pix;
  }
}

// Hands blend the parts of the coverage buffer that hold coverage, as
// source rectangles one row high (inclusive corners): rows without coverage
// are skipped, and of the others only the runs of coverage, split where a
// gap of zeros is long enough to be worth a call of its own. A zero pixel
// blends nothing on the plain and premultiplied formats, so the picture is
// the one a blend of the whole buffer gives.
template <class Blend>
void blend_coverage_runs(const agg::rendering_buffer& rows, Blend&& blend) {
  constexpr unsigned kGap = 16;
  for (unsigned y = 0; y < rows.height(); ++y) {
    const uint8_t* row = rows.row_ptr(y);
    unsigned first = 0, last = 0;
    coverage_extent(row, rows.width(), first, last);
    unsigned start = first;
    for (unsigned x = first; x < last;) {
      if (row[x] != 0) {
        ++x;
        continue;
      }
      unsigned end = x;
      while (end < last && row[end] == 0) ++end;
      if (end - x >= kGap) {
        blend(agg::rect_i(static_cast<int>(start), static_cast<int>(y), static_cast<int>(x) - 1,
                          static_cast<int>(y)));
        start = end;
      }
      x = end;
    }
    if (start < last)
      blend(agg::rect_i(static_cast<int>(start), static_cast<int>(y), static_cast<int>(last) - 1,
                        static_cast<int>(y)));
  }
}

bool valid_bounds(vertex_source_base& source, agg::rect_d& box) {
  return agg::bounding_rect_single(source, 0, &box.x1, &box.y1, &box.x2, &box.y2) && box.x1 <= box.x2 &&
         box.y1 <= box.y2;
}

}  // namespace

void coverage_extent(const uint8_t* line, unsigned n, unsigned& first, unsigned& last) {
  // Eight bytes at a time over the empty stretches.
  unsigned i = 0;
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, line + i, 8);
    if (word != 0) break;
    i += 8;
  }
  while (i < n && line[i] == 0) ++i;
  if (i == n) {
    first = last = 0;
    return;
  }
  first = i;
  unsigned j = n;
  while (j >= first + 8) {
    uint64_t word;
    std::memcpy(&word, line + j - 8, 8);
    if (word != 0) break;
    j -= 8;
  }
  while (line[j - 1] == 0) --j;
  last = j;
}

void stack_blur_gray8_whole(agg::rendering_buffer& rows, unsigned radius) {
  radius = std::min(radius, 254u);
  if (radius == 0 || rows.width() == 0 || rows.height() == 0) return;
  uint8_t stack[2 * 254 + 1];
  const unsigned mul_sum = agg::stack_blur_tables<int>::g_stack_blur8_mul[radius];
  const unsigned shr_sum = agg::stack_blur_tables<int>::g_stack_blur8_shr[radius];
  for (unsigned y = 0; y < rows.height(); ++y)
    stack_blur_line(rows.row_ptr(y), rows.width(), 1, radius, mul_sum, shr_sum, stack);
  for (unsigned x = 0; x < rows.width(); ++x)
    stack_blur_line(rows.row_ptr(0) + x, rows.height(), rows.stride(), radius, mul_sum, shr_sum, stack);
}

void stack_blur_gray8_sparse(agg::rendering_buffer& rows, unsigned radius, gray8_blur_spans& spans) {
  radius = std::min(radius, 254u);
  const unsigned width = rows.width(), height = rows.height();
  if (radius == 0 || width == 0 || height == 0) return;
  uint8_t stack[2 * 254 + 1];
  const unsigned mul_sum = agg::stack_blur_tables<int>::g_stack_blur8_mul[radius];
  const unsigned shr_sum = agg::stack_blur_tables<int>::g_stack_blur8_shr[radius];
  // A pixel's blur reaches radius pixels either way: a line's non-zero
  // extent [first, last) blurs into [first - radius, last + radius).
  const auto widen = [radius](unsigned first, unsigned last, unsigned n, unsigned& from, unsigned& to) {
    from = first > radius ? first - radius : 0;
    to = std::min(n, last + radius);
  };
  spans.row_first.resize(height);
  spans.row_last.resize(height);
  unsigned left = width, right = 0;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = rows.row_ptr(y);
    unsigned first = 0, last = 0;
    coverage_extent(row, width, first, last);
    if (first < last) {
      widen(first, last, width, first, last);
      stack_blur_line(row + first, last - first, 1, radius, mul_sum, shr_sum, stack);
      left = std::min(left, first), right = std::max(right, last);
    }
    spans.row_first[y] = first, spans.row_last[y] = last;
  }
  if (left >= right) return;
  // The rows each column holds after the row pass: those whose widened
  // extents reach it.
  spans.column_top.assign(width, height);
  spans.column_end.assign(width, 0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = spans.row_first[y]; x < spans.row_last[y]; ++x) {
      if (spans.column_top[x] == height) spans.column_top[x] = y;
      spans.column_end[x] = y + 1;
    }
  }
  const int stride = rows.stride();
  uint8_t* const origin = rows.row_ptr(0);
  for (unsigned x = left; x < right; ++x) {
    if (spans.column_top[x] >= spans.column_end[x]) continue;
    unsigned top = 0, end = 0;
    widen(spans.column_top[x], spans.column_end[x], height, top, end);
    stack_blur_line(origin + static_cast<ptrdiff_t>(top) * stride + x, end - top, stride, radius, mul_sum,
                    shr_sum, stack);
  }
}

void cRendererSurface::SetShadowGradient(cBase* gradient) {
  mState.shadow.ShadowGradient = nullptr;
  if (gradient == nullptr || !gradient->Identify(id_cGradientColorRamp)) return;
  auto* ramp = static_cast<cGradientColorRamp*>(gradient);
  if (ramp->GetSteps() < 256) return;
  gradient_color_table* colors = ramp->GetColorFunction();
  for (unsigned i = 0; i < 256; ++i) {
    agg::rgba8 c = mState.shadow.ShadowColor.Agg();
    if (colors != nullptr && i < colors->size()) c = (*colors)[i];
    // The blurred edge fades in over the first quarter of the table.
    c.a = static_cast<agg::int8u>(i < 64 ? 4 * i : 255);
    mShadowTable[i] = c;
  }
  mState.shadow.ShadowGradient = ramp;
}

void cRendererSurface::RenderShadow(uint8_t parts) {
  const rPenSettings& pen = mState.pen.s;
  const rFillSettings& fill = mState.fill.s;
  const bool visible = PenVisible();
  const bool stroke =
      (parts & cnShadowStroke) != 0 && (pen.PenKind == pkSolid || pen.PenKind == pkDashed) && visible;
  const bool drawable = (fill.FillKind == fkSolid && fill.FillColor.alpha != 0) ||
                        (fill.FillKind == fkPattern && fill.PatternValid != 0) ||
                        (fill.FillKind == fkGradient && fill.FillGradientKind != 0);
  const bool filled = (parts & cnShadowFill) != 0 && mState.shadow.ShadowFromFill != 0 && drawable;
  const bool markers = (parts & cnShadowMarkers) != 0 && pen.MarkersOn != 0 && visible;
  if (!stroke && !filled && !markers) return;
  if (markers && !mMarkersPrimed) PrimeMarkers();
  vertex_source_base& stroke_source = pen.PenKind == pkDashed
                                          ? static_cast<vertex_source_base&>(mDashStrokeRef)
                                          : static_cast<vertex_source_base&>(mStrokeRef);
  RenderShadowSources(stroke ? &stroke_source : nullptr, filled ? &mFillCurveRef : nullptr,
                      markers ? &mMarkerRef : nullptr);
}

void cRendererSurface::RenderShadowSources(vertex_source_base* stroke, vertex_source_base* fill,
                                           vertex_source_base* markers) {
  const rShadowState& sh = mState.shadow;
  if (!mAttached || sh.ShadowKind == shNone || (stroke == nullptr && fill == nullptr && markers == nullptr))
    return;
  const double s = sh.ShadowSize;
  agg::trans_affine matrix;
  if (sh.ShadowKind == shDrop) {
    static const int8_t offsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1},
                                         {0, -1},  {-1, 0}, {1, 0},  {0, 1}};
    if (sh.ShadowDirection < 8)
      matrix = agg::trans_affine_translation(offsets[sh.ShadowDirection][0] * s,
                                             offsets[sh.ShadowDirection][1] * s);
  } else if (sh.ShadowKind == shZoom && s != 0) {
    // Fitted to the filled shape: with no fill taking part the drawing's
    // outline (the current path) still decides.
    vertex_source_base* reference = fill != nullptr ? fill : &mFillCurveRef;
    agg::rect_d b;
    if (!valid_bounds(*reference, b) && stroke != nullptr && !valid_bounds(*stroke, b))
      b = agg::rect_d(1, 1, 0, 0);
    if (b.x1 <= b.x2 && b.y1 <= b.y2) {
      const double w = b.x2 - b.x1, h = b.y2 - b.y1;
      const double zx = w > 0 ? (w + 2 * s) / w : 0.0001, zy = h > 0 ? (h + 2 * s) / h : 0.0001;
      matrix = agg::trans_affine_translation(-b.x1, -b.y1);
      matrix *= agg::trans_affine_scaling(zx, zy);
      matrix *= agg::trans_affine_translation(b.x1 - s, b.y1 - s);
    }
  }

  shadow_source sources[3] = {shadow_source(stroke != nullptr ? *stroke : mFillCurveRef, matrix, mSteps),
                              shadow_source(fill != nullptr ? *fill : mFillCurveRef, matrix, mSteps),
                              shadow_source(markers != nullptr ? *markers : mFillCurveRef, matrix, mSteps)};
  bool present[3] = {stroke != nullptr, fill != nullptr, markers != nullptr};
  agg::rect_d box(1, 1, 0, 0);
  for (int i = 0; i < 3; ++i) {
    agg::rect_d b;
    if (!present[i]) continue;
    if (!valid_bounds(sources[i], b)) {
      present[i] = false;
      continue;
    }
    if (box.x1 > box.x2)
      box = b;
    else
      box.x1 = std::min(box.x1, b.x1), box.y1 = std::min(box.y1, b.y1), box.x2 = std::max(box.x2, b.x2),
      box.y2 = std::max(box.y2, b.y2);
  }
  if (!(box.x1 <= box.x2 && box.y1 <= box.y2)) return;

  const double margin = std::min(TransformedLength(sh.ShadowBlur), 255.0);
  double left = std::floor(box.x1 - margin), top = std::floor(box.y1 - margin);
  double right = box.x2 + margin, bottom = box.y2 + margin;
  // Nothing beyond the blur margin around the device box can reach it.
  left = std::max(left, std::floor(mDeviceBox.x1 - margin));
  top = std::max(top, std::floor(mDeviceBox.y1 - margin));
  right = std::min(right, mDeviceBox.x2 + margin);
  bottom = std::min(bottom, mDeviceBox.y2 + margin);
  const double width = std::ceil(right - left), height = std::ceil(bottom - top);
  if (!(width >= 1 && height >= 1) || width > cnBitmapMaxSide || height > cnBitmapMaxSide) return;
  if (!mShadowBuffer.Resize(static_cast<int32_t>(width), static_cast<int32_t>(height), true)) return;

  tBase* target = OutputBase();
  agg::renderer_base<agg::pixfmt_gray8> gray(mShadowBuffer.PixelFormat());
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_gray8>> solid(gray);
  solid.color(agg::gray8(255, 255));
  mShadowRasterizer.clip_box(0, 0, width, height);
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    // Strokes wind non-zero whatever the fill rule.
    const bool swap_rule = i == 0 && mState.fill.s.EvenOdd != 0;
    if (swap_rule) mShadowRasterizer.filling_rule(agg::fill_non_zero);
    sources[i].SetOffset(-left, -top);
    mShadowRasterizer.reset();
    mShadowRasterizer.add_path(sources[i], 0);
    agg::render_scanlines(mShadowRasterizer, mScanline, solid);
    if (swap_rule) mShadowRasterizer.filling_rule(agg::fill_even_odd);
  }
  if (sh.ShadowEffect == 1) {
    const unsigned radius = static_cast<unsigned>(std::floor(margin + 0.5));
    stack_blur_gray8_sparse(mShadowBuffer, radius, mBlurSpans);
  }
  const int dx = static_cast<int>(left), dy = static_cast<int>(top);
  const agg::pixfmt_gray8& coverage = mShadowBuffer.PixelFormat();
  const agg::rgba8 color = sh.ShadowColor.Agg();
  const bool lut = sh.ShadowGradient != nullptr;
  const auto blend = [&](const agg::rect_i& rect) {
    if (lut)
      target->blend_from_lut(coverage, mShadowTable, &rect, dx, dy, agg::cover_full);
    else
      target->blend_from_color(coverage, color, &rect, dx, dy, agg::cover_full);
  };
  // A composition operation may change a pixel even where the coverage is
  // zero (the table's first colour is a transparent one, not nothing): there
  // the whole box is blended, as it always was.
  if (target->ren().comp_op() >= 0)
    blend(agg::rect_i(0, 0, static_cast<int>(width) - 1, static_cast<int>(height) - 1));
  else
    blend_coverage_runs(mShadowBuffer, blend);
  if (target == &mLayerBase) mClipPending = true;
}
