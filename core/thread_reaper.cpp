/*
 * Add queues objects and starts the thread on demand, Loop destroys them in order of arrival, and
 * Shut drains the queue and resets for reuse.
 */
#include "core/thread_reaper.h"

void cThreadReaper::Add(std::unique_ptr<cBase> object) {
  if (!object) return;
  std::lock_guard<std::mutex> hold(mLock);
  mQueue.push_back(std::move(object));
  ++mPending;
  if (!mThread.joinable()) mThread = std::thread([this] { Loop(); });
  mWake.notify_one();
}

uint32_t cThreadReaper::Pending() {
  std::lock_guard<std::mutex> hold(mLock);
  return mPending;
}

void cThreadReaper::Shut() {
  {
    std::lock_guard<std::mutex> hold(mLock);
    mQuit = true;
    mWake.notify_one();
  }
  // Joined without mLock, which Loop needs to finish.
  if (mThread.joinable()) mThread.join();
  std::lock_guard<std::mutex> hold(mLock);
  mThread = std::thread();
  mQuit = false;
}

void cThreadReaper::Loop() {
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    mWake.wait(hold, [this] { return mQuit || !mQueue.empty(); });
    // Tests the queue, not mQuit, so quitting waits for queued objects.
    if (mQueue.empty()) return;
    std::unique_ptr<cBase> object = std::move(mQueue.front());
    mQueue.pop_front();
    // Lets Add and Pending proceed while a destructor blocks.
    hold.unlock();
    object.reset();  // the destructor joins the object's thread
    hold.lock();
    --mPending;
  }
}
