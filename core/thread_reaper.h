#pragma once
// Frees objects whose threads had not ended when their owner let them go,
// so that no caller blocks on a body that is slow to notice a stop request
// and no thread is ever killed. The object's destructor joins its thread;
// the reaper runs those destructors one after another on a thread of its own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/qsf_base_object.h"

class cThreadReaper {
 public:
  cThreadReaper() = default;
  // A program that never shut the reaper still joins what it handed over.
  ~cThreadReaper() { Shut(); }
  cThreadReaper(const cThreadReaper&) = delete;
  cThreadReaper& operator=(const cThreadReaper&) = delete;

  // Takes ownership; the object is freed on the reaper's thread.
  void Add(std::unique_ptr<cBase> object);
  // Objects handed over that are not freed yet.
  uint32_t Pending();
  // Frees everything still queued, then ends the thread; Add starts it again.
  void Shut();

 private:
  void Loop();

  std::mutex mLock;
  std::condition_variable mWake;
  std::deque<std::unique_ptr<cBase>> mQueue;
  uint32_t mPending = 0;
  bool mQuit = false;
  std::thread mThread;
};
