// Web pictures of image entries: the refresh timer, the download thread and
// the image entries' and the skin's side of the hand-over.
#include "skins/com_web_images.h"

#include <algorithm>
#include <charconv>

#include "core/qsf_base.h"
#include "core/qsf_bitmaps.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "skins/com_skins.h"

namespace {

enum : uint8_t { wdNone = 0, wdJPEG = 1, wdPNG = 2, wdJNG = 3 };

std::mutex gLimitsLock;
rHttpOptions gLimits;

uint16_t port_number(std::string_view text) {
  const std::string trimmed = str_trim_upper(text);
  uint32_t port = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), port);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || port > 65535) return 0;
  return static_cast<uint16_t>(port);
}

std::unique_ptr<cImage> new_decoder(uint8_t decoder) {
  switch (decoder) {
    case wdJPEG:
      return std::make_unique<cImageJPEG>(0, 85, nullptr);
    case wdPNG:
      return std::make_unique<cImagePNG>(nullptr);
    case wdJNG:
      return std::make_unique<cImageJNG>(nullptr);
    default:
      return nullptr;
  }
}

bool skin_web_image_arrived(void* data, cBitmap* bitmap, TURLImageTimer* timer) {
  return static_cast<rSkinObject*>(data)->WebImageArrived(bitmap, timer);
}

void start_web_images(cDrawEntries* list, uint8_t mode, rSkinObject* skin, int depth) {
  if (list == nullptr || depth > 256) return;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (e->Opcode == opcGroup)
      start_web_images(e->List(), mode, skin, depth + 1);
    else if (e->IsObject && e->Object() != nullptr)
      e->Object()->StartWebImage(mode, skin);
  }
}

}  // namespace

uint8_t web_image_decoder(std::string_view url) {
  const std::string extension = str_trim_upper(str_extension(url));
  if (extension == ".JPG" || extension == ".JPEG") return wdJPEG;
  if (extension == ".PNG") return wdPNG;
  if (extension == ".JNG") return wdJNG;
  return str_trim_upper(url).empty() ? wdNone : wdJPEG;
}

// ---------------------------------------------------------------------------
// TURLImageLoader

TURLImageLoader::TURLImageLoader(TURLImageTimer* timer, void* data, tURLImageCallback callback,
                                 std::string proxy_port, std::string proxy_host, std::string url,
                                 const rHttpOptions& limits)
    : mTimer(timer), mData(data), mCallback(callback), mURL(std::move(url)), mOptions(limits) {
  mOptions.proxy_host = std::move(proxy_host);
  mOptions.proxy_port = port_number(proxy_port);
  mThread = std::thread([this] { Execute(); });
}

TURLImageLoader::~TURLImageLoader() {
  Abort();
  if (mThread.joinable()) mThread.join();
}

void TURLImageLoader::Start() {
  std::lock_guard<std::mutex> hold(mStartLock);
  mStart = true;
  mStartSignal.notify_all();
}

void TURLImageLoader::Abort() {
  {
    std::lock_guard<std::mutex> hold(mLock);
    mTimer = nullptr;
    mData = nullptr;
    mCallback = nullptr;
    mStop.store(true, std::memory_order_release);
  }
  mHttp.Abort();
  // A loader that was never started ends without a download.
  std::lock_guard<std::mutex> hold(mStartLock);
  mStartSignal.notify_all();
}

void TURLImageLoader::Execute() {
  {
    std::unique_lock<std::mutex> hold(mStartLock);
    mStartSignal.wait(hold, [this] { return mStart || Stopped(); });
  }
  while (!Stopped()) {
    {
      std::lock_guard<std::mutex> hold(mLock);
      // Ticks that came before this cycle are served by it.
      if (mTimer != nullptr) mTimer->ClearReload();
    }
    Cycle();
    if (Stopped()) break;
    std::lock_guard<std::mutex> hold(mLock);
    if (mTimer == nullptr || mTimer->LoaderDone()) break;
  }
  mEnded.store(true, std::memory_order_release);
}

void TURLImageLoader::Cycle() {
  const uint8_t decoder = web_image_decoder(mURL);
  if (decoder == wdNone) return;
  rHttpResult answer = mHttp.Get(str_trim(mURL), mOptions);
  if (Stopped() || !answer.ok) return;
  HandOver(answer.body, decoder);
}

void TURLImageLoader::HandOver(std::string& body, uint8_t decoder) {
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(body.data(), static_cast<int64_t>(body.size()));
  if (!flow || (!flow->IsOpened() && !flow->Open()) || Stopped()) return;
  std::string().swap(body);
  std::unique_ptr<cImage> image = new_decoder(decoder);
  bool read = false;
  try {
    read = image->Open(flow.get());
  } catch (const std::exception&) {
    read = false;
  }
  if (!read) return;
  std::lock_guard<std::mutex> hold(mLock);
  if (mCallback == nullptr) return;
  cBitmap* bitmap = image->ExtractBitmap();
  if (bitmap == nullptr) return;
  bool taken = false;
  try {
    taken = mCallback(mData, bitmap, mTimer);
  } catch (const std::exception&) {
    taken = false;
  }
  if (!taken) bitmap->Release();
}

// ---------------------------------------------------------------------------
// TURLImageTimer

TURLImageTimer::TURLImageTimer(TComponent* owner, std::string_view url, std::string_view proxy_host,
                               std::string_view proxy_port, int32_t interval, bool repeat, void* data,
                               tURLImageCallback callback)
    : TTimer(owner),
      mURL(url),
      mProxyHost(proxy_host),
      mProxyPort(proxy_port),
      mData(data),
      mCallback(callback),
      mIntervalSeconds(interval),
      mRepeat(repeat),
      mLimits(RequestLimits()) {
  SetEnabled(false);
  StartDownload();
  if (!repeat) return;
  // Faster refreshing would only load the network and the servers.
  const int64_t seconds = std::max<int64_t>(interval, kMinimumPeriod);
  SetInterval(static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, INT32_MAX)));
  SetOnTimer([this](TObject*) { StartDownload(); });
  SetEnabled(true);
}

TURLImageTimer::~TURLImageTimer() {
  SetEnabled(false);
  std::unique_ptr<TURLImageLoader> loader;
  {
    std::lock_guard<std::mutex> hold(mLock);
    loader = std::move(mLoader);
    mRunning = false;
  }
  // Outside the timer's lock: the loader may be waiting for it at the end of
  // its cycle.
  loader.reset();
}

void TURLImageTimer::StartDownload() {
  // The last loader has passed LoaderDone; it is joined after the timer's lock
  // is let go, as its Abort takes the loader's lock.
  std::unique_ptr<TURLImageLoader> ended;
  {
    std::lock_guard<std::mutex> hold(mLock);
    if (mRunning) {
      mReload.store(true, std::memory_order_release);
      return;
    }
    ended = std::move(mLoader);
    mLoader =
        std::make_unique<TURLImageLoader>(this, mData, mCallback, mProxyPort, mProxyHost, mURL, mLimits);
    mRunning = true;
    mLoader->Start();
  }
}

bool TURLImageTimer::LoaderDone() {
  std::lock_guard<std::mutex> hold(mLock);
  if (mReload.load(std::memory_order_acquire)) return false;
  mRunning = false;
  return true;
}

bool TURLImageTimer::Downloading() {
  std::lock_guard<std::mutex> hold(mLock);
  return mRunning;
}

void TURLImageTimer::SetRequestLimits(const rHttpOptions& limits) {
  std::lock_guard<std::mutex> hold(gLimitsLock);
  gLimits = limits;
}

rHttpOptions TURLImageTimer::RequestLimits() {
  std::lock_guard<std::mutex> hold(gLimitsLock);
  return gLimits;
}

// ---------------------------------------------------------------------------
// The image entry's web picture

bool rObjImage::TakeWebImage(cBitmap* bitmap, TURLImageTimer* from) {
  if (from == nullptr || from != timer || bitmap == nullptr) return false;
  SetPicture(bitmap);
  return true;
}

void rObjImage::StopWebImage(rSkinObject* skin) {
  TURLImageTimer* old = timer;
  if (skin != nullptr) {
    // Loaders read the link under the skin's lock when they hand over.
    skin->Lock();
    timer = nullptr;
    skin->Unlock();
  } else {
    timer = nullptr;
  }
  // Joining the loader without the skin's lock, which it may be waiting for.
  delete old;
}

void rObjImage::StartWebImage(uint8_t mode, rSkinObject* skin) {
  StopWebImage(skin);
  if (!webimg || !dowimg || skin == nullptr || (mode != 0 && mode != 1)) return;
  const bool repeat = mode == 1 && dorefr;
  const int32_t interval = mode == 1 ? refr : 0;
  // Held while the timer is linked, so that its first hand-over finds it.
  skin->Lock();
  timer = new TURLImageTimer(nullptr, link, "", "", interval, repeat, skin, skin_web_image_arrived);
  skin->Unlock();
}

void rSkinObject::StartWebImages(uint8_t mode) {
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    start_web_images(BranchByCode(code), mode, this, 0);
}
