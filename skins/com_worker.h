#pragma once
// A small task framework: a task with a state, a status text, a done and a
// status event, run inline on the caller's thread or on a thread of its own.
// Threads are never killed nor suspended: stopping asks the body to end at its
// next checkpoint and joins it; worker_free hands that wait to the reaper so
// that nobody blocks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/qsf_base_error.h"
#include "core/qsf_thread.h"

// Task states.
enum : uint8_t {
  wsNotReady = 0,
  wsReady = 1,
  wsRunning = 2,
  wsFinished = 3,
  wsFailed = 4,
  // Kept for the numbering only: no thread is ever killed.
  wsKilled = 5,
};

class cWorker;

// Who raised OnDone or OnStatus: the worker or its thread.
using tWorkerEvent = std::function<void(const void* sender)>;

// The worker's thread: the shared owned thread, with the worker as owner.
using TWorkerThread = TOwnedThread;

class cWorker : public cException, private cThreadOwner {
 public:
  cWorker() = default;
  // Asks a running thread to end and joins it. A class with a body ends the
  // thread in its own destructor (EndThread) so that the body never runs on a
  // half-destroyed task.
  ~cWorker() override;
  cWorker(const cWorker&) = delete;
  cWorker& operator=(const cWorker&) = delete;

  // The task's body: on the worker's thread (given) or inline (nullptr). It
  // sets wsFinished or wsFailed itself; an exception it lets out is logged
  // and fails the task.
  virtual void Run(TWorkerThread* thread) {}
  // Runs a ready task once: on a thread (true when it was started) or inline
  // (true when it finished). False in any state but wsReady.
  virtual bool Start(bool threaded);
  // Asks the thread to end and joins it; the body raises OnDone as it ends.
  // True.
  virtual bool Stop(bool abort);
  // Pause and resume are requests the body sees at its next Checkpoint.
  virtual void Pause();
  virtual void Resume();
  virtual bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
  virtual void GetStatus(std::string& text) const;
  virtual bool HasProgress() const { return false; }
  virtual int32_t GetProgress() const { return 0; }
  virtual void GetProgressText(std::string& text) const { text.clear(); }

  // Keeps the text and raises OnStatus with the worker as sender.
  void SetStatus(std::string_view text);
  uint8_t State() const { return mState.load(std::memory_order_acquire); }
  bool StopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
  // For the body: waits while a pause is requested; false once a stop is.
  bool Checkpoint();
  // True when no thread remains: one whose body returned is joined here.
  bool JoinEnded();
  // Asks a running thread to end without waiting for it.
  void RequestStop();

  tWorkerEvent OnDone;
  tWorkerEvent OnStatus;

 protected:
  void SetState(uint8_t state) { mState.store(state, std::memory_order_release); }
  void EndThread();

 private:
  void RunGuarded(TWorkerThread* thread);
  // The thread's hooks: the guarded body, then the done event; the stop
  // request, which also wakes a paused body.
  void ThreadBody(TOwnedThread* thread) override;
  void ThreadStopRequested() override;

  std::unique_ptr<TWorkerThread> mThread;
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mStopRequested{false};
  std::atomic<uint8_t> mState{wsNotReady};
  std::mutex mPauseLock;
  std::condition_variable mPauseSignal;
  bool mPaused = false;
  mutable std::mutex mStatusLock;
  std::string mStatus;
};

// Frees a task without waiting: at once when its thread has ended (or it has
// none), else after asking it to end the reaper joins the thread and frees
// the task. Takes ownership.
void worker_free(cWorker* worker);
// Tasks handed to the reaper that it has not freed yet.
uint32_t worker_reaper_pending();
// Frees every task still with the reaper (at shutdown).
void worker_reaper_shut();
