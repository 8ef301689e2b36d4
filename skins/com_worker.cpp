/*
 * Runs a job body, Run, on its own thread or in the caller's. Start claims the job by moving the
 * state from wsReady to wsRunning, and RunGuarded turns an exception or a missing verdict into
 * wsFailed. Pausing and stopping are cooperative: they set flags that the body sees when it calls
 * Checkpoint. A worker still busy when it is freed goes to a shared reaper, so the caller need not
 * wait for it.
 */
#include "core/qsf_base_exception_log.h"
#include "skins/com_worker.h"

#include "core/thread_reaper.h"

namespace {

cThreadReaper& reaper() {
  static cThreadReaper instance;
  return instance;
}

}  // namespace

// ---------------------------------------------------------------------------
// The worker's thread

void cWorker::ThreadBody(TOwnedThread* thread) {
  RunGuarded(thread);
  // Cleared before OnDone, so a handler already finds the worker not running. The handler runs on
  // the worker's own thread and must not join it.
  mRunning.store(false, std::memory_order_release);
  if (OnDone) OnDone(thread);
}

void cWorker::ThreadStopRequested() {
  mStopRequested.store(true, std::memory_order_release);
  // A paused body wakes to see the request.
  std::lock_guard<std::mutex> hold(mPauseLock);
  // Notified under the lock: a body between its test in Checkpoint and its sleep would otherwise
  // miss the wake-up.
  mPauseSignal.notify_all();
}

// ---------------------------------------------------------------------------
// cWorker

cWorker::~cWorker() {
  EndThread();
}

void cWorker::EndThread() {
  if (!mThread) return;
  mThread->RequestStop();
  mThread->Join();
  mThread.reset();
  mRunning.store(false, std::memory_order_release);
}

void cWorker::RunGuarded(TWorkerThread* thread) {
  try {
    Run(thread);
  } catch (const std::exception& e) {
    log_exception(e, this);
    SetState(wsFailed);
    return;
  }
  // A body that returned without a verdict did not finish its job.
  if (State() == wsRunning) SetState(wsFailed);
}

bool cWorker::Start(bool threaded) {
  if (ExceptionLog() != nullptr) ExceptionLog()->Clear();
  uint8_t expected = wsReady;
  // Only one caller can win this exchange; in any state but wsReady, Start returns false and runs
  // nothing.
  if (!mState.compare_exchange_strong(expected, wsRunning, std::memory_order_acq_rel)) return false;
  if (!threaded) {
    RunGuarded(nullptr);
    return State() == wsFinished;
  }
  mStopRequested.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(mPauseLock);
    mPaused = false;
  }
  // Set before the thread exists: a short body could otherwise store false first and be marked
  // running after its end.
  mRunning.store(true, std::memory_order_release);
  try {
    mThread = std::make_unique<TWorkerThread>(static_cast<cThreadOwner*>(this));
    mThread->Start();
  } catch (const std::exception& e) {
    mThread.reset();
    mRunning.store(false, std::memory_order_release);
    log_exception(e, this);
    SetState(wsFailed);
    return false;
  }
  return true;
}

bool cWorker::Stop(bool abort) {
  if (!mThread) return true;
  Resume();
  mThread->RequestStop();
  // A thread can be neither killed nor suspended safely here: the body sees
  // the request at its next checkpoint and ends, and is joined. It raises
  // OnDone itself.
  mThread->Join();
  mThread.reset();
  mRunning.store(false, std::memory_order_release);
  return true;
}

void cWorker::Pause() {
  if (!mThread || mThread->Ended()) return;
  {
    std::lock_guard<std::mutex> hold(mPauseLock);
    mPaused = true;
  }
  // The body itself goes on until its next Checkpoint.
  mRunning.store(false, std::memory_order_release);
}

void cWorker::Resume() {
  if (!mThread) return;
  {
    std::lock_guard<std::mutex> hold(mPauseLock);
    if (!mPaused) return;
    mPaused = false;
    mPauseSignal.notify_all();
  }
  if (!mThread->Ended()) mRunning.store(true, std::memory_order_release);
}

bool cWorker::Checkpoint() {
  std::unique_lock<std::mutex> hold(mPauseLock);
  // A stop request ends the wait even while mPaused is still true.
  mPauseSignal.wait(hold, [this] { return !mPaused || StopRequested(); });
  return !StopRequested();
}

void cWorker::GetStatus(std::string& text) const {
  std::lock_guard<std::mutex> hold(mStatusLock);
  text = mStatus;
}

void cWorker::SetStatus(std::string_view text) {
  {
    std::lock_guard<std::mutex> hold(mStatusLock);
    mStatus = text;
  }
  // Raised after the lock is released, so a handler can call GetStatus without deadlock.
  if (OnStatus) OnStatus(this);
}

void cWorker::RequestStop() {
  if (!mThread) return;
  Resume();
  mThread->RequestStop();
}

bool cWorker::JoinEnded() {
  if (!mThread) return true;
  if (!mThread->Ended()) return false;
  mThread->Join();
  mThread.reset();
  return true;
}

// Takes ownership of the worker; one whose thread has ended is destroyed right here.
void worker_free(cWorker* worker) {
  if (worker == nullptr) return;
  std::unique_ptr<cWorker> owned(worker);
  if (owned->JoinEnded()) return;
  // Asked here so that the body starts ending before the reaper gets to it.
  owned->RequestStop();
  reaper().Add(std::move(owned));
}

uint32_t worker_reaper_pending() {
  return reaper().Pending();
}

void worker_reaper_shut() {
  reaper().Shut();
}
