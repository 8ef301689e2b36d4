/*
 * Runs the owner's body on mThread and passes stop and end signals between the threads.
 */
#include "core/qsf_thread.h"

TOwnedThread::~TOwnedThread() {
  Join();
}

void TOwnedThread::Start() {
  mThread = std::thread([this] { Execute(); });
}

void TOwnedThread::RequestStop() {
  mTerminated.store(true, std::memory_order_release);
  mOwner->ThreadStopRequested();
}

bool TOwnedThread::Ended() {
  std::lock_guard<std::mutex> hold(mLock);
  return mEnded;
}

void TOwnedThread::Join() {
  if (mThread.joinable()) mThread.join();
}

void TOwnedThread::Execute() {
  mOwner->ThreadBody(this);
  // Held across the end hook, so Ended cannot return true before it has finished.
  std::lock_guard<std::mutex> hold(mLock);
  mEnded = true;
  mOwner->ThreadEnded();
}
