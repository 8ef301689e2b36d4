// The desktop around the clock's windows: stacking, the taskbar button, the
// input shape of a per-pixel-alpha window, the "show desktop" state, the
// taskbar edge and activation. Two backends answer: `xcb` talks EWMH to the X
// server through Qt's native interface, `null` only records what was asked
// (the offscreen platform of the tests, and any platform without X).
#pragma once

#include <QtCore/QEvent>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win_stacking.h"

class QWindow;

struct rTaskbar {
  bool present = false;
  QRect rect;  // the strip the dock takes from the screen
  uint8_t edge = taskbar_bottom;
};

// The strip that a dock removes from a screen, from the screen's whole and
// available geometry; equal geometries mean no dock.
rTaskbar taskbar_from_geometry(const QRect& screen, const QRect& available);

// What a dock or panel reserves along the edges of the whole X screen
// (_NET_WM_STRUT_PARTIAL): a width from each edge, and the stretch of that
// edge it spans (first and last pixel, both inside).
struct rStrut {
  int left = 0, right = 0, top = 0, bottom = 0;
  int left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
  int top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
};

// The part of a monitor that the struts leave free, for a screen of the
// given size: a strut counts for each monitor its reserved band overlaps,
// and for no other. A monitor the struts would leave nothing of keeps its
// whole area.
QRect work_area_from_struts(const QRect& monitor, const QSize& screen, const std::vector<rStrut>& struts);

// The rectangles (one band of equal runs per group of rows) that cover the
// pixels whose alpha is not 0, in a premultiplied 32-bit image.
std::vector<QRect> alpha_coverage(const QImage& image);

enum class eDesktopRequest : uint8_t {
  stacking,
  raise,
  lower,
  skip_taskbar,
  input_region,
  input_all,
  activate
};

struct rDesktopRequest {
  eDesktopRequest kind;
  QWindow* window;
  int value;                  // stacking as its number, skip taskbar 0/1, region rectangle count
  std::vector<QRect> region;  // input_region only
};

class cDesktopBackend {
 public:
  using tShowingDesktopEvent = std::function<void(bool shown)>;

  virtual ~cDesktopBackend() = default;
  virtual const char* Name() const = 0;

  // On X this goes through the window's stay-on-top and stay-on-bottom
  // flags, so change its other flags through the QWindow too (a widget's own
  // flag setter would put back the flags the widget remembers).
  virtual void SetStacking(QWindow* window, eStacking stacking) = 0;
  virtual void Raise(QWindow* window) = 0;
  virtual void Lower(QWindow* window) = 0;
  // Kept out of the taskbar and the pager; sent again after every map, since
  // window managers drop the states of a withdrawn window.
  virtual void SetSkipTaskbar(QWindow* window, bool skip) = 0;
  // Only these rectangles take the pointer; an empty list lets every click
  // through.
  virtual void SetInputRegion(QWindow* window, const std::vector<QRect>& region) = 0;
  // The whole window takes the pointer again.
  virtual void ClearInputRegion(QWindow* window) = 0;
  // Raise and ask for the focus; the window manager may refuse.
  virtual void Activate(QWindow* window) = 0;

  virtual bool ShowingDesktop() const = 0;
  void SetOnShowingDesktop(tShowingDesktopEvent event) { fOnShowingDesktop = std::move(event); }

  // The modifier keys as the window system last told of them, whichever
  // program has the keyboard: X's mask, Shift 1, Control 4, Mod1 (Alt) 8.
  // False while it has told nothing (ask GetKeyState then). Listening
  // starts with the first event set; the event follows every change.
  using tModifiersEvent = std::function<void()>;
  void SetOnModifiers(tModifiersEvent event);
  bool HeldModifiers(uint8_t& mask) const;

  // The part of a monitor (screen coordinates) that no dock or panel takes.
  // The base answers Qt's available geometry of the screen with those
  // bounds (the monitor itself when none has them); Qt reads the window
  // manager's one work area, which tells nothing per monitor once there are
  // several.
  virtual QRect WorkArea(const QRect& monitor) const;

  // The dock of the monitor under the cursor, else of the primary one: the
  // tray's, when the tray is what the user clicks.
  rTaskbar Taskbar() const;

 protected:
  void ShowingDesktopChanged(bool shown) {
    if (fOnShowingDesktop) fOnShowingDesktop(shown);
  }
  // Starts hearing of the modifiers; nothing where the system cannot tell.
  virtual void ListenModifiers() {}
  void ModifiersChanged(uint8_t mask);

 private:
  tShowingDesktopEvent fOnShowingDesktop;
  tModifiersEvent fOnModifiers;
  bool fModifiersHeard = false;
  bool fListening = false;
  uint8_t fModifiers = 0;
};

class cDesktopNull final : public cDesktopBackend {
 public:
  const char* Name() const override { return "null"; }
  void SetStacking(QWindow* window, eStacking stacking) override;
  void Raise(QWindow* window) override;
  void Lower(QWindow* window) override;
  void SetSkipTaskbar(QWindow* window, bool skip) override;
  void SetInputRegion(QWindow* window, const std::vector<QRect>& region) override;
  void ClearInputRegion(QWindow* window) override;
  void Activate(QWindow* window) override;
  bool ShowingDesktop() const override { return fShowingDesktop; }

  // Plays the window manager's part for tests of the callers.
  void SetShowingDesktopState(bool shown);
  void SetModifierState(uint8_t mask) { ModifiersChanged(mask); }

  const std::vector<rDesktopRequest>& Requests() const { return fRequests; }
  void ClearRequests() { fRequests.clear(); }

 private:
  void Record(eDesktopRequest kind, QWindow* window, int value, std::vector<QRect> region = {});
  std::vector<rDesktopRequest> fRequests;
  bool fShowingDesktop = false;
};

// Sent to a top-level widget, after Qt has taken the news in, when the window
// manager has changed the frame it draws around the widget's window.
QEvent::Type frame_changed_event();

// `xcb` on the xcb platform with a live connection, `null` everywhere else.
std::unique_ptr<cDesktopBackend> desktop_backend_create();

// The backend the shell's windows share, made on first use; the application
// object must exist by then.
cDesktopBackend& desktop_backend();

// The taskbar rectangle and edge code of the dock on the monitor under the
// cursor (else on the primary one); false when there is none.
bool taskbar_edge(QRect& rect, uint8_t& edge);

// Restores a minimised window, raises and activates it; tells whether it is
// the active window afterwards (on X the answer often comes later).
bool force_foreground_window(QWindow* window);

// A frameless top-level window showing a premultiplied 32-bit picture with
// its per-pixel alpha, times an overall alpha. Clicks reach it only where the
// shown alpha is not 0, unless click-through lets every click pass.
class cLayeredWindow : public QWidget {
 public:
  explicit cLayeredWindow(cDesktopBackend& backend);

  // Shows `picture` (premultiplied ARGB32, B,G,R,A in memory) at the
  // window's place, sized to the picture.
  void UpdateLayered(const QImage& picture, uint8_t alpha);
  void SetClickThrough(bool on);
  bool ClickThrough() const { return fClickThrough; }
  const QImage& Shown() const { return fShown; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyInputRegion(bool force);

  cDesktopBackend& fBackend;
  QImage fShown;
  std::vector<QRect> fCoverage;
  bool fCoverageSent = false;
  bool fClickThrough = false;
};
