// Random sequences of resizes, frame offsets, shallow and deep clones and
// extraction on images: every bitmap an image shows must be alive and of the
// size it claims (the sanitizers catch what is read after it was freed).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "test_bitmap_support.h"

namespace {

// Reads every pixel of the bitmap, so a freed store shows at once.
void touch(cBitmap* bitmap) {
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->IsOpened());
  uint32_t sum = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) sum += bitmap->GetPixel(x, y);
  EXPECT_NE(sum, 1u);  // keeps the reads
}

void random_operation(std::mt19937& random, std::vector<std::unique_ptr<cImage>>& images) {
  const uint32_t operations[] = {cnBitmapNearest, cnBitmapBilinear, cnBitmapCrop, cnBitmapTile};
  cImage& image = *images[random() % images.size()];
  if (!image.IsOpened()) {
    ASSERT_TRUE(image.OpenNew());
  }
  switch (random() % 6) {
    case 0:
    case 1: {
      const auto w = static_cast<int32_t>(1 + random() % 9), h = static_cast<int32_t>(1 + random() % 9);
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
        frame->x = static_cast<int32_t>(random() % 3);
        frame->y = static_cast<int32_t>(random() % 3);
      }
      break;
    case 4: {
      if (images.size() < 6) {
        cImage* copy = image.Clone(random() % 2 == 0, nullptr);
        ASSERT_NE(copy, nullptr) << last_error(image);
        images.emplace_back(copy);
      }
      break;
    }
    default: {
      std::unique_ptr<cBitmap, rBitmapRelease> taken(image.ExtractBitmap());
      touch(taken.get());
      break;
    }
  }
  if (image.IsOpened()) touch(image.Bitmap(0));
}

TEST(ReviewImage, RandomOperationsNeverShowAFreedBitmap) {
  std::mt19937 random(77);
  for (int run = 0; run < 40; ++run) {
    std::vector<std::unique_ptr<cImage>> images;
    images.push_back(std::make_unique<cImage>(4, 3, 0xFF336699u));
    for (int step = 0; step < 60; ++step) {
      random_operation(random, images);
      if (HasFatalFailure()) return;
    }
    for (auto& image : images)
      if (image->IsOpened()) touch(image->Bitmap(0));
  }
}

}  // namespace
