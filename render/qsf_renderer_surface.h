// Pixel surfaces: the pixel targets a drawing context draws into, with the
// AGG adaptors through which it blends into them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "agg_basics.h"
#include "agg_rendering_buffer.h"
#include "core/qsf_base_error.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_ids.h"

// Adaptor roles of a surface (the codes GetPixfmt takes).
enum : int32_t {
  cnRolePlain = 0,        // the surface's pixels, plain alpha blending
  cnRoleLayer = 1,        // a layer buffer of the same format, as role 0
  cnRoleComposition = 2,  // the surface's pixels, custom blend (32-bit formats only)
  cnRoleLayerComposition = 3,
  cnRolePremultiplied = 4,
  cnRoleLayerPremultiplied = 5,
};

// The pixel target a drawing context draws into: rows of pixels in one of the
// formats 53, 54 and 78..81 and, ready to use, the AGG adaptors through which
// the renderer blends into them. Concrete classes bind the pixels; a surface
// never owns them.
class cSurface : public cException {
 public:
  cSurface() = default;
  bool Identify(int32_t id) const override { return id == id_cSurface || cException::Identify(id); }

  bool IsAssigned() const { return mAssigned; }
  uint32_t Width() const { return mWidth; }
  uint32_t Height() const { return mHeight; }
  bool IsTopDown() const { return mTopDown; }
  uint8_t PixelFormat() const { return mPixelFormat; }
  uint8_t* FirstRow() const { return mFirstRow; }
  int32_t Stride() const { return mStride; }
  agg::rendering_buffer& Rows() { return mRows; }
  // Bytes per pixel of the bound format; 0 when none.
  uint32_t BytesPerPixel() const;

  // The adaptor of role 0..5, nullptr when unbound; other codes mean role 0.
  pixfmt_any* GetPixfmt(int32_t role) const;
  // Binds roles 1, 5 and 3 over a buffer of the surface's geometry and
  // format; nothing without a pixel format.
  void BindLayer(agg::rendering_buffer& buffer);
  // Copies each row into destination + i * pitch * bytes per pixel (pitch in
  // pixels).
  void SaveRows(uint8_t* destination, uint32_t pitch) const;
  // Puts saved rows back through an 8-bit mask (rows pitch bytes apart; saved
  // rows pitch * bytes per pixel apart): every channel, alpha included,
  // becomes the surface pixel moved towards the saved one by m/255; m = 0
  // leaves the pixel.
  void BlendBack(const uint8_t* saved, const uint8_t* mask, uint32_t pitch);
  // Called by the drawing context when it detaches.
  virtual void EndDrawing() {}
  // From now on every write through the adaptors, the layer roles' included
  // (a clip blends them back into these pixels), grows the box (see
  // pixfmt_any::record_writes), across rebinding; nullptr stops recording.
  void RecordWrites(agg::rect_i* box);
  // From now on every write to these pixels through the adaptors is kept in
  // the record, across rebinding; a write to a layer, a read of the pixels
  // or SaveRows and BlendBack make it not valid. nullptr keeps nothing.
  void RecordCalls(pixel_call_record* record);
  // Does the record's calls again over these pixels, cut to the clip box
  // (x2, y2 exclusive).
  void Replay(const pixel_call_record& record, const agg::rect_i& clip);
  // The same, cut to the pixels of the set.
  void Replay(const pixel_call_record& record, const pixel_rows& clip);

 protected:
  // Binds the rows (first_row is row 0; a negative stride runs backwards in
  // memory) and roles 0, 4 and 2 of a format (53, 54, 78..81) and marks the
  // surface assigned; false (unassigned) for any other format. The concrete
  // classes call it.
  bool BindPixels(uint8_t* first_row, uint32_t width, uint32_t height, int32_t stride, uint8_t format);
  void Unbind();
  // Whether row 0 is the picture's top row, as the concrete class binds it.
  void SetTopDown(bool top_down) { mTopDown = top_down; }

 private:
  // Runs the replay over the surface's own roles, keeping nothing of it.
  void ReplayThrough(const std::function<void(pixfmt_any* const*)>& replay);

  bool mAssigned = false;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mTopDown = true;
  agg::rendering_buffer mRows;
  std::unique_ptr<pixfmt_any> mRoles[6];
  agg::rect_i* mWrites = nullptr;
  pixel_call_record* mCalls = nullptr;
  uint8_t* mFirstRow = nullptr;
  int32_t mStride = 0;
  uint8_t mPixelFormat = 0;
};

// A surface over an RGBA buffer of the renderer (pattern tiles, offscreen
// drawing): format 78, row 0 on top.
class cSurfaceBitmapRGBA : public cSurface {
 public:
  cSurfaceBitmapRGBA() = default;
  // False (and unassigned) for nullptr or a buffer that is not valid.
  bool Attach(owned_rgba_buffer* buffer);
  owned_rgba_buffer* Buffer() const { return mBuffer; }

 private:
  owned_rgba_buffer* mBuffer = nullptr;
};
