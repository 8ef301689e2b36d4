// Timers and the window system's cursor and window queries of our stand-in
// for the VCL.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vcl_controls.h"

class QTimer;

// Calls OnTimer every Interval milliseconds on the UI thread while Enabled;
// it runs only with an interval above 0 and an event set. Qt's precise timer
// keeps the interval to the millisecond. With an owner it is freed with the
// owner unless freed first. A timer may be freed inside its own event.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return mEnabled; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return mInterval; }
  void SetInterval(uint32_t interval);
  const TNotifyEvent& OnTimer() const { return mOnTimer; }
  void SetOnTimer(TNotifyEvent on_timer);

 private:
  void Update();

  QTimer* mTimer;
  TNotifyEvent mOnTimer;
  uint32_t mInterval = 1000;
  bool mEnabled = true;
  bool* mFreedInEvent = nullptr;  // set while the event runs
};

// Runs the call on the UI thread once its event loop gets to it; callable from
// any thread. Without an application object there is no such loop, and the
// call is dropped.
void QueueMainThreadCall(std::function<void()> call);

// The cursor in screen coordinates; false without a screen.
bool GetCursorPos(TPoint& point);
// Screen coordinates into the window's client coordinates; false for a handle
// without a window.
bool ScreenToClient(HWND window, TPoint& point);
// The active window of the desktop, nullptr when none is ours.
HWND GetForegroundWindow();
// The window and every parent of it are shown.
bool IsWindowVisible(HWND window);

// Virtual keys of the modifier keys (either side).
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_CONTROL = 0x11;
constexpr int32_t VK_MENU = 0x12;  // Alt

// The state of a modifier key as the window system holds it, whichever
// program has the keyboard (X11 reports the modifiers globally): -128
// (0xFF80, both the sign bit and bit $80 set) while the key is down, else 0.
// Other keys, and every key without a desktop, answer 0.
int16_t GetKeyState(int32_t virtual_key);
