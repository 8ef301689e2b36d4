// The image and contour gradient functions and the run-time sized lookup
// table of ramp gradients.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "agg_bounding_rect.h"
#include "agg_conv_curve.h"
#include "agg_conv_transform.h"
#include "agg_gradient_lut.h"
#include "agg_rasterizer_outline.h"
#include "agg_renderer_base.h"
#include "agg_renderer_primitives.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_gradient_functions.h"

// ---------------------------------------------------------------------------
// gradient_color_table

void gradient_color_table::build_lut() {
  // The ramp treats offsets closer than 0.001 as equal, so the stops are sorted exactly here. A
  // stable sort keeps equal offsets in their order, and the erase below then keeps the first of
  // them.
  std::stable_sort(mStops.begin(), mStops.end(),
                   [](const rProfilePoint& a, const rProfilePoint& b) { return a.offset < b.offset; });
  mStops.erase(
      std::unique(mStops.begin(), mStops.end(),
                  [](const rProfilePoint& a, const rProfilePoint& b) { return a.offset == b.offset; }),
      mStops.end());
  // Interpolation needs two distinct offsets; with fewer, mColors stays as it was.
  if (mStops.size() < 2) return;
  const unsigned n = size();
  // Rounds an offset to a table index. With 256 entries, 0.5 gives 128 and 1 gives 256, one past
  // the end, which is why the loops below also test against n.
  auto position = [n](double offset) { return static_cast<unsigned>(offset * n + 0.5); };
  unsigned start = position(mStops[0].offset);
  // Entries before the first stop take its colour.
  for (unsigned i = 0; i < start && i < n; ++i) mColors[i] = mStops[0].color;
  unsigned end = start;
  for (size_t i = 1; i < mStops.size(); ++i) {
    end = position(mStops[i].offset);
    // AGG's rgba8 colour interpolator step by step (a 14-bit fraction per
    // channel, floored), written out: GCC 12 at -O3 vectorises the library's
    // loop wrongly and spoils the entries just before a stop.
    const agg::rgba8 a = mStops[i - 1].color, b = mStops[i].color;
    // One more than the gap, so two stops that round to the same index do not divide by zero. The
    // segment ends just short of b, whose colour starts the next segment or the tail. From 0 to
    // 255 over 128 entries, inc is 32386 and the last entry gets 251.
    const int count = static_cast<int>(end - start + 1);
    const int inc[4] = {(int(b.r) - a.r) * 16384 / count, (int(b.g) - a.g) * 16384 / count,
                        (int(b.b) - a.b) * 16384 / count, (int(b.a) - a.a) * 16384 / count};
    // The shift floors negative products as well, so a channel falling from 255 to 0 over 128
    // entries ends at 255 - 252 = 3.
    for (int64_t k = 0; start < end && start < n; ++start, ++k) {
      agg::rgba8& c = mColors[start];
      c.r = static_cast<agg::int8u>(a.r + ((k * inc[0]) >> 14));
      c.g = static_cast<agg::int8u>(a.g + ((k * inc[1]) >> 14));
      c.b = static_cast<agg::int8u>(a.b + ((k * inc[2]) >> 14));
      c.a = static_cast<agg::int8u>(a.a + ((k * inc[3]) >> 14));
    }
  }
  // Here end is the index of the last stop; nothing remains to fill when that stop lies at offset
  // 1.
  for (; end < n; ++end) mColors[end] = mStops.back().color;
}

// ---------------------------------------------------------------------------
// image_gradient_function

namespace {

// Position in a raster that repeats in both directions.
int32_t wrap(int32_t v, int32_t size) {
  // The remainder takes the sign of v: for size 10, -1 gives -1 and is moved to 9. The size must
  // be positive, which both callers check first.
  const int32_t r = v % size;
  return r < 0 ? r + size : r;
}

}  // namespace

uint8_t gradient_scale_alpha(uint8_t a, uint8_t alpha) {
  // Multiplies the two as fractions of 255 and rounds: 128 with 128 gives 64.25, stored as 64,
  // while an alpha of 255 leaves a unchanged.
  return static_cast<uint8_t>(a / 255.0 * (alpha / 255.0) * 255 + 0.5);
}

image_gradient_function::~image_gradient_function() {
  mem_free(mImage);
}

// Makes a cleared image, reusing the buffer when both sides fit the ones it was allocated for. A
// 200 x 100 buffer thus serves 100 x 80, but 100 x 200 gets a new one. A refused size gives up the
// old image too.
uint8_t* image_gradient_function::CreateImage(int32_t width, int32_t height, const uint8_t clear[4]) {
  const bool size_ok = width > 0 && height > 0 && width <= cnBitmapMaxSide && height <= cnBitmapMaxSide &&
                       int64_t{width} * height * 4 <= cnBitmapMaxBytes;
  if (!size_ok || mCapacityWidth < width || mCapacityHeight < height) {
    mem_free(mImage);
    // Zeroed before the allocation, so that a failed one leaves no capacity on record for the next
    // call to rely on.
    mCapacityWidth = mCapacityHeight = 0;
    if (size_ok && mem_alloc(mImage, int64_t{width} * height * 4)) {
      mCapacityWidth = width;
      mCapacityHeight = height;
    }
  }
  if (mImage == nullptr) {
    mWidth = mHeight = 0;
    return nullptr;
  }
  mWidth = width;
  mHeight = height;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = mImage + static_cast<size_t>(y) * Stride();
    for (int32_t x = 0; x < width; ++x, p += 4) std::memcpy(p, clear, 4);
  }
  return mImage;
}

// The colour travels through mColor, not the return value, which is 0 on both paths. Each call
// overwrites the colour of the one before, so it must be read before the next.
int image_gradient_function::calculate(int x, int y, int) const {
  if (mImage == nullptr || mWidth <= 0 || mHeight <= 0) {
    mColor.SetColor(agg::rgba8(0, 0, 0, 0));
    return 0;
  }
  // The shift floors, so subpixel -1 is pixel -1 and wraps to the last column; a division would
  // put it in pixel 0.
  const int32_t px = wrap(x >> agg::gradient_subpixel_shift, mWidth);
  const int32_t py = wrap(y >> agg::gradient_subpixel_shift, mHeight);
  const uint8_t* p = mImage + static_cast<size_t>(py) * Stride() + static_cast<size_t>(px) * 4;
  mColor.SetColor(agg::rgba8(p[0], p[1], p[2], mAlpha == 255 ? p[3] : gradient_scale_alpha(p[3], mAlpha)));
  return 0;
}

// ---------------------------------------------------------------------------
// contour_gradient_function

namespace {

// Stands for "no outline here". It is finite because meet() subtracts samples, and infinity minus
// infinity would be NaN.
constexpr float kFar = 1e20f;

// Squared distance transform of n samples in place (the lower envelope of
// parabolas), with work arrays of at least n values (z one more).
void distance_transform_1d(float* f, int32_t n, float* d, int32_t* v, float* z) {
  int32_t k = 0;
  // v lists the samples whose parabolas form the envelope, and v[k] is the lowest from z[k] to z[k
  // + 1]; hence the extra element in z.
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  // Where the parabolas rooted at q and p cross: equal samples at 0 and 4 give 16 / 8 = 2,
  // halfway. Callers pass q greater than p, so the divisor is positive.
  auto meet = [&](int32_t q, int32_t p) {
    const auto fq = static_cast<float>(q), fp = static_cast<float>(p);
    return ((f[q] + fq * fq) - (f[p] + fp * fp)) / (2 * fq - 2 * fp);
  };
  // A parabola overtaken at or before the start of its own range is lowest nowhere and is dropped.
  // Each sample is added once and dropped at most once, so the pass takes linear time.
  for (int32_t q = 1; q < n; ++q) {
    // z[0] is -1e20, below any meeting point, so k never goes below 0.
    float s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  for (int32_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const auto dq = static_cast<float>(q - v[k]);
    // Results go to d because later positions may still need the original f[v[k]]; f is
    // overwritten only after the loop.
    d[q] = dq * dq + f[v[k]];
  }
  std::memcpy(f, d, static_cast<size_t>(n) * sizeof(float));
}

// Frees the work memory of one build, whatever happens.
struct rContourWork {
  uint8_t* raster = nullptr;
  float* field = nullptr;
  float* line = nullptr;
  float* out = nullptr;
  int32_t* v = nullptr;
  float* z = nullptr;
  ~rContourWork() {
    mem_free(raster);
    mem_free(field);
    mem_free(line);
    mem_free(out);
    mem_free(v);
    mem_free(z);
  }
  bool Allocate(int32_t width, int32_t height) {
    const int64_t cells = int64_t{width} * height, longest = std::max(width, height);
    // Sizes are in bytes. The line buffers serve both columns and rows, so they take the longer
    // side. If one allocation fails, the destructor frees those already made.
    return mem_alloc(raster, cells) && mem_alloc(field, cells * 4) && mem_alloc(line, longest * 4) &&
           mem_alloc(out, longest * 4) && mem_alloc(v, longest * 4) && mem_alloc(z, (longest + 1) * 4);
  }
};

// The outline in value 0 on a raster of 255, moved by (dx, dy).
void draw_outline(agg::conv_curve<agg::path_storage>& curve, uint8_t* raster, int32_t width, int32_t height,
                  double dx, double dy) {
  agg::rendering_buffer rows(raster, width, height, width);
  agg::pixfmt_gray8 pixfmt(rows);
  agg::renderer_base<agg::pixfmt_gray8> base(pixfmt);
  base.clear(agg::gray8(255));
  agg::renderer_primitives<agg::renderer_base<agg::pixfmt_gray8>> primitives(base);
  primitives.line_color(agg::gray8(0));
  agg::rasterizer_outline<agg::renderer_primitives<agg::renderer_base<agg::pixfmt_gray8>>> outline(
      primitives);
  // Needs a name of its own: conv_transform refers to the matrix while add_path pulls the vertices
  // through it.
  agg::trans_affine shift = agg::trans_affine_translation(dx, dy);
  agg::conv_transform<agg::conv_curve<agg::path_storage>> moved(curve, shift);
  outline.add_path(moved);
}

// Distances from the outline, normalised to 0 (outline) .. 255 (farthest).
void distance_field(rContourWork& work, int32_t width, int32_t height) {
  const int64_t cells = int64_t{width} * height;
  // The transform works on squared distances: zero on the outline, kFar elsewhere.
  for (int64_t i = 0; i < cells; ++i) work.field[i] = work.raster[i] == 0 ? 0.0f : kFar;
  // Columns first, then rows over their results, which adds up to the squared Euclidean distance.
  // For a lone outline pixel at (0, 0), cell (3, 4) gets 16 from its row's first column plus 9, so
  // 25, and the root below makes it 5. Columns are copied out because the field is stored by rows.
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) work.line[y] = work.field[int64_t{y} * width + x];
    distance_transform_1d(work.line, height, work.out, work.v, work.z);
    for (int32_t y = 0; y < height; ++y) work.field[int64_t{y} * width + x] = work.line[y];
  }
  for (int32_t y = 0; y < height; ++y) {
    distance_transform_1d(work.field + int64_t{y} * width, width, work.out, work.v, work.z);
  }
  float smallest = std::numeric_limits<float>::max(), largest = -smallest;
  for (int64_t i = 0; i < cells; ++i) {
    work.field[i] = std::sqrt(work.field[i]);
    smallest = std::min(smallest, work.field[i]);
    largest = std::max(largest, work.field[i]);
  }
  for (int64_t i = 0; i < cells; ++i) {
    // If all distances are equal there is no range to divide by, and the raster becomes 0
    // throughout.
    work.raster[i] = largest > smallest
                         ? static_cast<uint8_t>((work.field[i] - smallest) * 255 / (largest - smallest))
                         : 0;
  }
}

}  // namespace

contour_gradient_function::~contour_gradient_function() {
  mem_free(mRaster);
}

const uint8_t* contour_gradient_function::BuildFromPath(agg::path_storage* path) {
  if (path == nullptr) return nullptr;
  try {
    agg::conv_curve<agg::path_storage> curve(*path);
    double x1, y1, x2, y2;
    if (!agg::bounding_rect_single(curve, 0, &x1, &y1, &x2, &y2)) return nullptr;
    // The frame goes on both sides and the extra 1 makes room for both end pixels: a path 100 wide
    // with a frame of 10 needs 121. The sizes stay doubles until checked, so the casts below
    // cannot overflow.
    const double w = std::ceil(x2 - x1) + 2.0 * mFrame + 1, h = std::ceil(y2 - y1) + 2.0 * mFrame + 1;
    // The raster and its float field (five bytes a cell) stay within the
    // bitmap limits: a huge or strongly scaled path is refused, not allocated.
    if (!(w >= 1 && h >= 1 && w <= cnBitmapMaxSide && h <= cnBitmapMaxSide &&
          w * h * 5 <= cnBitmapMaxBytes)) {
      return nullptr;
    }
    const auto width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
    rContourWork work;
    if (!work.Allocate(width, height)) return nullptr;
    draw_outline(curve, work.raster, width, height, mFrame - x1, mFrame - y1);
    distance_field(work, width, height);
    // The old raster is released only now that the new one is complete. Clearing work.raster hands
    // over ownership; otherwise the destructor of work would free the raster just stored.
    mem_free(mRaster);
    mRaster = work.raster;
    work.raster = nullptr;
    mWidth = width;
    mHeight = height;
    return mRaster;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int contour_gradient_function::calculate(int x, int y, int) const {
  if (mRaster == nullptr || mWidth <= 0 || mHeight <= 0) return 0;
  const int32_t px = wrap(x >> agg::gradient_subpixel_shift, mWidth);
  const int32_t py = wrap(y >> agg::gradient_subpixel_shift, mHeight);
  const double value = mRaster[static_cast<size_t>(py) * mWidth + px];
  // Maps 0..255 onto the distances and rounds to a whole unit before scaling to subpixels: value
  // 128 with d1 = 20 and d2 = 100 gives 70, returned as 1120.
  return static_cast<int>(std::nearbyint(value * mD2 / 256 + mD1)) * agg::gradient_subpixel_scale;
}
