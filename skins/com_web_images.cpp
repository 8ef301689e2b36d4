// Web pictures of image entries: the refresh timer, the download thread and
// the image entries' and the skin's side of the hand-over.
#include "skins/com_web_images.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_base_units.h"
#include "core/qsf_bitmaps.h"
#include "images/qsf_jng.h"
#include "images/qsf_jpeg.h"
#include "images/qsf_png.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"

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

// Whether the decoder refused the picture for its pixel count.
bool refused_as_too_large(const cImage& image) {
  const cExceptionLog* log = image.ExceptionLog();
  for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i)
    if (const rExceptionLog* record = log->Record(i);
        record && record->text.find("MaxPixels") != std::string::npos)
      return true;
  return false;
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
// Picture budgets

int64_t picture_bytes(const cBitmap* bitmap) {
  return bitmap == nullptr ? 0 : std::abs(int64_t{bitmap->Stride()}) * bitmap->Height();
}

int64_t cPictureBudget::Used() const {
  std::lock_guard<std::mutex> hold(mLock);
  return mUsed;
}

int64_t cPictureBudget::Left() const {
  std::lock_guard<std::mutex> hold(mLock);
  return std::max<int64_t>(mLimit - mUsed, 0);
}

bool cPictureBudget::Take(int64_t bytes, int64_t leaving) {
  std::lock_guard<std::mutex> hold(mLock);
  if (bytes < 0 || bytes > mLimit - mUsed + std::clamp<int64_t>(leaving, 0, mUsed)) return false;
  mUsed += bytes;
  return true;
}

void cPictureBudget::Give(int64_t bytes) {
  std::lock_guard<std::mutex> hold(mLock);
  mUsed = std::max<int64_t>(mUsed - std::max<int64_t>(bytes, 0), 0);
}

// ---------------------------------------------------------------------------
// TURLImageLoader

namespace {

// The loader threads that have not ended, for the wait at the unit's stop.
std::mutex gRunningLock;
std::condition_variable gRunningChanged;
int32_t gRunning = 0;

// At the end of the program, loaders that still run (aborted, a request not
// yet woken) get a moment to end before the libraries under them go.
void web_images_stop() {
  TURLImageLoader::WaitForAll(2000);
}
[[maybe_unused]] const bool gWebImagesUnit = unit_register(610, nullptr, web_images_stop);

}  // namespace

// Everything the thread works on: it holds this as long as it runs, so the
// loader can go at any moment.
struct TURLImageLoader::rState {
  std::mutex lock;  // guards timer, data and callback
  TURLImageTimer* timer;
  void* data;
  tURLImageCallback callback;
  std::string url;
  rHttpOptions options;
  std::shared_ptr<cPictureBudget> budget;
  cHttpClient http;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::mutex start_lock;
  std::condition_variable start_signal;
  bool start = false;

  bool Stopped() const { return stop.load(std::memory_order_acquire); }
  void Execute();
  // One download and hand-over.
  void Cycle();
  void HandOver(std::string& body, uint8_t decoder);
  void Refuse(int32_t code, std::string_view text);
};

TURLImageLoader::TURLImageLoader(TURLImageTimer* timer, void* data, tURLImageCallback callback,
                                 std::string proxy_port, std::string proxy_host, std::string url,
                                 const rHttpOptions& limits, std::shared_ptr<cPictureBudget> budget)
    : mState(std::make_shared<rState>()) {
  rState& state = *mState;
  state.timer = timer;
  state.data = data;
  state.callback = callback;
  state.url = std::move(url);
  state.options = limits;
  state.options.proxy_host = std::move(proxy_host);
  state.options.proxy_port = port_number(proxy_port);
  state.budget = budget != nullptr ? std::move(budget) : std::make_shared<cPictureBudget>(cnWebPictureBudget);
  {
    std::lock_guard<std::mutex> hold(gRunningLock);
    ++gRunning;
  }
  try {
    std::thread([state = mState] {
      state->Execute();
      state->ended.store(true, std::memory_order_release);
      std::lock_guard<std::mutex> hold(gRunningLock);
      --gRunning;
      gRunningChanged.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: a loader that never loads.
    state.ended.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> hold(gRunningLock);
    --gRunning;
    gRunningChanged.notify_all();
  }
}

TURLImageLoader::~TURLImageLoader() {
  Abort();
}

void TURLImageLoader::Start() {
  std::lock_guard<std::mutex> hold(mState->start_lock);
  mState->start = true;
  mState->start_signal.notify_all();
}

void TURLImageLoader::Abort() {
  rState& state = *mState;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.timer = nullptr;
    state.data = nullptr;
    state.callback = nullptr;
    state.stop.store(true, std::memory_order_release);
  }
  state.http.Abort();
  // A loader that was never started ends without a download.
  std::lock_guard<std::mutex> hold(state.start_lock);
  state.start_signal.notify_all();
}

bool TURLImageLoader::Ended() const {
  return mState->ended.load(std::memory_order_acquire);
}

int32_t TURLImageLoader::Running() {
  std::lock_guard<std::mutex> hold(gRunningLock);
  return gRunning;
}

bool TURLImageLoader::WaitForAll(int32_t milliseconds) {
  std::unique_lock<std::mutex> hold(gRunningLock);
  return gRunningChanged.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                  [] { return gRunning == 0; });
}

void TURLImageLoader::rState::Execute() {
  {
    std::unique_lock<std::mutex> hold(start_lock);
    start_signal.wait(hold, [this] { return start || Stopped(); });
  }
  while (!Stopped()) {
    {
      std::lock_guard<std::mutex> hold(lock);
      // Ticks that came before this cycle are served by it.
      if (timer != nullptr) timer->ClearReload();
    }
    Cycle();
    if (Stopped()) break;
    std::lock_guard<std::mutex> hold(lock);
    if (timer == nullptr || timer->LoaderDone()) break;
  }
}

void TURLImageLoader::rState::Cycle() {
  const uint8_t decoder = web_image_decoder(url);
  if (decoder == wdNone) return;
  rHttpResult answer = http.Get(str_trim(url), options);
  if (Stopped() || !answer.ok) return;
  HandOver(answer.body, decoder);
}

void TURLImageLoader::rState::Refuse(int32_t code, std::string_view text) {
  std::lock_guard<std::mutex> hold(lock);
  if (timer != nullptr) timer->NoteRefusal(code, text);
}

void TURLImageLoader::rState::HandOver(std::string& body, uint8_t decoder) {
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(body.data(), static_cast<int64_t>(body.size()));
  if (!flow || (!flow->IsOpened() && !flow->Open()) || Stopped()) return;
  // What the budget has left caps the picture (with the room of the one it
  // replaces): four bytes a pixel. A PNG's header claims its size, so a claim
  // beyond it is refused unread.
  int64_t held = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (timer != nullptr) held = timer->HeldBytes();
  }
  int64_t left = 0;
  {
    std::lock_guard<std::mutex> hand_over(budget->HandOver());
    left = std::min(budget->Left() + held, budget->Limit());
  }
  if (decoder == wdPNG && body.size() >= 24 && std::memcmp(body.data() + 12, "IHDR", 4) == 0) {
    const auto* header = reinterpret_cast<const uint8_t*>(body.data());
    if (int64_t{png_get32(header + 16)} * png_get32(header + 20) > left / 4) {
      Refuse(errRunTime, "{picture budget}");
      return;
    }
  }
  std::unique_ptr<cImage> image = new_decoder(decoder);
  if (auto* png = dynamic_cast<cImagePNG*>(image.get()))
    png->SetMaxPixels(std::min(png->MaxPixels(), left / 4));
  if (auto* jpeg = dynamic_cast<cImageJPEG*>(image.get()))
    jpeg->SetMaxPixels(std::min(jpeg->MaxPixels(), left / 4));
  bool read = false;
  try {
    read = image->Open(flow.get());
  } catch (const std::exception&) {
    read = false;
  }
  std::string().swap(body);
  if (!read) {
    // A picture that would pass what is left is refused by the decoder's cap.
    if (left / 4 < cnPNG_MaxPixels && refused_as_too_large(*image)) Refuse(errRunTime, "{picture budget}");
    return;
  }
  cBitmap* bitmap = image->ExtractBitmap();
  if (bitmap == nullptr) return;
  const int64_t bytes = picture_bytes(bitmap);
  std::unique_lock<std::mutex> hand_over(budget->HandOver());
  if (!budget->Take(bytes, held)) {
    hand_over.unlock();
    bitmap->Release();
    Refuse(errRunTime, "{picture budget}");
    return;
  }
  std::lock_guard<std::mutex> hold(lock);
  bool taken = false;
  if (callback != nullptr) {
    try {
      taken = callback(data, bitmap, timer);
    } catch (const std::exception&) {
      taken = false;
    }
  }
  // Taken, the receiver holds the bytes and gives them back with the picture.
  if (!taken) {
    budget->Give(bytes);
    bitmap->Release();
  }
}

// ---------------------------------------------------------------------------
// TURLImageTimer

TURLImageTimer::TURLImageTimer(TComponent* owner, std::string_view url, std::string_view proxy_host,
                               std::string_view proxy_port, int32_t interval, bool repeat, void* data,
                               tURLImageCallback callback, std::shared_ptr<cPictureBudget> budget,
                               int64_t held_bytes)
    : TTimer(owner),
      mURL(url),
      mProxyHost(proxy_host),
      mProxyPort(proxy_port),
      mData(data),
      mCallback(callback),
      mIntervalSeconds(interval),
      mRepeat(repeat),
      mLimits(RequestLimits()),
      mBudget(budget != nullptr ? std::move(budget) : std::make_shared<cPictureBudget>(cnWebPictureBudget)),
      mHeld(held_bytes) {
  SetEnabled(false);
  StartDownload();
  if (!repeat) return;
  // No period at all would download without a pause.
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
  // its cycle. Its thread ends on its own.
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
    mLoader = std::make_unique<TURLImageLoader>(this, mData, mCallback, mProxyPort, mProxyHost, mURL, mLimits,
                                                mBudget);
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

void TURLImageTimer::NoteRefusal(int32_t code, std::string_view text) {
  std::lock_guard<std::mutex> hold(mLock);
  mRefusalCode = code;
  mRefusalText = text;
  ++mRefusals;
}

int32_t TURLImageTimer::RefusalCode() {
  std::lock_guard<std::mutex> hold(mLock);
  return mRefusalCode;
}

std::string TURLImageTimer::RefusalText() {
  std::lock_guard<std::mutex> hold(mLock);
  return mRefusalText;
}

int32_t TURLImageTimer::Refusals() {
  std::lock_guard<std::mutex> hold(mLock);
  return mRefusals;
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
  // The picture's bytes are on the timer's budget until it goes.
  web_budget = from->Budget();
  web_bytes = picture_bytes(bitmap);
  from->SetHeldBytes(web_bytes);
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
  timer = new TURLImageTimer(nullptr, link, "", "", interval, repeat, skin, skin_web_image_arrived,
                             skin->web_pictures, web_budget == skin->web_pictures ? web_bytes : 0);
  skin->Unlock();
}

void rSkinObject::StartWebImages(uint8_t mode) {
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    start_web_images(BranchByCode(code), mode, this, 0);
}
