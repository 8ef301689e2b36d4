// The growable 8-bit coverage mask that hit tests record into.
#pragma once

#include <cstdint>

#include "agg_pixfmt_gray.h"
#include "agg_rendering_buffer.h"

// A growable 8-bit mask over a rectangle of target pixels (right and bottom
// exclusive). Row y holds target row Top() + y from column Left(). Allocation
// failures never raise: Widen then answers false and leaves the mask as it was.
class coverage_mask : public agg::rendering_buffer {
 public:
  coverage_mask() = default;
  ~coverage_mask();
  coverage_mask(const coverage_mask&) = delete;
  coverage_mask& operator=(const coverage_mask&) = delete;

  // Rectangle 0, pixel format emptied, not valid, empty, memory released.
  void Clear();
  // Grows the rectangle to its union with the box. A new mask's cells take the
  // fill value; cells added to a mask with coverage are 0 and its coverage
  // stays in place. False for an empty box or when memory runs out.
  bool Widen(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);
  // Clears every cell whose target position lies inside the other buffer and
  // whose value there is 0.
  void AndWith(const agg::pixfmt_gray8& other);

  agg::pixfmt_gray8& PixelFormat() { return mPixfmt; }
  int32_t Left() const { return mLeft; }
  int32_t Top() const { return mTop; }
  int32_t Right() const { return mRight; }
  int32_t Bottom() const { return mBottom; }
  bool Valid() const { return mValid; }
  bool Empty() const { return mEmpty; }

 private:
  uint8_t* mMemory = nullptr;
  uint32_t mCapacityWidth = 0;
  uint32_t mCapacityHeight = 0;
  agg::pixfmt_gray8 mPixfmt{*this};  // always over this buffer
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  bool mValid = false;
  bool mEmpty = true;
};
