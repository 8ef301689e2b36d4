#pragma once
// Pictures a skin fetches from the web: a UI-thread timer per image entry that
// starts a download thread per fetch, and the thread that fetches, decodes and
// hands the bitmap to the skin.
//
// Locks, always taken in this order: the loader's, then the timer's or the
// skin's. No lock is held during a request; Abort wakes a request at once. A
// loader never frees itself: its timer aborts it and lets it go, and its
// thread ends on its own, holding what it works on, so that freeing any
// number of loaders never waits for a request that cannot be woken.
//
// The pictures of one skin's web images hold at most their budget together:
// a picture that would pass it is refused ("{picture budget}"), before it is
// decoded when its header says so already.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http.h"
#include "platform/vcl_app.h"

class cBitmap;
class TURLImageTimer;

// The bytes the web pictures of one skin hold at once are at most this.
constexpr int64_t cnWebPictureBudget = int64_t{64} << 20;

// The bytes a decoded picture holds.
int64_t picture_bytes(const cBitmap* bitmap);

// A budget of bytes that pictures draw on and give back, from any thread.
class cPictureBudget {
 public:
  explicit cPictureBudget(int64_t limit) : mLimit(limit) {}
  int64_t Limit() const { return mLimit; }
  int64_t Used() const;
  int64_t Left() const;
  // False, nothing taken, when the bytes would pass the limit; `leaving` are
  // bytes that go back soon (the picture this one replaces) and count as room.
  bool Take(int64_t bytes, int64_t leaving = 0);
  void Give(int64_t bytes);
  // Held by a loader from its Take of a picture that replaces another until
  // the other's bytes are given back, and while it reads what is left: two
  // replacements at once would each find the other's old picture still on
  // the budget, and be refused.
  std::mutex& HandOver() { return mHandOver; }

 private:
  std::mutex mHandOver;
  mutable std::mutex mLock;
  const int64_t mLimit;
  int64_t mUsed = 0;
};

// (data, bitmap, timer): true when the receiver took the bitmap.
using tURLImageCallback = bool (*)(void* data, cBitmap* bitmap, TURLImageTimer* timer);

class TURLImageLoader {
 public:
  // The thread starts at once and waits for Start. The budget may be nullptr:
  // the loader then has one of its own.
  TURLImageLoader(TURLImageTimer* timer, void* data, tURLImageCallback callback, std::string proxy_port,
                  std::string proxy_host, std::string url, const rHttpOptions& limits,
                  std::shared_ptr<cPictureBudget> budget = nullptr);
  // Aborts; the thread ends on its own, without the timer or the callback.
  ~TURLImageLoader();
  TURLImageLoader(const TURLImageLoader&) = delete;
  TURLImageLoader& operator=(const TURLImageLoader&) = delete;

  void Start();
  // Forgets the timer and the callback, sets stop and wakes a pending request.
  // Any thread but the loader's own.
  void Abort();
  bool Ended() const;

  // The loader threads of this process that have not ended yet.
  static int32_t Running();
  // Waits until none runs or the time is up; true when none runs.
  static bool WaitForAll(int32_t milliseconds);

 private:
  struct rState;
  std::shared_ptr<rState> mState;
};

class TURLImageTimer : public TTimer {
 public:
  // A period of 0 (a busy loop of downloads) or less is taken as this many
  // seconds; every other period is the skin's own.
  static constexpr int32_t kMinimumPeriod = 1;

  // Starts the first download at once; with repeat, again every interval
  // seconds.
  // The pictures draw on the budget (nullptr: one of the timer's own), where
  // the picture they replace holds held_bytes.
  TURLImageTimer(TComponent* owner, std::string_view url, std::string_view proxy_host,
                 std::string_view proxy_port, int32_t interval, bool repeat, void* data,
                 tURLImageCallback callback, std::shared_ptr<cPictureBudget> budget = nullptr,
                 int64_t held_bytes = 0);
  // Aborts a running loader and lets it end on its own.
  ~TURLImageTimer() override;

  // A download, or one more after the running one.
  void StartDownload();
  // From the loader at the end of a cycle, under its lock: true when it ends,
  // false when a tick asked for another cycle meanwhile.
  bool LoaderDone();
  // From the loader at the start of a cycle: the ticks so far are served by it.
  void ClearReload() { mReload.store(false, std::memory_order_release); }
  bool Repeating() const { return mRepeat; }
  bool Downloading();
  const std::shared_ptr<cPictureBudget>& Budget() const { return mBudget; }
  // The bytes the picture this timer's downloads replace holds: a new one
  // may take their room, as the old one goes when it arrives.
  int64_t HeldBytes() const { return mHeld.load(std::memory_order_acquire); }
  void SetHeldBytes(int64_t bytes) { mHeld.store(bytes, std::memory_order_release); }
  // From the loader, under its lock: a picture was refused with this error.
  void NoteRefusal(int32_t code, std::string_view text);
  // The last refusal (code 0 and no text before any); any thread.
  int32_t RefusalCode();
  std::string RefusalText();
  int32_t Refusals();

  // Time-outs and body cap of the requests of timers created from now on.
  static void SetRequestLimits(const rHttpOptions& limits);
  static rHttpOptions RequestLimits();

 private:
  std::mutex mLock;  // guards mLoader and mRunning
  std::unique_ptr<TURLImageLoader> mLoader;
  bool mRunning = false;
  std::string mURL, mProxyHost, mProxyPort;
  void* mData;
  tURLImageCallback mCallback;
  int32_t mIntervalSeconds;
  bool mRepeat;
  std::atomic<bool> mReload{false};
  rHttpOptions mLimits;
  std::shared_ptr<cPictureBudget> mBudget;
  std::atomic<int64_t> mHeld{0};
  int32_t mRefusalCode = 0;  // guarded by mLock, as the two below
  std::string mRefusalText;
  int32_t mRefusals = 0;
};

// The decoder a web address is read with, by its extension: 1 JPEG, 2 PNG,
// 3 JNG; 0 for an empty address.
uint8_t web_image_decoder(std::string_view url);
