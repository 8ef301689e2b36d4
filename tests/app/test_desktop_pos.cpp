// The clock window among the desktop's windows, as the null backend records
// what is asked of the window system: the position modes, the ringing and
// access-chord lift, the per-frame restacking, the pinned clock while the
// desktop is shown, the taskbar's edge and the Flip 3D policy.
#include "app/com_desktop_pos.h"
#include "platform/win_dwm.h"
#include "tests/app/clock_mouse_support.h"

namespace {

using clock_mouse_test::ClockMouse;
using clock_mouse_test::null_backend;

// Value equality on both fields lets a whole run of requests be compared with one vector
// comparison, so order and repeats count as well as content.
struct rSeen {
  eDesktopRequest kind;
  int value;
  bool operator==(const rSeen&) const = default;
};

// Keeps the stacking, raise and lower requests in the order they were recorded and drops the other
// kinds. The value is forced to 0 for raise and lower, so these match kRaise and kLower whatever
// the backend noted for them.
std::vector<rSeen> seen() {
  std::vector<rSeen> out;
  for (const rDesktopRequest& r : null_backend().Requests())
    if (r.kind == eDesktopRequest::stacking || r.kind == eDesktopRequest::raise ||
        r.kind == eDesktopRequest::lower)
      out.push_back({r.kind, r.kind == eDesktopRequest::stacking ? r.value : 0});
  return out;
}

const rSeen kNormal{eDesktopRequest::stacking, static_cast<int>(eStacking::normal)};
const rSeen kAbove{eDesktopRequest::stacking, static_cast<int>(eStacking::above)};
const rSeen kBelow{eDesktopRequest::stacking, static_cast<int>(eStacking::below)};
const rSeen kRaise{eDesktopRequest::raise, 0};
const rSeen kLower{eDesktopRequest::lower, 0};

// What fake_chord answers, and how often it was asked. Both outlive a test, so a test sets them
// before relying on them.
bool gChord = false;
int gChordAsked = 0;
bool fake_chord() {
  ++gChordAsked;
  return gChord;
}

TEST_F(ClockMouse, PositionModesAskOnlyForWhatChanges) {
  TFormClock& form = Open();
  struct Case {
    uint8_t from, to;
    std::vector<rSeen> asked;
  };
  // Each row is a switch and the exact requests it may cause. Going between the top and pinned
  // layers passes through normal first, while a switch to the same mode asks for nothing. cpFFRONT
  // has no layer of its own: from normal it is silent, from the top it only drops back to normal.
  const Case cases[] = {
      {cpKEEPTOP, cpNORMAL, {kNormal}},          {cpNORMAL, cpNORMAL, {}},
      {cpNORMAL, cpKEEPTOP, {kAbove}},           {cpNORMAL, cpPINDESK, {kBelow}},
      {cpPINDESK, cpNORMAL, {kNormal}},          {cpPINDESK, cpKEEPTOP, {kNormal, kAbove}},
      {cpKEEPTOP, cpPINDESK, {kNormal, kBelow}}, {cpNORMAL, cpFFRONT, {}},
      {cpKEEPTOP, cpFFRONT, {kNormal}},          {cpKEEPTOP, cpKEEPTOP, {}},
  };
  for (const Case& c : cases) {
    // The starting mode is applied first and its requests are thrown away, so that only the second
    // switch is compared.
    form.ApplyClockPos(c.from);
    null_backend().ClearRequests();
    form.ApplyClockPos(c.to);
    EXPECT_EQ(seen(), c.asked) << int{c.from} << " -> " << int{c.to};
    EXPECT_EQ(form.CurrentPosition, c.to);
  }
}

TEST_F(ClockMouse, TheStartAppliesTheSettingsMode) {
  mSettings.clockpos = cpKEEPTOP;
  TFormClock& form = Open();
  EXPECT_EQ(form.CurrentPosition, cpKEEPTOP);
  // Only the first request is checked, since opening the form may add others after it.
  EXPECT_EQ(seen().front(), kAbove);
}

TEST_F(ClockMouse, RingingAndTheChordKeepTheClockOnTopUntilTheyEnd) {
  mSettings.clockpos = cpPINDESK;
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  ASSERT_EQ(form.CurrentPosition, cpPINDESK);
  null_backend().ClearRequests();
  form.Skin->ClockState = csALARM;
  Step();
  EXPECT_EQ(form.CurrentPosition, cpKEEPTOP);
  // The change of layer comes first, then the raise within the new layer.
  EXPECT_EQ(seen(), (std::vector<rSeen>{kNormal, kAbove, kRaise}));
  form.Skin->ClockState = csNONE;
  null_backend().ClearRequests();
  Step();
  EXPECT_EQ(form.CurrentPosition, cpPINDESK);
  EXPECT_EQ(seen(), (std::vector<rSeen>{kNormal, kBelow, kLower}));

  // The chord counts only with its option on, and is not even asked for
  // while the option is off.
  clock.AccessChord = fake_chord;
  // The chord is held while its option is still off: the mode must stay pinned and the counter
  // must stay at 0.
  gChord = true;
  gChordAsked = 0;
  Step();
  EXPECT_EQ(form.CurrentPosition, cpPINDESK);
  EXPECT_EQ(gChordAsked, 0);
  mSettings.use_acck = true;
  null_backend().ClearRequests();
  Step();
  // How many times a step asks is left open; it only has to ask at all.
  EXPECT_GT(gChordAsked, 0);
  EXPECT_TRUE(clock.AccessKey);
  EXPECT_EQ(form.CurrentPosition, cpKEEPTOP);
  EXPECT_EQ(seen(), (std::vector<rSeen>{kNormal, kAbove, kRaise}));
  gChord = false;
  Step();
  EXPECT_FALSE(clock.AccessKey);
  EXPECT_EQ(form.CurrentPosition, cpPINDESK);
}

TEST_F(ClockMouse, OpenMenusAndPromptsStopTheFramesRestacking) {
  mSettings.clockpos = cpPINDESK;
  TFormClock& form = Open();
  // Both flags must quiet the frame on their own, so each is set and cleared by itself through its
  // pointer.
  for (bool* open : {&form.MenuOpen, &form.PromptOpen}) {
    *open = true;
    // Forgets the last restacking, so the wait between repeats cannot be what keeps the next step
    // silent. The flag alone has to do it.
    form.Clock->LastRestack = kRestackNone;
    null_backend().ClearRequests();
    Step();
    EXPECT_EQ(seen(), std::vector<rSeen>{});
    *open = false;
    Step();
    EXPECT_EQ(seen(), std::vector<rSeen>{kLower});
  }
  // Forced to the front, the clock is raised only in click-through mode.
  form.ApplyClockPos(cpFFRONT);
  // The settings are changed along with the applied mode, so the frame finds the two in agreement
  // and has no switch of its own to ask for.
  mSettings.clockpos = cpFFRONT;
  null_backend().ClearRequests();
  Step();
  EXPECT_EQ(seen(), std::vector<rSeen>{});
  mSettings.clk_thru = true;
  Step();
  EXPECT_EQ(seen(), std::vector<rSeen>{kRaise});
}

TEST(ClockRestack, RepeatsWaitWhileChangesGoAtOnce) {
  uint8_t last = kRestackNone;
  int64_t when = 0;
  struct Step {
    uint8_t kind;
    int64_t now;
    bool sent;
  };
  // The steps share last and when, so each result depends on those before it. A lower sent at 1000
  // blocks repeats up to 1499 and is due again at 1500, 500 later; the refused calls in between do
  // not restart the wait. A change of kind at 1540 or 1580 goes out at once, and the repeat at
  // 1620 waits again because only 40 have passed.
  const Step steps[] = {{kRestackLower, 1000, true},  {kRestackLower, 1040, false},
                        {kRestackLower, 1499, false}, {kRestackLower, 1500, true},
                        {kRestackRaise, 1540, true},  {kRestackLower, 1580, true},
                        {kRestackLower, 1620, false}};
  for (const Step& s : steps) EXPECT_EQ(restack_due(last, when, s.kind, s.now), s.sent) << s.now;
}

TEST_F(ClockMouse, APinnedClockComesUpWhileTheDesktopIsShown) {
  mSettings.clockpos = cpPINDESK;
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  null_backend().ClearRequests();
  null_backend().SetShowingDesktopState(true);
  Step();
  // PinWatch reads 2 while the desktop is shown and 1 once it is not.
  EXPECT_EQ(clock.PinWatch, 2);
  EXPECT_EQ(seen(), std::vector<rSeen>{kAbove}) << "lifted once, and not lowered by the frame";
  null_backend().ClearRequests();
  // A window manager that iconified the clock to show the desktop.
  form.Widget()->showMinimized();
  ASSERT_TRUE(form.Widget()->isMinimized());
  Step();
  EXPECT_FALSE(form.Widget()->isMinimized()) << "shown again over the desktop";
  // Bringing the window back needs no second lift, because the one from the first step still
  // holds.
  EXPECT_EQ(seen(), std::vector<rSeen>{});
  null_backend().SetShowingDesktopState(false);
  Step();
  EXPECT_EQ(clock.PinWatch, 1);
  // Hiding the desktop again undoes the lift: back to the lower layer, then the usual lowering by
  // the frame.
  EXPECT_EQ(seen(), (std::vector<rSeen>{kBelow, kLower}));
  // Other modes do not watch the desktop.
  mSettings.clockpos = cpNORMAL;
  form.ApplyClockPos(cpNORMAL);
  null_backend().SetShowingDesktopState(true);
  null_backend().ClearRequests();
  Step();
  EXPECT_EQ(clock.PinWatch, 1);
  EXPECT_EQ(seen(), std::vector<rSeen>{});
  // Puts the backend's state back, so it is not left showing the desktop.
  null_backend().SetShowingDesktopState(false);
}

TEST(ClockTaskbar, EdgesFromTheWorkArea) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    QRect available;
    bool present;
    uint8_t edge;
    QRect strip;
  };
  // The strip is what the work area leaves of the screen. An area starting at x 40 gives a left
  // strip 40 wide, and one ending at y 1040 gives a bottom strip of 40. When area and screen are
  // equal there is no bar, and its edge and rectangle are not compared.
  const Case cases[] = {
      {QRect(0, 0, 1920, 1040), true, taskbar_bottom, QRect(0, 1040, 1920, 40)},
      {QRect(40, 0, 1880, 1080), true, taskbar_left, QRect(0, 0, 40, 1080)},
      {QRect(0, 40, 1920, 1040), true, taskbar_top, QRect(0, 0, 1920, 40)},
      {QRect(0, 0, 1880, 1080), true, taskbar_right, QRect(1880, 0, 40, 1080)},
      {screen, false, 0, QRect()},
  };
  for (const Case& c : cases) {
    const rTaskbar bar = taskbar_from_geometry(screen, c.available);
    EXPECT_EQ(bar.present, c.present) << c.available.x() << "," << c.available.y();
    if (!c.present) continue;
    EXPECT_EQ(bar.edge, c.edge);
    EXPECT_EQ(bar.rect, c.strip);
  }
}

// The dock is cut from the bottom of the work area only: 800 high with a dock of 40 gives bounds
// down to 800 and a work area down to 760.
TMonitor monitor_at(int32_t left, int32_t top, int32_t width, int32_t height, int32_t dock, bool primary) {
  TMonitor m;
  m.Primary = primary;
  m.BoundsRect = {left, top, left + width, top + height};
  m.WorkareaRect = {left, top, left + width, top + height - dock};
  return m;
}

// Where the clock starts for what a settings file holds: inside a work area
// by at least half, no larger than the largest monitor shows.
TEST(ClockStart, AtLeastHalfInsideAWorkAreaAndNoLargerThanAMonitor) {
  const std::vector<TMonitor> one = {monitor_at(0, 0, 1280, 800, 40, true)};
  // Two side by side, the dock on the right one, which is not primary.
  const std::vector<TMonitor> two = {monitor_at(0, 0, 1280, 800, 0, true),
                                     monitor_at(1280, 0, 1280, 800, 40, false)};
  // The lowest value is written as a subtraction because 2147483648 does not fit an int32_t before
  // its sign is applied.
  constexpr int32_t kMax = 2147483647, kMin = -2147483647 - 1;
  struct rCase {
    const char* name;
    const std::vector<TMonitor>* monitors;
    int32_t x, y, dx, dy;
    TRect placed;
  };
  // At x 1125 a width of 309 still shows 155, just over half, and stays. At 1250 only 30 show, so
  // it moves to 1280 - 309 = 971. Under the dock, the top becomes 760 - 309 = 451. Sizes are held
  // between 20 and the monitor's shorter side of 800, dock included. A place on no monitor is
  // pulled onto the primary.
  const rCase cases[] = {
      {"inside", &one, 400, 150, 309, 309, {400, 150, 709, 459}},
      {"half out on the right stays", &one, 1280 - 155, 100, 309, 309, {1125, 100, 1434, 409}},
      {"30 pixels showing come back", &one, 1250, 150, 309, 309, {971, 150, 1280, 459}},
      {"under the dock comes above it", &one, 100, 700, 309, 309, {100, 451, 409, 760}},
      {"above the screen", &one, 100, -300, 309, 309, {100, 0, 409, 309}},
      {"far right", &one, kMax, 150, 309, 309, {971, 150, 1280, 459}},
      {"far left and up", &one, kMin, kMin, 309, 309, {0, 0, 309, 309}},
      {"too large", &one, 0, 0, 1280, 1280, {0, 0, 800, 800}},
      {"far too large", &one, 10, 10, kMax, kMax, {10, 10, 810, 810}},
      {"too small", &one, 10, 10, 5, -7, {10, 10, 30, 30}},
      {"on the second monitor", &two, 1500, 300, 309, 309, {1500, 300, 1809, 609}},
      {"mostly on the second", &two, 1200, 300, 309, 309, {1200, 300, 1509, 609}},
      {"under the second's dock", &two, 1500, 700, 309, 309, {1500, 451, 1809, 760}},
      {"beyond the second: the primary", &two, 3000, 300, 309, 309, {971, 300, 1280, 609}},
      {"on none: the primary", &two, 100, 5000, 309, 309, {100, 491, 409, 800}},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clock_start_bounds(c.x, c.y, c.dx, c.dy, *c.monitors), c.placed);
  }
  // Without monitors only the smallest side holds, and the window's edges
  // stay numbers.
  EXPECT_EQ(clock_start_bounds(-40, 5, 5, 400, {}), (TRect{-40, 5, -20, 405}));
  // Adding 309 to kMax - 10 would overflow, so the left edge moves back until the right edge is
  // exactly kMax.
  EXPECT_EQ(clock_start_bounds(kMax - 10, 5, 309, 309, {}), (TRect{kMax - 309, 5, kMax, 314}));
}

// With the first argument false the code is 1. With it true, the two modes that keep the clock in
// front give 3, and the normal and pinned modes give 2.
TEST(ClockFlip3D, PolicyCodesAndQuietCalls) {
  EXPECT_EQ(flip3d_policy_code(false, cpKEEPTOP), 1);
  EXPECT_EQ(flip3d_policy_code(true, cpKEEPTOP), 3);
  EXPECT_EQ(flip3d_policy_code(true, cpFFRONT), 3);
  EXPECT_EQ(flip3d_policy_code(true, cpNORMAL), 2);
  EXPECT_EQ(flip3d_policy_code(true, cpPINDESK), 2);
  // This desktop has neither: the calls are made and answer false.
  EXPECT_FALSE(set_flip3d_policy(nullptr, 3));
  EXPECT_FALSE(set_excluded_from_peek(nullptr, true));
  EXPECT_NE(windows_version_code(), 4) << "never the system with the peek";
}

}  // namespace
