/*
 * Turns pixel writes into a flat list of calls and plays that list back over chosen parts of a
 * target. Recording appends fixed-size calls whose covers and colours lie in two shared arrays,
 * named by index because those arrays move as they grow. A set of rectangles becomes sorted,
 * disjoint row spans with a coarse summed grid, which lets a replay pass over whole blocks of
 * calls before it cuts single ones to the spans.
 */
#include "render/qsf_pixel_record.h"

#include <algorithm>
#include <cstring>

#include "agg_rendering_buffer.h"
#include "render/qsf_agg_extensions.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

// The two markers must go back with the arrays: a stale mBlocked equal to the new call count would
// pass old boxes off as current, and a stale mLastLut would compare against colours that are gone.
void pixel_call_record::clear() {
  mCalls.clear();
  mBlocks.clear();
  mBlocked = 0;
  mColors.clear();
  mBytes.clear();
  mLastLut = kNone;
  mValid = true;
}

size_t pixel_call_record::memory() const {
  return mCalls.capacity() * sizeof(rCall) + mBlocks.capacity() * sizeof(rBlock) +
         mColors.capacity() * sizeof(agg::rgba8) + mBytes.capacity();
}

void pixel_call_record::shrink_to_fit() {
  mCalls.shrink_to_fit();
  mBlocks.shrink_to_fit();
  mColors.shrink_to_fit();
  mBytes.shrink_to_fit();
}

// Copies the bytes, so the caller may reuse its buffer at once, and returns the index where they
// start.
uint32_t pixel_call_record::KeepCovers(const agg::int8u* covers, unsigned len) {
  if (covers == nullptr) return kNone;
  const auto at = static_cast<uint32_t>(mBytes.size());
  mBytes.insert(mBytes.end(), covers, covers + len);
  return at;
}

// The recording methods share these guards: a negative role spoils the record even at length 0, a
// spoiled record takes nothing more until clear(), and each stored call covers at least one pixel.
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
  // The grey row is kept as covers, so it shares their storage and trimming; a null row adds no
  // call but leaves the record valid.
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
      // Only the newest table is compared: tables A, A, B, A in turn store three copies, 768
      // colours.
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
    // With mY2 at 0 no row passes the tests in first(), last() and may_touch(), so the unfilled
    // arrays are not read.
    mY1 = mY2 = 0;
    return;
  }
  std::sort(all.begin(), all.end(),
            [](const rRowSpan& a, const rRowSpan& b) { return a.y != b.y ? a.y < b.y : a.x1 < b.x1; });
  // One entry more than rows, so the last row has an end too. Spans only in rows 3 and 5 give the
  // starts 0, 1, 1, 2: row 4 runs from 1 to 1 and is empty.
  mStarts.assign(size_t(mY2 - mY1) + 1, 0);
  int row = mY1;
  for (size_t i = 0; i < all.size(); ++i) {
    const rRowSpan& span = all[i];
    while (row <= span.y) mStarts[size_t(row++ - mY1)] = static_cast<uint32_t>(mSpans.size());
    // Sorting by left edge means only the last span can meet this one; the row test prevents a
    // join with an earlier row. [2, 6) and [6, 9) give [2, 9), and the maximum keeps that whole if
    // [3, 5) lies inside.
    if (i > 0 && all[i - 1].y == span.y && mSpans.back().x2 >= span.x1) {
      mSpans.back().x2 = std::max(mSpans.back().x2, span.x2);
    } else {
      mSpans.push_back({span.x1, span.x2});
    }
  }
  while (row <= mY2) mStarts[size_t(row++ - mY1)] = static_cast<uint32_t>(mSpans.size());
  int right = 0;
  for (const rSpan& span : mSpans) right = std::max(right, span.x2);
  const int top = mY1 / kCell;
  // Rounded up to whole cells: a right edge of 20 gives 27 / 8 = 3 columns.
  mColumns = (right + kCell - 1) / kCell;
  mCellRows = (mY2 - 1) / kCell - top + 1;
  const size_t stride = size_t(mColumns) + 1;
  mSums.assign(stride * (size_t(mCellRows) + 1), 0);
  for (int y = mY1; y < mY2; ++y) {
    // Row 0 and column 0 of the table stay zero, hence both offsets by one: the sums can then read
    // above and left without bounds tests. A cell is set to 1 however many spans enter it.
    uint32_t* cells = mSums.data() + (size_t(y / kCell - top) + 1) * stride + 1;
    for (const rSpan* span = first(y); span != last(y); ++span)
      for (int c = span->x1 / kCell; c <= (span->x2 - 1) / kCell; ++c) cells[c] = 1;
  }
  for (int r = 1; r <= mCellRows; ++r)
    for (int c = 1; c <= mColumns; ++c) {
      uint32_t* at = mSums.data() + size_t(r) * stride + size_t(c);
      *at += *(at - 1) + *(at - stride) - *(at - stride - 1);
    }
}

// Counts touched cells under the box from four corners of the table. The answer is per cell, so a
// box beside a span but within its cell still gives true. Columns 10 to 19 read cells 1 and 2: c1
// = 1, c2 = 19 / 8 + 1 = 3.
bool pixel_rows::may_touch(int x1, int y1, int x2, int y2) const {
  x1 = std::max(x1, 0), y1 = std::max(y1, mY1);
  x2 = std::min(x2, mColumns * kCell), y2 = std::min(y2, mY2);
  if (x1 >= x2 || y1 >= y2) return false;
  const int top = mY1 / kCell;
  const size_t stride = size_t(mColumns) + 1;
  const size_t c1 = size_t(x1 / kCell), c2 = size_t((x2 - 1) / kCell) + 1;
  const size_t r1 = size_t(y1 / kCell - top), r2 = size_t((y2 - 1) / kCell - top) + 1;
  const uint32_t* sums = mSums.data();
  // Compares two sums instead of subtracting, so no unsigned value drops below zero; they are
  // equal when no touched cell lies under the box.
  return sums[r2 * stride + c2] + sums[r1 * stride + c1] != sums[r1 * stride + c2] + sums[r2 * stride + c1];
}

// x1 and x2 must lie within the call, as both replays ensure by cutting first. A call at x 10 cut
// to start at 14 skips 4 covers and 4 colours; a role the target does not bind is passed over.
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
      // Wraps the kept bytes as a one-row grey image, read from 0, 0 since covers is already moved
      // by skip. The table gets no such shift: grey values index it, not positions.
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

// Rebuilds every box when the count differs; 40 calls give blocks of 16, 16 and 8. Comparing
// counts suffices because stored calls do not change. It writes mutable members from const
// replays, so two threads must not replay one record together.
void pixel_call_record::IndexBlocks() const {
  if (mBlocked == mCalls.size()) return;
  mBlocks.clear();
  for (size_t first = 0; first < mCalls.size(); first += kBlock) {
    rBlock block{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = first; i < std::min(first + kBlock, mCalls.size()); ++i) {
      const rCall& call = mCalls[i];
      block.x1 = std::min(block.x1, call.x);
      block.y1 = std::min(block.y1, call.y);
      block.x2 = std::max(block.x2, call.x + static_cast<int>(call.len));
      block.y2 = std::max(block.y2, call.y + 1);
    }
    mBlocks.push_back(block);
  }
  mBlocked = mCalls.size();
}

// Keeps the recorded order, because a blend depends on what lies beneath it. The blocks only save
// work: calls in the remaining ones are still tested and cut singly.
void pixel_call_record::replay(pixfmt_any* const* roles, int role_count, const agg::rect_i& clip) const {
  if (!mValid) return;
  IndexBlocks();
  for (size_t b = 0; b < mBlocks.size(); ++b) {
    const rBlock& block = mBlocks[b];
    if (block.y2 <= clip.y1 || block.y1 >= clip.y2 || block.x2 <= clip.x1 || block.x1 >= clip.x2) continue;
    for (size_t i = b * kBlock; i < std::min((b + 1) * kBlock, mCalls.size()); ++i) {
      const rCall& call = mCalls[i];
      if (call.y < clip.y1 || call.y >= clip.y2) continue;
      const int x1 = std::max(call.x, clip.x1);
      const int x2 = std::min(call.x + static_cast<int>(call.len), clip.x2);
      if (x1 < x2) ReplayCall(roles, role_count, call, x1, x2);
    }
  }
}

// One call can become several writes, one for each span it crosses; a row's spans are disjoint, so
// none of its pixels is written twice. A call over [0, 100) with spans [10, 20) and [40, 50) in a
// box from 15 to 45 writes [15, 20) and [40, 45).
void pixel_call_record::replay(pixfmt_any* const* roles, int role_count, const pixel_rows& clip,
                               const agg::rect_i& box) const {
  if (!mValid) return;
  IndexBlocks();
  for (size_t b = 0; b < mBlocks.size(); ++b) {
    const rBlock& block = mBlocks[b];
    if (!clip.may_touch(std::max(block.x1, box.x1), std::max(block.y1, box.y1), std::min(block.x2, box.x2),
                        std::min(block.y2, box.y2)))
      continue;
    for (size_t i = b * kBlock; i < std::min((b + 1) * kBlock, mCalls.size()); ++i) {
      const rCall& call = mCalls[i];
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
}

void pixel_call_record::MarkCall(const rCall& call, std::vector<uint8_t>& grid, int columns, int rows,
                                 int tile) const {
  // Division truncates towards zero: with tiles of 16, row -5 would otherwise mark the first row
  // of squares.
  if (call.y < 0) return;
  const int row = call.y / tile;
  if (row >= rows) return;
  int x1 = call.x, x2 = call.x + static_cast<int>(call.len);
  // Coverage 0 leaves a pixel as it is in plain blending; a composition
  // mode may still change it, so its spans count whole.
  if (call.op < 0) {
    if ((call.kind == kHline) && call.cover == 0) return;
    if (call.covers != kNone && call.kind != kCopyHline && call.kind != kCopyColorHspan) {
      // Zeros are trimmed at both ends only; a gap inside still marks its squares. At x 10 the
      // covers 0, 0, 255, 0 leave [12, 13).
      const agg::int8u* c = mBytes.data() + call.covers;
      unsigned first = 0, last = call.len;
      while (first < last && c[first] == 0) ++first;
      while (last > first && c[last - 1] == 0) --last;
      if (first == last) return;
      x1 = call.x + static_cast<int>(first);
      x2 = call.x + static_cast<int>(last);
    }
  }
  x1 = std::max(x1, 0);
  x2 = std::min(x2, columns * tile);
  if (x1 >= x2) return;
  const int first = x1 / tile, last = (x2 - 1) / tile;
  std::memset(grid.data() + size_t(row) * size_t(columns) + size_t(first), 1, size_t(last - first + 1));
}

// Adds marks and clears none, so several records can gather in one grid. A grid that is too small
// is left alone, since MarkCall writes without checking its size.
void pixel_call_record::mark_tiles(std::vector<uint8_t>& grid, int columns, int rows, int tile) const {
  if (columns <= 0 || rows <= 0 || tile <= 0 || grid.size() < size_t(columns) * size_t(rows)) return;
  for (const rCall& call : mCalls) MarkCall(call, grid, columns, rows, tile);
}

// Equal content may sit at different positions in the two records' arrays, so the content is
// compared, not the indices.
bool pixel_call_record::SameCall(const rCall& call, const pixel_call_record& other,
                                 const rCall& theirs) const {
  if (call.kind != theirs.kind || call.role != theirs.role || call.op != theirs.op ||
      call.cover != theirs.cover || call.x != theirs.x || call.y != theirs.y || call.len != theirs.len ||
      call.color.r != theirs.color.r || call.color.g != theirs.color.g || call.color.b != theirs.color.b ||
      call.color.a != theirs.color.a)
    return false;
  if ((call.covers == kNone) != (theirs.covers == kNone)) return false;
  if (call.covers != kNone &&
      std::memcmp(mBytes.data() + call.covers, other.mBytes.data() + theirs.covers, call.len) != 0)
    return false;
  auto same_colors = [&](uint32_t mine, uint32_t their, size_t count) {
    return std::equal(mColors.begin() + mine, mColors.begin() + mine + std::ptrdiff_t(count),
                      other.mColors.begin() + their, [](const agg::rgba8& a, const agg::rgba8& b) {
                        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                      });
  };
  if (call.kind == kColorHspan || call.kind == kCopyColorHspan)
    return same_colors(call.colors, theirs.colors, call.len);
  if (call.kind == kFromLut) return same_colors(call.lut, theirs.lut, 256);
  return true;
}

// Merges the two lists by key. With calls in rows 1, 2, 3 here and 1, 3 in before, row 1 pairs up,
// row 2 sorts ahead of 3 and is marked alone, and row 3 pairs again.
void pixel_call_record::mark_changed_tiles(const pixel_call_record& before, std::vector<uint8_t>& grid,
                                           int columns, int rows, int tile) const {
  if (columns <= 0 || rows <= 0 || tile <= 0 || grid.size() < size_t(columns) * size_t(rows)) return;
  // The two lists are walked side by side in the order a drawing writes
  // them: row after row and left to right, a new pass where that order
  // starts again. Calls alike at the same step pair up; the others are
  // marked. Pairs keep both lists' order, so a pixel no marked call touches
  // gets the same calls in the same order from both.
  struct rWalk {
    const std::vector<rCall>& calls;
    size_t at = 0;
    int64_t pass = 0;
    int64_t key = 0;  // pass, row and place of calls[at]
    void Key() {
      if (at >= calls.size()) return;
      const rCall& call = calls[at];
      // Row in the high half, column in the low; adding 2^30 keeps negative coordinates down to
      // -2^30 in order within one integer.
      const int64_t place = (int64_t{call.y} + (1 << 30)) << 32 | uint32_t(call.x + (1 << 30));
      if (at > 0) {
        const rCall& was = calls[at - 1];
        const int64_t previous = (int64_t{was.y} + (1 << 30)) << 32 | uint32_t(was.x + (1 << 30));
        // A place equal to the one before stays in the pass, so repeated calls at one spot pair in
        // turn. Rows 1, 2, 1 get passes 0, 0, 1.
        if (place < previous) ++pass;
      }
      key = place;
    }
    bool Before(const rWalk& other) const { return pass != other.pass ? pass < other.pass : key < other.key; }
    bool Done() const { return at >= calls.size(); }
    void Next() {
      ++at;
      Key();
    }
  };
  rWalk now{mCalls}, was{before.mCalls};
  now.Key();
  was.Key();
  while (!now.Done() && !was.Done()) {
    if (now.Before(was)) {
      MarkCall(mCalls[now.at], grid, columns, rows, tile);
      now.Next();
    } else if (was.Before(now)) {
      before.MarkCall(before.mCalls[was.at], grid, columns, rows, tile);
      was.Next();
    } else {
      if (!SameCall(mCalls[now.at], before, before.mCalls[was.at])) {
        MarkCall(mCalls[now.at], grid, columns, rows, tile);
        before.MarkCall(before.mCalls[was.at], grid, columns, rows, tile);
      }
      now.Next();
      was.Next();
    }
  }
  // At most one of these loops does anything: what the longer walk has left has no partner.
  for (; !now.Done(); now.Next()) MarkCall(mCalls[now.at], grid, columns, rows, tile);
  for (; !was.Done(); was.Next()) before.MarkCall(before.mCalls[was.at], grid, columns, rows, tile);
}
