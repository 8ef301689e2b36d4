// Tile threads: workers asleep on a condition variable between renders.
#include <algorithm>

#include "surfaces/qsf_surfaces_vcl.h"

// Renders a picture's tiles in parallel, with one worker thread and one scene clone per tile.
// tile_jobs_setup cuts the bitmap into tiles and puts the jobs it needs in state 1; tile_jobs_run
// then sets resumed, wakes the workers and blocks until every active job reaches state 3. The job
// flags change under mLock, while the drawing runs outside it.
TParallelThread::TParallelThread(cTileJobs& jobs, rTileJob& job)
    : mJobs(jobs), mJob(job), mThread([this] { Execute(); }) {}

TParallelThread::~TParallelThread() {
  {
    // Setting stop under the lock keeps a worker from missing the wake-up between testing its
    // condition and falling asleep. The lock must be free again before the join, since the worker
    // needs it to wake and return.
    std::lock_guard lock(mJobs.mLock);
    mJob.stop = true;
  }
  mJobs.mWork.notify_all();
  mThread.join();
}

void TParallelThread::Execute() {
  std::unique_lock lock(mJobs.mLock);
  for (;;) {
    rTileJob& job = mJob;
    mJobs.mWork.wait(lock, [&] { return job.stop || (job.resumed && job.state == 1); });
    if (job.stop) return;
    job.resumed = false;
    lock.unlock();
    try {
      job.clone->RenderTile(job.bitmap, job.tile, job.scene_width, job.scene_height);
    } catch (...) {
      // A failed tile keeps what it drew; the picture counts as rendered.
    }
    lock.lock();
    // Reached after a failed render too; otherwise tile_jobs_run would wait forever.
    job.state = 3;
    mJobs.mDone.notify_all();
  }
}

bool tile_jobs_setup(cTileJobs& jobs, TBitmap* bitmap, int32_t tile_width, int32_t tile_height,
                     int32_t scene_width, int32_t scene_height) {
  jobs.mPrepared = false;
  // An empty bitmap has no tiles (and would divide by a tile size of 0).
  if (bitmap == nullptr || bitmap->Empty()) return false;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  if (tile_width < 1) tile_width = 200;
  if (tile_height < 1) tile_height = 200;
  tile_width = std::min(tile_width, width);
  tile_height = std::min(tile_height, height);
  // Rounds up, so a narrower last column is counted: a width of 500 with tiles of 200 gives 499 /
  // 200 + 1 = 3 columns, the last 100 wide.
  const int32_t columns = (width - 1) / tile_width + 1;
  const int32_t rows = (height - 1) / tile_height + 1;
  const size_t tiles = static_cast<size_t>(columns) * rows;

  // Every worker sleeps between runs, so the jobs can change under the lock.
  const bool made = guard(&jobs, false, [&] {
    while (jobs.mJobs.size() < tiles) {
      auto job = std::make_unique<rTileJob>();
      job->clone = jobs.mScene.CloneForThread();
      if (job->clone == nullptr) raise_error(errRunTime, "{CloneForThread}");
      // A job joins the list only with its worker running.
      job->thread = std::make_unique<TParallelThread>(jobs, *job);
      jobs.mJobs.push_back(std::move(job));
    }
    return true;
  });
  if (!made) return false;

  std::lock_guard lock(jobs.mLock);
  for (size_t index = 0; index < jobs.mJobs.size(); ++index) {
    rTileJob& job = *jobs.mJobs[index];
    job.resumed = false;
    // Jobs left from a larger picture keep their sleeping workers for later; being inactive, they
    // are neither resumed nor waited for.
    if (index >= tiles) {
      job.state = 0;
      job.active = false;
      continue;
    }
    const auto column = static_cast<int32_t>(index % columns), row = static_cast<int32_t>(index / columns);
    job.tile.x = column * tile_width;
    job.tile.y = row * tile_height;
    job.tile.width = std::min(tile_width, width - job.tile.x);
    job.tile.height = std::min(tile_height, height - job.tile.y);
    job.clone->TakePixelOffset(jobs.mScene);
    job.bitmap = bitmap;
    job.state = 1;
    job.active = true;
    job.scene_width = scene_width;
    job.scene_height = scene_height;
  }
  jobs.mPrepared = true;
  return true;
}

void tile_jobs_run(cTileJobs& jobs) {
  if (!jobs.mPrepared) return;
  // Each setup allows one run.
  jobs.mPrepared = false;
  std::unique_lock lock(jobs.mLock);
  for (auto& job : jobs.mJobs) job->resumed = job->active;
  jobs.mWork.notify_all();
  jobs.mDone.wait(lock, [&] {
    return std::all_of(jobs.mJobs.begin(), jobs.mJobs.end(),
                       [](const auto& job) { return !job->active || job->state == 3; });
  });
}
