// What the renderer adds to AGG: pixel buffers that own their memory, the wave
// and swirl distortions of gradient and image spans, the composite gamma, the
// pixel-snapping transformer, the bilinear RGBA filter with a background
// colour, the gradient functions AGG lacks (or cannot take a zero distance),
// the 28-operation composition table with its custom-blend adaptors, the tint
// converter of image spans, and a type-erased pixel format so one drawing
// pipeline serves every surface format.
//
// Units follow AGG: image and distortion coordinates are 1/256 pixel
// (subpixel shift 8), gradient coordinates 1/16 pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "agg_basics.h"
#include "agg_color_rgba.h"
#include "agg_pixfmt_gray.h"
#include "agg_pixfmt_rgb.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rendering_buffer.h"
#include "agg_span_gradient.h"
#include "agg_span_interpolator_linear.h"
#include "agg_trans_affine.h"
#include "core/qsf_bitmaps.h"
#include "render/qsf_blend_spans.h"
#include "render/qsf_pixel_record.h"

// ===========================================================================
// Owned pixel buffers
// ===========================================================================

// An 8-bit buffer (shadows) that keeps its capacity and only grows. Row y
// starts at memory + y * capacity width.
class owned_gray8_buffer : public agg::rendering_buffer {
 public:
  owned_gray8_buffer() = default;
  ~owned_gray8_buffer();
  owned_gray8_buffer(const owned_gray8_buffer&) = delete;
  owned_gray8_buffer& operator=(const owned_gray8_buffer&) = delete;

  // Reallocates to exactly width x height only when the capacity is smaller in
  // either direction; with clear the first width bytes of each row become 0.
  // False (capacity 0 x 0) when the memory cannot be had.
  bool Resize(int32_t width, int32_t height, bool clear);
  agg::pixfmt_gray8& PixelFormat() { return mPixfmt; }
  bool Valid() const { return mValid; }
  int32_t CapacityWidth() const { return mCapacityWidth; }
  int32_t CapacityHeight() const { return mCapacityHeight; }

 private:
  uint8_t* mMemory = nullptr;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  agg::pixfmt_gray8 mPixfmt{*this};
  bool mValid = false;
};

// One row of an opened bitmap of format 53, 54 or 78..81 (whose order the
// caller has) as RGBA bytes; alpha is 255 for the 24-bit formats.
void bitmap_row_to_rgba(const cBitmap& bitmap, const rChannelOrder& order, int32_t y, uint8_t* rgba);

// A 32-bit buffer in RGBA byte order (pattern tiles, offscreen drawing,
// converted bitmaps). Stride = capacity width x 4.
class owned_rgba_buffer : public agg::rendering_buffer {
 public:
  owned_rgba_buffer() = default;
  ~owned_rgba_buffer();
  owned_rgba_buffer(const owned_rgba_buffer&) = delete;
  owned_rgba_buffer& operator=(const owned_rgba_buffer&) = delete;

  // As owned_gray8_buffer::Resize, always clearing the first width x 4 bytes
  // of each row; the remembered source bitmap is forgotten.
  bool Resize(int32_t width, int32_t height);
  // A copy with memory of this buffer's capacity; nullptr when it cannot be had.
  owned_rgba_buffer* Clone() const;
  // Converts an opened bitmap of format 53, 54 or 78..81 to RGBA (alpha 255
  // for the 24-bit formats). The same bitmap with unchanged pixel and geometry
  // versions is not converted again; bitmaps are known by their serial number,
  // so a new bitmap at a freed one's address is never taken for it.
  bool LoadBitmap(const cBitmap* bitmap);

  uint8_t* Memory() const { return mMemory; }
  bool Valid() const { return mValid; }
  int32_t CapacityWidth() const { return mCapacityWidth; }
  int32_t CapacityHeight() const { return mCapacityHeight; }
  uint64_t SourceSerial() const { return mSourceSerial; }
  int32_t SourcePixelsVersion() const { return mPixelsVersion; }
  int32_t SourceGeometryVersion() const { return mGeometryVersion; }

 private:
  bool Reserve(int32_t width, int32_t height);
  void Forget();

  uint8_t* mMemory = nullptr;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  uint64_t mSourceSerial = 0;  // 0: no bitmap
  int32_t mPixelsVersion = -1;
  int32_t mGeometryVersion = -1;
  bool mValid = false;
};

// ===========================================================================
// Distortions, gamma and pixel snapping
// ===========================================================================

enum eDistortionVariant : uint8_t {
  dvWave = 0,
  dvSwirl = 1,
  dvWaveSwirl = 2,  // wave, then swirl on its result
  dvSwirlWave = 3,
};

// The variant the renderer builds from the state's wave and swirl orders
// (0 none, 1 first, 2 second); false when neither is on.
bool distortion_variant(int32_t wave_order, int32_t swirl_order, eDistortionVariant& variant);

// Bends span coordinates (1/256 pixel) around a centre: the wave pushes points
// in and out by the cosine of their distance, the swirl turns them by an angle
// that shrinks with the distance.
class wave_swirl_distortion {
 public:
  explicit wave_swirl_distortion(eDistortionVariant variant = dvWave) : mVariant(variant) {}

  void SetCenter(double x, double y) { mCenterX = x, mCenterY = y; }
  void SetPeriod(double v) { mPeriod = v; }
  // Stored as its reciprocal, which is what the formulas divide by.
  void SetAmplitude(double v) { mAmplitude = 1.0 / v; }
  void SetPhase(double v) { mPhase = v; }
  void Calculate(int& x, int& y) const;
  // The form span_interpolator_adaptor calls.
  void calculate(int* x, int* y) const { Calculate(*x, *y); }

  eDistortionVariant Variant() const { return mVariant; }
  double StoredAmplitude() const { return mAmplitude; }

 private:
  void Wave(int& x, int& y) const;
  void Swirl(int& x, int& y) const;

  eDistortionVariant mVariant;
  double mCenterX = 0;
  double mCenterY = 0;
  double mPeriod = 0.5;
  double mAmplitude = 0.5;
  double mPhase = 0;
};

// AGG's linear interpolator whose every pair of coordinates passes the
// distortion.
template <class Transformer = agg::trans_affine>
class span_interpolator_distorted : public agg::span_interpolator_linear<Transformer, 8> {
 public:
  using base_type = agg::span_interpolator_linear<Transformer, 8>;
  span_interpolator_distorted(Transformer& transformer, const wave_swirl_distortion& distortion)
      : base_type(transformer), mDistortion(&distortion) {}
  void coordinates(int* x, int* y) const {
    base_type::coordinates(x, y);
    mDistortion->Calculate(*x, *y);
  }

 private:
  const wave_swirl_distortion* mDistortion;
};

// The rasterizer gamma through which the global alpha reaches coverage:
// min(x^gamma * multiplier, 1).
class gamma_alpha_power {
 public:
  gamma_alpha_power(double gamma, double multiplier) : mGamma(gamma), mMultiplier(multiplier) {}
  double operator()(double x) const;

 private:
  double mGamma;
  double mMultiplier;
};

// Moves each vertex to its whole pixel plus a fixed fraction (0 < f < 1; any
// other fraction leaves that coordinate alone). Used after the
// transformations in place of an identity matrix.
class trans_pixel_snap : public agg::trans_affine {
 public:
  trans_pixel_snap(double fraction_x, double fraction_y) : mFractionX(fraction_x), mFractionY(fraction_y) {}
  void transform(double* x, double* y) const;

 private:
  double mFractionX;
  double mFractionY;
};

// ===========================================================================
// Bilinear RGBA image filter with a background colour
// ===========================================================================

// Samples an RGBA source of any channel order; outside the source it blends
// towards (and far outside it gives) the background colour.
template <class Interpolator>
class span_image_rgba_bilinear_bg {
 public:
  using color_type = agg::rgba8;

  span_image_rgba_bilinear_bg(const rChannelOrder& order, Interpolator& interpolator,
                              const agg::rgba8& background, const agg::rendering_buffer& source)
      : mOrder(order), mInterpolator(&interpolator), mBackground(background), mSource(&source) {}

  void prepare() {}
  // AGG's filter offsets: spans start at pixel centres, and half a pixel
  // (128 of 256) comes off again before sampling.
  void generate(agg::rgba8* span, int x, int y, unsigned len) {
    mInterpolator->begin(x + 0.5, y + 0.5, len);
    for (; len > 0; --len, ++span, ++*mInterpolator) {
      int xh, yh;
      mInterpolator->coordinates(&xh, &yh);
      *span = Sample(xh - 128, yh - 128);
    }
  }

 private:
  agg::rgba8 Sample(int xh, int yh) const {
    const int x = xh >> 8, y = yh >> 8;
    const unsigned fx = xh & 255, fy = yh & 255;
    const int maxx = static_cast<int>(mSource->width()) - 1;
    const int maxy = static_cast<int>(mSource->height()) - 1;
    if (x < -1 || y < -1 || x > maxx || y > maxy) return mBackground;
    const unsigned weights[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    const int xs[4] = {x, x + 1, x, x + 1};
    const int ys[4] = {y, y, y + 1, y + 1};
    const bool inside = x >= 0 && y >= 0 && x < maxx && y < maxy;
    unsigned sum[4] = {32768, 32768, 32768, 32768};  // red, green, blue, alpha
    for (int i = 0; i < 4; ++i) {
      const bool in_source = inside || (xs[i] >= 0 && ys[i] >= 0 && xs[i] <= maxx && ys[i] <= maxy);
      agg::rgba8 c = mBackground;
      if (in_source) {
        const uint8_t* p = mSource->row_ptr(ys[i]) + xs[i] * 4;
        c = agg::rgba8(p[mOrder.red], p[mOrder.green], p[mOrder.blue], p[mOrder.alpha]);
      }
      sum[0] += weights[i] * c.r, sum[1] += weights[i] * c.g;
      sum[2] += weights[i] * c.b, sum[3] += weights[i] * c.a;
    }
    return agg::rgba8(sum[0] >> 16, sum[1] >> 16, sum[2] >> 16, sum[3] >> 16);
  }

  rChannelOrder mOrder;
  Interpolator* mInterpolator;
  agg::rgba8 mBackground;
  const agg::rendering_buffer* mSource;
};

// ===========================================================================
// Gradient functions (gradient subpixel units)
// ===========================================================================

// A full turn from the positive x axis towards the positive y axis maps onto
// 0..d.
struct gradient_conic_angle {
  static int calculate(int x, int y, int d);
};

// The radial gradient with a focal point of the plain kind: the focus is kept
// within 99% of the radius, so a focus outside the circle still gives a
// closed ramp. For a focus inside the circle it equals AGG's extended form
// (agg::gradient_radial_focus).
class gradient_radial_focus_plain {
 public:
  gradient_radial_focus_plain(double radius, double focus_x, double focus_y);
  int calculate(int x, int y, int d) const { return mFunction.calculate(x, y, d); }
  double focus_x() const { return mFunction.focus_x(); }
  double focus_y() const { return mFunction.focus_y(); }

 private:
  agg::gradient_radial_focus mFunction;
};

// A gradient distance below one subpixel (an end distance of 0) is taken as
// one: AGG's gradient_xy and its repeat and reflect adaptors divide by it.
inline int gradient_distance_nonzero(int d) {
  return d < 1 ? 1 : d;
}

// AGG's distance functions multiply two subpixel coordinates in an int, which
// overflows some 2900 pixels away from the gradient's centre (a distortion or
// a large scene gets there). These work in 64 bits and give AGG's own result
// wherever it does not overflow.
inline int gradient_distance_clamped(double distance) {
  return distance >= double(INT32_MAX) ? INT32_MAX : int(distance);
}

struct gradient_xy_safe {
  static int calculate(int x, int y, int d) {
    const int64_t product = std::abs(int64_t{x}) * std::abs(int64_t{y});
    return gradient_distance_clamped(double(product / gradient_distance_nonzero(d)));
  }
};

struct gradient_radial_safe {
  static int calculate(int x, int y, int d) {
    const int64_t sum = int64_t{x} * x + int64_t{y} * y;
    if (sum <= INT32_MAX) return agg::gradient_radial::calculate(x, y, d);
    return gradient_distance_clamped(std::sqrt(double(sum)));
  }
};

struct gradient_sqrt_xy_safe {
  static int calculate(int x, int y, int d) {
    const int64_t product = std::abs(int64_t{x}) * std::abs(int64_t{y});
    if (product <= INT32_MAX) return agg::gradient_sqrt_xy::calculate(x, y, d);
    return gradient_distance_clamped(std::sqrt(double(product)));
  }
};

template <class GradientF>
class gradient_repeat_adaptor_safe {
 public:
  explicit gradient_repeat_adaptor_safe(const GradientF& gradient) : mGradient(&gradient) {}
  int calculate(int x, int y, int d) const {
    d = gradient_distance_nonzero(d);
    int ret = mGradient->calculate(x, y, d) % d;
    return ret < 0 ? ret + d : ret;
  }

 private:
  const GradientF* mGradient;
};

template <class GradientF>
class gradient_reflect_adaptor_safe {
 public:
  explicit gradient_reflect_adaptor_safe(const GradientF& gradient) : mGradient(&gradient) {}
  int calculate(int x, int y, int d) const {
    d = gradient_distance_nonzero(d);
    const int d2 = d << 1;
    int ret = mGradient->calculate(x, y, d) % d2;
    if (ret < 0) ret += d2;
    return ret >= d ? d2 - ret : ret;
  }

 private:
  const GradientF* mGradient;
};

// The lookup table of a ramp gradient: AGG's gradient_lut with its size chosen
// at run time. Stops are sorted by offset (equal offsets keep the first), each
// placed at offset x size rounded, with AGG's rgba8 interpolation between.
class gradient_color_table {
 public:
  using color_type = agg::rgba8;
  // Fewer than two stops fill nothing: the table stays transparent black.
  explicit gradient_color_table(unsigned size) : mColors(size, agg::rgba8(0, 0, 0, 0)) {}
  void add_color(double offset, const agg::rgba8& color) { mStops.push_back({offset, color}); }
  void build_lut();
  unsigned size() const { return static_cast<unsigned>(mColors.size()); }
  const agg::rgba8& operator[](unsigned i) const { return mColors[i]; }

 private:
  struct rProfilePoint {
    double offset;
    agg::rgba8 color;
  };
  std::vector<rProfilePoint> mStops;
  std::vector<agg::rgba8> mColors;
};

// ===========================================================================
// Composition
// ===========================================================================

// Composition modes: 0 plain alpha blending; n = 1..28 is operation n - 1 of
// comp_op_table28.
enum eCompositionMode : uint8_t {
  cmAlpha = 0,
  cmClear,
  cmSrc,
  cmDst,
  cmSrcOver,
  cmDstOver,
  cmSrcIn,
  cmDstIn,
  cmSrcOut,
  cmDstOut,
  cmSrcAtop,
  cmDstAtop,
  cmXor,
  cmPlus,
  cmMinus,
  cmMultiply,
  cmScreen,
  cmOverlay,
  cmDarken,
  cmLighten,
  cmColorDodge,
  cmColorBurn,
  cmHardLight,
  cmSoftLight,
  cmDifference,
  cmExclusion,
  cmContrast,
  cmInvert,
  cmInvertRGB,
};

constexpr unsigned cnCompositionOperations = 28;

// Source atop: Dca' = Sca.Da + Dca.(1 - Sa), Da' = Da. (The library's version
// mixes the green channel into blue.)
template <class ColorT, class Order>
struct comp_op_rgba_src_atop_exact : agg::blender_base<ColorT, Order> {
  using value_type = typename ColorT::value_type;
  using base = agg::blender_base<ColorT, Order>;
  static void blend_pix(value_type* p, value_type r, value_type g, value_type b, value_type a,
                        agg::cover_type cover) {
    agg::rgba s = base::get(r, g, b, a, cover);
    agg::rgba d = base::get(p);
    const double s1a = 1 - s.a;
    d.r = s.r * d.a + d.r * s1a;
    d.g = s.g * d.a + d.g * s1a;
    d.b = s.b * d.a + d.b * s1a;
    base::set(p, d);
  }
};

// The three integer operations of the 28 that the library leaves out.
template <class ColorT, class Order>
struct comp_op_rgba_contrast {
  using value_type = typename ColorT::value_type;
  static void blend_pix(value_type* p, unsigned sr, unsigned sg, unsigned sb, unsigned sa,
                        agg::cover_type cover);
};

template <class ColorT, class Order>
struct comp_op_rgba_invert {
  using value_type = typename ColorT::value_type;
  // Dca' = (Da - Dca).Sa + Dca.(1 - Sa), Da' = Sa + Da - Sa.Da
  static void blend_pix(value_type* p, unsigned sr, unsigned sg, unsigned sb, unsigned sa,
                        agg::cover_type cover);
};

template <class ColorT, class Order>
struct comp_op_rgba_invert_rgb {
  using value_type = typename ColorT::value_type;
  // Dca' = (Da - Dca).Sca + Dca.(1 - Sa), Da' = Sa + Da - Sa.Da
  static void blend_pix(value_type* p, unsigned sr, unsigned sg, unsigned sb, unsigned sa,
                        agg::cover_type cover);
};

template <class ColorT, class Order>
void comp_op_rgba_contrast<ColorT, Order>::blend_pix(value_type* p, unsigned sr, unsigned sg, unsigned sb,
                                                     unsigned sa, agg::cover_type cover) {
  if (cover < 255) {
    sr = (sr * cover + 255) >> 8, sg = (sg * cover + 255) >> 8;
    sb = (sb * cover + 255) >> 8, sa = (sa * cover + 255) >> 8;
  }
  const int64_t da = p[Order::A], d2a = da >> 1;
  const int s2a = static_cast<int>(sa >> 1);
  auto channel = [&](int64_t d, unsigned s) {
    int64_t v = (((d - d2a) * (int64_t(int(s) - s2a) * 2 + 255)) >> 8) + d2a;
    v = v < 0 ? 0 : v;
    return static_cast<value_type>(v > da ? da : v);
  };
  p[Order::R] = channel(p[Order::R], sr);
  p[Order::G] = channel(p[Order::G], sg);
  p[Order::B] = channel(p[Order::B], sb);
}

template <class ColorT, class Order>
void comp_op_rgba_invert<ColorT, Order>::blend_pix(value_type* p, unsigned, unsigned, unsigned, unsigned sa,
                                                   agg::cover_type cover) {
  sa = (sa * cover + 255) >> 8;
  if (sa == 0) return;
  const unsigned da = p[Order::A], s1a = 255 - sa;
  auto channel = [&](unsigned d) {
    return static_cast<value_type>((((da - d) * sa + 255) >> 8) + ((d * s1a + 255) >> 8));
  };
  p[Order::R] = channel(p[Order::R]);
  p[Order::G] = channel(p[Order::G]);
  p[Order::B] = channel(p[Order::B]);
  p[Order::A] = static_cast<value_type>(sa + da - ((sa * da + 255) >> 8));
}

template <class ColorT, class Order>
void comp_op_rgba_invert_rgb<ColorT, Order>::blend_pix(value_type* p, unsigned sr, unsigned sg, unsigned sb,
                                                       unsigned sa, agg::cover_type cover) {
  if (cover < 255) {
    sr = (sr * cover + 255) >> 8, sg = (sg * cover + 255) >> 8;
    sb = (sb * cover + 255) >> 8, sa = (sa * cover + 255) >> 8;
  }
  if (sa == 0) return;
  const unsigned da = p[Order::A], s1a = 255 - sa;
  auto channel = [&](unsigned d, unsigned s) {
    return static_cast<value_type>((((da - d) * s + 255) >> 8) + ((d * s1a + 255) >> 8));
  };
  p[Order::R] = channel(p[Order::R], sr);
  p[Order::G] = channel(p[Order::G], sg);
  p[Order::B] = channel(p[Order::B], sb);
  p[Order::A] = static_cast<value_type>(sa + da - ((sa * da + 255) >> 8));
}

// The 28 operations in composition-mode order (mode n is entry n - 1), over a
// premultiplied buffer with premultiplied source channels.
template <class ColorT, class Order>
struct comp_op_table28 {
  using value_type = typename ColorT::value_type;
  using func_type = void (*)(value_type* p, value_type r, value_type g, value_type b, value_type a,
                             agg::cover_type cover);
  template <template <class, class> class Op>
  static void call(value_type* p, value_type r, value_type g, value_type b, value_type a,
                   agg::cover_type cover) {
    Op<ColorT, Order>::blend_pix(p, r, g, b, a, cover);
  }
  static constexpr func_type functions[cnCompositionOperations] = {
      call<agg::comp_op_rgba_clear>,      call<agg::comp_op_rgba_src>,
      call<agg::comp_op_rgba_dst>,        call<agg::comp_op_rgba_src_over>,
      call<agg::comp_op_rgba_dst_over>,   call<agg::comp_op_rgba_src_in>,
      call<agg::comp_op_rgba_dst_in>,     call<agg::comp_op_rgba_src_out>,
      call<agg::comp_op_rgba_dst_out>,    call<comp_op_rgba_src_atop_exact>,
      call<agg::comp_op_rgba_dst_atop>,   call<agg::comp_op_rgba_xor>,
      call<agg::comp_op_rgba_plus>,       call<agg::comp_op_rgba_minus>,
      call<agg::comp_op_rgba_multiply>,   call<agg::comp_op_rgba_screen>,
      call<agg::comp_op_rgba_overlay>,    call<agg::comp_op_rgba_darken>,
      call<agg::comp_op_rgba_lighten>,    call<agg::comp_op_rgba_color_dodge>,
      call<agg::comp_op_rgba_color_burn>, call<agg::comp_op_rgba_hard_light>,
      call<agg::comp_op_rgba_soft_light>, call<agg::comp_op_rgba_difference>,
      call<agg::comp_op_rgba_exclusion>,  call<comp_op_rgba_contrast>,
      call<comp_op_rgba_invert>,          call<comp_op_rgba_invert_rgb>,
  };
};

// The blender of the custom-blend adaptors: plain source colours are
// premultiplied, then combined by the operation. An operation number beyond
// the table blends as source-over.
template <class ColorT, class Order>
struct comp_op_adaptor_rgba28 {
  using color_type = ColorT;
  using order_type = Order;
  using value_type = typename ColorT::value_type;
  using calc_type = typename ColorT::calc_type;
  using long_type = typename ColorT::long_type;
  static void blend_pix(unsigned op, value_type* p, value_type r, value_type g, value_type b, value_type a,
                        agg::cover_type cover) {
    if (op >= cnCompositionOperations) op = agg::comp_op_src_over;
    comp_op_table28<ColorT, Order>::functions[op](p, ColorT::multiply(r, a), ColorT::multiply(g, a),
                                                  ColorT::multiply(b, a), a, cover);
  }
};

template <class Order>
using pixfmt_composition32 =
    agg::pixfmt_custom_blend_rgba<comp_op_adaptor_rgba28<agg::rgba8, Order>, agg::rendering_buffer>;

// ===========================================================================
// Type-erased pixel formats
// ===========================================================================

// The AGG pixel-format interface that renderer_base needs, behind virtual
// calls, so a surface hands out one type for every format and role.
// agg::renderer_base<pixfmt_any> works over any of them.
class pixfmt_any {
 public:
  using color_type = agg::rgba8;
  using row_data = agg::rendering_buffer::row_data;
  using int8u = agg::int8u;

  virtual ~pixfmt_any() = default;

  virtual unsigned width() const = 0;
  virtual unsigned height() const = 0;
  virtual int stride() const = 0;
  virtual unsigned pix_width() const = 0;
  virtual int8u* row_ptr(int y) = 0;
  virtual const int8u* row_ptr(int y) const = 0;
  // The custom-blend roles' operation (agg numbering 0..27); other roles
  // answer -1 and ignore the setter.
  virtual int comp_op() const { return -1; }
  virtual void comp_op(unsigned) {}

  virtual color_type pixel(int x, int y) const = 0;
  virtual void copy_pixel(int x, int y, const color_type& c) = 0;
  virtual void blend_pixel(int x, int y, const color_type& c, int8u cover) = 0;
  virtual void copy_hline(int x, int y, unsigned len, const color_type& c) = 0;
  virtual void copy_vline(int x, int y, unsigned len, const color_type& c) = 0;
  virtual void blend_hline(int x, int y, unsigned len, const color_type& c, int8u cover) = 0;
  virtual void blend_vline(int x, int y, unsigned len, const color_type& c, int8u cover) = 0;
  virtual void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const int8u* covers) = 0;
  virtual void blend_solid_vspan(int x, int y, unsigned len, const color_type& c, const int8u* covers) = 0;
  virtual void copy_color_hspan(int x, int y, unsigned len, const color_type* colors) = 0;
  virtual void copy_color_vspan(int x, int y, unsigned len, const color_type* colors) = 0;
  virtual void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const int8u* covers,
                                 int8u cover) = 0;
  virtual void blend_color_vspan(int x, int y, unsigned len, const color_type* colors, const int8u* covers,
                                 int8u cover) = 0;
  // Row copies and blends from other buffers of the same layout, and the
  // colour or table blends through an 8-bit coverage buffer (shadows).
  virtual void copy_from(const agg::rendering_buffer& from, int xdst, int ydst, int xsrc, int ysrc,
                         unsigned len) = 0;
  void blend_from(const pixfmt_any& from, int xdst, int ydst, int xsrc, int ysrc, unsigned len, int8u cover) {
    for (unsigned i = 0; i < len; ++i) blend_pixel(xdst + i, ydst, from.pixel(xsrc + i, ysrc), cover);
  }
  virtual void blend_from_color(const agg::pixfmt_gray8& from, const color_type& color, int xdst, int ydst,
                                int xsrc, int ysrc, unsigned len, int8u cover) = 0;
  virtual void blend_from_lut(const agg::pixfmt_gray8& from, const color_type* lut, int xdst, int ydst,
                              int xsrc, int ysrc, unsigned len, int8u cover) = 0;

  // Every write through the adaptor from now on grows the box (x2, y2
  // exclusive; an empty box, x1 >= x2 or y1 >= y2, becomes the first write's);
  // nullptr records nothing. The box must outlive the recording.
  void record_writes(agg::rect_i* box) { mWrites = box; }
  // Every write from now on is kept in the record as the adaptor of role
  // `role` did it; a read of the pixels, or a copy from another buffer, makes
  // the record not valid. nullptr keeps nothing.
  void record_calls(pixel_call_record* record, int8_t role) { mCalls = record, mRole = role; }

 protected:
  void wrote(int x, int y, unsigned width, unsigned height) {
    if (mWrites == nullptr || width == 0 || height == 0) return;
    const int x2 = x + static_cast<int>(width), y2 = y + static_cast<int>(height);
    agg::rect_i& b = *mWrites;
    if (b.x1 >= b.x2 || b.y1 >= b.y2) {
      b = agg::rect_i(x, y, x2, y2);
      return;
    }
    if (x < b.x1) b.x1 = x;
    if (y < b.y1) b.y1 = y;
    if (x2 > b.x2) b.x2 = x2;
    if (y2 > b.y2) b.y2 = y2;
  }

  // The record of calls, and the role the adaptor keeps it as.
  pixel_call_record* mCalls = nullptr;
  int8_t mRole = 0;

 private:
  agg::rect_i* mWrites = nullptr;
};

template <class PixFmt>
class pixfmt_any_impl final : public pixfmt_any {
  static constexpr bool kComposes = requires(PixFmt & p) { p.comp_op(0u); };
  // The plain 32-bit formats blend their busiest spans four pixels at a time.
  static constexpr bool kBgra = std::is_same_v<PixFmt, agg::pixfmt_bgra32>;
  static constexpr bool kSpans32 = kBgra || std::is_same_v<PixFmt, agg::pixfmt_rgba32>;

 public:
  explicit pixfmt_any_impl(agg::rendering_buffer& rows) : mPixfmt(rows) {}

  unsigned width() const override { return mPixfmt.width(); }
  unsigned height() const override { return mPixfmt.height(); }
  int stride() const override { return mPixfmt.stride(); }
  unsigned pix_width() const override { return PixFmt::pix_width; }
  int8u* row_ptr(int y) override {
    if (mCalls != nullptr) mCalls->invalidate();
    return mPixfmt.row_ptr(y);
  }
  const int8u* row_ptr(int y) const override {
    if (mCalls != nullptr) mCalls->invalidate();
    return mPixfmt.row_ptr(y);
  }
  int comp_op() const override {
    if constexpr (requires(const PixFmt& p) { p.comp_op(); }) {
      return static_cast<int>(mPixfmt.comp_op());
    } else {
      return -1;
    }
  }
  void comp_op(unsigned op) override {
    if constexpr (requires(PixFmt & p) { p.comp_op(op); }) mPixfmt.comp_op(op);
  }

  color_type pixel(int x, int y) const override {
    if (mCalls != nullptr) mCalls->invalidate();
    return mPixfmt.pixel(x, y);
  }
  // The custom-blend adaptors combine even what is copied, at full coverage
  // (so clearing a target under a composition mode composes the colour); the
  // library's versions store it unblended.
  void copy_pixel(int x, int y, const color_type& c) override { copy_hline(x, y, 1, c); }
  void blend_pixel(int x, int y, const color_type& c, int8u cover) override {
    if (keep([&] { mCalls->hline(mRole, op(), false, x, y, 1, c, cover); })) return;
    wrote(x, y, 1, 1);
    mPixfmt.blend_pixel(x, y, c, cover);
  }
  void copy_hline(int x, int y, unsigned len, const color_type& c) override {
    if constexpr (kComposes) {
      blend_hline(x, y, len, c, agg::cover_full);
    } else {
      if (keep([&] { mCalls->hline(mRole, op(), true, x, y, len, c, agg::cover_full); })) return;
      wrote(x, y, len, 1);
      mPixfmt.copy_hline(x, y, len, c);
    }
  }
  void copy_vline(int x, int y, unsigned len, const color_type& c) override {
    for (unsigned i = 0; i < len; ++i) copy_hline(x, y + static_cast<int>(i), 1, c);
  }
  void blend_hline(int x, int y, unsigned len, const color_type& c, int8u cover) override {
    if (keep([&] { mCalls->hline(mRole, op(), false, x, y, len, c, cover); })) return;
    wrote(x, y, len, 1);
    mPixfmt.blend_hline(x, y, len, c, cover);
  }
  void blend_vline(int x, int y, unsigned len, const color_type& c, int8u cover) override {
    if (keep([&] {
          for (unsigned i = 0; i < len; ++i) mCalls->hline(mRole, op(), false, x, y + static_cast<int>(i), 1, c, cover);
        }))
      return;
    wrote(x, y, 1, len);
    mPixfmt.blend_vline(x, y, len, c, cover);
  }
  void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const int8u* covers) override {
    if (keep([&] { mCalls->solid_hspan(mRole, op(), x, y, len, c, covers); })) return;
    wrote(x, y, len, 1);
    if constexpr (kSpans32) {
      blend_solid_span32(mPixfmt.pix_ptr(x, y), len, c, covers, kBgra);
    } else {
      mPixfmt.blend_solid_hspan(x, y, len, c, covers);
    }
  }
  void blend_solid_vspan(int x, int y, unsigned len, const color_type& c, const int8u* covers) override {
    if (keep([&] {
          for (unsigned i = 0; i < len; ++i)
            mCalls->hline(mRole, op(), false, x, y + static_cast<int>(i), 1, c, covers[i]);
        }))
      return;
    wrote(x, y, 1, len);
    mPixfmt.blend_solid_vspan(x, y, len, c, covers);
  }
  void copy_color_hspan(int x, int y, unsigned len, const color_type* colors) override {
    if constexpr (kComposes) {
      blend_color_hspan(x, y, len, colors, nullptr, agg::cover_full);
    } else {
      if (keep([&] { mCalls->color_hspan(mRole, op(), true, x, y, len, colors, nullptr, agg::cover_full); })) return;
      wrote(x, y, len, 1);
      mPixfmt.copy_color_hspan(x, y, len, colors);
    }
  }
  void copy_color_vspan(int x, int y, unsigned len, const color_type* colors) override {
    for (unsigned i = 0; i < len; ++i) copy_color_hspan(x, y + static_cast<int>(i), 1, colors + i);
  }
  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const int8u* covers,
                         int8u cover) override {
    if (keep([&] { mCalls->color_hspan(mRole, op(), false, x, y, len, colors, covers, cover); })) return;
    wrote(x, y, len, 1);
    if constexpr (kSpans32) {
      blend_color_span32(mPixfmt.pix_ptr(x, y), len, colors, covers, cover, kBgra);
    } else {
      mPixfmt.blend_color_hspan(x, y, len, colors, covers, cover);
    }
  }
  void blend_color_vspan(int x, int y, unsigned len, const color_type* colors, const int8u* covers,
                         int8u cover) override {
    if (keep([&] {
          for (unsigned i = 0; i < len; ++i)
            mCalls->color_hspan(mRole, op(), false, x, y + static_cast<int>(i), 1, colors + i,
                                covers != nullptr ? covers + i : nullptr, cover);
        }))
      return;
    wrote(x, y, 1, len);
    mPixfmt.blend_color_vspan(x, y, len, colors, covers, cover);
  }
  void copy_from(const agg::rendering_buffer& from, int xdst, int ydst, int xsrc, int ysrc,
                 unsigned len) override {
    if (mCalls != nullptr) mCalls->invalidate();
    wrote(xdst, ydst, len, 1);
    mPixfmt.copy_from(from, xdst, ydst, xsrc, ysrc, len);
  }
  void blend_from_color(const agg::pixfmt_gray8& from, const color_type& color, int xdst, int ydst, int xsrc,
                        int ysrc, unsigned len, int8u cover) override {
    if (keep([&] { mCalls->from_gray(mRole, op(), from, &color, nullptr, xdst, ydst, xsrc, ysrc, len, cover); }))
      return;
    wrote(xdst, ydst, len, 1);
    if constexpr (kSpans32) {
      if (const auto* grays = from.pix_value_ptr(xsrc, ysrc))
        blend_gray_span32(mPixfmt.pix_ptr(xdst, ydst), len, color, grays->c, cover, kBgra);
    } else {
      mPixfmt.blend_from_color(from, color, xdst, ydst, xsrc, ysrc, len, cover);
    }
  }
  void blend_from_lut(const agg::pixfmt_gray8& from, const color_type* lut, int xdst, int ydst, int xsrc,
                      int ysrc, unsigned len, int8u cover) override {
    if (keep([&] { mCalls->from_gray(mRole, op(), from, nullptr, lut, xdst, ydst, xsrc, ysrc, len, cover); }))
      return;
    wrote(xdst, ydst, len, 1);
    mPixfmt.blend_from_lut(from, lut, xdst, ydst, xsrc, ysrc, len, cover);
  }

 private:
  int16_t op() const { return static_cast<int16_t>(comp_op()); }
  // Keeps a write in the record, if any; true when the record only plans
  // and nothing is to be written.
  template <class F>
  bool keep(F&& add) {
    if (mCalls == nullptr) return false;
    add();
    return mCalls->record_only();
  }

  PixFmt mPixfmt;
};

// ===========================================================================
// Tint converter of image spans
// ===========================================================================

// Composites a colour onto every span pixel with a composition operation, then
// scales the pixel by the colour's alpha. Code 3 (DST) or an opaque colour
// without a compositing pixel format leaves spans unchanged.
class span_tint_converter {
 public:
  // Codes outside 1..28 count as 3; without a pixel format (the target's
  // compositing adaptor) nothing is composited.
  span_tint_converter(uint8_t code, const agg::rgba8& color, const pixfmt_any* pixfmt);
  void prepare() {}
  void generate(agg::rgba8* span, int x, int y, unsigned len) const;

 private:
  unsigned mOperation;
  agg::rgba8 mColor;
  bool mComposes;
};
