// Owned buffers, distortions, gamma, snapping, gradient functions and the tint
// converter.
#include "render/qsf_agg_extensions.h"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace {

// Buffers are sized from targets and bitmaps: refuse what no pixel store of
// the framework could be.
bool buffer_size_ok(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  // The sides are checked before they are multiplied, and the product is formed in 64 bits: 30000
  // x 30000 x 4 is 3600000000, beyond an int32_t. Zero sides pass.
  if (width < 0 || height < 0 || width > cnBitmapMaxSide || height > cnBitmapMaxSide) return false;
  return int64_t{width} * height * bytes_per_pixel <= cnBitmapMaxBytes;
}

// Exactly width x height pixels when the capacity is smaller in either
// direction; the capacity becomes 0 x 0 when that fails.
bool reserve_pixels(uint8_t*& memory, int32_t& capacity_width, int32_t& capacity_height, int32_t width,
                    int32_t height, int32_t bytes_per_pixel) {
  if (!buffer_size_ok(width, height, bytes_per_pixel)) return false;
  // Each side is compared on its own: a capacity of 100 x 50 serves 60 x 40, but 120 x 10
  // reallocates to just that, so the other side can shrink.
  if (capacity_width >= width && capacity_height >= height) return true;
  mem_free(memory);
  capacity_width = capacity_height = 0;
  if (!mem_alloc(memory, int64_t{width} * height * bytes_per_pixel)) return false;
  capacity_width = width;
  capacity_height = height;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// owned_gray8_buffer

owned_gray8_buffer::~owned_gray8_buffer() {
  mem_free(mMemory);
}

bool owned_gray8_buffer::Resize(int32_t width, int32_t height, bool clear) {
  mValid = false;
  // Detached first because reserve_pixels may free the rows; on failure the buffer is left 0 x 0
  // rather than pointing at them.
  attach(nullptr, 0, 0, 0);
  if (!reserve_pixels(mMemory, mCapacityWidth, mCapacityHeight, width, height, 1)) return false;
  attach(mMemory, width, height, mCapacityWidth);
  if (clear) {
    for (int32_t y = 0; y < height; ++y) std::memset(row_ptr(y), 0, width);
  }
  mPixfmt.attach(*this);
  mValid = true;
  return true;
}

// ---------------------------------------------------------------------------
// owned_rgba_buffer

void bitmap_row_to_rgba(const cBitmap& bitmap, const rChannelOrder& order, int32_t y, uint8_t* rgba) {
  const bool alpha = bitmap.HasAlpha();
  const int32_t source_bytes = alpha ? 4 : 3;
  const uint8_t* from = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
  for (int32_t x = 0; x < bitmap.Width(); ++x, from += source_bytes, rgba += 4) {
    rgba[0] = from[order.red];
    rgba[1] = from[order.green];
    rgba[2] = from[order.blue];
    rgba[3] = alpha ? from[order.alpha] : 255;
  }
}

owned_rgba_buffer::~owned_rgba_buffer() {
  mem_free(mMemory);
}

void owned_rgba_buffer::Forget() {
  mSourceSerial = 0;
  mPixelsVersion = mGeometryVersion = -1;
}

bool owned_rgba_buffer::Reserve(int32_t width, int32_t height) {
  attach(nullptr, 0, 0, 0);
  if (!reserve_pixels(mMemory, mCapacityWidth, mCapacityHeight, width, height, 4)) return false;
  attach(mMemory, width, height, mCapacityWidth * 4);
  return true;
}

bool owned_rgba_buffer::Resize(int32_t width, int32_t height) {
  mValid = false;
  // The rows are about to be cleared; with the source still remembered, LoadBitmap of the same
  // bitmap would take the zeros for its pixels.
  Forget();
  if (!Reserve(width, height)) return false;
  for (int32_t y = 0; y < height; ++y) std::memset(row_ptr(y), 0, static_cast<size_t>(width) * 4);
  mValid = true;
  return true;
}

owned_rgba_buffer* owned_rgba_buffer::Clone() const {
  auto copy = std::unique_ptr<owned_rgba_buffer>(new (std::nothrow) owned_rgba_buffer);
  if (copy == nullptr) return nullptr;
  // The whole capacity is copied, not just the visible part, so the same stride fits the copy. On
  // a failed allocation the unique_ptr frees the copy; on success the caller owns it.
  const int64_t bytes = int64_t{mCapacityWidth} * mCapacityHeight * 4;
  if (bytes > 0) {
    if (!mem_alloc(copy->mMemory, bytes)) return nullptr;
    std::memcpy(copy->mMemory, mMemory, static_cast<size_t>(bytes));
  }
  copy->mCapacityWidth = mCapacityWidth;
  copy->mCapacityHeight = mCapacityHeight;
  copy->mSourceSerial = mSourceSerial;
  copy->mPixelsVersion = mPixelsVersion;
  copy->mGeometryVersion = mGeometryVersion;
  copy->mValid = mValid;
  copy->attach(copy->mMemory, width(), height(), stride());
  return copy.release();
}

bool owned_rgba_buffer::LoadBitmap(const cBitmap* bitmap) {
  // The early failures below leave the pixels and the remembered source alone, so loading the
  // former bitmap again afterwards needs no new conversion.
  mValid = false;
  if (bitmap == nullptr || !bitmap->IsOpened()) return false;
  const tPixelFormat format = bitmap->PixelGeometry()->pixel_format;
  const rChannelOrder* order = bitmap->Order();
  if (order == nullptr || !(format == px24RGB || format == px24BGR || pixel_format_has_alpha(format)))
    return false;
  if (bitmap->Serial() == mSourceSerial && bitmap->PixelsVersion() == mPixelsVersion &&
      bitmap->GeometryVersion() == mGeometryVersion && mPixelsVersion >= 0 && mGeometryVersion >= 0) {
    mValid = true;
    return true;
  }
  Forget();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // Each side against its own capacity: a count of pixels alone would keep a
  // stride shorter than the new rows.
  if (!Reserve(width, height)) return false;
  for (int32_t y = 0; y < height; ++y) bitmap_row_to_rgba(*bitmap, *order, y, row_ptr(y));
  mSourceSerial = bitmap->Serial();
  mPixelsVersion = bitmap->PixelsVersion();
  mGeometryVersion = bitmap->GeometryVersion();
  mValid = true;
  return true;
}

// ---------------------------------------------------------------------------
// Distortions

bool distortion_variant(int32_t wave_order, int32_t swirl_order, eDistortionVariant& variant) {
  // With both on, the wave's order alone decides: (1, 2) gives dvWaveSwirl and (2, 1) dvSwirlWave.
  // (0, 0) returns false and leaves variant as it was.
  if (wave_order > 0 && swirl_order < 1) {
    variant = dvWave;
  } else if (wave_order == 1) {
    variant = dvWaveSwirl;
  } else if (wave_order == 2) {
    variant = dvSwirlWave;
  } else if (wave_order == 0 && swirl_order > 0) {
    variant = dvSwirl;
  } else {
    return false;
  }
  return true;
}

void wave_swirl_distortion::Calculate(int& x, int& y) const {
  switch (mVariant) {
    case dvWave:
      Wave(x, y);
      break;
    case dvSwirl:
      Swirl(x, y);
      break;
    case dvWaveSwirl:
      Wave(x, y);
      Swirl(x, y);
      break;
    case dvSwirlWave:
      Swirl(x, y);
      Wave(x, y);
      break;
  }
}

void wave_swirl_distortion::Wave(int& x, int& y) const {
  const double dx = x / 256.0 - mCenterX, dy = y / 256.0 - mCenterY;
  const double d = std::sqrt(dx * dx + dy * dy);
  // The formula below divides by d, so points within a pixel of the centre stay put.
  if (d <= 1) return;
  // mAmplitude is the reciprocal, so the point moves along its radius by amplitude x cosine. With
  // an amplitude of 5 (stored 0.2), d = 10 and a cosine of 1, the factor is 1 / 2 + 1 = 1.5 and
  // the point goes from 10 to 15 pixels.
  const double a = std::cos(d / (16 * mPeriod) - mPhase) / (mAmplitude * d) + 1;
  x = static_cast<int>((dx * a + mCenterX) * 256);
  y = static_cast<int>((dy * a + mCenterY) * 256);
}

void wave_swirl_distortion::Swirl(int& x, int& y) const {
  const double dx = x / 256.0 - mCenterX, dy = y / 256.0 - mCenterY;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Apart from the constant part the phase adds, the angle falls linearly to zero at 100 pixels
  // and turns the other way beyond. With amplitude 5 (stored 0.2) and phase 0 it is -0.5 radians
  // at the centre, -0.25 at 50 pixels and 0.5 at 200.
  const double a = (100 - d) / 100 * (0.1 / -mAmplitude) - mPhase / 25;
  const double c = std::cos(a), s = std::sin(a);
  x = static_cast<int>((dx * c - dy * s + mCenterX) * 256);
  y = static_cast<int>((dx * s + dy * c + mCenterY) * 256);
}

// ---------------------------------------------------------------------------
// Gamma and snapping

double gamma_alpha_power::operator()(double x) const {
  double v = std::pow(x, mGamma);
  // A zero coverage with a negative gamma gives infinity; it counts as 1, so the multiplier still
  // applies.
  if (!std::isfinite(v)) v = 1;
  return std::min(v * mMultiplier, 1.0);
}

// Hides trans_affine's transform, which is not virtual, so snapping happens only where this type
// itself is used. With a fraction of 0.5, 12.8 becomes 12.5 and, floor rounding down, -0.3 becomes
// -0.5.
void trans_pixel_snap::transform(double* x, double* y) const {
  if (mFractionX > 0 && mFractionX < 1) *x = std::floor(*x) + mFractionX;
  if (mFractionY > 0 && mFractionY < 1) *y = std::floor(*y) + mFractionY;
}

// ---------------------------------------------------------------------------
// Gradient functions

int gradient_conic_angle::calculate(int x, int y, int d) {
  // The share of the turn first: atan2 gives pi and its halves and quarters
  // as exact multiples of 2 pi, so the axes land on whole quarters of d.
  const double turns = std::atan2(static_cast<double>(y), static_cast<double>(x)) / (2 * std::numbers::pi);
  if (turns >= 0) return static_cast<int>(turns * d);
  // Negative y counts back from d: with d = 256 the negative y axis is -0.25 turns, so 256 - 64 =
  // 192. An angle just below zero gives d itself.
  return d - static_cast<int>(-turns * d);
}

namespace {

agg::gradient_radial_focus radial_focus_within(double radius, double fx, double fy) {
  // AGG's formula has a zero divisor with the focus on the circle. The limit keeps it inside, in
  // the same direction: radius 100 and focus (150, 0) give (99, 0).
  const double limit = std::fabs(radius) * 0.99;
  const double distance = std::hypot(fx, fy);
  if (distance > limit) {
    const double angle = std::atan2(fy, fx);
    fx = limit * std::cos(angle);
    fy = limit * std::sin(angle);
  }
  return agg::gradient_radial_focus(radius, fx, fy);
}

}  // namespace

gradient_radial_focus_plain::gradient_radial_focus_plain(double radius, double focus_x, double focus_y)
    : mFunction(radial_focus_within(radius, focus_x, focus_y)) {}

// ---------------------------------------------------------------------------
// Tint converter

span_tint_converter::span_tint_converter(uint8_t code, const agg::rgba8& color, const pixfmt_any* pixfmt)
    : mOperation(code >= 1 && code <= cnCompositionOperations ? code - 1u : unsigned{agg::comp_op_dst}),
      mColor(color),
      mComposes(pixfmt != nullptr && mOperation != agg::comp_op_dst) {}

void span_tint_converter::generate(agg::rgba8* span, int, int, unsigned len) const {
  for (; len > 0; --len, ++span) {
    if (mComposes) {
      // The colour is composed as opaque (255); its own alpha comes in only with the scaling
      // below.
      comp_op_adaptor_rgba28<agg::rgba8, agg::order_rgba>::blend_pix(mOperation, &span->r, mColor.r, mColor.g,
                                                                     mColor.b, 255, agg::cover_full);
    }
    // Opaque is skipped because the shift would darken it: 255 x 255 >> 8 is 254. All four
    // channels are scaled alike, which keeps a premultiplied pixel premultiplied; 200 at alpha 128
    // becomes 100.
    if (mColor.a != 255) {
      span->r = static_cast<agg::int8u>((span->r * mColor.a) >> 8);
      span->g = static_cast<agg::int8u>((span->g * mColor.a) >> 8);
      span->b = static_cast<agg::int8u>((span->b * mColor.a) >> 8);
      span->a = static_cast<agg::int8u>((span->a * mColor.a) >> 8);
    }
  }
}
