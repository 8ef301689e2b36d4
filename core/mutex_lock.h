// A lock around one recursive critical section: a thread that holds it may
// enter again, and each Lock needs its Unlock.
#pragma once

#include <mutex>

class TMutexLock {
 public:
  TMutexLock() = default;
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  void Lock() { mSection.lock(); }
  void Unlock() { mSection.unlock(); }
  bool TryLock() { return mSection.try_lock(); }

  // So that std::lock_guard and std::unique_lock can hold it.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mSection;
};
