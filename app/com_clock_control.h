// The clock control that fills the main window, and its three scenes: the
// background, the hands and the control buttons, each rendering one branch of
// the skin into a bitmap of its own. The control blends them, draws the
// glass over them and shows the result as a per-pixel-alpha window, and its
// timer drives the clock: a tick reads the time, a frame decides what to
// redraw. The frames run at the timer's pace only while something moves;
// otherwise the clock sleeps to the turn of the next second.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/qsf_platform.h"
#include "platform/vcl_controls.h"
#include "platform/vcl_graphics.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_transformations.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "skins/com_skins_clock.h"

class TClock;
class cEntryReplays;
class TForm;

// The part of the skin a scene renders.
enum class eClockLayer : uint8_t { back, hands, controls, glass };

// One painting pass of a skin branch through the renderer: the skin is
// prepared with the shown moment and the 3-D corners, then the branch is
// painted, both under the skin's lock. False when the pass failed.
bool clock_skin_paint(rSkinClock* skin, eClockLayer layer, cRendererSurface* renderer, cFontWinTT* font,
                      const rDate* date, const rTime* time, const double* corners, const bool* use3d);

// The matrix that shows the skin's scene square centred in a width x height
// picture, turned by `angle` degrees about the picture's centre.
rAffineMatrix clock_scene_matrix(const rSkinClock& skin, int32_t width, int32_t height, double angle);

// The three scenes differ only in the branch they paint.
class TClockScene : public TRenderingSceneDirect {
 public:
  explicit TClockScene(eClockLayer layer);
  ~TClockScene() override;
  void Render(int32_t width, int32_t height) override;

  TClock* Clock = nullptr;  // given once the control exists

 private:
  eClockLayer mLayer;
  std::unique_ptr<cFontWinTT> mFont;
  // The hands' drawings, laid again while only the moment changes.
  std::unique_ptr<cEntryReplays> mReplays;
  const rSkinClock* mReplaysSkin = nullptr;
};

class TClockBack : public TClockScene {
 public:
  TClockBack() : TClockScene(eClockLayer::back) {}
};
class TClockHands : public TClockScene {
 public:
  TClockHands() : TClockScene(eClockLayer::hands) {}
};
class TClockControls : public TClockScene {
 public:
  TClockControls() : TClockScene(eClockLayer::controls) {}
};

// A clock side held to [20, the largest monitor side].
int32_t clock_clamp_side(int32_t side);

// 125 - value milliseconds, value held to 0..100.
uint32_t clock_timer_interval(int32_t value);
// The milliseconds from a moment's millisecond to just after its next whole
// second: the sleeping clock's next frame.
uint32_t clock_wait_to_second(int32_t millisecond);
// How often a frame looks for what no event tells: the access-key chord,
// the pointer over a click-through clock.
inline constexpr uint32_t kClockPollInterval = 100;

// How fast the clock's frames run: at the timer's interval while something
// moves, at the poll interval while the chord or the pointer must be looked
// for, else once a second at the turn of the second.
enum class eFrameRate : uint8_t { frames, poll, second };
// The window's overall alpha for the settings and the clock's state.
uint8_t clock_overall_alpha(bool visible, bool hide_on_mouse_over, uint8_t over_clock, bool takes_mouse,
                            bool use_transparency, int32_t transparency, int32_t hide_transparency);

// What the clock control asks of the window that carries it; the main window
// is one. The control knows its window through this face only.
class TClockHost {
 public:
  virtual ~TClockHost() = default;
  // The window itself: its place, its size, its widget.
  virtual TForm& HostWindow() = 0;
  virtual void ApplyClockPos(uint8_t mode) = 0;
  // The per-tick scheduler step; true when something fired.
  virtual bool RunDayTasks() = 0;
  // Frees the sound action once it has ended by itself.
  virtual void ReleaseEndedSound() = 0;
  virtual void InvalidateScenes() = 0;
  // No dialog, menu, prompt or balloon is open.
  virtual bool NoDialogOpen() const = 0;
  // The road of the menu's Exit item.
  virtual void ExitClock() = 0;

  uint8_t CurrentPosition = 1;
  bool WindowShown = true;
  bool OpenedFromTray = false;
  // The balloon, the alarm's stop and the yearly countdown switch as the
  // skin's buttons reach them; tests replace them.
  std::function<bool()> BalloonOpenHook;
  std::function<void()> CloseBalloonHook;
  std::function<void(int32_t x, int32_t y, uint8_t side)> ShowInfoPopupHook;
  std::function<void()> StopAlarmHook;
  // Recomputes the countdown state after the yearly countdown was switched
  // (called under the clock's lock).
  std::function<void()> CountdownChangedHook;
};

class TClock : public TLMXCompositeCustomControl {
 public:
  TClock(TClockHost* form, TClockHands* hands, TClockBack* back, TClockControls* controls);
  ~TClock() override;

  void Paint() override;
  void TrackHover(int32_t x, int32_t y, bool& handled) override;
  void BeforeHover(bool& handled) override;
  void DrawOverlay(int32_t width, int32_t height) override;
  // The scenes render only what they change, the glass draws clipped to any
  // part: a second's repaint composes and shows the hands' boxes only.
  bool ComposesChanges() const override { return true; }
  // The glass changes only with the skin, the settings, the size or the
  // turn, each of which renders the scenes anew: a second lays the kept
  // glass over the tiles the hands changed.
  bool OverlayKeeps() const override { return true; }

  void SetAnimationSpeed(int32_t value);
  // The skin is ringing (an alarm or an event) or the access chord is held:
  // the clock then takes the mouse whatever click-through says.
  bool TakesMouse() const;
  bool Ringing() const;

  // What the last layered paint showed: the composed picture times the
  // overall alpha (the back buffer itself when that is whole), and the
  // rectangles (window coordinates) that take the pointer.
  const TBitmap& Shown() const { return mShownAlpha == 255 ? *BackBuffer : mShown; }
  uint8_t ShownAlpha() const { return mShownAlpha; }
  const std::vector<TRect>& InputRegion() const { return mInput; }
  // Made by the first erase of the control's window: the frames' timer,
  // enabled only while something moves, and the single shot of the poll or
  // of the next second while nothing does.
  TTimer* ClockTimer() const { return mClockTimer.get(); }
  TTimer* IdleTimer() const { return mIdleTimer.get(); }
  eFrameRate FrameRate() const { return mRate; }
  // Something moves: the pointer over the clock or a hover look still
  // shown, a press or drag, the ringing, smooth hands.
  bool FramesWanted() const override;
  // The chord or a click-through clock's pointer must be looked for.
  bool PollWanted() const;
  void WakeFrames() override;
  // A frame as soon as the event loop gets to it, unless the frames run.
  void WakeSoon();
  // Shift, Ctrl and Alt are held; heard of without asking where the window
  // system tells of the modifiers.
  bool AccessChordDown() const;
  bool ChordHeard() const;

  TClockHost* Form;
  rSkinClock* Skin = nullptr;  // not owned
  TClockControls* ControlsScene;
  TClockBack* BackScene;
  TClockHands* HandsScene;
  std::unique_ptr<cFontWinTT> Font;
  uint8_t HoverZone = 0;
  uint8_t PressedZone = 0;
  uint8_t OverClock = 0;
  cHitTest* PressedHit = nullptr;
  std::unique_ptr<cTransformations> Transformations;
  std::array<std::unique_ptr<cHitTest>, 9> HitTests;
  double Angle = 0;
  double Corners[8] = {};  // x, y of corners 1 to 4
  bool Edit3D = false;
  bool Use3D = false;
  rTime CurrentTime{};
  rDate CurrentDate{};
  rTime HandsStamp{};
  rDate BackStamp{};
  rTime TickTime{};
  rDate TickDate{};
  TDateTime RingStart = 0, LastFrame = 0, Now = 0;
  uint8_t PinWatch = 1;
  bool AccessKey = false;

  // Mouse handling and the 3-D editing frame (app/com_clock_mouse.cpp).
  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;
  // The first zone under the control pixel, 0 for none.
  uint8_t HoverCodeAt(int32_t x, int32_t y);
  // Takes a new hover code and sets the skin's marks for it.
  void SetHoverCode(uint8_t code);
  // The candidate corner offsets leave a quad the perspective can map.
  bool Is3DQuadValid() const;
  // A face drag: the window's place follows the pointer on the screen.
  void FollowPointer();
  void Draw3DFrame(cRendererSurface& renderer, int32_t width, int32_t height);
  // The hit test of a zone code, nullptr when there is none.
  cHitTest* ZoneHit(uint8_t code) const;
  double PressX = 0, PressY = 0;    // control pixels (rotate) or skin units (3-D)
  double CentreX = 0, CentreY = 0;  // the turn's centre in control pixels
  double StartAngle = 0;
  int32_t StartWidth = 0, StartHeight = 0, StartPressX = 0;
  int32_t MoveStartLeft = 0, MoveStartTop = 0, MoveStartCursorX = 0, MoveStartCursorY = 0;
  double StartCorners[8] = {};
  double NewCorners[8] = {};
  // Where the Shift, Ctrl and Alt chord is read; tests put their own in.
  bool (*AccessChord)() = nullptr;

  // Desktop stacking of the frame and the tick (app/com_desktop_pos.cpp).
  // Step 3 of the tick: a pinned clock comes up while the desktop is shown.
  void WatchPin();
  // Step 7 of the frame: the per-frame raise or lower, sent to the window
  // system only on a change or every so often.
  void ApplyFrameStacking();
  uint8_t LastRestack = 0;  // 0 none, 1 raised, 2 lowered
  int64_t LastRestackTime = 0;

 protected:
  void WMEraseBkgnd(TWMEraseBkgnd& message) override;
  const TBitmap* WindowPicture() override;

 private:
  void ResetStamps();
  void ReadClock();
  void ShowLayered();

  void ArmIdle(eFrameRate rate);

  std::unique_ptr<TTimer> mClockTimer;
  std::unique_ptr<TTimer> mIdleTimer;
  eFrameRate mRate = eFrameRate::frames;
  bool mIdleArmed = false;
  bool mHearsModifiers = false;
  TBitmap mShown;  // the composed picture times an overall alpha below 255
  uint8_t mShownAlpha = 0;
  // Whether each pixel shown showed (a bit a pixel, rows of mCoverageStride
  // bytes), for the input shape; empty: the next paint shows all anew.
  std::vector<uint8_t> mCoverage;
  size_t mCoverageStride = 0;
  int32_t mCoverageHeight = 0;
  std::vector<TRect> mInput;
  bool mInputSent = false;
  // What the input region was made for: the clock takes the pointer at all,
  // and where the control lies in the window.
  bool mInputTaken = false;
  TPoint mInputOrigin;
  bool mInPaintEvent = false;
};
