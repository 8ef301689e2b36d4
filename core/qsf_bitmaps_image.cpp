// cImage and its frame list cBitmapFrame.
//
// An opened image holds either its common bitmap or, from the first Resize on,
// a frame list made from it. A frame's shown bitmap is an alias of its original
// or its modified bitmap; whenever the modified bitmap goes, the alias falls
// back to the original, so a failed rebuild or resize never leaves it pointing
// at freed pixels.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/qsf_bitmaps.h"

namespace {

using tBitmapHold = std::unique_ptr<cBitmap, rBitmapRelease>;

// Does nothing for a frame without a modified bitmap, so callers can run it unconditionally. The
// alias moves before Release, and an alias that already names the original stays as it is.
void drop_modified(rImageFrame& frame) {
  if (frame.modified_bitmap == nullptr) return;
  if (frame.shown_bitmap == frame.modified_bitmap) frame.shown_bitmap = frame.original_bitmap;
  frame.modified_bitmap->Release();
  frame.modified_bitmap = nullptr;
}

// Releases everything the frame holds and leaves it zeroed.
void release_frame(rImageFrame& frame) {
  // The modified bitmap goes first, while the original is still there for the alias to fall back
  // to. shown_bitmap is never released itself, because it holds no reference of its own.
  drop_modified(frame);
  if (frame.original_bitmap != nullptr) frame.original_bitmap->Release();
  // The size decides whether there is a block to free. CopyFrame sets it only once its block is
  // allocated and filled, so a frame whose allocation failed frees nothing here.
  if (frame.extra_size > 0) mem_free(frame.extra_data);
  // Zeroing makes a second release of the same entry harmless: both bitmap pointers are null and
  // the size is 0.
  frame = rImageFrame{};
}

// Brings an unsigned side into 1..INT32_MAX: 0 becomes 1 and 3000000000 becomes 2147483647.
// CreateCommonImageSpace refuses sides below 1, so an image built with no size can still go
// through OpenNew.
int32_t side_of(uint32_t value) {
  return value == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// cBitmapFrame
// ---------------------------------------------------------------------------

cBitmapFrame::cBitmapFrame() : cArray(sizeof(rImageFrame), 5, 0) {}

cBitmapFrame::~cBitmapFrame() {
  // The array's own destructor would only reach the base finaliser.
  Clear();
}

// With no destination the copy is a new cBitmapFrame that the caller owns. If the base Clone
// fails, the unique_ptr deletes the copy along with the frames it has already taken.
cArray* cBitmapFrame::Clone(cArray* destination) {
  if (destination != nullptr) return cArray::Clone(destination);
  auto copy = std::make_unique<cBitmapFrame>();
  copy->mDeepCopy = mDeepCopy;
  if (cArray::Clone(copy.get()) == nullptr) return nullptr;
  return copy.release();
}

// Entries without link words come one at a time.
void cBitmapFrame::FinalizeEntries(void* first, uint32_t count) {
  if (first != nullptr && count > 0) release_frame(*static_cast<rImageFrame*>(first));
}

// Copies one frame into a zeroed entry. When CopyFrame stops halfway, release_frame gives back
// what was taken and zeroes the entry again, so finalising it later finds nothing to release.
bool cBitmapFrame::CopyEntries(const void* source, void* destination, uint32_t count) {
  if (source == nullptr || destination == nullptr || count == 0) return false;
  auto& copy = *static_cast<rImageFrame*>(destination);
  if (CopyFrame(*static_cast<const rImageFrame*>(source), copy)) return count == 1;
  release_frame(copy);
  return false;
}

// Fills copy (zeroed) from source; on failure copy holds what was taken so far.
bool cBitmapFrame::CopyFrame(const rImageFrame& source, rImageFrame& copy) const {
  if (source.original_bitmap == nullptr) return false;
  // A deep copy gets its own pixels, a shallow one shares the original with the source. Size 0 by
  // 0 with cnBitmapFit makes cBitmap::Clone take its exact-copy path, which keeps the pixels,
  // palette, colours and both version numbers.
  copy.original_bitmap =
      mDeepCopy ? source.original_bitmap->Clone(0, 0, cnBitmapFit) : source.original_bitmap->Share();
  if (copy.original_bitmap == nullptr) return false;
  if (source.modified_bitmap != nullptr) {
    // Cloned even for a shallow copy, so two frames never hold the same modified bitmap and
    // ResizeFrame can resize it in place.
    copy.modified_bitmap = source.modified_bitmap->Clone(0, 0, cnBitmapFit);
    if (copy.modified_bitmap == nullptr) return false;
  }
  // The alias is translated to the copy's own bitmaps. Copying the pointer itself would tie the
  // copy to a bitmap that the source may release first. A null alias stays null until ShownBitmap
  // fills it in.
  if (source.shown_bitmap == source.original_bitmap) {
    copy.shown_bitmap = copy.original_bitmap;
  } else if (source.shown_bitmap != nullptr && source.shown_bitmap == source.modified_bitmap) {
    copy.shown_bitmap = copy.modified_bitmap;
  }
  copy.value1 = source.value1;
  copy.value2 = source.value2;
  copy.value3 = source.value3;
  copy.background_color = source.background_color;
  copy.x = source.x;
  copy.y = source.y;
  if (source.extra_size > 0 && source.extra_data != nullptr) {
    if (!mem_alloc(copy.extra_data, source.extra_size)) return false;
    std::memcpy(copy.extra_data, source.extra_data, source.extra_size);
    // Set last, so that extra_size above 0 implies a block that release_frame has to free.
    copy.extra_size = source.extra_size;
  }
  return true;
}

// ---------------------------------------------------------------------------
// cImage: lifetime and copies
// ---------------------------------------------------------------------------

cImage::cImage(uint32_t width, uint32_t height, uint32_t background)
    : mWidth(side_of(width)),
      mHeight(side_of(height)),
      mBackgroundColor(background == 0 ? 0xFF000000u : background) {}

cImage::~cImage() {
  CloseImage();
}

// Also works on an image that is not open, which lets the destructor and Clone call it without a
// test. mWidth and mHeight are kept, so a later OpenNew makes an image of the last size, while the
// canvas goes back to 0 by 0 and the current frame to -1.
void cImage::CloseImage() {
  delete mFrames;
  mFrames = nullptr;
  if (mCommonImageSpace != nullptr) mCommonImageSpace->Release();
  mCommonImageSpace = nullptr;
  mCurrentFrame = -1;
  mCanvasWidth = 0;
  mCanvasHeight = 0;
}

bool cImage::Close() {
  return guard(this, false, [&] {
    // Closing twice is an error here, unlike in CloseImage, which accepts a closed image.
    if (!IsOpened()) raise_contract_error(errInvariant, "{not IsOpened}");
    CloseImage();
    return true;
  });
}

cImage* cImage::Clone(bool deep, cImage* target) {
  return guard(this, static_cast<cImage*>(nullptr), [&] {
    // Copying onto itself would lose the image, because the target is closed before anything is
    // read from the source.
    if (target == this) raise_contract_error(errPreCondition, "{target=Self}");
    std::unique_ptr<cImage> own;
    if (target == nullptr) {
      own = std::make_unique<cImage>();
      target = own.get();
    }
    // A target that holds an image gives it up first, so nothing it held leaks.
    target->CloseImage();
    // A target passed in by the caller is not covered by own, so a copy that fails partway is
    // closed here before the error travels on. The caller then has a closed image, not half of
    // one.
    try {
      CopyInto(deep, *target);
    } catch (...) {
      target->CloseImage();
      throw;
    }
    // Gives up ownership only after a complete copy. For a target supplied by the caller, own is
    // empty and this has no effect.
    own.release();
    return target;
  });
}

cImage* cImage::Copy(bool deep, cImage* target) {
  // The qualified call runs cImage's own Clone, even for an object whose class overrides it.
  return cImage::Clone(deep, target);
}

// Expects a closed target: mFrames and mCommonImageSpace are overwritten without a release. It
// raises with the target partly filled and leaves the clean-up to Clone.
void cImage::CopyInto(bool deep, cImage& target) const {
  target.mCurrentFrame = mCurrentFrame;
  target.mWidth = mWidth;
  target.mHeight = mHeight;
  target.mOptions = mOptions;
  target.mBackgroundColor = mBackgroundColor;
  target.mCanvasWidth = mCanvasWidth;
  target.mCanvasHeight = mCanvasHeight;
  if (mFrames != nullptr) {
    // CopyFrame reads the flag from the list being copied, so it has to be set on the source list
    // before that list is cloned.
    mFrames->SetDeepCopy(deep);
    target.mFrames = static_cast<cBitmapFrame*>(mFrames->Clone());
    if (target.mFrames == nullptr) raise_error(errQSFCall, "{mFrames.Clone}");
  }
  if (mCommonImageSpace != nullptr) {
    target.mCommonImageSpace =
        deep ? mCommonImageSpace->Clone(0, 0, cnBitmapFit) : mCommonImageSpace->Share();
    if (target.mCommonImageSpace == nullptr)
      raise_contract_error(errInvariant, "{copy.mCommonImageSpace=NIL}");
  }
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

bool cImage::Open(cFlow* flow) {
  return guard(this, false, [&]() -> bool { raise_contract_error(errAbstractCall, "{cImage.Open}"); });
}

bool cImage::SaveFrom(cFlow* flow, cImage* image) {
  return guard(this, false, [&]() -> bool { raise_contract_error(errAbstractCall, "{cImage.SaveFrom}"); });
}

void cImage::CreateCommonImageSpace(int32_t width, int32_t height, tBitmapType type) {
  CreateCommonImageSpace(width, height, type, true);
}

// Opens the image on a single common bitmap. The members are set only after the pixels have been
// created, so a failure on the way frees the bitmap through its holder and leaves the image
// closed.
void cImage::CreateCommonImageSpace(int32_t width, int32_t height, tBitmapType type, bool fill) {
  if (IsOpened()) raise_contract_error(errInvariant, "{IsOpened}");
  if (width < 1) raise_contract_error(errPreCondition, "{width<1}");
  if (height < 1) raise_contract_error(errPreCondition, "{height<1}");
  tBitmapHold bitmap(cBitmap::New(static_cast<uint32_t>(width), static_cast<uint32_t>(height), type));
  if (bitmap == nullptr) raise_error(errQSFCall, "{mCommonImageSpace.Create}");
  bitmap->SetBackgroundColor(mBackgroundColor);
  if (!(fill ? bitmap->Create() : bitmap->CreateUnfilled()))
    raise_error(errQSFCall, "{mCommonImageSpace.Create}");
  mCommonImageSpace = bitmap.release();
  // Frames count from 1. Image and canvas size start out equal, and ShownBitmap takes a later
  // difference between them as the sign of a resize.
  mCurrentFrame = 1;
  mWidth = mCanvasWidth = width;
  mHeight = mCanvasHeight = height;
}

bool cImage::OpenNew() {
  return guard(this, false, [&] {
    CreateCommonImageSpace(mWidth, mHeight, cnBitmapNative);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

int32_t cImage::FramesCount() const {
  // Without a frame list the common bitmap counts as the one frame; a closed image has 0.
  if (mFrames != nullptr) return static_cast<int32_t>(mFrames->Count());
  return mCommonImageSpace != nullptr ? 1 : 0;
}

// Needs an existing frame list and an index counted from 1. The tag lets the error name the
// caller's check.
rImageFrame& cImage::FrameAt(int32_t index, const char* tag) const {
  rImageFrame* frame = mFrames->Frame(static_cast<uint32_t>(index));
  if (frame == nullptr) raise_contract_error(errInvariant, tag);
  return *frame;
}

// A frame away from the canvas origin or of another size is shown placed on a
// canvas-sized bitmap.
bool cImage::NeedsPlacing(const rImageFrame& frame) const {
  const cBitmap* original = frame.original_bitmap;
  // On a 100 by 80 canvas, a 40 by 30 frame at (0,0) needs placing and a 100 by 80 frame at (0,0)
  // does not. A frame without an original is judged by its offset alone.
  return frame.x != 0 || frame.y != 0 ||
         (original != nullptr && (original->Width() != mCanvasWidth || original->Height() != mCanvasHeight));
}

bool cImage::MakeFrames() {
  return guard(this, false, [&] {
    MakeFrameList();
    return true;
  });
}

// Turns the common bitmap into frame 1. The bitmap moves without Share or Release, so its
// reference count is unchanged. Until the entry exists nothing in the image has been altered, and
// a failure leaves the common bitmap in place.
void cImage::MakeFrameList() {
  if (mCommonImageSpace == nullptr) raise_contract_error(errInvariant, "{mCommonImageSpace=NIL}");
  auto list = std::make_unique<cBitmapFrame>();
  auto* frame = static_cast<rImageFrame*>(list->Append(1));
  if (frame == nullptr) raise_contract_error(errPostCondition, "{new_frame=NIL}");
  frame->original_bitmap = mCommonImageSpace;
  frame->shown_bitmap = mCommonImageSpace;
  frame->background_color = mBackgroundColor;
  mFrames = list.release();
  mCommonImageSpace = nullptr;  // the frame holds it now
}

bool cImage::RebuildFrame(rImageFrame* frame) {
  return guard(this, false, [&] {
    Rebuild(frame);
    return true;
  });
}

// Paints the original at its offset onto a new canvas-sized bitmap in the frame's background
// colour and stores that as the modified bitmap. It does not touch the alias afterwards, so the
// caller must point shown_bitmap at the result. If a step raises, the holder frees the new bitmap
// and the frame keeps its original.
void cImage::Rebuild(rImageFrame* frame) {
  if (frame == nullptr) raise_contract_error(errPreCondition, "{at_frame=NIL}");
  drop_modified(*frame);
  // The cast would turn a negative side into a huge unsigned one, -1 into 4294967295, so it is
  // raised to 0 first.
  tBitmapHold placed(cBitmap::New(static_cast<uint32_t>(std::max(mCanvasWidth, 0)),
                                  static_cast<uint32_t>(std::max(mCanvasHeight, 0)), cnBitmapNative));
  if (placed == nullptr) raise_error(errQSFCall, "{at_frame.modified_bitmap.Create}");
  placed->SetBackgroundColor(frame->background_color);
  if (!placed->Create()) raise_error(errQSFCall, "{at_frame.modified_bitmap.Create}");
  if (!placed->CopyBitmap(frame->original_bitmap, frame->x, frame->y, -1)) {
    raise_error(errQSFCall, "{at_frame.modified_bitmap.CopyBitmap}");
  }
  frame->modified_bitmap = placed.release();
}

cBitmap* cImage::Bitmap(int32_t index) {
  return guard(this, static_cast<cBitmap*>(nullptr), [&] { return ShownBitmap(index); });
}

// Index 0 stands for the current frame, otherwise 1..FramesCount is required. The image keeps
// ownership of the returned bitmap. The frame becomes the current one only once its bitmap is
// ready, so a failed call leaves the selection unchanged.
cBitmap* cImage::ShownBitmap(int32_t index) {
  if (!IsOpened()) raise_contract_error(errInvariant, "{not IsOpened}");
  const int32_t count = FramesCount();
  if (count < 1) raise_contract_error(errInvariant, "{FramesCount<1}");
  if (index == 0) index = mCurrentFrame;
  if (index < 1 || index > count) raise_contract_error(errPreCondition, "{index<>0..FramesCount}");
  if (mFrames == nullptr) {
    mCurrentFrame = 1;
    return mCommonImageSpace;
  }
  rImageFrame& frame = FrameAt(index, "{get_frame=NIL}");
  // An original resized in place (without keep originals) no longer fits the
  // canvas on purpose: placing it again would undo the resize.
  const bool resized = mWidth != mCanvasWidth || mHeight != mCanvasHeight;
  // For example, a 100 by 80 image resized in place to 50 by 40 has mWidth 50 against mCanvasWidth
  // 100, so its 50 by 40 original is returned as it is. The placed bitmap is built on first
  // request and reused afterwards.
  if (frame.modified_bitmap == nullptr && !resized && NeedsPlacing(frame)) {
    Rebuild(&frame);
    frame.shown_bitmap = frame.modified_bitmap;
  }
  if (frame.shown_bitmap == nullptr) frame.shown_bitmap = frame.original_bitmap;
  mCurrentFrame = index;
  return frame.shown_bitmap;
}

cBitmap* cImage::ExtractBitmap() {
  return guard(this, static_cast<cBitmap*>(nullptr), [&] {
    if (!IsOpened()) raise_contract_error(errInvariant, "{not IsOpened}");
    cBitmap* result = mCommonImageSpace;
    // Detached before CloseImage, which would otherwise release the bitmap about to be returned.
    mCommonImageSpace = nullptr;
    if (mFrames != nullptr) {
      // Once frames exist the pixels live in them: the current frame's shown
      // bitmap changes hands, with the frame's hold on it.
      result = ShownBitmap(0);
      // ShownBitmap has just set mCurrentFrame, so this is the frame that result belongs to.
      rImageFrame& frame = FrameAt(mCurrentFrame, "{get_frame=NIL}");
      // Clearing the field that result aliases keeps CloseImage from releasing it along with the
      // list. The frame's other bitmap, if there is one, still goes with the list.
      if (result == frame.modified_bitmap) {
        frame.modified_bitmap = nullptr;
      } else {
        frame.original_bitmap = nullptr;
      }
      frame.shown_bitmap = nullptr;
    }
    CloseImage();
    return result;
  });
}

// ---------------------------------------------------------------------------
// Resizing
// ---------------------------------------------------------------------------

bool cImage::Resize(int32_t width, int32_t height, uint32_t flags, int32_t x, int32_t y, int32_t w,
                    int32_t h) {
  return guard(this, false, [&] {
    if (!IsOpened()) raise_contract_error(errInvariant, "{not IsOpened}");
    if (FramesCount() < 1) raise_contract_error(errInvariant, "{FramesCount<1}");
    // The request is compared with the canvas, not with the current size. On a 100 by 80 canvas, 0
    // by 0 or 100 by 80 with cnBitmapFit changes nothing and returns to canvas size, while 50 by 0
    // counts as a change and then fails the height check. Tile, crop and forced resize always
    // count as changes.
    const bool changes = (width != 0 && width != mCanvasWidth) || (height != 0 && height != mCanvasHeight) ||
                         (flags & (cnBitmapTile | cnBitmapCrop | cnBitmapForceResize)) != 0;
    if (changes && width < 1) raise_contract_error(errPreCondition, "{width<1}");
    if (changes && height < 1) raise_contract_error(errPreCondition, "{height<1}");
    if (mFrames == nullptr) MakeFrameList();
    for (uint32_t i = 1; i <= mFrames->Count(); ++i) {
      rImageFrame* frame = mFrames->Frame(i);
      if (frame == nullptr) raise_contract_error(errInvariant, "{resize_frame=NIL}");
      ResizeFrame(*frame, changes, width, height, flags, x, y, w, h);
    }
    // The canvas size stays as opened, because later calls compare against it and place frames on
    // it.
    mWidth = changes ? width : mCanvasWidth;
    mHeight = changes ? height : mCanvasHeight;
    return true;
  });
}

void cImage::ResizeFrame(rImageFrame& frame, bool changes, int32_t width, int32_t height, uint32_t flags,
                         int32_t x, int32_t y, int32_t w, int32_t h) {
  // Caches key on the versions: the new modified bitmap continues the old
  // one's pixels version and is one geometry step on.
  const cBitmap* previous = frame.modified_bitmap != nullptr ? frame.modified_bitmap : frame.original_bitmap;
  // Both versions are read before drop_modified, which may free the bitmap that previous points
  // at.
  const int32_t pixels_version = previous->PixelsVersion();
  const int32_t geometry_version = previous->GeometryVersion();
  drop_modified(frame);
  // Placing comes before scaling, so the offset scales with the picture: a 40 by 30 frame at
  // (10,10) is first put on the 100 by 80 canvas, and then that whole canvas is resized.
  if (NeedsPlacing(frame)) Rebuild(&frame);
  if (!changes) {
    frame.shown_bitmap = frame.modified_bitmap != nullptr ? frame.modified_bitmap : frame.original_bitmap;
    return;
  }
  // With originals kept, the result goes into the modified bitmap. Each resize starts again from
  // the untouched original, so losses from repeated scaling do not add up.
  if ((mOptions & cnKeepOriginals) != 0) {
    if (frame.modified_bitmap == nullptr) {
      cBitmap* resized = frame.original_bitmap->Clone(width, height, flags, x, y, w, h);
      if (resized == nullptr) raise_error(errQSFCall, "{resize_frame.original_bitmap.Clone}");
      resized->mPixelsVersion = pixels_version;
      resized->mGeometryVersion = geometry_version + 1;
      frame.modified_bitmap = resized;
    } else if (!frame.modified_bitmap->Resize(width, height, flags, x, y, w, h)) {
      raise_error(errQSFCall, "{resize_frame.modified_bitmap.Resize}");
    }
    frame.shown_bitmap = frame.modified_bitmap;
    return;
  }
  // A shallow copy may share this original with another image, so it is unshared before its pixels
  // are replaced in place.
  cBitmap* own = frame.original_bitmap->Unshare();
  if (own == nullptr) raise_contract_error(errInvariant, "{resize_frame.original_bitmap=NIL}");
  frame.original_bitmap = own;
  // Unshare may return a different bitmap. The alias follows at once, so it stays valid even if
  // the resize below raises.
  if (frame.shown_bitmap != frame.modified_bitmap) frame.shown_bitmap = own;
  if (!own->Resize(width, height, flags, x, y, w, h)) {
    raise_error(errQSFCall, "{resize_frame.original_bitmap.Resize}");
  }
  frame.shown_bitmap = own;
}

// Checks what a writer needs and returns the current frame's shown bitmap, which still belongs to
// from. The caller supplies order_tag, which names the error for a bitmap without a channel order.
cBitmap* cImage::SaveSource(cFlow* flow, cImage* from, std::string_view order_tag) {
  if (flow == nullptr) raise_contract_error(errPreCondition, "{flow=NIL}");
  if (!flow->IsOpened()) raise_contract_error(errPreCondition, "{not flow.IsOpened}");
  if (from == nullptr) raise_contract_error(errPreCondition, "{from=NIL}");
  if (!from->IsOpened()) raise_contract_error(errPreCondition, "{not from.IsOpened}");
  cBitmap* bitmap = from->Bitmap(0);
  if (bitmap == nullptr) raise_contract_error(errPreCondition, "{from.Bitmap=NIL}");
  if (bitmap->Order() == nullptr) raise_contract_error(errPreCondition, order_tag);
  return bitmap;
}
