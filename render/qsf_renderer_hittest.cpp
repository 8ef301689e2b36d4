// Hit-test masks: recorded coverage, point queries, presses and drags.
#include <algorithm>
#include <cmath>

#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_transformations.h"

// Keeps a mask of drawn coverage and answers pointer queries against it. RecordBox widens the mask
// for each drawn box and stores the pixel offset in force; HitContainsAt adds that offset to a
// query point to find its cell. HitPressAt tests the coverage and fixes a press point, HitDragToAt
// measures from it, and HitRelease adds the drag to the totals or drops it, so the calls run
// press, drag, release.
void cHitTest::Clear() {
  mMask.Clear();
  mX1 = mY1 = mX2 = mY2 = 0;
  mOffsetX = mOffsetY = 0;
  mEmpty = true;
}

bool cHitTest::RecordBox(const agg::rect_i& box, uint8_t fill, const agg::rect_i& device_box,
                         int32_t offset_x, int32_t offset_y) {
  if (box.x1 >= box.x2 || box.y1 >= box.y2) return false;
  // The bounds live in query coordinates: target pixels minus the offset.
  agg::rect_i local(box.x1 - offset_x, box.y1 - offset_y, box.x2 - offset_x, box.y2 - offset_y);
  // While empty, the stored bounds are plain zeros; a union with them would stretch the box to the
  // origin.
  if (!mEmpty) {
    local.x1 = std::min(local.x1, mX1);
    local.y1 = std::min(local.y1, mY1);
    local.x2 = std::max(local.x2, mX2);
    local.y2 = std::max(local.y2, mY2);
  }
  const agg::rect_i clamped(std::max(box.x1, device_box.x1), std::max(box.y1, device_box.y1),
                            std::min(box.x2, device_box.x2), std::min(box.y2, device_box.y2));
  // Members change only after the mask has widened, so a refused box leaves bounds, offset and
  // empty flag as they were.
  if (!mMask.Widen(clamped.x1, clamped.y1, clamped.x2, clamped.y2, fill)) return false;
  mX1 = local.x1, mY1 = local.y1, mX2 = local.x2, mY2 = local.y2;
  mOffsetX = offset_x, mOffsetY = offset_y;
  mEmpty = false;
  return true;
}

bool cHitTest::HitContainsAt(double x, double y) const {
  if (!mMask.Valid()) return false;
  // Nearest integers, halves to even (the default rounding mode).
  const double rx = std::nearbyint(x);
  const double ry = std::nearbyint(y);
  if (!(rx >= mX1 && rx <= mX2 && ry >= mY1 && ry <= mY2)) return false;  // also refuses NaN
  // With offset 10 and the mask starting at 12, query x 5 falls in column 5 + 10 - 12 = 3. The
  // sums are 64-bit so that they cannot overflow.
  const int64_t column = static_cast<int64_t>(rx) + mOffsetX - mMask.Left();
  const int64_t row = static_cast<int64_t>(ry) + mOffsetY - mMask.Top();
  // The bounds come from unclamped boxes but the mask from clamped ones, so a point within the
  // bounds can still miss the mask.
  if (column < 0 || row < 0 || column >= mMask.width() || row >= mMask.height()) return false;
  return mMask.row_ptr(static_cast<int>(row))[column] >= 1;
}

bool cHitTest::HitContains(int32_t x, int32_t y) const {
  return HitContainsAt(x, y);
}

void cHitTest::MapBack(const cTransformations* transformations, double& x, double& y) const {
  if (transformations != nullptr) transformations->InverseTransform(x, y, true);
}

bool cHitTest::HitPressAt(const cTransformations* transformations, double x, double y) {
  mPressX = x;
  mPressY = y;
  MapBack(transformations, mPressX, mPressY);
  mDragX = mDragY = 0;
  // The mask holds target pixels, so coverage is tested at the unmapped point.
  mPressed = HitContainsAt(x, y);
  return mPressed;
}

bool cHitTest::HitPress(int32_t x, int32_t y, const cTransformations* transformations) {
  return HitPressAt(transformations, x, y);
}

void cHitTest::HitDragToAt(const cTransformations* transformations, double x, double y) {
  MapBack(transformations, x, y);
  mDragX = x - mPressX;
  mDragY = y - mPressY;
}

void cHitTest::HitDragTo(int32_t x, int32_t y, const cTransformations* transformations) {
  HitDragToAt(transformations, x, y);
}

void cHitTest::HitRelease(bool commit) {
  mPressed = false;
  if (commit) {
    mTotalX += mDragX;
    mTotalY += mDragY;
  }
  // DragTotalX and DragTotalY add the drag to the totals, so a committed drag left here would
  // count twice.
  mDragX = mDragY = 0;
}
