// Tile threads: the split, and a scene rendered in tiles on worker threads
// equals the same scene rendered on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "core/qsf_base_exception_log.h"
#include "render/qsf_renderer_surface.h"
#include "surfaces/qsf_surfaces_vcl.h"

namespace {

// Paints a pattern of scene coordinates through its own surface, so each
// pixel tells where it was drawn from; it can clone itself for the workers.
class cPatternScene : public cTileScene {
 public:
  // The original scene and its clones hold this by reference, so what the workers record reaches
  // the test, and it has to outlive them. The count is atomic and the thread set is guarded by the
  // lock; the two settings are written before the run and only read from then on.
  struct rShared {
    std::atomic<int> clones{0};
    bool clonable = true;
    int32_t throwing_tile_x = -1;  // a tile starting here raises
    std::mutex lock;
    std::set<std::thread::id> threads;
  };
  explicit cPatternScene(rShared& shared) : mShared(shared) {}
  // Copies the shared reference alone. A clone starts with zero offsets and an unattached surface,
  // so it never paints through the surface of its source; offsets arrive through TakePixelOffset.
  cPatternScene(const cPatternScene& other) : cTileScene(), mShared(other.mShared) {}

  std::unique_ptr<cTileScene> CloneForThread() override {
    if (!mShared.clonable) return nullptr;
    ++mShared.clones;
    return std::make_unique<cPatternScene>(*this);
  }
  // The cast is unchecked, so the argument has to be a cPatternScene.
  void TakePixelOffset(const cTileScene& scene) override {
    const auto& from = static_cast<const cPatternScene&>(scene);
    offset_x = from.offset_x;
    offset_y = from.offset_y;
  }
  void RenderTile(TBitmap* bitmap, const rTileRect& tile, int32_t scene_width,
                  int32_t scene_height) override {
    {
      // The inner block drops the lock before painting, so tiles need not wait for one another.
      std::lock_guard lock(mShared.lock);
      mShared.threads.insert(std::this_thread::get_id());
    }
    // A failed ASSERT_TRUE returns from this function alone and leaves the tile unpainted.
    ASSERT_TRUE(mSurface.AttachBitmap(bitmap, 1));
    pixfmt_any* pixels = mSurface.GetPixfmt(cnRolePlain);
    for (int32_t y = tile.y; y < tile.y + tile.height; ++y) {
      // Rows 0 and 1 of the tile are painted before the throw, which the last test looks for.
      if (tile.x == mShared.throwing_tile_x && y == tile.y + 2) throw std::runtime_error("tile fails");
      for (int32_t x = tile.x; x < tile.x + tile.width; ++x) {
        // With offsets 3 and 5 in a 1000 x 800 scene, pixel (0, 0) gets red 21 + 15 = 36, green 3
        // ^ 5 = 6 and blue 1800 & 255 = 8.
        const int32_t sx = x + offset_x, sy = y + offset_y;
        pixels->copy_pixel(
            x, y,
            agg::rgba8((sx * 7 + sy * 3) & 255, (sx ^ sy) & 255, (scene_width + scene_height) & 255, 255));
      }
    }
  }

  int32_t offset_x = 0;
  int32_t offset_y = 0;

 private:
  rShared& mShared;
  cSurfaceTBitmap mSurface;
};

std::unique_ptr<TBitmap> make_bitmap(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<TBitmap>(true);
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(width, height);
  return bitmap;
}

// Goes through ScanLine row by row, so the order of rows in memory does not matter. The bitmap b
// must be at least as large as a, and both need four bytes per pixel.
bool same_pixels(const TBitmap& a, const TBitmap& b) {
  for (int32_t row = 0; row < a.Height(); ++row)
    if (std::memcmp(a.ScanLine(row), b.ScanLine(row), a.Width() * 4) != 0) return false;
  return true;
}

TEST(TileJobs, SplitsA450By250BitmapIntoSixTilesOf200) {
  cPatternScene::rShared shared;
  cPatternScene scene(shared);
  cTileJobs jobs(scene);
  auto bitmap = make_bitmap(450, 250);
  ASSERT_TRUE(tile_jobs_setup(jobs, bitmap.get(), 0, 0, 450, 250));
  // Tiles run left to right, then down: 450 is 200 + 200 + 50 and 250 is 200 + 50.
  const rTileRect expected[] = {{0, 0, 200, 200},  {200, 0, 200, 200},  {400, 0, 50, 200},
                                {0, 200, 200, 50}, {200, 200, 200, 50}, {400, 200, 50, 50}};
  ASSERT_EQ(jobs.Count(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(jobs.Job(i).tile, expected[i]) << i;
    EXPECT_TRUE(jobs.Job(i).active);
    EXPECT_EQ(jobs.Job(i).state, 1);
  }
  tile_jobs_run(jobs);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(jobs.Job(i).state, 3);
}

TEST(TileJobs, TilesOnWorkerThreadsEqualOneThreadAndJobsAreKept) {
  cPatternScene::rShared shared;
  cPatternScene scene(shared);
  scene.offset_x = 3;
  scene.offset_y = 5;
  cTileJobs jobs(scene);
  for (auto [width, height] : {std::pair{300, 170}, std::pair{130, 60}}) {
    auto tiled = make_bitmap(width, height);
    auto single = make_bitmap(width, height);
    ASSERT_TRUE(tile_jobs_setup(jobs, tiled.get(), 64, 48, 1000, 800));
    tile_jobs_run(jobs);
    // The reference is painted on the test's own thread, which also puts that thread's id in the
    // shared set.
    scene.RenderTile(single.get(), {0, 0, width, height}, 1000, 800);
    EXPECT_TRUE(same_pixels(*tiled, *single)) << width;
  }
  // 5 x 4 tiles first; the smaller bitmap needs 3 x 2 and leaves the rest idle.
  EXPECT_EQ(shared.clones, 20);
  // The count stays at 20 after the second, smaller setup, and 20 clones in total show that it
  // cloned nothing anew.
  EXPECT_EQ(jobs.Count(), 20u);
  EXPECT_FALSE(jobs.Job(6).active);
  EXPECT_EQ(jobs.Job(6).state, 0);
  EXPECT_GT(shared.threads.size(), 2u);  // the workers and the test's own thread
}

TEST(TileJobs, AFailedCloneEndsTheSetupAndTheRunDoesNothing) {
  cPatternScene::rShared shared;
  shared.clonable = false;
  cPatternScene scene(shared);
  cTileJobs jobs(scene);
  auto bitmap = make_bitmap(20, 20);
  EXPECT_FALSE(tile_jobs_setup(jobs, bitmap.get(), 10, 10, 20, 20));
  ASSERT_NE(jobs.ExceptionLog(), nullptr);
  EXPECT_EQ(jobs.ExceptionLog()->Record(jobs.ExceptionLog()->Count())->code, errRunTime);
  tile_jobs_run(jobs);  // returns at once
  // No thread id was recorded, so RenderTile was never entered.
  EXPECT_TRUE(shared.threads.empty());
  TBitmap empty;
  EXPECT_FALSE(tile_jobs_setup(jobs, &empty, 10, 10, 0, 0));
  EXPECT_FALSE(tile_jobs_setup(jobs, nullptr, 10, 10, 0, 0));
}

TEST(TileJobs, ATileThatRaisesStillEndsTheRun) {
  cPatternScene::rShared shared;
  shared.throwing_tile_x = 16;
  cPatternScene scene(shared);
  cTileJobs jobs(scene);
  auto bitmap = make_bitmap(32, 8);
  // Two tiles result, starting at x = 0 and x = 16, and the second one throws.
  ASSERT_TRUE(tile_jobs_setup(jobs, bitmap.get(), 16, 8, 32, 8));
  tile_jobs_run(jobs);
  EXPECT_EQ(jobs.Job(1).state, 3);
  EXPECT_EQ(bitmap->ScanLine(7)[3], 255);           // the sound tile is whole
  EXPECT_EQ(bitmap->ScanLine(1)[16 * 4 + 3], 255);  // the failing one kept its first rows
  // Byte 16 * 4 + 3 is the alpha of the failing tile's first pixel; 0 means row 2 was never
  // painted.
  EXPECT_EQ(bitmap->ScanLine(2)[16 * 4 + 3], 0);
}

}  // namespace
