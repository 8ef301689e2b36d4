// Surfaces over VCL bitmaps, whole-bitmap fill and blend, colour conversions.
#include "surfaces/qsf_surfaces_vcl.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int32_t SurfacesSignal = 0;

namespace {

int32_t gSurfacesStarts = 0;

// The framework format of a bitmap the surfaces can bind, 0 for any other.
uint8_t framework_format(TPixelFormat format) {
  switch (format) {
    case pf24bit:
      return px24BGR;
    case pf32bit:
      return px32BGRA;
    default:
      return 0;
  }
}

// The signed step from row 0 to row 1 in memory. A bitmap of one row has no
// second row to measure, and there the step only has to be the row's size.
int32_t row_step(TBitmap& bitmap) {
  if (bitmap.Height() < 2) return bitmap.RowBytes();
  return static_cast<int32_t>(bitmap.ScanLine(1) - bitmap.ScanLine(0));
}

}  // namespace

rTileRect tile_rect_union(const rTileRect& a, const rTileRect& b) {
  if (a.Empty()) return b.Empty() ? rTileRect{} : b;
  if (b.Empty()) return a;
  const int64_t x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
  const int64_t x2 = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y2 = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - x1),
          static_cast<int32_t>(y2 - y1)};
}

rTileRect tile_rect_intersect(const rTileRect& a, const rTileRect& b) {
  if (a.Empty() || b.Empty()) return {};
  const int64_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int64_t x2 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y2 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (x2 <= x1 || y2 <= y1) return {};
  return {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - x1),
          static_cast<int32_t>(y2 - y1)};
}

bool cSurfaceTBitmap::AttachBitmap(TBitmap* bitmap, uint8_t top_down) {
  return Bind(bitmap, top_down, {});
}

bool cSurfaceTBitmap::AttachBitmapPart(TBitmap* bitmap, const rTileRect& rect) {
  if (rect.Empty()) {
    return guard(this, false, [&] {
      raise_error(errPreCondition, "{rect}");
      return false;
    });
  }
  return Bind(bitmap, 1, rect);
}

// An empty rectangle binds the whole bitmap.
bool cSurfaceTBitmap::Bind(TBitmap* bitmap, uint8_t top_down, const rTileRect& rect) {
  return guard(this, false, [&] {
    if (bitmap == nullptr) raise_error(errPreCondition, "{bitmap=NIL}");
    if (bitmap->Empty()) raise_error(errPreCondition, "{bitmap.Empty}");
    const uint8_t format = framework_format(bitmap->PixelFormat());
    if (format == 0) raise_error(errPreCondition, "{bitmap.PixelFormat}");
    const rTileRect whole{0, 0, bitmap->Width(), bitmap->Height()};
    const rTileRect part = rect.Empty() ? whole : tile_rect_intersect(rect, whole);
    if (part.Empty()) raise_error(errPreCondition, "{rect}");

    // Row 0 of the binding is the picture's top row for top_down 1, its
    // bottom row for 0; the stride leads from there to the next row.
    const bool down = top_down != 0;
    const int32_t step = row_step(*bitmap);
    const size_t bytes = format == px24BGR ? 3 : 4;
    uint8_t* first = bitmap->ScanLine(down ? part.y : part.y + part.height - 1) + size_t(part.x) * bytes;
    const int32_t stride = down ? step : -step;
    const auto width = static_cast<uint32_t>(part.width);
    const auto height = static_cast<uint32_t>(part.height);
    if (IsAssigned() && FirstRow() == first && Width() == width && Height() == height && Stride() == stride &&
        PixelFormat() == format && IsTopDown() == down)
      return true;

    mBitmap = nullptr;
    if (!BindPixels(first, width, height, stride, format))
      raise_error(errRunTime, "{cSurfaceTBitmap.AttachBitmap}", "no pixel adaptors");
    SetTopDown(down);
    mBitmap = bitmap;
    return true;
  });
}

void tbitmap_fill_rect(TBitmap* bitmap, uint32_t color, const rTileRect& rect) {
  if (bitmap == nullptr || bitmap->Empty()) return;
  const uint8_t pixel[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
  size_t bytes;
  if (bitmap->PixelFormat() == pf24bit) {
    bytes = 3;
  } else if (bitmap->PixelFormat() == pf32bit) {
    bytes = 4;
  } else {
    return;
  }
  const rTileRect part = tile_rect_intersect(rect, {0, 0, bitmap->Width(), bitmap->Height()});
  if (part.Empty()) return;
  for (int32_t row = part.y; row < part.y + part.height; ++row) {
    uint8_t* at = bitmap->ScanLine(row) + size_t(part.x) * bytes;
    if (bytes == 4) {
      uint32_t word;
      std::memcpy(&word, pixel, 4);
      std::fill_n(reinterpret_cast<uint32_t*>(at), part.width, word);
      continue;
    }
    for (int32_t x = 0; x < part.width; ++x, at += bytes) std::memcpy(at, pixel, bytes);
  }
}

void tbitmap_fill(TBitmap* bitmap, uint32_t color) {
  if (bitmap == nullptr) return;
  tbitmap_fill_rect(bitmap, color, {0, 0, bitmap->Width(), bitmap->Height()});
}

bool tbitmap_copy_rect(TBitmap* destination, const TBitmap* source, const rTileRect& rect) {
  if (destination == nullptr || source == nullptr || destination->PixelFormat() != source->PixelFormat())
    return false;
  if (framework_format(destination->PixelFormat()) == 0) return false;
  const size_t bytes = destination->PixelFormat() == pf24bit ? 3 : 4;
  rTileRect part = tile_rect_intersect(rect, {0, 0, destination->Width(), destination->Height()});
  part = tile_rect_intersect(part, {0, 0, source->Width(), source->Height()});
  for (int32_t row = part.y; row < part.y + part.height; ++row)
    std::memcpy(destination->ScanLine(row) + size_t(part.x) * bytes,
                source->ScanLine(row) + size_t(part.x) * bytes, size_t(part.width) * bytes);
  return true;
}

namespace {

// One pixel of a translucent premultiplied source over the destination. A
// source that is not premultiplied (colour above its alpha) would carry the
// sum past 255, so the colours are held there instead of wrapping round.
inline void blend_translucent(uint8_t* to, const uint8_t* from, bool destination_alpha) {
  const uint32_t g = 256 - from[3];
  for (int c = 0; c < 3; ++c)
    to[c] = static_cast<uint8_t>(std::min<uint32_t>((g * to[c] >> 8) + from[c], 255));
  if (destination_alpha) to[3] = static_cast<uint8_t>(255 ^ ((255 - to[3]) * g >> 8));
}

// A row of 32-bit pixels over 32-bit pixels, as blend_translucent and the
// copy of opaque ones do it pixel by pixel. One sum serves every pixel: with
// alpha 255 the scaled destination is 0 and the alpha comes out 255, with a
// clear source everything stays; four pixels go at a time, four clear ones
// at the cost of a comparison.
void blend_row_32(uint8_t* to, const uint8_t* from, int64_t columns) {
  int64_t column = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i flip = _mm_set_epi16(0xFF, 0, 0, 0, 0xFF, 0, 0, 0);
  const __m128i full = _mm_set1_epi16(256);
  for (; column + 4 <= columns; column += 4, from += 16, to += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), s);
      continue;
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    auto scaled = [&](__m128i source, __m128i destination) {
      // 256 - alpha in every lane of a pixel; the alpha lane scales 255 - a.
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
      const __m128i g = _mm_sub_epi16(full, a);
      return _mm_srli_epi16(_mm_mullo_epi16(g, _mm_xor_si128(destination, flip)), 8);
    };
    const __m128i t = _mm_packus_epi16(scaled(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                       scaled(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
    const __m128i colours = _mm_adds_epu8(t, s);
    const __m128i alphas = _mm_xor_si128(t, _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_or_si128(_mm_andnot_si128(alpha, colours), _mm_and_si128(alpha, alphas)));
  }
#endif
  for (; column < columns; ++column, from += 4, to += 4) {
    if (from[3] == 255) {
      std::memcpy(to, from, 3);
      to[3] = 255;
    } else if ((from[0] | from[1] | from[2] | from[3]) != 0) {
      blend_translucent(to, from, true);
    }
  }
}

// The span [max(a, b), min(a + a_size, b + b_size)) in 64 bits, so positions
// near the ends of the integer range cannot wrap; false when it is empty.
bool overlap(int32_t view, int32_t view_size, int32_t place, int32_t place_size, int64_t& first,
             int64_t& count) {
  first = std::max<int64_t>(view, place);
  count = std::min<int64_t>(int64_t{place} + place_size, int64_t{view} + view_size) - first;
  return count > 0;
}

}  // namespace

bool coverage_bits_update(uint8_t* bits, const uint32_t* row, size_t x, size_t count) {
  bool changed = false;
  const size_t end = x + count;
  auto one = [&](size_t at) {
    const uint8_t bit = static_cast<uint8_t>(1u << (at % 8));
    const bool shows = (row[at] >> 24) != 0;
    if (((bits[at / 8] & bit) != 0) != shows) {
      bits[at / 8] ^= bit;
      changed = true;
    }
  };
  for (; x < end && x % 8 != 0; ++x) one(x);
#if defined(__SSE2__)
  // Eight pixels make a byte of bits.
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  for (; x + 8 <= end; x += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
    auto clear_of = [&](__m128i four) {
      return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(four, alpha), zero)));
    };
    const int clear = clear_of(low) | clear_of(high) << 4;
    const auto shows = static_cast<uint8_t>(~clear);
    if (bits[x / 8] != shows) {
      bits[x / 8] = shows;
      changed = true;
    }
  }
#endif
  for (; x < end; ++x) one(x);
  return changed;
}

bool tbitmap_blend_rect(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source, int32_t x,
                        int32_t y, const rTileRect& clip) {
  if (destination == nullptr || source == nullptr) return false;
  if (framework_format(destination->PixelFormat()) == 0 || framework_format(source->PixelFormat()) == 0)
    return false;
  int64_t first_x, columns, first_y, rows;
  if (!overlap(view_x, destination->Width(), x, source->Width(), first_x, columns) ||
      !overlap(view_y, destination->Height(), y, source->Height(), first_y, rows))
    return false;
  // The clip in content coordinates, as the overlap.
  int64_t clip_x, clip_columns, clip_y, clip_rows;
  if (clip.Empty() || !overlap(static_cast<int32_t>(first_x), static_cast<int32_t>(columns),
                               static_cast<int32_t>(int64_t{clip.x} + view_x), clip.width, clip_x, clip_columns) ||
      !overlap(static_cast<int32_t>(first_y), static_cast<int32_t>(rows),
               static_cast<int32_t>(int64_t{clip.y} + view_y), clip.height, clip_y, clip_rows))
    return false;
  first_x = clip_x, columns = clip_columns, first_y = clip_y, rows = clip_rows;

  const bool source_alpha = source->PixelFormat() == pf32bit;
  const bool destination_alpha = destination->PixelFormat() == pf32bit;
  const size_t from_step = source_alpha ? 4 : 3, to_step = destination_alpha ? 4 : 3;
  for (int64_t row = first_y; row < first_y + rows; ++row) {
    const uint8_t* from = source->ScanLine(static_cast<int32_t>(row - y)) + (first_x - x) * from_step;
    uint8_t* to = destination->ScanLine(static_cast<int32_t>(row - view_y)) + (first_x - view_x) * to_step;
    if (source_alpha && destination_alpha) {
      blend_row_32(to, from, columns);
      continue;
    }
    for (int64_t column = 0; column < columns; ++column, from += from_step, to += to_step) {
      if (source_alpha) {
        // Runs of clear pixels, the most of a layer of hands or buttons, are
        // passed eight bytes at a time.
        uint64_t two = 0;
        while (column + 1 < columns && (std::memcpy(&two, from, 8), two == 0)) {
          column += 2, from += 8, to += 2 * to_step;
        }
        if (column >= columns) break;
      }
      if (source_alpha && from[3] < 255) {
        // A clear pixel over a premultiplied source changes nothing.
        if (from[3] == 0 && (from[0] | from[1] | from[2]) == 0) continue;
        blend_translucent(to, from, destination_alpha);
        continue;
      }
      std::memcpy(to, from, 3);
      if (destination_alpha) to[3] = 255;
    }
  }
  return true;
}

bool tbitmap_blend(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source, int32_t x,
                   int32_t y) {
  if (destination == nullptr) return false;
  return tbitmap_blend_rect(destination, view_x, view_y, source, x, y,
                            {0, 0, destination->Width(), destination->Height()});
}

uint32_t color_from_tcolor(TColor color) {
  const auto rgb = static_cast<uint32_t>(ColorToRGB(color));
  return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

TColor color_to_tcolor(uint32_t argb) {
  return static_cast<TColor>((argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16);
}

void qsf_surfaces_vcl_start() {
  if (gSurfacesStarts++ == 0) SurfacesSignal = 0;
}

void qsf_surfaces_vcl_stop() {}
