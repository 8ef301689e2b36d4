#pragma once
// A joinable thread that one object owns and that runs the owner's body once.
// The owner gives its hooks through cThreadOwner: the body, what a stop
// request must also do (wake a paused body, say), and what must be published
// last of all, once the thread counts as ended. A thread is never killed and
// never suspended: a stop is a request the body honours at its next poll.

#include <atomic>
#include <mutex>
#include <thread>

class TOwnedThread;

class cThreadOwner {
 public:
  // The job; runs on the thread.
  virtual void ThreadBody(TOwnedThread* thread) = 0;
  // Runs on the caller of RequestStop, after the terminate flag is set.
  virtual void ThreadStopRequested() {}
  // Runs on the thread under its lock, right after it is marked ended: the
  // last thing the thread does with its owner, who may free itself once it
  // sees what is published here.
  virtual void ThreadEnded() {}

 protected:
  ~cThreadOwner() = default;
};

class TOwnedThread {
 public:
  explicit TOwnedThread(cThreadOwner* owner) : mOwner(owner) {}
  // Joins the thread (ask it to stop first).
  ~TOwnedThread();
  TOwnedThread(const TOwnedThread&) = delete;
  TOwnedThread& operator=(const TOwnedThread&) = delete;

  // Starts the body; raises std::system_error when no thread can be had.
  void Start();
  // Sets the terminate flag, then runs the owner's stop hook.
  void RequestStop();
  bool Terminated() const { return mTerminated.load(std::memory_order_acquire); }
  // True once the body has returned and the owner's end hook has run.
  bool Ended();
  void Join();

 private:
  void Execute();

  cThreadOwner* mOwner;
  std::atomic<bool> mTerminated{false};
  std::mutex mLock;
  bool mEnded = false;
  std::thread mThread;
};
