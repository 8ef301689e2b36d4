// The renderer's connection to VCL bitmaps: a pixel surface over a TBitmap,
// filling and blending whole bitmaps, and the conversions between TColor and
// the renderer's ARGB words. Built as its own library (qsf_render_vcl) over
// the platform layer, so the renderer itself needs no window system.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mutex_lock.h"
#include "platform/vcl_graphics.h"
#include "render/qsf_renderer.h"

// Read by the animated scenes of the control kit; 0 after the unit's first
// start, and nothing in the renderer changes it.
extern int32_t SurfacesSignal;

// A surface bound to the pixels of a TBitmap it does not own.
class cSurfaceTBitmap : public cSurface {
 public:
  cSurfaceTBitmap() = default;

  // Binds the surface to a pf24bit (format 54, px24BGR) or pf32bit (79,
  // px32BGRA) bitmap. With top_down 1 row 0 is the picture's top row, with 0
  // its bottom row, whichever way the bitmap keeps its rows in memory.
  // Rebinding an unchanged bitmap with the same argument changes nothing.
  // False, with the error logged and the previous binding kept, for a nil
  // ("{bitmap=NIL}"), empty ("{bitmap.Empty}") or otherwise formatted
  // ("{bitmap.PixelFormat}") bitmap (exError 279).
  bool AttachBitmap(TBitmap* bitmap, uint8_t top_down);
  TBitmap* Bitmap() const { return mBitmap; }

 private:
  TBitmap* mBitmap = nullptr;
};

// Every pixel of a pf24bit bitmap gets the colour's red, green and blue
// (color read as 0xAARRGGBB), of a pf32bit bitmap also its alpha, as they
// stand. Nothing for nil, empty or other bitmaps.
void tbitmap_fill(TBitmap* bitmap, uint32_t color);

// Draws the source, placed at (x, y) in content coordinates, over the
// destination, which shows the content from (view_x, view_y). A 32-bit source
// is taken as premultiplied: an opaque pixel is copied, a translucent one laid
// over the destination (each colour d := (256 - a) * d / 256 + s, held at 255
// for sources that are not premultiplied; a 32-bit destination's alpha grows
// to 255 - (255 - alpha) * (256 - a) / 256). A 24-bit source is copied as
// opaque. False when either bitmap is nil or neither pf24bit nor pf32bit, or
// when they do not overlap.
bool tbitmap_blend(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source, int32_t x,
                   int32_t y);

// A TColor (system colours resolved) as an opaque 0xAARRGGBB word.
uint32_t color_from_tcolor(TColor color);
// The red, green and blue of an ARGB word as a TColor; alpha is dropped.
TColor color_to_tcolor(uint32_t argb);

// ===========================================================================
// Tile threads: one scene rendered in rectangular pieces on several threads
// ===========================================================================

struct rTileRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const rTileRect&) const = default;
};

// What the tile threads ask of a scene. Each worker renders through a clone
// of its own (own surface, own drawing context), so the clones share nothing
// but the target bitmap, of which each writes only its tile.
class cTileScene {
 public:
  virtual ~cTileScene() = default;
  // A copy for one worker thread, owned by the caller; nullptr when the scene
  // cannot be copied.
  virtual std::unique_ptr<cTileScene> CloneForThread() = 0;
  // Takes over the pixel offset of the scene being rendered (or none).
  virtual void TakePixelOffset(const cTileScene& scene) = 0;
  // On the worker thread: renders the part of a scene_width x scene_height
  // picture that falls in the tile into the bitmap (bound top-down, the
  // drawing limited to the tile).
  virtual void RenderTile(TBitmap* bitmap, const rTileRect& tile, int32_t scene_width,
                          int32_t scene_height) = 0;
};

class cTileJobs;
struct rTileJob;

// The worker of one job: a thread that sleeps on a condition variable until
// its job is resumed, renders the tile, reports it done and sleeps again.
class TParallelThread {
 public:
  TParallelThread(cTileJobs& jobs, rTileJob& job);
  ~TParallelThread();  // ends and joins the thread
  TParallelThread(const TParallelThread&) = delete;
  TParallelThread& operator=(const TParallelThread&) = delete;

 private:
  void Execute();

  cTileJobs& mJobs;
  rTileJob& mJob;
  std::thread mThread;
};

// One tile and the clone that renders it.
struct rTileJob {
  std::unique_ptr<cTileScene> clone;
  TMutexLock lock;  // for the clone's own use around what it shares
  TBitmap* bitmap = nullptr;
  uint8_t state = 0;  // 0 idle, 1 to render, 3 done
  rTileRect tile;
  int32_t scene_width = 0;
  int32_t scene_height = 0;
  bool active = false;
  bool resumed = false;
  bool stop = false;
  std::unique_ptr<TParallelThread> thread;  // last: ends before the rest goes
};

// The tile jobs of one scene: created on the first parallel render and kept,
// their threads asleep, between renders.
class cTileJobs : public cException {
 public:
  explicit cTileJobs(cTileScene& scene) : mScene(scene) {}

  size_t Count() const { return mJobs.size(); }
  // Read between runs only.
  const rTileJob& Job(size_t index) const { return *mJobs.at(index); }

 private:
  friend class TParallelThread;
  friend bool tile_jobs_setup(cTileJobs& jobs, TBitmap* bitmap, int32_t tile_width, int32_t tile_height,
                              int32_t scene_width, int32_t scene_height);
  friend void tile_jobs_run(cTileJobs& jobs);

  cTileScene& mScene;
  std::mutex mLock;  // guards the jobs' state, resumed and stop flags
  std::condition_variable mWork;
  std::condition_variable mDone;
  bool mPrepared = false;
  // Last, so the jobs (and their threads) go before the lock they wait on.
  std::vector<std::unique_ptr<rTileJob>> mJobs;
};

// Splits the bitmap into tiles of tile_width x tile_height (below 1: 200; at
// most the bitmap's size), row by row, left to right, the last column and row
// cut at the bitmap's edge, and gives each tile a job, creating the missing
// jobs with a clone of the scene; jobs beyond the tiles are idle. False, with
// the error logged in the jobs (exError 294 "{CloneForThread}"), when the
// scene cannot be cloned; false for a nil or empty bitmap.
bool tile_jobs_setup(cTileJobs& jobs, TBitmap* bitmap, int32_t tile_width, int32_t tile_height,
                     int32_t scene_width, int32_t scene_height);
// After a successful setup: wakes every active job and sleeps until all of
// them are done. A tile whose render raises counts as done.
void tile_jobs_run(cTileJobs& jobs);

// The unit's start sets SurfacesSignal on the first start only; stop frees
// nothing.
void qsf_surfaces_vcl_start();
void qsf_surfaces_vcl_stop();
