// Where the clock starts, and the clock window among the others. On X the
// stay-on-top and stay-on-bottom states of the window manager carry the
// modes; a pinned clock is also lowered every so often, since a window
// manager may raise a window it maps, and it is lifted above the others while
// the desktop is shown.
#include "app/com_desktop_pos.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/com_clock_control.h"
#include "app/com_clock_form.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "platform/win_dwm.h"
#include "platform/win_window.h"

namespace {

constexpr uint8_t kWindows7 = 4;

const rAppCommons& settings() {
  static const rAppCommons defaults;
  return gAppCommons != nullptr ? *gAppCommons : defaults;
}

}  // namespace

int32_t largest_monitor_square(const std::vector<TMonitor>& monitors) {
  int32_t side = 0;
  for (const TMonitor& m : monitors) side = std::max(side, std::min(m.Width(), m.Height()));
  return side;
}

namespace {

int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The area of the rectangle (x, y, width, height) inside r.
int64_t area_inside(int64_t x, int64_t y, int64_t width, int64_t height, const TRect& r) {
  return overlap(x, x + width, r.Left, r.Right) * overlap(y, y + height, r.Top, r.Bottom);
}

}  // namespace

TRect clock_start_bounds(int32_t x, int32_t y, int32_t width, int32_t height,
                         const std::vector<TMonitor>& monitors) {
  const int32_t largest = largest_monitor_square(monitors);
  auto side = [largest](int32_t wished) {
    const int32_t at_least = std::max(wished, kClockMinimumSide);
    return largest > 0 ? std::min(at_least, std::max(largest, kClockMinimumSide)) : at_least;
  };
  const int64_t w = side(width), h = side(height);
  constexpr int64_t kLast = std::numeric_limits<int32_t>::max();
  if (monitors.empty()) {
    const int64_t left = std::min<int64_t>(x, kLast - w), top = std::min<int64_t>(y, kLast - h);
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
            static_cast<int32_t>(top + h)};
  }
  const TMonitor* best = nullptr;
  int64_t best_area = 0;
  for (const TMonitor& m : monitors) {
    const int64_t inside = area_inside(x, y, w, h, m.WorkareaRect);
    if (inside > best_area) best_area = inside, best = &m;
  }
  int64_t left = x, top = y;
  if (2 * best_area < w * h) {
    if (best == nullptr) {
      best = &monitors.front();
      for (const TMonitor& m : monitors)
        if (m.Primary) best = &m;
    }
    const TRect& area = best->WorkareaRect;
    left = std::max<int64_t>(std::min<int64_t>(left, area.Right - w), area.Left);
    top = std::max<int64_t>(std::min<int64_t>(top, area.Bottom - h), area.Top);
  }
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
          static_cast<int32_t>(top + h)};
}

std::vector<TMonitor> desktop_monitors() {
  std::vector<TMonitor> monitors;
  if (Screen == nullptr) return monitors;
  for (int32_t i = 0; i < Screen->MonitorCount(); ++i) monitors.push_back(Screen->Monitors(i));
  return monitors;
}

bool restack_due(uint8_t& last_kind, int64_t& last_time, uint8_t kind, int64_t now_ms) {
  if (kind == last_kind && now_ms - last_time < kRestackRepeatMs) return false;
  last_kind = kind;
  last_time = now_ms;
  return true;
}

int32_t flip3d_policy_code(bool in_flip, uint8_t clock_pos) {
  if (!in_flip) return 1;
  return clock_pos == cpKEEPTOP || clock_pos == cpFFRONT ? 3 : 2;
}

int64_t restack_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TFormClock::ApplyClockPos(uint8_t mode) {
  if (mode == CurrentPosition) return;
  const HWND window = Handle();
  // Before the window exists nothing can be applied; the show applies the
  // mode then.
  if (!IsWindow(window)) return;
  const bool windows7 = gWinVersion == kWindows7;
  if (CurrentPosition == cpPINDESK) {
    if (windows7) {
      set_excluded_from_peek(Handle(), false);
    } else {
      SetWindowStacking(window, eStacking::normal);
    }
  } else if (CurrentPosition == cpKEEPTOP) {
    SetWindowStacking(window, eStacking::normal);
  }
  CurrentPosition = mode;
  if (Clock != nullptr) Clock->LastRestack = kRestackNone;
  if (mode == cpKEEPTOP) {
    SetWindowStacking(window, eStacking::above);
  } else if (mode == cpPINDESK) {
    if (windows7) {
      set_excluded_from_peek(Handle(), true);
      LowerWindow(window);
    } else {
      // The window manager keeps a stay-on-bottom window under the others;
      // the frame's lowering covers those that do not.
      SetWindowStacking(window, eStacking::below);
    }
  }
}

void TFormClock::ApplyFlip3DPolicy() {
  const HWND window = Handle();
  set_flip3d_policy(window, 1);
  const rAppCommons& s = settings();
  if (s.isinflip) set_flip3d_policy(window, flip3d_policy_code(true, s.clockpos));
}

void TClock::WatchPin() {
  const rAppCommons& s = settings();
  if (s.clockpos != cpPINDESK) {
    PinWatch = 1;
    return;
  }
  if (gWinVersion == kWindows7) return;
  const HWND window = Form->HostWindow().Handle();
  const bool exists = IsWindow(window);
  const bool shown = DesktopShown();
  if (PinWatch == 1 && shown) {
    if (exists) SetWindowStacking(window, eStacking::above);
    PinWatch = 2;
  }
  if (PinWatch == 2 && shown) {
    // Some window managers show the desktop by iconifying every window, and
    // may do so after they announce it. Others only hide the windows and
    // keep them hidden whatever they ask until the desktop mode ends.
    if (exists && Form->WindowShown && IsIconic(window)) ShowWindow(window, SW_SHOWNORMAL);
  } else if (PinWatch == 2 && !shown) {
    PinWatch = 1;
    // While ringing the clock stays on top; the mode comes back afterwards.
    if (exists && Form->CurrentPosition == cpPINDESK) SetWindowStacking(window, eStacking::below);
  }
}

void TClock::ApplyFrameStacking() {
  if (!Form->NoDialogOpen()) return;
  const rAppCommons& s = settings();
  uint8_t kind = kRestackNone;
  if (Ringing() || AccessKey) {
    kind = kRestackRaise;
  } else if (s.clockpos == cpPINDESK && gWinVersion != kWindows7 && PinWatch == 1) {
    kind = kRestackLower;
  } else if (s.clockpos == cpFFRONT && s.clk_thru) {
    kind = kRestackRaise;
  }
  if (kind == kRestackNone) {
    LastRestack = kRestackNone;
    return;
  }
  const HWND window = Form->HostWindow().Handle();
  if (!IsWindow(window) || !restack_due(LastRestack, LastRestackTime, kind, restack_clock_ms())) return;
  if (kind == kRestackRaise) {
    RaiseWindow(window);
  } else {
    LowerWindow(window);
  }
}
