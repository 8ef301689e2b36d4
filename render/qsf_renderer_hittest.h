// Hit-test masks: where shapes were drawn, point queries, presses and drags.
#pragma once

#include <cstdint>

#include "agg_basics.h"
#include "agg_pixfmt_gray.h"
#include "core/qsf_base_object.h"
#include "render/qsf_renderer_coverage.h"
#include "render/qsf_renderer_ids.h"

class cTransformations;

// Records where shapes were drawn (their coverage in target pixels) and
// answers whether a pointer lies on it; tracks presses and drags. Query
// coordinates are target pixels before the drawing context's pixel offset.
class cHitTest : public cBase {
 public:
  cHitTest() = default;
  bool Identify(int32_t id) const override { return id == id_cHitTest || cBase::Identify(id); }

  // Forgets all coverage; press and drag state stay.
  void Clear();

  // Records a press: true when the point lies on recorded coverage. The press
  // point is the given point mapped back through the transformations (all
  // kinds) when given.
  bool HitPressAt(const cTransformations* transformations, double x, double y);
  bool HitPress(int32_t x, int32_t y, const cTransformations* transformations = nullptr);
  bool HitContainsAt(double x, double y) const;
  bool HitContains(int32_t x, int32_t y) const;
  // The drag offset becomes the (mapped back) point minus the press point.
  void HitDragToAt(const cTransformations* transformations, double x, double y);
  void HitDragTo(int32_t x, int32_t y, const cTransformations* transformations = nullptr);
  // Ends a press; with commit the drag offset is added to the totals.
  void HitRelease(bool commit);

  bool IsPressed() const { return mPressed; }
  double DragTotalX() const { return mTotalX + mDragX; }
  double DragTotalY() const { return mTotalY + mDragY; }
  bool SetStrokeHit(bool on) { return mInteriorHit = on; }
  bool GetStrokeHit() const { return mInteriorHit; }

  // For the drawing context: makes room for a shape's pixel box (x2, y2
  // exclusive) within the device box (also x2, y2 exclusive), widening the
  // mask with the fill value; the context then renders the shape's coverage
  // into the mask moved by minus its top-left corner. False when nothing can
  // be recorded.
  bool RecordBox(const agg::rect_i& box, uint8_t fill, const agg::rect_i& device_box, int32_t offset_x,
                 int32_t offset_y);
  // Limits the recorded coverage to the clip: cells whose clip value is 0 are
  // cleared.
  void ClipWithMask(const agg::pixfmt_gray8& clip) { mMask.AndWith(clip); }
  coverage_mask& Mask() { return mMask; }
  const coverage_mask& Mask() const { return mMask; }
  bool IsEmpty() const { return mEmpty; }
  // Union of the recorded boxes in target pixels minus the pixel offset.
  agg::rect_i Bounds() const { return agg::rect_i(mX1, mY1, mX2, mY2); }

 private:
  void MapBack(const cTransformations* transformations, double& x, double& y) const;

  bool mPressed = false;
  bool mInteriorHit = false;
  double mPressX = 0;
  double mPressY = 0;
  double mDragX = 0;
  double mDragY = 0;
  double mTotalX = 0;
  double mTotalY = 0;
  coverage_mask mMask;
  int32_t mX1 = 0;
  int32_t mY1 = 0;
  int32_t mX2 = 0;
  int32_t mY2 = 0;
  int32_t mOffsetX = 0;
  int32_t mOffsetY = 0;
  bool mEmpty = true;
};
