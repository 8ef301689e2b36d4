// Standard controls of our stand-in for the VCL, and the input the control
// base does not forward: key presses, the right mouse button, the focus
// entering and leaving, and tool-tip hints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// Standard controls over the toolkit's own widgets. Each fills its window;
// changes made by the program fire no events, as the user's do.

class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QTabBar;

class TLabel : public TWinControl {
 public:
  explicit TLabel(TComponent* owner);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetEnabled(bool enabled);
  bool Enabled() const;

 protected:
  void WMSize(TWMSize& message) override;

 private:
  QLabel* mLabel;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);
  std::string Text() const;
  void SetText(const std::string& text);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  QLineEdit* Editor() const { return mEdit; }
  // Fires when the user changes the text.
  TNotifyEvent OnChange;
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

 protected:
  void WMSize(TWMSize& message) override;

 private:
  QLineEdit* mEdit;
  TInputHook mInput;
};

class TSpinEdit : public TWinControl {
 public:
  explicit TSpinEdit(TComponent* owner);
  int32_t Value() const;
  void SetValue(int32_t value);
  int32_t MinValue() const;
  int32_t MaxValue() const;
  void SetRange(int32_t low, int32_t high);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  QSpinBox* Editor() const { return mSpin; }
  TNotifyEvent OnChange;
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

 protected:
  void WMSize(TWMSize& message) override;

 private:
  QSpinBox* mSpin;
  TInputHook mInput;
};

// The time kind: hours, minutes and seconds shown as "HH:mm:ss".
class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TComponent* owner);
  void GetTime(int32_t& hour, int32_t& minute, int32_t& second) const;
  void SetTime(int32_t hour, int32_t minute, int32_t second);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  QTimeEdit* Editor() const { return mTime; }
  TNotifyEvent OnChange;
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

 protected:
  void WMSize(TWMSize& message) override;

 private:
  QTimeEdit* mTime;
  TInputHook mInput;
};

// Tabs over a row of pages; each page is a panel below the tabs, and only
// the chosen one shows.
class TTabbedNotebook : public TWinControl {
 public:
  explicit TTabbedNotebook(TComponent* owner);
  // The new page, owned by the notebook.
  TPanel* AddPage(const std::string& caption);
  int32_t PageCount() const { return static_cast<int32_t>(mPages.size()); }
  TPanel* Page(int32_t index) const { return mPages.at(static_cast<size_t>(index)); }
  int32_t PageIndex() const { return mIndex; }
  void SetPageIndex(int32_t index);
  static constexpr int32_t kTabHeight = 26;

 protected:
  void WMSize(TWMSize& message) override;

 private:
  void LayoutPages();
  QTabBar* mTabs;
  std::vector<TPanel*> mPages;
  int32_t mIndex = -1;
};

// The label's text in that font family (as the desktop names it, not mapped)
// at a height in pixels.
void SetLabelFont(TLabel& label, const std::string& family, int32_t pixels);
