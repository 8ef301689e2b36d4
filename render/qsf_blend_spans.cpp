// The library blends a pixel p towards a colour c by alpha a as
//   p + ((t >> 8) + t) >> 8,  t = (c - p) * a + 128 - (p > c),
// and its alpha as p + a - a * p / 255 (rounded the same way). The colour
// step is the rounded |c - p| * a / 255 with the sign of c - p, so it fits
// unsigned 16-bit lanes: |c - p| * a is at most 65025. A clear colour or
// coverage 0 gives alpha 0 and leaves the pixel; an opaque colour at full
// coverage gives alpha 255 and the colour itself, as the library's copy.
#include "render/qsf_blend_spans.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline unsigned multiply(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return ((t >> 8) + t) >> 8;
}

// One pixel; c0..c2 are the colour's bytes in the pixel's order.
inline void blend_pixel(uint8_t* p, uint8_t c0, uint8_t c1, uint8_t c2, unsigned alpha) {
  auto lerp = [alpha](int from, int to) {
    const int t = (to - from) * static_cast<int>(alpha) + 128 - (from > to);
    return static_cast<uint8_t>(from + (((t >> 8) + t) >> 8));
  };
  p[0] = lerp(p[0], c0);
  p[1] = lerp(p[1], c1);
  p[2] = lerp(p[2], c2);
  p[3] = static_cast<uint8_t>(p[3] + alpha - multiply(p[3], alpha));
}

inline void blend_pixel(uint8_t* p, const agg::rgba8& c, unsigned alpha, bool bgra) {
  if (bgra)
    blend_pixel(p, c.b, c.g, c.r, alpha);
  else
    blend_pixel(p, c.r, c.g, c.b, alpha);
}

#if defined(__SSE2__)

// a * b / 255, rounded as the library does, in every 16-bit lane.
inline __m128i multiply16(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two pixels in 16-bit lanes: p the pixels, c the colours in the pixels'
// order, a each pixel's alpha in its four lanes.
inline __m128i blend2(__m128i p, __m128i c, __m128i a) {
  const __m128i down = _mm_cmpgt_epi16(p, c);
  const __m128i step = multiply16(_mm_sub_epi16(_mm_max_epi16(p, c), _mm_min_epi16(p, c)), a);
  const __m128i colour = _mm_add_epi16(p, _mm_sub_epi16(_mm_xor_si128(step, down), down));
  const __m128i alpha = _mm_sub_epi16(_mm_add_epi16(p, a), multiply16(p, a));
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  return _mm_or_si128(_mm_andnot_si128(alpha_lanes, colour), _mm_and_si128(alpha_lanes, alpha));
}

// Four pixels: colours 16 bytes in the pixels' order, alphas the four
// pixels' alphas in the low four 16-bit lanes.
inline void blend4(uint8_t* p, __m128i colours, __m128i alphas) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i pairs = _mm_unpacklo_epi16(alphas, alphas);
  const __m128i low = blend2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(colours, zero),
                             _mm_unpacklo_epi32(pairs, pairs));
  const __m128i high = blend2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(colours, zero),
                              _mm_unpackhi_epi32(pairs, pairs));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
}

// Four bytes as the low four 16-bit lanes.
inline __m128i bytes4(const uint8_t* bytes) {
  int32_t four;
  std::memcpy(&four, bytes, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
}

inline bool none(__m128i alphas) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(alphas, _mm_setzero_si128())) == 0xFFFF;
}

// Four colours of the library (red first) in the pixels' order.
inline __m128i in_order(__m128i colours, bool bgra) {
  if (!bgra) return colours;
  const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0xFF);
  return _mm_or_si128(_mm_and_si128(colours, keep),
                      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(colours, low), 16),
                                   _mm_and_si128(_mm_srli_epi32(colours, 16), low)));
}

inline __m128i solid_colours(const agg::rgba8& c, bool bgra) {
  const uint32_t pixel = bgra ? (uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16)
                              : (uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16);
  return _mm_set1_epi32(static_cast<int32_t>(pixel));
}

#endif

}  // namespace

void blend_solid_span32(uint8_t* pixels, unsigned len, const agg::rgba8& color, const uint8_t* covers,
                        bool bgra) {
  if (color.a == 0) return;
  unsigned i = 0;
#if defined(__SSE2__)
  const __m128i colours = solid_colours(color, bgra);
  const __m128i alpha = _mm_set1_epi16(color.a);
  for (; i + 4 <= len; i += 4) {
    const __m128i alphas = multiply16(bytes4(covers + i), alpha);
    if (!none(alphas)) blend4(pixels + size_t(i) * 4, colours, alphas);
  }
#endif
  for (; i < len; ++i) {
    const unsigned alpha = multiply(color.a, covers[i]);
    if (alpha != 0) blend_pixel(pixels + size_t(i) * 4, color, alpha, bgra);
  }
}

void blend_color_span32(uint8_t* pixels, unsigned len, const agg::rgba8* colors, const uint8_t* covers,
                        uint8_t cover, bool bgra) {
  unsigned i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i scale = _mm_set1_epi16(cover);
  for (; i + 4 <= len; i += 4) {
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i));
    __m128i alphas = _mm_packs_epi32(_mm_srli_epi32(loaded, 24), zero);
    if (covers != nullptr)
      alphas = multiply16(alphas, bytes4(covers + i));
    else if (cover != 255)
      alphas = multiply16(alphas, scale);
    if (!none(alphas)) blend4(pixels + size_t(i) * 4, in_order(loaded, bgra), alphas);
  }
#endif
  for (; i < len; ++i) {
    const unsigned alpha = multiply(colors[i].a, covers != nullptr ? covers[i] : cover);
    if (alpha != 0) blend_pixel(pixels + size_t(i) * 4, colors[i], alpha, bgra);
  }
}

void blend_gray_span32(uint8_t* pixels, unsigned len, const agg::rgba8& color, const uint8_t* grays,
                       uint8_t cover, bool bgra) {
  if (color.a == 0) return;
  unsigned i = 0;
#if defined(__SSE2__)
  const __m128i colours = solid_colours(color, bgra);
  const __m128i alpha = _mm_set1_epi16(color.a);
  const __m128i scale = _mm_set1_epi16(cover);
  for (; i + 4 <= len; i += 4) {
    __m128i covered = bytes4(grays + i);
    if (cover != 255) covered = multiply16(covered, scale);
    const __m128i alphas = multiply16(covered, alpha);
    if (!none(alphas)) blend4(pixels + size_t(i) * 4, colours, alphas);
  }
#endif
  for (; i < len; ++i) {
    const unsigned alpha = multiply(color.a, multiply(grays[i], cover));
    if (alpha != 0) blend_pixel(pixels + size_t(i) * 4, color, alpha, bgra);
  }
}
