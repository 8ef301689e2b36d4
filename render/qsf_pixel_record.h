// A record of what a surface's pixel adaptors were asked to write: every
// span, line and pixel with its colours, coverage and composition, kept so
// that the same drawing can be laid again over any part of another surface
// of the same size without drawing it anew. A drawing that reads the pixels
// it draws over, or writes them by any other way, cannot be laid again: the
// record then says it is not valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "agg_basics.h"
#include "agg_color_rgba.h"
#include "agg_pixfmt_gray.h"

class pixfmt_any;

// The pixels of a set of rectangles, row by row: in each row the spans they
// cover, joined where they touch or overlap, so that a drawing cut to the
// set writes each pixel once.
class pixel_rows {
 public:
  struct rSpan {
    int x1, x2;  // x2 exclusive
  };
  pixel_rows() = default;
  // The rectangles (x2, y2 exclusive), cut to width x height.
  pixel_rows(const std::vector<agg::rect_i>& rects, int width, int height);
  bool empty() const { return mSpans.empty(); }
  // The spans of row y, left to right: [first, last).
  const rSpan* first(int y) const {
    return y < mY1 || y >= mY2 ? nullptr : mSpans.data() + mStarts[size_t(y - mY1)];
  }
  const rSpan* last(int y) const {
    return y < mY1 || y >= mY2 ? nullptr : mSpans.data() + mStarts[size_t(y - mY1) + 1];
  }
  // Whether the set may have a pixel in the box (x2, y2 exclusive): false
  // only where it surely has none.
  bool may_touch(int x1, int y1, int x2, int y2) const;

 private:
  int mY1 = 0, mY2 = 0;
  // Row y's spans start at mStarts[y - mY1] and end where the next row's start.
  std::vector<uint32_t> mStarts;
  std::vector<rSpan> mSpans;
  // Which squares of kCell (from x 0 and y mY1 / kCell * kCell) the set
  // touches, summed: mSums[r * (mColumns + 1) + c] counts those above row r
  // and left of column c.
  static constexpr int kCell = 8;
  int mColumns = 0, mCellRows = 0;
  std::vector<uint32_t> mSums;
};

class pixel_call_record {
 public:
  // Forgets every call and is valid again.
  void clear();
  bool valid() const { return mValid; }
  // Something was done that the record cannot hold.
  void invalidate() { mValid = false; }
  bool empty() const { return mCalls.empty(); }
  // The memory the record holds, and giving back what it holds beyond its
  // calls (a record kept for long).
  size_t memory() const;
  void shrink_to_fit();

  // The calls, as the adaptor of role `role` (a surface's own pixels) with
  // composition `op` (-1 for none) got them. A negative role (a buffer that
  // is blended into the pixels later by other means) makes the record not
  // valid.
  void hline(int8_t role, int16_t op, bool copy, int x, int y, unsigned len, const agg::rgba8& c,
             agg::int8u cover);
  void solid_hspan(int8_t role, int16_t op, int x, int y, unsigned len, const agg::rgba8& c,
                   const agg::int8u* covers);
  void color_hspan(int8_t role, int16_t op, bool copy, int x, int y, unsigned len, const agg::rgba8* colors,
                   const agg::int8u* covers, agg::int8u cover);
  void from_gray(int8_t role, int16_t op, const agg::pixfmt_gray8& from, const agg::rgba8* color,
                 const agg::rgba8* lut, int xdst, int ydst, int xsrc, int ysrc, unsigned len, agg::int8u cover);

  // Does every call again, cut to the clip box (x2, y2 exclusive), through
  // the adaptor `roles[role]` of the target. Nothing for a record that is
  // not valid.
  void replay(pixfmt_any* const* roles, int role_count, const agg::rect_i& clip) const;
  // The same, cut to the pixels of the set within the box.
  void replay(pixfmt_any* const* roles, int role_count, const pixel_rows& clip, const agg::rect_i& box) const;

  // With `only`, the adaptors keep the calls and write nothing: a drawing is
  // planned, to be laid later.
  void set_record_only(bool only) { mOnly = only; }
  bool record_only() const { return mOnly; }
  // Sets grid[row * columns + column] for every square of side `tile` (the
  // grid's columns x rows, from 0, 0) a call may change; a call's spans of
  // zero coverage change nothing in plain blending and mark nothing.
  void mark_tiles(std::vector<uint8_t>& grid, int columns, int rows, int tile) const;
  // Marks the same way the squares where this record and `before`, laid over
  // the same pixels, may leave them different: those of the calls of either
  // that the other does not hold alike at the same step of its order.
  void mark_changed_tiles(const pixel_call_record& before, std::vector<uint8_t>& grid, int columns, int rows,
                          int tile) const;
  // Calls run(first, end) for each run of marked squares in a row of such a
  // grid (`count` marks of 1 or 0), left to right; end is exclusive.
  template <class F>
  static void marked_runs(const uint8_t* marks, int count, F&& run) {
    for (int column = 0; column < count;) {
      const auto* at = static_cast<const uint8_t*>(std::memchr(marks + column, 1, size_t(count - column)));
      if (at == nullptr) return;
      const int first = static_cast<int>(at - marks);
      column = first;
      while (column < count && marks[column] != 0) ++column;
      run(first, column);
    }
  }

 private:
  enum eKind : uint8_t { kHline, kCopyHline, kSolidHspan, kColorHspan, kCopyColorHspan, kFromColor, kFromLut };
  struct rCall {
    eKind kind;
    int8_t role;
    int16_t op;
    agg::int8u cover;
    int32_t x, y;
    uint32_t len;
    agg::rgba8 color;
    uint32_t colors;  // first of len colours in mColors (kColorHspan, kCopyColorHspan)
    uint32_t covers;  // first of len covers in mBytes, or UINT32_MAX for none
    uint32_t lut;     // first of 256 colours in mColors (kFromLut)
  };
  uint32_t KeepCovers(const agg::int8u* covers, unsigned len);
  void MarkCall(const rCall& call, std::vector<uint8_t>& grid, int columns, int rows, int tile) const;
  // Whether the call and `theirs` of `other` write alike.
  bool SameCall(const rCall& call, const pixel_call_record& other, const rCall& theirs) const;
  // Does the call again over [x1, x2) of its row.
  void ReplayCall(pixfmt_any* const* roles, int role_count, const rCall& call, int x1, int x2) const;

  // The box of each run of kBlock calls, so that a replay cut to a few
  // rows passes most calls by the run: made when a replay finds the calls
  // grown since (the calls only grow while drawn, and the record is laid
  // on one thread).
  struct rBlock {
    int x1, y1, x2, y2;  // x2, y2 exclusive
  };
  static constexpr size_t kBlock = 16;
  void IndexBlocks() const;

  std::vector<rCall> mCalls;
  mutable std::vector<rBlock> mBlocks;
  mutable size_t mBlocked = 0;  // calls the blocks were made for
  std::vector<agg::rgba8> mColors;
  std::vector<agg::int8u> mBytes;
  uint32_t mLastLut = UINT32_MAX;
  bool mValid = true;
  bool mOnly = false;
};
