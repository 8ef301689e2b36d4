// The growable 8-bit coverage mask that hit tests record into.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/qsf_base_object.h"
#include "render/qsf_renderer_coverage.h"

// Holds coverage for a rectangle of target pixels in one buffer that Widen reallocates as the
// rectangle grows. Cells are addressed relative to mLeft and mTop, so both buffer and rectangle
// must change together. AndWith then cuts the coverage down by a clip mask whose origin is the
// target's (0, 0).
coverage_mask::~coverage_mask() {
  mem_free(mMemory);
}

void coverage_mask::Clear() {
  // Detached first, so that the rendering buffer does not point into freed memory.
  attach(nullptr, 0, 0, 0);
  mem_free(mMemory);
  mCapacityWidth = mCapacityHeight = 0;
  mLeft = mTop = mRight = mBottom = 0;
  mValid = false;
  mEmpty = true;
}

bool coverage_mask::Widen(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  if (left >= right || top >= bottom) return false;
  int32_t l = left, t = top, r = right, b = bottom;
  if (!mEmpty) {
    l = std::min(l, mLeft);
    t = std::min(t, mTop);
    r = std::max(r, mRight);
    b = std::max(b, mBottom);
  }
  // In 64 bits, since the distance between two int32_t edges can exceed int32_t.
  const int64_t w = static_cast<int64_t>(r) - l;
  const int64_t h = static_cast<int64_t>(b) - t;
  // Any growth lays the rows out anew; a box inside the present rectangle keeps the buffer.
  const bool moved = !mEmpty && (l != mLeft || t != mTop || r != mRight || b != mBottom);
  uint8_t* memory = mMemory;
  uint32_t stride = mCapacityWidth;
  if (w > mCapacityWidth || h > mCapacityHeight || moved) {
    // The rows of the coverage move to their place in a buffer of exactly the
    // new size; the old buffer goes only once the new one is had.
    if (h > std::numeric_limits<int64_t>::max() / w || !mem_alloc(memory, w * h)) return false;
    stride = static_cast<uint32_t>(w);
    std::memset(memory, 0, static_cast<size_t>(w * h));
    if (!mEmpty) {
      const size_t old_width = static_cast<size_t>(mRight - mLeft);
      for (int32_t y = mTop; y < mBottom; ++y) {
        // Going from left 10 to left 4 shifts each old row 6 cells to the right.
        std::memcpy(memory + static_cast<size_t>(y - t) * stride + (mLeft - l), row_ptr(y - mTop), old_width);
      }
    }
    mem_free(mMemory);
    mMemory = memory;
    mCapacityWidth = static_cast<uint32_t>(w);
    mCapacityHeight = static_cast<uint32_t>(h);
  }
  if (mEmpty) {
    for (int64_t y = 0; y < h; ++y) std::memset(memory + y * stride, fill, static_cast<size_t>(w));
  }
  attach(memory, static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<int>(stride));
  mLeft = l, mTop = t, mRight = r, mBottom = b;
  mEmpty = false;
  mValid = true;
  return true;
}

void coverage_mask::AndWith(const agg::pixfmt_gray8& other) {
  const int64_t ow = other.width(), oh = other.height();
  if (!mValid || ow == 0 || oh == 0) return;
  // The overlap is taken in target coordinates, as the rectangle may start below 0: with mLeft =
  // -5, column 0 is cell 5. Cells outside the other buffer keep their value.
  const int64_t y0 = std::max<int64_t>(mTop, 0), y1 = std::min<int64_t>(mBottom, oh);
  const int64_t x0 = std::max<int64_t>(mLeft, 0), x1 = std::min<int64_t>(mRight, ow);
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* cells = row_ptr(static_cast<int>(y - mTop));
    const uint8_t* clip = other.row_ptr(static_cast<int>(y));
    for (int64_t x = x0; x < x1; ++x) {
      // Only a 0 clears; partial clip values leave the coverage whole.
      if (clip[x] == 0) cells[x - mLeft] = 0;
    }
  }
}
