// Forms, the application object and the screen of our stand-in for the VCL.
// A form is a top-level Qt window; the application object starts and stops
// Qt and gives the core its screen metrics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl_controls.h"

// A window of its own on the desktop. New forms are hidden. Left and Top
// place the window's frame; Width and Height are its client area (the window
// manager's frame is not known before the window shows).
class cFrameWatch;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  const std::string& Caption() const { return mCaption; }
  void SetCaption(const std::string& caption);
  // The form is the active window of the desktop.
  bool Active() const;
  // Hides the form; closing the application's main form ends the run.
  void Close();

  // A fixed form cannot be resized or maximised through the window manager;
  // the program's own SetBounds still sizes it. Off again, it takes back the
  // smallest size it had before.
  void SetFixedSize(bool fixed);
  bool FixedSize() const { return mFixedSize; }

  // The widths of the window manager's frame around the client area (Left,
  // Top, Right, Bottom) while the form shows framed; all 0 before the window
  // manager has framed it, and always for a form without a frame.
  TRect FrameMargins() const;
  // Runs when the window manager has put its frame around the form after a
  // show, and again at each later news of the frame's extents (never for a
  // form it does not frame).
  std::function<void()> OnFramed;

 protected:
  bool TopLevel() const override { return true; }
  void SetParent(TWinControl* parent) override;
  void BoundsChanged() override;

 private:
  friend class cFrameWatch;
  void Framed();
  cFrameWatch* mFrameWatch = nullptr;
  std::string mCaption;
  bool mFixedSize = false;
  bool mFramePending = false;
  bool mFrameKnown = false;
  int32_t mUnfixedMinWidth = 0, mUnfixedMinHeight = 0;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// The nearest form among the control's parents (the control itself when it is
// one), nullptr when none.
TCustomForm* GetParentForm(const TControl* control);

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Runs the event loop until Terminate (at once when it was called before).
  void Run();
  void Terminate();
  bool Terminated() const { return mTerminated; }
  // Handles the events waiting now.
  void ProcessMessages();
  // Waits until the window system has told all that happened before now (a
  // window moved by the window manager, say), then handles it.
  void SyncWithDesktop();

  // The program's icon, from PNG pictures of one drawing at several sizes:
  // every window shows it from then on, the tray icon too. False, and the
  // icon unchanged, when none of them reads.
  bool SetIcon(const std::vector<std::pair<const unsigned char*, size_t>>& pngs);

  TCustomForm* MainForm = nullptr;
  std::string Title;

 private:
  bool mTerminated = false;
};

struct TMonitor {
  int32_t MonitorNum = 0;
  bool Primary = false;
  TRect BoundsRect;
  TRect WorkareaRect;  // without the docks and panels on this monitor
  int32_t Left() const { return BoundsRect.Left; }
  int32_t Top() const { return BoundsRect.Top; }
  int32_t Width() const { return BoundsRect.Right - BoundsRect.Left; }
  int32_t Height() const { return BoundsRect.Bottom - BoundsRect.Top; }
};

// The desktop's screens, asked afresh on every call, so the monitors follow
// screens that come, go or change while the program runs.
class TScreen : public TComponent {
 public:
  TScreen();

  // Of the primary screen; 0 x 0 and 96 dpi without one.
  int32_t Width() const;
  int32_t Height() const;
  int32_t PixelsPerInch() const;
  int32_t MonitorCount() const;
  // Raises exError 279 "{TScreen.Monitors}" for an index outside the list.
  TMonitor Monitors(int32_t index) const;

  // For tests of placement: the monitors (numbered by their order here) and
  // the primary screen's size come from this layout instead of the desktop
  // until UseDesktopMonitors. The primary is the first monitor marked so,
  // else the first one; an empty layout has no monitors and a 0 x 0 screen.
  void SetMonitorLayout(std::vector<TMonitor> layout);
  void UseDesktopMonitors();

 private:
  std::vector<TMonitor> mLayout;
  bool mHasLayout = false;
};

extern TApplication* Application;
extern TScreen* Screen;

// Starts Qt (a QApplication unless one exists, which is then left to its
// maker), creates Application and Screen and installs the core's screen
// metrics query; stop undoes it all. argc and argv must outlive the run.
void vcl_forms_start(int& argc, char** argv);
void vcl_forms_stop();

// ---------------------------------------------------------------------------
// The window kinds of forms, their size limits, the cancel keys, modal runs

// The frame a form gets from the window manager: a dialog's, or a tool
// window's (a small title, no taskbar button).
enum TFormBorderStyle : uint8_t { bsDialog, bsToolWindow };
// The buttons of the title bar: biSystemMenu brings the window menu and the
// close box.
using TBorderIcons = uint8_t;
constexpr TBorderIcons biSystemMenu = 0x01;
// A form that stays on top of the normal windows.
enum TFormStyle : uint8_t { fsNormal, fsStayOnTop };
// Sets the form's frame, buttons and stacking at once; made before the form
// shows, as it redoes the window.
void SetFormBorder(TCustomForm& form, TFormBorderStyle border, TBorderIcons icons, TFormStyle style);

// The smallest and largest client size the window manager lets the user give
// the form (0 for a largest side: no limit). Equal limits fix the size.
struct TSizeConstraints {
  int32_t MinWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
};
void SetFormConstraints(TCustomForm& form, const TSizeConstraints& constraints);

// Esc pressed in any control of the form, and the window manager's close,
// call on_cancel instead of reaching the control or closing the form. The
// hook lives as long as the form's window.
void SetFormCancel(TCustomForm& form, std::function<void()> on_cancel);

// While the form shows, no other window of the program takes input.
void SetFormModal(TCustomForm& form);
// Handles the events, waiting for each, until done answers true or the form's
// window is destroyed; done is not asked once it is.
void ProcessMessagesUntil(TCustomForm& form, const std::function<bool()>& done);
// Handles the events waiting now except the user's input (keys, the mouse),
// so that a window just shown is mapped before the caller blocks.
void ProcessMessagesWithoutInput();

// The run ends when the last shown window closes (the default), or only
// through Terminate when quit is false, so that hiding every window leaves
// the program running.
void SetQuitOnLastWindowClosed(bool quit);

// A form made into a pop-up over everything, before its window exists: no
// frame, always on top, out of the window manager's hands (nothing moves it,
// no taskbar entry), no drop shadow, shown without taking the activation,
// and see-through where its picture is (see TWinControl::WindowPicture).
void SetFormPopupLayered(TCustomForm& form);
// Return and Enter (13) and Esc (27) pressed in the form reach on_key before
// its controls, as a key preview does; true swallows the key.
void SetFormKeyPreview(TCustomForm& form, std::function<bool(char key)> on_key);

// The form loses its frame and shows see-through where its picture leaves
// it clear (see TWinControl::WindowPicture); set before its window exists,
// since X gives a window an alpha channel only when it is made.
void SetFormLayered(TCustomForm& form);
// The frame comes back or goes again on a form made layered; the form stays
// shown (its window's own flag changes once the window exists).
void SetFormFrameless(TCustomForm& form, bool frameless);
// A press of the right button on the control runs on_click once the press is
// delivered (the control's own mouse messages are those of the left button);
// the press goes no further.
void SetOnRightClick(TWinControl& control, std::function<void()> on_click);
// The window manager's close (its close button, Alt+F4) leaves the form as it
// is and runs on_close once the event is done.
void SetFormCloseRequest(TCustomForm& form, std::function<void()> on_close);
// A monitor that comes or goes runs on_change once the event loop gets to
// it, while the form's window exists.
void SetOnMonitorsChanged(TCustomForm& form, std::function<void()> on_change);
