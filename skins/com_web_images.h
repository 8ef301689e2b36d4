#pragma once
// Pictures a skin fetches from the web: a UI-thread timer per image entry that
// starts a download thread per fetch, and the thread that fetches, decodes and
// hands the bitmap to the skin.
//
// Locks, always taken in this order: the loader's, then the timer's or the
// skin's. No lock is held during a request; Abort wakes a request at once. A
// loader never frees itself: its timer aborts and joins it.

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

// (data, bitmap, timer): true when the receiver took the bitmap.
using tURLImageCallback = bool (*)(void* data, cBitmap* bitmap, TURLImageTimer* timer);

class TURLImageLoader {
 public:
  // The thread starts at once and waits for Start.
  TURLImageLoader(TURLImageTimer* timer, void* data, tURLImageCallback callback, std::string proxy_port,
                  std::string proxy_host, std::string url, const rHttpOptions& limits);
  // Aborts and joins.
  ~TURLImageLoader();
  TURLImageLoader(const TURLImageLoader&) = delete;
  TURLImageLoader& operator=(const TURLImageLoader&) = delete;

  void Start();
  // Forgets the timer and the callback, sets stop and wakes a pending request.
  // Any thread but the loader's own.
  void Abort();
  bool Ended() const { return mEnded.load(std::memory_order_acquire); }

 private:
  void Execute();
  // One download and hand-over.
  void Cycle();
  void HandOver(std::string& body, uint8_t decoder);
  bool Stopped() const { return mStop.load(std::memory_order_acquire); }

  std::mutex mLock;  // guards mTimer, mData and mCallback
  TURLImageTimer* mTimer;
  void* mData;
  tURLImageCallback mCallback;
  std::string mURL;
  rHttpOptions mOptions;
  cHttpClient mHttp;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mEnded{false};
  std::mutex mStartLock;
  std::condition_variable mStartSignal;
  bool mStart = false;
  std::thread mThread;
};

class TURLImageTimer : public TTimer {
 public:
  // Periods below this many seconds (0 among them) are taken as this.
  static constexpr int32_t kMinimumPeriod = 30;

  // Starts the first download at once; with repeat, again every interval
  // seconds.
  TURLImageTimer(TComponent* owner, std::string_view url, std::string_view proxy_host,
                 std::string_view proxy_port, int32_t interval, bool repeat, void* data,
                 tURLImageCallback callback);
  // Aborts and joins a running loader.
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
};

// The decoder a web address is read with, by its extension: 1 JPEG, 2 PNG,
// 3 JNG; 0 for an empty address.
uint8_t web_image_decoder(std::string_view url);
