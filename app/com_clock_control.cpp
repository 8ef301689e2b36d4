// The clock control: three cached scenes blended in a back buffer, the glass
// drawn over them, and the result shown with the window's per-pixel alpha
// times an overall alpha. A scene redraws only what it changes, and only that
// part is composed, shown and sent to the screen. The timer's tick reads the
// clock; the frame after it decides which scene is stale.
#include "app/com_clock_control.h"
#include "skins/com_skins_time.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/com_clock_mouse.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "core/qsf_2D.h"
#include "core/qsf_base_error.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "platform/win_window.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_transformations.h"
#include "skins/com_skins_paint.h"
#include "skins/com_skins_replays.h"

namespace {

constexpr double kAngleEpsilon = 1e-14;

const rAppCommons& settings() {
  static const rAppCommons defaults;
  return gAppCommons != nullptr ? *gAppCommons : defaults;
}

bool same_time(const rTime& a, const rTime& b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

bool same_date(const rDate& a, const rDate& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

bool key_down(int32_t key) {
  return (GetKeyState(key) & 0x80) != 0;
}

// Scales every premultiplied channel of the pixels by alpha / 255, rounded
// to nearest.
void multiply_alpha(uint8_t* p, size_t pixels, uint8_t alpha) {
  for (size_t i = 0; i < pixels * 4; ++i) {
    const unsigned t = p[i] * unsigned{alpha} + 128;
    p[i] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
  }
}

}  // namespace

bool clock_skin_paint(rSkinClock* skin, eClockLayer layer, cRendererSurface* renderer, cFontWinTT* font,
                      const rDate* date, const rTime* time, const double* corners, const bool* use3d) {
  if (skin == nullptr || renderer == nullptr) return false;
  skin->PreparePaint(renderer, font, date, time, corners, use3d, 0, 0, true, false);
  switch (layer) {
    case eClockLayer::back:
      return skin->PaintBackground(true, false);
    case eClockLayer::hands:
      return skin->PaintHands(true, false);
    case eClockLayer::controls:
      return skin->PaintControls(true, false);
    case eClockLayer::glass:
      return skin->PaintGlass(true, false);
  }
  return false;
}

rAffineMatrix clock_scene_matrix(const rSkinClock& skin, int32_t width, int32_t height, double angle) {
  rAffineMatrix m;
  matrix_identity(m);
  const double side = skin.SceneWidth();
  matrix_viewport(m, vaCenter, 0, 0, side, side, 0, 0, width, height);
  if (std::fabs(angle) > kAngleEpsilon) {
    matrix_translate(m, -width / 2.0, -height / 2.0);
    matrix_rotate(m, angle);
    matrix_translate(m, width / 2.0, height / 2.0);
  }
  return m;
}

uint32_t clock_timer_interval(int32_t value) {
  return static_cast<uint32_t>(125 - std::clamp(value, 0, 100));
}

uint32_t clock_wait_to_second(int32_t millisecond) {
  // Two milliseconds past the turn: a timer that fires a little early
  // would find the old second still shown.
  return static_cast<uint32_t>(1000 - std::clamp(millisecond, 0, 999) + 2);
}

uint8_t clock_overall_alpha(bool visible, bool hide_on_mouse_over, uint8_t over_clock, bool takes_mouse,
                            bool use_transparency, int32_t transparency, int32_t hide_transparency) {
  // Both transparencies are held to a byte's range: the low byte of 300
  // would make a nearly opaque setting nearly invisible.
  if (!visible) return 0;
  if (hide_on_mouse_over && over_clock == 13)
    return takes_mouse ? 255 : static_cast<uint8_t>(std::clamp(hide_transparency, 0, 255));
  if (use_transparency) return static_cast<uint8_t>(std::clamp(transparency, 0, 255));
  return 255;
}

// ---------------------------------------------------------------------------
// Scenes

TClockScene::TClockScene(eClockLayer layer) : mLayer(layer), mFont(std::make_unique<cFontWinTT>()) {
  mFont->Select("Arial", 0, 16);
  Incremental = 1;  // every render starts with Clear and draws through the renderer
}

TClockScene::~TClockScene() = default;

void TClockScene::Render(int32_t width, int32_t height) {
  if (mLayer != eClockLayer::controls) Renderer->SetFont(mFont.get());
  rSkinClock* skin = Clock != nullptr ? Clock->Skin : nullptr;
  // In click-through mode the buttons could not be pressed anyway.
  if (Clock == nullptr || (mLayer == eClockLayer::controls && skin != nullptr && !Clock->Ringing() &&
                           !Clock->AccessKey && settings().clk_thru)) {
    Clear(0);
    return;
  }
  std::lock_guard<TMutexLock> hold(*gClockLock);
  skin = Clock->Skin;
  if (skin == nullptr) {
    Clear(0);
    return;
  }
  Renderer->SetBaseMatrix(clock_scene_matrix(*skin, width, height, Clock->Angle), true);
  if (mLayer == eClockLayer::controls) {
    // The mouse maps control pixels back into the skin through this copy.
    auto copy = std::make_unique<cTransformations>();
    copy->GetBaseMatrix() = Renderer->BaseMatrix();
    Clock->Transformations = std::move(copy);
    for (auto& hit : Clock->HitTests) hit->Clear();
  }
  const rDate* date = mLayer == eClockLayer::back ? &Clock->CurrentDate : nullptr;
  const rTime* time = mLayer == eClockLayer::hands ? &Clock->CurrentTime : nullptr;
  struct rUnset {
    rSkinClock* skin;
    cRendererSurface* renderer;
    ~rUnset() {
      skin->entry_replays = nullptr;
      renderer->RecordCalls(nullptr);
    }
  } unset{skin, Renderer.get()};
  auto paint = [&] {
    clock_skin_paint(skin, mLayer, Renderer.get(), mFont.get(), date, time, Clock->Corners, &Clock->Use3D);
  };
  const bool replays = mLayer == eClockLayer::hands && Incremental != 0;
  if (replays) {
    if (mReplays == nullptr) mReplays = std::make_unique<cEntryReplays>();
    // Anything but the moment may have changed what every entry draws.
    if (ChangedBeyondTiles() || skin != mReplaysSkin) mReplays->Clear();
    mReplaysSkin = skin;
    skin->entry_replays = mReplays.get();
    if (mReplays->HasPass()) {
      // Only what changes is drawn, into its record; then the picture is
      // cleared and laid again from the records just where it changes.
      mReplays->BeginPass(cEntryReplays::eMode::plan);
      Renderer->RecordCalls(&mReplays->Stray());
      paint();
      Renderer->RecordCalls(nullptr);
      const std::vector<agg::rect_i> runs = mReplays->EndPass(width, height, kChangeTile);
      if (!mReplays->Spoiled()) {
        for (const agg::rect_i& run : runs) ClearPart({run.x1, run.y1, run.x2 - run.x1, run.y2 - run.y1});
        // Each record is gone through once for all the runs.
        mReplays->Lay(*Surface, pixel_rows(runs, width, height));
        mReplays->Commit();
        return;
      }
      mReplays->Clear();
      skin->entry_replays = mReplays.get();
    }
    mReplays->BeginPass(cEntryReplays::eMode::draw);
  }
  Clear(0);
  paint();
  if (replays) mReplays->EndPass(width, height, kChangeTile);
  if (mLayer == eClockLayer::controls && Clock->Edit3D) Clock->Draw3DFrame(*Renderer, width, height);
}

// ---------------------------------------------------------------------------
// The control

TClock::TClock(TClockHost* form, TClockHands* hands, TClockBack* back, TClockControls* controls)
    : TLMXCompositeCustomControl(&form->HostWindow()),
      Form(form),
      ControlsScene(controls),
      BackScene(back),
      HandsScene(hands),
      Font(std::make_unique<cFontWinTT>()) {
  ScrollBars = 0;
  StopAtLastLayer = 0;
  BackgroundColor = 0;  // fully transparent black: the buffer starts clear
  Font->Select("Arial", 0, 16);
  for (auto& hit : HitTests) {
    hit = std::make_unique<cHitTest>();
    hit->SetStrokeHit(true);
  }
  ResetStamps();
  ReadClock();
}

TClock::~TClock() {
  if (mClockTimer != nullptr) SetOnDesktopShown(nullptr);
  if (mHearsModifiers) SetOnModifiers(nullptr);
  mIdleTimer.reset();
  mClockTimer.reset();
}

bool TClock::ChordHeard() const {
  uint8_t mask = 0;
  return AccessChord == nullptr && mHearsModifiers && HeldModifiers(mask);
}

bool TClock::AccessChordDown() const {
  if (AccessChord != nullptr) return AccessChord();
  uint8_t mask = 0;
  // X's Shift, Control and Mod1 (Alt).
  if (mHearsModifiers && HeldModifiers(mask)) return (mask & 0x0D) == 0x0D;
  return key_down(VK_SHIFT) && key_down(VK_CONTROL) && key_down(VK_MENU);
}

void TClock::WakeSoon() {
  if (mIdleTimer == nullptr || mRate == eFrameRate::frames) return;
  mIdleTimer->SetEnabled(false);
  mIdleTimer->SetInterval(1);
  mIdleTimer->SetEnabled(true);
  mIdleArmed = true;
}

void TClock::ResetStamps() {
  // Values no real moment has, so that the first tick and frame do their work.
  const rTime never_time{99, 99, 99, 9999};
  const rDate never_date{99, 99, 9999, 0};
  HandsStamp = TickTime = never_time;
  BackStamp = TickDate = never_date;
}

void TClock::ReadClock() {
  Now = skin_time_now();
  try {
    datetime_decode(Now, CurrentDate, CurrentTime);
  } catch (const exError&) {
    // A moment the calendar cannot hold keeps the last one read.
  }
}

bool TClock::Ringing() const {
  return Skin != nullptr && (Skin->ClockState == csALARM || Skin->ClockState == csEVENT);
}

bool TClock::TakesMouse() const {
  return Ringing() || AccessKey;
}

void TClock::SetAnimationSpeed(int32_t value) {
  if (mClockTimer != nullptr) mClockTimer->SetInterval(clock_timer_interval(value));
}

void TClock::WMEraseBkgnd(TWMEraseBkgnd& message) {
  if (mClockTimer == nullptr) {
    mClockTimer = std::make_unique<TTimer>(nullptr);
    mClockTimer->SetInterval(clock_timer_interval(settings().int_anim));
    mClockTimer->SetOnTimer([this](TObject* sender) { HoverTimer(sender); });
    mIdleTimer = std::make_unique<TTimer>(nullptr);
    mIdleTimer->SetEnabled(false);
    mIdleTimer->SetOnTimer([this](TObject* sender) {
      // A single shot: the frame's end arms the next one.
      mIdleArmed = false;
      mIdleTimer->SetEnabled(false);
      // A pointer the window system said is off the clock is not asked for
      // again, as long as the clock takes the pointer and so hears of it.
      const rAppCommons& s = settings();
      const bool heard = s.isin_win || !s.clk_thru || TakesMouse();
      HoverFrame(heard && Pointer() == ePointer::outside);
    });
    // A pinned clock comes up as soon as the desktop is shown.
    SetOnDesktopShown([this](bool) { WakeSoon(); });
  }
  message.Result = 1;
}

bool TClock::FramesWanted() const {
  if (Skin == nullptr || !IsWindowVisible(Handle())) return false;
  if (TLMXCompositeCustomControl::FramesWanted()) return true;
  return PressedZone != kZoneNone || HoverZone != kZoneNone || OverClock != 0 || Ringing() ||
         Skin->animation_phase != 1 || Skin->UseSmoothHands != 0;
}

bool TClock::PollWanted() const {
  if (Skin == nullptr || !IsWindowVisible(Handle())) return false;
  const rAppCommons& s = settings();
  // A click-through clock takes no pointer, so it hears of none.
  return (s.use_acck && !ChordHeard()) || (s.hid_onmo && s.clk_thru && !TakesMouse());
}

void TClock::WakeFrames() {
  if (mClockTimer == nullptr) return;
  // The chord's keys are heard of, where the window system tells, from
  // the first time the access key is on; each change wakes a frame.
  if (settings().use_acck && !mHearsModifiers && AccessChord == nullptr) {
    mHearsModifiers = true;
    SetOnModifiers([this] {
      if (settings().use_acck) WakeSoon();
    });
  }
  const eFrameRate rate = FramesWanted() ? eFrameRate::frames
                          : PollWanted() ? eFrameRate::poll
                                         : eFrameRate::second;
  // Only a change touches the frames' timer: a restart would put its tick
  // off, and pointer messages come faster than it ticks.
  if (rate == eFrameRate::frames) {
    if (mIdleArmed) {
      mIdleTimer->SetEnabled(false);
      mIdleArmed = false;
    }
    if (!mClockTimer->Enabled()) mClockTimer->SetEnabled(true);
  } else {
    if (mClockTimer->Enabled()) mClockTimer->SetEnabled(false);
    if (!mIdleArmed || rate != mRate) ArmIdle(rate);
  }
  mRate = rate;
}

void TClock::ArmIdle(eFrameRate rate) {
  rTime time{};
  rDate date{};
  try {
    datetime_decode(skin_time_now(), date, time);
  } catch (const exError&) {
  }
  uint32_t wait = clock_wait_to_second(time.millisecond);
  if (rate == eFrameRate::poll) wait = std::min(wait, kClockPollInterval);
  mIdleTimer->SetEnabled(false);
  mIdleTimer->SetInterval(wait);
  mIdleTimer->SetEnabled(true);
  mIdleArmed = true;
}

void TClock::BeforeHover(bool& handled) {
  ReadClock();
  if (Skin != nullptr && (!same_time(CurrentTime, TickTime) || !same_date(CurrentDate, TickDate))) {
    TickTime = CurrentTime;
    TickDate = CurrentDate;
    if (Form->RunDayTasks()) Form->InvalidateScenes();
  }
  WatchPin();
}

void TClock::TrackHover(int32_t x, int32_t y, bool& handled) {
  if (Skin == nullptr) return;
  const rAppCommons& s = settings();
  BeginUpdate();
  // The chord is looked at only when the access key is on.
  const bool access = s.use_acck && AccessChordDown();
  const bool access_changed = access != AccessKey;
  if (access_changed) {
    AccessKey = access;
    Form->ApplyClockPos(access ? uint8_t{cpKEEPTOP} : s.clockpos);
  }

  // Once the window has moved under the pointer, the pointer's next motion
  // may reach it at the same client point and go unreported; the frame then
  // brings the dragged window to the pointer.
  if (PressedZone == kZoneFace) FollowPointer();
  if (PressedZone == 0) {
    Skin->Lock();
    try {
      const uint8_t zone = HoverCodeAt(x, y);
      if (zone != HoverZone) SetHoverCode(zone);
    } catch (const std::exception&) {
      // The look stays as it was; the next frame tries again.
    }
    Skin->Unlock();
  }

  const bool back_due = !same_date(CurrentDate, BackStamp) || access_changed;
  const bool ringing = Ringing();
  bool hands_due = (ringing && Skin->UseSmoothAlarm != 0 && Skin->ring_text_flag != 0) ||
                   (Skin->UseSmoothHands != 0 && CurrentTime.millisecond != HandsStamp.millisecond) ||
                   CurrentTime.second != HandsStamp.second || access_changed;

  if (ringing) {
    double step;
    if (Skin->animation_phase == 1) {
      Skin->animation_angle = 0;
      Skin->animation_elapsed = 0;
      Skin->animation_phase = 2;
      RingStart = Now;
      if (!AccessKey && Form->CurrentPosition != cpKEEPTOP) Form->ApplyClockPos(cpKEEPTOP);
      step = 1;
    } else {
      step = std::floor((Now - LastFrame) * 86400000.0);
      Skin->animation_elapsed = (Now - RingStart) * 86400000.0;
    }
    Skin->animation_angle += step * 0.006;
    Skin->animation_angle_norm = angle_normalize(Skin->animation_angle);
    LastFrame = Now;
  } else {
    Skin->animation_phase = 1;
    if (!AccessKey && Form->CurrentPosition != s.clockpos) Form->ApplyClockPos(s.clockpos);
  }

  if (back_due) {
    BackStamp = CurrentDate;
    BackScene->Invalidate(true, 0, 0);
  }
  if (hands_due) {
    HandsStamp = CurrentTime;
    // A tick moves only the hands and the texts: the glass over them stays,
    // and the tiles whose pixels changed are all that is shown anew.
    if (ringing || access_changed) {
      HandsScene->Invalidate(true, 0, 0);
    } else {
      HandsScene->InvalidateTiles();
    }
  }

  ApplyFrameStacking();

  if (s.hid_onmo) {
    const uint8_t over = (!Edit3D && HoverZone >= 1 && HoverZone <= 13) ? 13 : 0;
    if (over != OverClock) {
      OverClock = over;
      Repaint();  // the overall alpha follows it
    }
  }
  Form->ReleaseEndedSound();
  EndUpdate();
}

void TClock::DrawOverlay(int32_t width, int32_t height) {
  if (!settings().sh_glass) return;
  Renderer->SetFont(Font.get());
  std::lock_guard<TMutexLock> hold(*gClockLock);
  if (Skin == nullptr) return;
  Renderer->SetBaseMatrix(clock_scene_matrix(*Skin, width, height, Angle), true);
  clock_skin_paint(Skin, eClockLayer::glass, Renderer.get(), Font.get(), nullptr, nullptr, Corners, &Use3D);
}

void TClock::Paint() {
  TLMXCompositeCustomControl::Paint();
  if (Skin != nullptr && settings().isin_win) {
    // A framed window takes the pointer everywhere, as any window does.
    if (mInputSent) ClearWindowInputRegion(Form->HostWindow().Handle());
    mInputSent = false;
    mInput.clear();
    // The next layered paint starts afresh.
    TakeComposed();
    mShown = TBitmap();
    mCoverage.clear();
    return;
  }
  ShowLayered();
}

void TClock::ShowLayered() {
  const rAppCommons& s = settings();
  const uint8_t alpha = clock_overall_alpha(s.is_visib, s.hid_onmo, OverClock, TakesMouse(), s.usectran,
                                            s.trnclock, s.trn_hide);
  const int32_t width = BackBuffer->Width(), height = BackBuffer->Height();
  const rTileRect all{0, 0, width, height};
  std::vector<rTileRect> parts = TakeComposedParts();
  bool coverage_changed = false;
  const size_t stride = (static_cast<size_t>(std::max(width, 0)) + 7) / 8;
  if (mCoverage.empty() || mCoverageStride != stride || mCoverageHeight != height || alpha != mShownAlpha) {
    // Another size or overall alpha: every pixel is shown anew.
    mCoverage.assign(stride * static_cast<size_t>(std::max(height, 0)), 0);
    mCoverageStride = stride;
    mCoverageHeight = height;
    mShown = TBitmap();
    if (alpha != 255) {
      mShown.SetPixelFormat(pf32bit);
      mShown.SetSize(width, height);
    }
    parts.assign(1, all);
    coverage_changed = true;
  }
  mShownAlpha = alpha;
  for (rTileRect& part : parts) part = tile_rect_intersect(part, all);
  std::erase_if(parts, [](const rTileRect& part) { return part.Empty(); });
  // Only the parts composed since the last paint changed; whether a pixel
  // shows at all changed only if its alpha went to or from 0 there. A whole
  // overall alpha shows the back buffer as it is.
  for (const rTileRect& part : parts) {
    const size_t count = static_cast<size_t>(part.width);
    for (int32_t y = part.y; y < part.y + part.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(BackBuffer->ScanLine(y));
      if (alpha != 255) {
        auto* shown = reinterpret_cast<uint32_t*>(mShown.ScanLine(y));
        std::memcpy(shown + part.x, row + part.x, count * 4);
        multiply_alpha(reinterpret_cast<uint8_t*>(shown + part.x), count, alpha);
        row = shown;
      }
      if (coverage_bits_update(mCoverage.data() + static_cast<size_t>(y) * stride, row,
                               static_cast<size_t>(part.x), count))
        coverage_changed = true;
    }
  }

  // X lets no click through a transparent pixel by itself: the pointer is
  // taken only where something shows, and nowhere in click-through mode.
  const bool taken = mShownAlpha != 0 && (!s.clk_thru || TakesMouse());
  const TPoint origin{Left(), Top()};
  if (coverage_changed || !mInputSent || taken != mInputTaken || origin != mInputOrigin) {
    std::vector<TRect> input;
    if (taken) {
      input = alpha_coverage(Shown());
      for (TRect& r : input)
        r = {r.Left + origin.X, r.Top + origin.Y, r.Right + origin.X, r.Bottom + origin.Y};
    }
    mInputTaken = taken;
    mInputOrigin = origin;
    if ((!mInputSent || input != mInput) && SetWindowInputRegion(Form->HostWindow().Handle(), input))
      mInputSent = true;
    mInput = std::move(input);
  }
  if (!mInPaintEvent && !parts.empty()) {
    // Only the parts are painted and sent, not their box: a long hand's box
    // is most of the window.
    std::vector<TRect> rects;
    rects.reserve(parts.size());
    for (const rTileRect& part : parts)
      rects.push_back({part.x, part.y, part.x + part.width, part.y + part.height});
    InvalidateRects(rects);
  }
}

const TBitmap* TClock::WindowPicture() {
  // A framed window paints its canvas as any control does.
  if (Skin != nullptr && settings().isin_win) return nullptr;
  mInPaintEvent = true;
  Paint();
  mInPaintEvent = false;
  return &Shown();
}
