/*
 * Drives cImage through a tiny fake codec and checks opening, resizing, frame placement,
 * extraction and cloning. An opened image first shows one common bitmap; MakeFrames or Resize
 * moves it into a frame list, where a frame has an original, an optional modified bitmap and a
 * shown pointer that aliases one of the two. Shallow clones share originals, and Holders() counts
 * the owners beyond the first, so 0 means a single owner. Much of the checking is about these
 * aliases and counts staying right when a step fails, a clone goes away or a bitmap is handed
 * over. A closing random test mixes the operations and reads the pixels of what is shown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/qsf_bitmaps.h"
#include "tests/core/test_bitmap_support.h"

namespace {

// A memory flow opened over a copy of the bytes.
std::unique_ptr<cMemoryFlow> flow_of(const std::vector<uint8_t>& bytes) {
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The codec's Open reads straight from the flow, so it has to be opened here. EXPECT is used
  // because ASSERT cannot return from a function that yields a value.
  EXPECT_TRUE(flow->Open());
  return flow;
}

// A codec of its own little format: width, height, then one grey byte per
// pixel. It keeps the codec contract and copies itself through Copy.
class cImageFake : public cImage {
 public:
  using cImage::cImage;

  bool Open(cFlow* flow) override {
    // An error raised inside the lambda ends up as the false result, with its text kept on the
    // image for last_error.
    return guard(this, false, [&] {
      if (flow == nullptr) raise_contract_error(errPreCondition, "{flow=NIL}");
      uint8_t size[2];
      if (!flow->Read(size, 2)) raise_error(errQSFCall, "{flow.Read}");
      std::vector<uint8_t> grey(size[0] * size[1]);
      // All input is read before the image space is created, so a truncated flow fails while the
      // image is still closed and has nothing to undo.
      if (!flow->Read(grey.data(), static_cast<int32_t>(grey.size()))) raise_error(errQSFCall, "{flow.Read}");
      CreateCommonImageSpace(size[0], size[1], cnBitmap32BGRA);
      for (uint32_t i = 0; i < grey.size(); ++i) {
        uint8_t g = grey[i];
        // Bytes are laid out row by row: at width 3, i = 5 lands on x = 5 % 3 = 2 and y = 5 / 3 =
        // 1.
        mCommonImageSpace->SetPixel(i % size[0], i / size[0], color_rgb(g, g, g));
      }
      return true;
    });
  }

  // Creates an object of its own class when no target is given, lets Copy fill it, and returns the
  // target or null. Until Copy has succeeded, own keeps the new object, so a failure frees it; a
  // target passed in by the caller is never owned here.
  cImage* Clone(bool deep, cImage* target) override {
    std::unique_ptr<cImageFake> own;
    if (target == nullptr) {
      own = std::make_unique<cImageFake>();
      target = own.get();
    }
    // The target may be another kind of cImage that has no mark, in which case the field is
    // skipped.
    if (auto* fake = dynamic_cast<cImageFake*>(target)) fake->mark = mark;
    cImage* copy = Copy(deep, target);
    if (copy != nullptr) own.release();
    return copy;
  }

  // Tests reach the canvas to make a rebuild fail.
  void SetCanvas(int32_t width, int32_t height) {
    mCanvasWidth = width;
    mCanvasHeight = height;
  }

  int mark = 0;
};

std::unique_ptr<cImageFake> open_fake(uint8_t width, uint8_t height, uint8_t first_grey = 0) {
  std::vector<uint8_t> bytes = {width, height};
  // Greys count up from first_grey in row order and wrap after 255, so larger images repeat
  // values.
  for (int i = 0; i < width * height; ++i) bytes.push_back(static_cast<uint8_t>(first_grey + i));
  auto image = std::make_unique<cImageFake>();
  // The temporary flow dies at the end of this statement, so an opened image must not depend on it
  // afterwards.
  EXPECT_TRUE(image->Open(flow_of(bytes).get()));
  return image;
}

uint32_t grey(uint8_t g) {
  return color_rgb(g, g, g);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and the codec contract
// ---------------------------------------------------------------------------

TEST(Image, NewImageIsNotOpened) {
  std::unique_ptr<cImage> image(cImage::New(0, 0, 0));
  // Sides of 0 are raised to 1, and colour 0 comes back as opaque black.
  EXPECT_EQ(image->Width(), 1);
  EXPECT_EQ(image->Height(), 1);
  EXPECT_EQ(image->BackgroundColor(), 0xFF000000u);
  EXPECT_EQ(image->FramesCount(), 0);
  EXPECT_EQ(image->CurrentFrame(), -1);
  EXPECT_EQ(image->CanvasWidth(), 0);
  EXPECT_EQ(image->Options(), cImage::cnKeepOriginals);
  EXPECT_FALSE(image->IsOpened());
  EXPECT_TRUE(image->Identify(id_cImage));
  EXPECT_FALSE(image->Identify(id_cBitmap));

  EXPECT_EQ(image->Bitmap(0), nullptr);
  EXPECT_EQ(last_error(*image), "{not IsOpened}");
  EXPECT_FALSE(image->Close());
  EXPECT_EQ(last_error(*image), "{not IsOpened}");
  EXPECT_EQ(image->ExtractBitmap(), nullptr);
  EXPECT_FALSE(image->Resize(2, 2, cnBitmapFit));
  EXPECT_EQ(last_code(*image), errInvariant);
}

TEST(Image, BaseOpenAndSaveAreAbstract) {
  cImage image;
  auto flow = flow_of({1, 1, 0});
  EXPECT_FALSE(image.Open(flow.get()));
  EXPECT_EQ(last_code(image), errAbstractCall);
  EXPECT_EQ(last_error(image), "{cImage.Open}");
  EXPECT_FALSE(image.SaveFrom(flow.get(), &image));
  EXPECT_EQ(last_error(image), "{cImage.SaveFrom}");
  EXPECT_FALSE(image.IsOpened());
}

TEST(Image, OpenNewMakesABlankPlatformBitmap) {
  cImage image(3, 2, 0xFF102030u);
  ASSERT_TRUE(image.OpenNew());
  EXPECT_EQ(image.FramesCount(), 1);
  EXPECT_EQ(image.CurrentFrame(), 1);
  EXPECT_EQ(image.CanvasWidth(), 3);
  EXPECT_EQ(image.CanvasHeight(), 2);
  cBitmap* bitmap = image.Bitmap(0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px24BGR);
  EXPECT_EQ(bitmap->Width(), 3);
  // The 24-bit format stores no alpha, yet the colour read back carries a full alpha byte.
  EXPECT_EQ(bitmap->GetPixel(2, 1), 0xFF102030u);
  EXPECT_FALSE(image.OpenNew());
  EXPECT_EQ(last_error(image), "{IsOpened}");
}

TEST(Image, CodecOpenLeavesOneCommonBitmapAndNoFrameList) {
  auto image = open_fake(3, 2, 10);
  EXPECT_TRUE(image->IsOpened());
  // The common bitmap counts as one frame even though no frame list exists yet.
  EXPECT_EQ(image->FramesCount(), 1);
  EXPECT_EQ(image->CurrentFrame(), 1);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(image->Height(), 2);
  EXPECT_EQ(image->CanvasWidth(), 3);
  EXPECT_EQ(image->CanvasHeight(), 2);
  cBitmap* bitmap = image->Bitmap(0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(image->Frames(), nullptr);
  EXPECT_EQ(image->Bitmap(1), bitmap);
  EXPECT_EQ(bitmap->GetPixel(2, 1), grey(15));

  // Open needs a closed image.
  EXPECT_FALSE(image->Open(flow_of({1, 1, 0}).get()));
  EXPECT_EQ(last_error(*image), "{IsOpened}");
  // A refused Open must leave the bitmap already shown in place.
  EXPECT_EQ(image->Bitmap(0), bitmap);

  // The header asks for 4 × 4 = 16 grey bytes but only two follow.
  cImageFake truncated;
  EXPECT_FALSE(truncated.Open(flow_of({4, 4, 1, 2}).get()));
  EXPECT_FALSE(truncated.IsOpened());
}

TEST(Image, BitmapIndexMustNameAFrame) {
  auto image = open_fake(2, 2);
  // With one frame, 0 and 1 are accepted; 2 and -1 are the nearest values outside that range.
  for (int32_t index : {2, -1}) {
    EXPECT_EQ(image->Bitmap(index), nullptr) << index;
    EXPECT_EQ(last_error(*image), "{index<>0..FramesCount}");
    EXPECT_EQ(last_code(*image), errPreCondition);
  }
}

// ---------------------------------------------------------------------------
// Resize
// ---------------------------------------------------------------------------

TEST(ImageResize, SameSizeMakesTheFrameListAndKeepsThePixels) {
  auto image = open_fake(100, 50);
  cBitmap* before = image->Bitmap(0);
  ASSERT_TRUE(image->Resize(100, 50, cnBitmapFit));
  ASSERT_NE(image->Frames(), nullptr);
  EXPECT_EQ(image->FramesCount(), 1);
  EXPECT_EQ(image->Bitmap(0), before);
  // No transform ran, so there is no modified bitmap and the geometry version below stays 0.
  EXPECT_EQ(image->Frames()->Frame(1)->modified_bitmap, nullptr);
  EXPECT_EQ(image->Width(), 100);
  EXPECT_EQ(image->Height(), 50);
  EXPECT_EQ(before->GeometryVersion(), 0);
}

TEST(ImageResize, KeepOriginalsShowsAResizedCopy) {
  auto image = open_fake(100, 50);
  cBitmap* original = image->Bitmap(0);
  ASSERT_TRUE(image->Resize(200, 100, cnBitmapFit));
  cBitmap* shown = image->Bitmap(0);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, original);
  EXPECT_EQ(shown->Width(), 200);
  EXPECT_EQ(shown->Height(), 100);
  EXPECT_EQ(shown->GeometryVersion(), 1);
  EXPECT_EQ(original->Width(), 100);
  EXPECT_EQ(image->Frames()->Frame(1)->original_bitmap, original);
  EXPECT_EQ(image->Width(), 200);
  // Resizing changes the image's size but not its canvas, which keeps the size the image was
  // opened with.
  EXPECT_EQ(image->CanvasWidth(), 100);

  // The next resize starts again from the original, one geometry step on.
  ASSERT_TRUE(image->Resize(50, 25, cnBitmapNearest));
  EXPECT_EQ(image->Bitmap(0)->Width(), 50);
  EXPECT_EQ(image->Bitmap(0)->GeometryVersion(), 2);
  // Halving 100 columns to 50 maps column 1 to column 1 × 100 / 50 = 2 of the original, not of the
  // earlier 200-wide copy.
  EXPECT_EQ(image->Bitmap(0)->GetPixel(1, 0), original->GetPixel(2, 0));
}

TEST(ImageResize, WithoutKeepOriginalsResizesAnUnsharedOriginal) {
  auto image = open_fake(2, 2, 40);
  auto other = std::unique_ptr<cImage>(image->Clone(false, nullptr));
  cBitmap* shared = other->Bitmap(0);
  ASSERT_EQ(shared->Holders(), 1);

  // Clearing the option lets Resize replace the original itself. The clone still shows that
  // bitmap, so this image must move to one of its own instead of changing the shared pixels.
  image->SetOptions(0);
  ASSERT_TRUE(image->Resize(4, 4, cnBitmapNearest));
  cBitmap* resized = image->Bitmap(0);
  EXPECT_NE(resized, shared);
  EXPECT_EQ(image->Frames()->Frame(1)->original_bitmap, resized);
  EXPECT_EQ(image->Frames()->Frame(1)->modified_bitmap, nullptr);
  EXPECT_EQ(resized->Width(), 4);
  // The source greys are 40 to 43, and doubling maps (3,3) back to (1,1), the last of them.
  EXPECT_EQ(resized->GetPixel(3, 3), grey(43));
  // The resized image gave up its share, which leaves the clone as the sole owner of an unchanged
  // 2 × 2 bitmap.
  EXPECT_EQ(shared->Holders(), 0);
  EXPECT_EQ(shared->Width(), 2);
}

TEST(ImageResize, ChangingRequestsNeedASize) {
  auto image = open_fake(2, 2);
  EXPECT_FALSE(image->Resize(0, 2, cnBitmapCrop));
  EXPECT_EQ(last_error(*image), "{width<1}");
  EXPECT_FALSE(image->Resize(3, 0, cnBitmapFit));
  EXPECT_EQ(last_error(*image), "{height<1}");
  // Sizes are checked before the common bitmap is moved, so a refused request does not leave a
  // frame list behind.
  EXPECT_EQ(image->Frames(), nullptr);
  // Zero sides that change nothing are fine.
  EXPECT_TRUE(image->Resize(0, 0, cnBitmapFit));
  EXPECT_EQ(image->Width(), 2);
  // A forced resize at the canvas size runs the transform.
  ASSERT_TRUE(image->Resize(2, 2, cnBitmapForceResize | cnBitmapTile, 1, 0));
  // Tiling with an x offset of 1 starts at source column 1, whose grey is 1.
  EXPECT_EQ(image->Bitmap(0)->GetPixel(0, 0), grey(1));
}

// ---------------------------------------------------------------------------
// Frames: placement, rebuild, extraction
// ---------------------------------------------------------------------------

TEST(ImageFrames, AFrameOffTheOriginIsShownPlacedOnTheCanvas) {
  auto image = open_fake(2, 1, 100);
  ASSERT_TRUE(image->MakeFrames());
  // The first call moved the common bitmap into the frame, so there is nothing left for a second
  // one to move.
  EXPECT_FALSE(image->MakeFrames());
  EXPECT_EQ(last_error(*image), "{mCommonImageSpace=NIL}");
  rImageFrame* frame = image->Frames()->Frame(1);
  // Only the field is changed here; the next call to Bitmap sees the offset and builds the placed
  // bitmap.
  frame->x = 1;
  frame->background_color = 0xFF0000FFu;
  cBitmap* shown = image->Bitmap(0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, frame->modified_bitmap);
  EXPECT_EQ(shown->PixelGeometry()->pixel_format, px24BGR);
  // The canvas is 2 wide and the frame starts at x = 1: column 0 gets the frame's background,
  // column 1 gets grey 100, and grey 101 falls off the right edge.
  EXPECT_EQ(row_colors(*shown, 0), (std::vector<uint32_t>{0xFF0000FFu, grey(100)}));

  EXPECT_FALSE(image->RebuildFrame(nullptr));
  EXPECT_EQ(last_error(*image), "{at_frame=NIL}");
}

// A rebuild that fails after dropping the modified bitmap leaves the shown
// alias on the original, never on freed pixels.
TEST(ImageFrames, FailedRebuildFallsBackToTheOriginal) {
  auto image = open_fake(2, 2);
  ASSERT_TRUE(image->Resize(4, 4, cnBitmapFit));
  rImageFrame* frame = image->Frames()->Frame(1);
  ASSERT_EQ(frame->shown_bitmap, frame->modified_bitmap);

  // A rebuild creates a bitmap of canvas size, so one column over the limit makes that creation
  // fail after the old modified bitmap is gone.
  image->SetCanvas(cnBitmapMaxSide + 1, 2);
  EXPECT_FALSE(image->RebuildFrame(frame));
  EXPECT_EQ(last_error(*image), "{at_frame.modified_bitmap.Create}");
  EXPECT_EQ(frame->modified_bitmap, nullptr);
  EXPECT_EQ(frame->shown_bitmap, frame->original_bitmap);
  EXPECT_EQ(frame->shown_bitmap->Width(), 2);

  // The oversized canvas is still set, so this resize fails as well and must leave the alias on
  // the original.
  EXPECT_FALSE(image->Resize(8, 8, cnBitmapFit));
  EXPECT_EQ(frame->shown_bitmap, frame->original_bitmap);
  EXPECT_EQ(image->Width(), 4);  // a failed resize keeps the image's size
}

TEST(ImageFrames, ExtractBitmapHandsOverTheShownBitmap) {
  auto plain = open_fake(2, 2, 7);
  cBitmap* common = plain->Bitmap(0);
  tBitmap taken(plain->ExtractBitmap());
  // The pointer is the same one, so extraction transfers the bitmap instead of copying it, and
  // tBitmap now has to release it.
  EXPECT_EQ(taken.get(), common);
  EXPECT_FALSE(plain->IsOpened());
  EXPECT_EQ(plain->CurrentFrame(), -1);
  EXPECT_EQ(plain->CanvasWidth(), 0);

  // Once frames exist the pixels live in them; the current frame's bitmap is
  // handed over rather than lost.
  auto resized = open_fake(2, 2, 7);
  ASSERT_TRUE(resized->Resize(4, 4, cnBitmapNearest));
  tBitmap modified(resized->ExtractBitmap());
  ASSERT_NE(modified, nullptr);
  EXPECT_EQ(modified->Width(), 4);
  // The source greys are 7 to 10, and (3,3) of the doubled bitmap maps back to (1,1).
  EXPECT_EQ(modified->GetPixel(3, 3), grey(10));
  EXPECT_FALSE(resized->IsOpened());

  auto framed = open_fake(2, 2, 7);
  ASSERT_TRUE(framed->MakeFrames());
  // This frame was never resized or moved, so it has no modified bitmap and the original is handed
  // over.
  tBitmap original(framed->ExtractBitmap());
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->Width(), 2);
  EXPECT_EQ(original->GetPixel(0, 0), grey(7));
}

// ---------------------------------------------------------------------------
// Clone
// ---------------------------------------------------------------------------

TEST(ImageClone, ShallowSharesAndDeepCopiesTheCommonBitmap) {
  auto image = open_fake(2, 2, 1);
  cBitmap* bitmap = image->Bitmap(0);
  {
    std::unique_ptr<cImage> shallow(image->Clone(false, nullptr));
    ASSERT_NE(shallow, nullptr);
    EXPECT_EQ(shallow->Bitmap(0), bitmap);
    // Sharing adds one holder. When the clone is destroyed at the end of the block it must drop
    // only that hold, since the source still shows the bitmap.
    EXPECT_EQ(bitmap->Holders(), 1);
    EXPECT_EQ(shallow->Width(), 2);
    EXPECT_EQ(shallow->CanvasHeight(), 2);
    EXPECT_EQ(shallow->CurrentFrame(), 1);
  }
  EXPECT_EQ(bitmap->Holders(), 0);
  EXPECT_EQ(bitmap->GetPixel(1, 1), grey(4));

  std::unique_ptr<cImage> deep(image->Clone(true, nullptr));
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(deep->Bitmap(0), bitmap);
  EXPECT_EQ(deep->Bitmap(0)->GetPixel(1, 1), grey(4));
  // A deep clone takes no share in the source bitmap, so the count does not move.
  EXPECT_EQ(bitmap->Holders(), 0);
}

TEST(ImageClone, FrameListsCopyTheirFrames) {
  auto image = open_fake(2, 2, 1);
  ASSERT_TRUE(image->MakeFrames());
  rImageFrame* frame = image->Frames()->Frame(1);
  frame->value1 = -7;
  frame->value2 = 9;
  frame->value3 = 3;
  const char extra[] = "frame data";
  // The test never frees this block: from here on it belongs to the frame, which is why it comes
  // from the framework's allocator.
  ASSERT_TRUE(mem_alloc(frame->extra_data, sizeof(extra)));
  std::memcpy(frame->extra_data, extra, sizeof(extra));
  frame->extra_size = sizeof(extra);

  std::unique_ptr<cImage> deep(image->Clone(true, nullptr));
  ASSERT_NE(deep, nullptr);
  rImageFrame* copy = deep->Frames()->Frame(1);
  EXPECT_NE(copy->original_bitmap, frame->original_bitmap);
  EXPECT_EQ(copy->modified_bitmap, nullptr);
  // The alias has to be set anew in the copy; a pointer taken over from the source would show a
  // bitmap the clone does not own.
  EXPECT_EQ(copy->shown_bitmap, copy->original_bitmap);
  EXPECT_EQ(copy->value1, -7);
  EXPECT_EQ(copy->value2, 9);
  EXPECT_EQ(copy->value3, 3);
  // The extra bytes need a block for each image, otherwise both frames would free the same one.
  ASSERT_NE(copy->extra_data, frame->extra_data);
  EXPECT_EQ(copy->extra_size, frame->extra_size);
  EXPECT_EQ(std::memcmp(copy->extra_data, extra, sizeof(extra)), 0);

  ASSERT_TRUE(image->Resize(3, 3, cnBitmapFit));
  std::unique_ptr<cImage> shallow(image->Clone(false, nullptr));
  ASSERT_NE(shallow, nullptr);
  copy = shallow->Frames()->Frame(1);
  EXPECT_EQ(copy->original_bitmap, frame->original_bitmap);
  EXPECT_EQ(frame->original_bitmap->Holders(), 1);
  ASSERT_NE(copy->modified_bitmap, nullptr);
  // Even a shallow clone gets its own modified bitmap, because each image drops and rebuilds that
  // one by itself; only the original is shared.
  EXPECT_NE(copy->modified_bitmap, frame->modified_bitmap);
  EXPECT_EQ(copy->shown_bitmap, copy->modified_bitmap);
  EXPECT_EQ(shallow->Bitmap(0)->Width(), 3);
  shallow.reset();
  EXPECT_EQ(frame->original_bitmap->Holders(), 0);
}

// A target that already holds an image gives it up first.
TEST(ImageClone, IntoAnOpenedTargetClosesItFirst) {
  auto third = open_fake(1, 1, 200);
  cBitmap* third_bitmap = third->Bitmap(0);
  std::unique_ptr<cImage> target(third->Clone(false, nullptr));
  ASSERT_EQ(third_bitmap->Holders(), 1);

  auto image = open_fake(2, 1, 5);
  // Clone returns the target it was given. Closing that target first releases its share of the
  // third image's bitmap, which brings the count back to 0.
  ASSERT_EQ(image->Clone(false, target.get()), target.get());
  EXPECT_EQ(third_bitmap->Holders(), 0);
  EXPECT_EQ(target->Bitmap(0), image->Bitmap(0));
  EXPECT_EQ(target->Width(), 2);

  // As a target is closed before it is filled, cloning an image onto itself would destroy the
  // source, so it is refused up front.
  EXPECT_EQ(image->Clone(true, image.get()), nullptr);
  EXPECT_EQ(last_error(*image), "{target=Self}");
  EXPECT_TRUE(image->IsOpened());
}

TEST(ImageClone, CodecsCopyThroughCopy) {
  auto image = open_fake(2, 2, 9);
  image->mark = 42;
  std::unique_ptr<cImage> copy(image->Clone(true, nullptr));
  // The cast proves that the clone is of the codec's class and not a plain cImage.
  auto* fake = dynamic_cast<cImageFake*>(copy.get());
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->mark, 42);
  EXPECT_EQ(fake->Bitmap(0)->GetPixel(0, 0), grey(9));

  // Copy of an image that is not opened gives an image that is not opened.
  cImage closed(5, 5, 0);
  std::unique_ptr<cImage> empty(closed.Copy(true, nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->IsOpened());
  // The size given at construction is still carried over, although there are no pixels to copy.
  EXPECT_EQ(empty->Width(), 5);
}

namespace {

constexpr uint32_t kRandomImageColor = 0xFF336699u;

// Reads every pixel of the bitmap, so a freed store shows at once. The images
// start in one colour, and resizing, cropping and tiling only move it or fill
// beside it with the background colour.
void touch(cBitmap* bitmap) {
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->IsOpened());
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const uint32_t pixel = bitmap->GetPixel(x, y);
      // Blending pixels of one single colour gives that colour again, so bilinear resizing passes
      // this check too.
      ASSERT_TRUE(pixel == kRandomImageColor || pixel == bitmap->BackgroundColor())
          << std::hex << pixel << " at " << std::dec << x << "," << y;
    }
  }
}

void random_operation(std::mt19937& random, std::vector<std::unique_ptr<cImage>>& images) {
  const uint32_t operations[] = {cnBitmapNearest, cnBitmapBilinear, cnBitmapCrop, cnBitmapTile};
  cImage& image = *images[random() % images.size()];
  // An earlier extraction may have left this image closed; it is opened anew so that the chosen
  // operation has something to work on.
  if (!image.IsOpened()) {
    ASSERT_TRUE(image.OpenNew());
  }
  switch (random() % 6) {
    case 0:
    case 1: {
      const auto w = static_cast<int32_t>(1 + random() % 9), h = static_cast<int32_t>(1 + random() % 9);
      // Sides run from 1 to 9 and offsets from -2 to 2, so crops and tiles also reach beyond the
      // source on either side.
      ASSERT_TRUE(image.Resize(w, h, operations[random() % std::size(operations)],
                               static_cast<int32_t>(random() % 5) - 2,
                               static_cast<int32_t>(random() % 5) - 2))
          << last_error(image);
      break;
    }
    case 2:
      image.SetOptions(random() % 2 == 0 ? cImage::cnKeepOriginals : 0);
      break;
    case 3:
      if (image.Frames() != nullptr) {
        rImageFrame* frame = image.Frames()->Frame(1);
        // Moves the frame behind the image's back; the final read of Bitmap(0) then has to rebuild
        // what is shown.
        frame->x = static_cast<int32_t>(random() % 3);
        frame->y = static_cast<int32_t>(random() % 3);
      }
      break;
    case 4: {
      // The limit of six keeps the pool small, so images that share bitmaps are picked again
      // often.
      if (images.size() < 6) {
        cImage* copy = image.Clone(random() % 2 == 0, nullptr);
        ASSERT_NE(copy, nullptr) << last_error(image);
        images.emplace_back(copy);
      }
      break;
    }
    default: {
      // The bitmap may still be shared with a clone, so it is given back through rBitmapRelease
      // and not deleted outright. It is read after the image has let go of it.
      std::unique_ptr<cBitmap, rBitmapRelease> taken(image.ExtractBitmap());
      touch(taken.get());
      break;
    }
  }
  // Extraction leaves the image closed, and Bitmap would then report an error instead of returning
  // pixels.
  if (image.IsOpened()) touch(image.Bitmap(0));
}

// Random sequences of resizes, frame offsets, shallow and deep clones and
// extraction on images: every bitmap an image shows must be alive and of the
// size it claims (the sanitizers catch what is read after it was freed).
TEST(Image, RandomOperationsNeverShowAFreedBitmap) {
  // The fixed seed makes a failing sequence repeat exactly.
  std::mt19937 random(77);
  for (int run = 0; run < 40; ++run) {
    std::vector<std::unique_ptr<cImage>> images;
    images.push_back(std::make_unique<cImage>(4, 3, kRandomImageColor));
    for (int step = 0; step < 60; ++step) {
      random_operation(random, images);
      // An ASSERT in the helpers only returns from the helper, so the loop must stop here itself.
      if (HasFatalFailure()) return;
    }
    // A step reads just the image it worked on. This last pass reads the others too, so a shared
    // bitmap freed by way of another image is noticed.
    for (auto& image : images)
      if (image->IsOpened()) touch(image->Bitmap(0));
  }
}

}  // namespace
