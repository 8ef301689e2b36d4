#include "render/qsf_pixel_record.h"

#include <algorithm>
#include <cstring>

#include "agg_rendering_buffer.h"
#include "render/qsf_agg_extensions.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

void pixel_call_record::clear() {
  mCalls.clear();
  mColors.clear();
  mBytes.clear();
  mLastLut = kNone;
  mValid = true;
}

size_t pixel_call_record::memory() const {
  return mCalls.capacity() * sizeof(rCall) + mColors.capacity() * sizeof(agg::rgba8) + mBytes.capacity();
}

void pixel_call_record::shrink_to_fit() {
  mCalls.shrink_to_fit();
  mColors.shrink_to_fit();
  mBytes.shrink_to_fit();
}

uint32_t pixel_call_record::KeepCovers(const agg::int8u* covers, unsigned len) {
  if (covers == nullptr) return kNone;
  const auto at = static_cast<uint32_t>(mBytes.size());
  mBytes.insert(mBytes.end(), covers, covers + len);
  return at;
}

void pixel_call_record::hline(int8_t role, int16_t op, bool copy, int x, int y, unsigned len,
                              const agg::rgba8& c, agg::int8u cover) {
  if (role < 0) mValid = false;
  if (!mValid || len == 0) return;
  mCalls.push_back({copy ? kCopyHline : kHline, role, op, cover, x, y, len, c, 0, kNone, kNone});
}

void pixel_call_record::solid_hspan(int8_t role, int16_t op, int x, int y, unsigned len, const agg::rgba8& c,
                                    const agg::int8u* covers) {
  if (role < 0) mValid = false;
  if (!mValid || len == 0) return;
  mCalls.push_back({kSolidHspan, role, op, 0, x, y, len, c, 0, KeepCovers(covers, len), kNone});
}

void pixel_call_record::color_hspan(int8_t role, int16_t op, bool copy, int x, int y, unsigned len,
                                    const agg::rgba8* colors, const agg::int8u* covers, agg::int8u cover) {
  if (role < 0) mValid = false;
  if (!mValid || len == 0) return;
  const auto at = static_cast<uint32_t>(mColors.size());
  mColors.insert(mColors.end(), colors, colors + len);
  mCalls.push_back(
      {copy ? kCopyColorHspan : kColorHspan, role, op, cover, x, y, len, {}, at, KeepCovers(covers, len), kNone});
}

void pixel_call_record::from_gray(int8_t role, int16_t op, const agg::pixfmt_gray8& from,
                                  const agg::rgba8* color, const agg::rgba8* lut, int xdst, int ydst, int xsrc,
                                  int ysrc, unsigned len, agg::int8u cover) {
  if (role < 0) mValid = false;
  if (!mValid || len == 0) return;
  const agg::int8u* source = from.pix_ptr(xsrc, ysrc);
  if (source == nullptr) return;
  rCall call{color != nullptr ? kFromColor : kFromLut, role, op, cover, xdst, ydst, len, {}, 0,
             KeepCovers(source, len), kNone};
  if (color != nullptr) {
    call.color = *color;
  } else {
    // A shadow's table serves all its rows: kept once while it stays the same.
    if (mLastLut == kNone || !std::equal(lut, lut + 256, mColors.begin() + mLastLut,
                                         [](const agg::rgba8& a, const agg::rgba8& b) {
                                           return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                                         })) {
      mLastLut = static_cast<uint32_t>(mColors.size());
      mColors.insert(mColors.end(), lut, lut + 256);
    }
    call.lut = mLastLut;
  }
  mCalls.push_back(call);
}

pixel_rows::pixel_rows(const std::vector<agg::rect_i>& rects, int width, int height) {
  struct rRowSpan {
    int y, x1, x2;
  };
  std::vector<rRowSpan> all;
  mY1 = height;
  mY2 = 0;
  for (const agg::rect_i& rect : rects) {
    const int x1 = std::max(rect.x1, 0), x2 = std::min(rect.x2, width);
    const int y1 = std::max(rect.y1, 0), y2 = std::min(rect.y2, height);
    if (x1 >= x2 || y1 >= y2) continue;
    mY1 = std::min(mY1, y1);
    mY2 = std::max(mY2, y2);
    for (int y = y1; y < y2; ++y) all.push_back({y, x1, x2});
  }
  if (all.empty()) {
    mY1 = mY2 = 0;
    return;
  }
  std::sort(all.begin(), all.end(),
            [](const rRowSpan& a, const rRowSpan& b) { return a.y != b.y ? a.y < b.y : a.x1 < b.x1; });
  mStarts.assign(size_t(mY2 - mY1) + 1, 0);
  int row = mY1;
  for (size_t i = 0; i < all.size(); ++i) {
    const rRowSpan& span = all[i];
    while (row <= span.y) mStarts[size_t(row++ - mY1)] = static_cast<uint32_t>(mSpans.size());
    if (i > 0 && all[i - 1].y == span.y && mSpans.back().x2 >= span.x1) {
      mSpans.back().x2 = std::max(mSpans.back().x2, span.x2);
    } else {
      mSpans.push_back({span.x1, span.x2});
    }
  }
  while (row <= mY2) mStarts[size_t(row++ - mY1)] = static_cast<uint32_t>(mSpans.size());
}

void pixel_call_record::ReplayCall(pixfmt_any* const* roles, int role_count, const rCall& call, int x1,
                                   int x2) const {
  if (call.role < 0 || call.role >= role_count || roles[call.role] == nullptr) return;
  pixfmt_any& to = *roles[call.role];
  if (call.op >= 0) to.comp_op(static_cast<unsigned>(call.op));
  const auto skip = static_cast<uint32_t>(x1 - call.x);
  const auto len = static_cast<unsigned>(x2 - x1);
  const agg::int8u* covers = call.covers == kNone ? nullptr : mBytes.data() + call.covers + skip;
  switch (call.kind) {
    case kHline:
      to.blend_hline(x1, call.y, len, call.color, call.cover);
      break;
    case kCopyHline:
      to.copy_hline(x1, call.y, len, call.color);
      break;
    case kSolidHspan:
      to.blend_solid_hspan(x1, call.y, len, call.color, covers);
      break;
    case kColorHspan:
      to.blend_color_hspan(x1, call.y, len, mColors.data() + call.colors + skip, covers, call.cover);
      break;
    case kCopyColorHspan:
      to.copy_color_hspan(x1, call.y, len, mColors.data() + call.colors + skip);
      break;
    case kFromColor:
    case kFromLut: {
      agg::rendering_buffer row(const_cast<agg::int8u*>(covers), len, 1, static_cast<int>(len));
      agg::pixfmt_gray8 from(row);
      if (call.kind == kFromColor)
        to.blend_from_color(from, call.color, x1, call.y, 0, 0, len, call.cover);
      else
        to.blend_from_lut(from, mColors.data() + call.lut, x1, call.y, 0, 0, len, call.cover);
      break;
    }
  }
}

void pixel_call_record::replay(pixfmt_any* const* roles, int role_count, const agg::rect_i& clip) const {
  if (!mValid) return;
  for (const rCall& call : mCalls) {
    if (call.y < clip.y1 || call.y >= clip.y2) continue;
    const int x1 = std::max(call.x, clip.x1);
    const int x2 = std::min(call.x + static_cast<int>(call.len), clip.x2);
    if (x1 < x2) ReplayCall(roles, role_count, call, x1, x2);
  }
}

void pixel_call_record::replay(pixfmt_any* const* roles, int role_count, const pixel_rows& clip,
                               const agg::rect_i& box) const {
  if (!mValid) return;
  for (const rCall& call : mCalls) {
    if (call.y < box.y1 || call.y >= box.y2) continue;
    const pixel_rows::rSpan* span = clip.first(call.y);
    if (span == nullptr) continue;
    const int start = std::max(call.x, box.x1), end = std::min(call.x + static_cast<int>(call.len), box.x2);
    for (const pixel_rows::rSpan* last = clip.last(call.y); span != last && span->x1 < end; ++span) {
      const int x1 = std::max(start, span->x1), x2 = std::min(end, span->x2);
      if (x1 < x2) ReplayCall(roles, role_count, call, x1, x2);
    }
  }
}

void pixel_call_record::mark_tiles(std::vector<uint8_t>& grid, int columns, int rows, int tile) const {
  if (columns <= 0 || rows <= 0 || tile <= 0 || grid.size() < size_t(columns) * size_t(rows)) return;
  for (const rCall& call : mCalls) {
    if (call.y < 0) continue;
    const int row = call.y / tile;
    if (row >= rows) continue;
    int x1 = call.x, x2 = call.x + static_cast<int>(call.len);
    // Coverage 0 leaves a pixel as it is in plain blending; a composition
    // mode may still change it, so its spans count whole.
    if (call.op < 0) {
      if ((call.kind == kHline) && call.cover == 0) continue;
      if (call.covers != kNone && call.kind != kCopyHline && call.kind != kCopyColorHspan) {
        const agg::int8u* c = mBytes.data() + call.covers;
        unsigned first = 0, last = call.len;
        while (first < last && c[first] == 0) ++first;
        while (last > first && c[last - 1] == 0) --last;
        if (first == last) continue;
        x1 = call.x + static_cast<int>(first);
        x2 = call.x + static_cast<int>(last);
      }
    }
    x1 = std::max(x1, 0);
    x2 = std::min(x2, columns * tile);
    if (x1 >= x2) continue;
    for (int column = x1 / tile; column <= (x2 - 1) / tile; ++column) grid[size_t(row) * columns + column] = 1;
  }
}
