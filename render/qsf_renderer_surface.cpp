// Pixel surfaces: the adaptor roles over bound pixels and the row operations
// of clipped drawing.
#include <algorithm>
#include <cstring>
#include <new>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_surface.h"

namespace {

// Wraps bound pixel memory in AGG pixel adaptors, so drawing code can pick a way of blending by
// role without knowing the pixel format. BindPixels builds the set for the surface's own pixels;
// BindLayer, which needs that binding first, builds a second set for another buffer in the same
// format. Both pass the current write box and call record on to the new adaptors. Replay sends
// recorded calls through the surface's own adaptors, while SaveRows and BlendBack work on the raw
// rows.
struct rRoleSet {
  std::unique_ptr<pixfmt_any> plain;
  std::unique_ptr<pixfmt_any> premultiplied;
  std::unique_ptr<pixfmt_any> composition;  // 32-bit formats only
};

template <class Plain, class Premultiplied, class Composition = void>
rRoleSet make_role_set(agg::rendering_buffer& rows) {
  rRoleSet set;
  set.plain = std::make_unique<pixfmt_any_impl<Plain>>(rows);
  set.premultiplied = std::make_unique<pixfmt_any_impl<Premultiplied>>(rows);
  // The discarded branch is not instantiated, so the 24-bit formats need no adaptor for void and
  // their composition pointer stays null.
  if constexpr (!std::is_void_v<Composition>)
    set.composition = std::make_unique<pixfmt_any_impl<Composition>>(rows);
  return set;
}

// The adaptors of a format over the rows; empty for a format without them.
rRoleSet roles_for(uint8_t format, agg::rendering_buffer& rows) {
  switch (format) {
    case px24RGB:
      return make_role_set<agg::pixfmt_rgb24, agg::pixfmt_rgb24_pre>(rows);
    case px24BGR:
      return make_role_set<agg::pixfmt_bgr24, agg::pixfmt_bgr24_pre>(rows);
    case px32RGBA:
      return make_role_set<agg::pixfmt_rgba32, agg::pixfmt_rgba32_pre, pixfmt_composition32<agg::order_rgba>>(
          rows);
    case px32BGRA:
      return make_role_set<agg::pixfmt_bgra32, agg::pixfmt_bgra32_pre, pixfmt_composition32<agg::order_bgra>>(
          rows);
    case px32ARGB:
      return make_role_set<agg::pixfmt_argb32, agg::pixfmt_argb32_pre, pixfmt_composition32<agg::order_argb>>(
          rows);
    case px32ABGR:
      return make_role_set<agg::pixfmt_abgr32, agg::pixfmt_abgr32_pre, pixfmt_composition32<agg::order_abgr>>(
          rows);
    default:
      // The null plain adaptor is what tells BindPixels that the format is not supported.
      return {};
  }
}

}  // namespace

// 0 while nothing is bound, which SaveRows and BlendBack use as their test for that.
uint32_t cSurface::BytesPerPixel() const {
  return mRoles[cnRolePlain] != nullptr ? mRoles[cnRolePlain]->pix_width() : 0;
}

// A role outside 0 to 5 falls back to plain, but a valid role without an adaptor gives nullptr,
// such as composition on a 24-bit surface.
pixfmt_any* cSurface::GetPixfmt(int32_t role) const {
  if (role < 0 || role > 5) role = cnRolePlain;
  return mRoles[role].get();
}

// The pointer is kept for adaptors bound later, so the box must live until another one is set.
void cSurface::RecordWrites(agg::rect_i* box) {
  mWrites = box;
  for (auto& role : mRoles)
    if (role != nullptr) role->record_writes(box);
}

void cSurface::RecordCalls(pixel_call_record* record) {
  mCalls = record;
  for (int32_t role = 0; role < 6; ++role) {
    if (mRoles[role] == nullptr) continue;
    // The surface's own adaptors record under their slot number, the same index ReplayThrough
    // fills in its table. The layer adaptors get -1, as they have no place in that table.
    const bool own = role == cnRolePlain || role == cnRoleComposition || role == cnRolePremultiplied;
    mRoles[role]->record_calls(record, static_cast<int8_t>(own ? role : -1));
  }
}

void cSurface::Replay(const pixel_call_record& record, const agg::rect_i& clip) {
  // The right and bottom edges are exclusive. On a surface 100 wide, x from -5 to 120 becomes 0 to
  // 100, and x from 100 to 120 becomes empty and returns below.
  const agg::rect_i box(std::max(clip.x1, 0), std::max(clip.y1, 0),
                        std::min(clip.x2, static_cast<int>(mWidth)), std::min(clip.y2, static_cast<int>(mHeight)));
  if (box.x1 >= box.x2 || box.y1 >= box.y2) return;
  ReplayThrough([&](pixfmt_any* const* roles) { record.replay(roles, 6, box); });
}

void cSurface::Replay(const pixel_call_record& record, const pixel_rows& clip) {
  if (clip.empty() || mWidth == 0 || mHeight == 0) return;
  // The row clip is not cut to the surface beforehand, so the surface's box goes along with it.
  const agg::rect_i box(0, 0, static_cast<int>(mWidth), static_cast<int>(mHeight));
  ReplayThrough([&](pixfmt_any* const* roles) { record.replay(roles, 6, clip, box); });
}

void cSurface::ReplayThrough(const std::function<void(pixfmt_any* const*)>& replay) {
  // The layer slots stay null here.
  pixfmt_any* roles[6] = {};
  for (int32_t role : {cnRolePlain, cnRoleComposition, cnRolePremultiplied}) roles[role] = mRoles[role].get();
  // The replay itself is not kept, and its writes count as any others.
  pixel_call_record* kept = mCalls;
  RecordCalls(nullptr);
  replay(roles);
  RecordCalls(kept);
}

// The write box and call record survive, so the next BindPixels can pass them on. The layer
// adaptors go too, so a layer must be bound again afterwards.
void cSurface::Unbind() {
  mAssigned = false;
  for (auto& role : mRoles) role.reset();
  mRows.attach(nullptr, 0, 0, 0);
  mWidth = mHeight = 0;
  mFirstRow = nullptr;
  mStride = 0;
  mPixelFormat = 0;
}

bool cSurface::BindPixels(uint8_t* first_row, uint32_t width, uint32_t height, int32_t stride,
                          uint8_t format) {
  Unbind();
  // AGG wants the lowest address; with rows running backwards that is the
  // last row.
  uint8_t* lowest = stride < 0 && height > 0 ? first_row + int64_t{height - 1} * stride : first_row;
  mRows.attach(lowest, width, height, stride);
  rRoleSet set;
  try {
    set = roles_for(format, mRows);
  } catch (const std::bad_alloc&) {
    // Running out of memory ends like an unsupported format: false, with the surface unbound and
    // the earlier binding already gone.
    set = {};
  }
  if (set.plain == nullptr) {
    mRows.attach(nullptr, 0, 0, 0);
    return false;
  }
  mRoles[cnRolePlain] = std::move(set.plain);
  mRoles[cnRolePremultiplied] = std::move(set.premultiplied);
  mRoles[cnRoleComposition] = std::move(set.composition);
  mFirstRow = first_row;
  mWidth = width;
  mHeight = height;
  mStride = stride;
  mPixelFormat = format;
  mAssigned = true;
  // The adaptors are new and know neither the box nor the record yet.
  RecordWrites(mWrites);
  RecordCalls(mCalls);
  return true;
}

void cSurface::BindLayer(agg::rendering_buffer& buffer) {
  // The layer takes the surface's format, so without one there is nothing to build.
  if (mPixelFormat == 0) return;
  rRoleSet set;
  try {
    set = roles_for(mPixelFormat, buffer);
  } catch (const std::bad_alloc&) {
    set = {};
  }
  // After a failed allocation the set is empty, and these moves also drop the adaptors of an
  // earlier layer.
  mRoles[cnRoleLayer] = std::move(set.plain);
  mRoles[cnRoleLayerPremultiplied] = std::move(set.premultiplied);
  mRoles[cnRoleLayerComposition] = std::move(set.composition);
  RecordWrites(mWrites);
  RecordCalls(mCalls);
}

void cSurface::SaveRows(uint8_t* destination, uint32_t pitch) const {
  // The rows are accessed directly here, not through the recording adaptors.
  if (mCalls != nullptr) mCalls->invalidate();
  const size_t bytes = BytesPerPixel();
  if (destination == nullptr || bytes == 0) return;
  for (uint32_t y = 0; y < mHeight; ++y) {
    // The pitch counts pixels, not bytes, and must be at least the width or rows would overlap.
    // With pitch 100 and 4 bytes per pixel, row 2 starts at byte 800.
    std::memcpy(destination + y * size_t{pitch} * bytes, mRows.row_ptr(static_cast<int>(y)), mWidth * bytes);
  }
}

// Expects pixels laid out as SaveRows wrote them with the same pitch, and a mask of one byte per
// pixel: 255 brings the saved pixel back, 0 keeps the drawn one.
void cSurface::BlendBack(const uint8_t* saved, const uint8_t* mask, uint32_t pitch) {
  if (mCalls != nullptr) mCalls->invalidate();
  const size_t bytes = BytesPerPixel();
  if (saved == nullptr || mask == nullptr || bytes == 0) return;
  for (uint32_t y = 0; y < mHeight; ++y) {
    uint8_t* pixel = mRows.row_ptr(static_cast<int>(y));
    const uint8_t* from = saved + y * size_t{pitch} * bytes;
    const uint8_t* cells = mask + y * size_t{pitch};
    for (uint32_t x = 0; x < mWidth; ++x, pixel += bytes, from += bytes) {
      // With m = 128, saved 200 and drawn 100, the sum is 25600 + 12700 + 127 = 38427, and
      // dividing by 255 gives 150.
      const uint32_t m = cells[x];
      if (m == 0) continue;
      // Weighted by m/255 and rounded, so full coverage gives the saved pixel
      // exactly; alpha blends like the colours, or a clipped drawing would stay
      // invisible on a transparent target.
      for (size_t c = 0; c < bytes; ++c)
        pixel[c] = static_cast<uint8_t>((from[c] * m + pixel[c] * (255 - m) + 127) / 255);
    }
  }
}

bool cSurfaceBitmapRGBA::Attach(owned_rgba_buffer* buffer) {
  mBuffer = buffer;
  // Needed for the early return, which would otherwise leave the adaptors on the previous buffer's
  // pixels.
  Unbind();
  if (buffer == nullptr || !buffer->Valid()) return false;
  // Only the address and size are taken, so the buffer must stay alive, and be attached again if
  // its memory moves.
  return BindPixels(buffer->Memory(), buffer->width(), buffer->height(), buffer->stride(), px32RGBA);
}
