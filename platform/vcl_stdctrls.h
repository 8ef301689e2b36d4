// Standard controls of our stand-in for the VCL, and the input the control
// base does not forward: key presses, the right mouse button, the focus
// entering and leaving, and tool-tip hints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl_controls.h"

constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;

// Virtual keys of the keys the owner-drawn controls act on.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;

// key is the virtual key; a handler may set it to 0 to swallow it.
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TMouseMessageEvent = std::function<void(TWMMouse& message)>;

// A plain container whose background is its Color.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  void Paint() override;
};

class cInputRelay;

// Watches a control's window and hands its key presses (auto-repeats too,
// as the window system sends them), right button presses and releases (in
// client coordinates) and focus changes to the events. Lives no longer than
// the control; an event left empty is skipped.
class TInputHook {
 public:
  explicit TInputHook(TWinControl& control);
  ~TInputHook();
  TInputHook(const TInputHook&) = delete;
  TInputHook& operator=(const TInputHook&) = delete;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TMouseMessageEvent OnRButtonDown;
  TMouseMessageEvent OnRButtonUp;

 private:
  std::unique_ptr<cInputRelay> mRelay;
};

// The tool tip shown over the control; empty for none.
void set_control_hint(TWinControl& control, const std::string& hint);
std::string control_hint(const TWinControl& control);
// Hides the tool tip showing now, so that a changed hint can show.
void cancel_hint();
