// What both desktop backends share: the dock from the screen's work area, the
// alpha coverage of a picture, the null backend and the choice between them.
#include "platform/win_desktop.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include "platform/win_desktop_xcb.h"

// Derives the dock from the strip that the work area leaves free along a screen edge. For a
// 1920x1080 screen at the origin with a work area of 1920x1040, the bottom gap is 1079 - 1039 =
// 40, and the rectangle runs from (0, 1040) to (1919, 1079). Invalid input, or a work area
// reaching outside the screen, gives a result that is not present.
rTaskbar taskbar_from_geometry(const QRect& screen, const QRect& available) {
  rTaskbar result;
  if (!screen.isValid() || !available.isValid() || !screen.contains(available)) return result;
  // The widest strip wins when docks sit on several edges; the rectangle
  // spans the whole screen side, as a dock does.
  const int gaps[4] = {screen.right() - available.right(), available.left() - screen.left(),
                       available.top() - screen.top(), screen.bottom() - available.bottom()};
  // The edge values index gaps, so the order of gaps must match the taskbar_ constants. This array
  // sets only the priority: the comparison below is strict, so of equally wide strips the first
  // listed wins, bottom before top, left and right.
  static constexpr uint8_t order[4] = {taskbar_bottom, taskbar_top, taskbar_left, taskbar_right};
  int widest = 0;
  for (uint8_t edge : order) {
    if (gaps[edge] > widest) {
      widest = gaps[edge];
      result.edge = edge;
    }
  }
  if (widest == 0) return result;
  result.present = true;
  switch (result.edge) {
    case taskbar_right:
      result.rect = QRect(QPoint(available.right() + 1, screen.top()), screen.bottomRight());
      break;
    case taskbar_left:
      result.rect = QRect(screen.topLeft(), QPoint(available.left() - 1, screen.bottom()));
      break;
    case taskbar_top:
      result.rect = QRect(screen.topLeft(), QPoint(screen.right(), available.top() - 1));
      break;
    default:
      result.rect = QRect(QPoint(screen.left(), available.bottom() + 1), screen.bottomRight());
      break;
  }
  return result;
}

namespace {

using tRuns = std::vector<std::pair<int, int>>;  // start, length

// Collects the stretches of pixels whose alpha is not zero, however faint. Alphas 0, 5, 255, 0, 9
// give the runs (1, 2) and (4, 1).
void row_runs(const uint32_t* row, int width, tRuns& runs) {
  runs.clear();
  int x = 0;
  while (x < width) {
    while (x < width && (row[x] >> 24) == 0) ++x;
    const int start = x;
    while (x < width && (row[x] >> 24) != 0) ++x;
    // A row ending in transparent pixels leaves x equal to start at the right edge, which must not
    // become an empty run.
    if (x > start) runs.emplace_back(start, x - start);
  }
}

void flush_band(const tRuns& runs, int top, int rows, std::vector<QRect>& out) {
  for (const auto& [start, length] : runs) out.emplace_back(start, top, length, rows);
}

}  // namespace

// Turns the visible pixels into rectangles that do not overlap. If rows 0 and 1 both have the run
// (0, 4) and row 2 has (1, 2), the result is a 4x2 rectangle at (0, 0) and a 2x1 one at (1, 2). A
// null or fully transparent image gives an empty list.
std::vector<QRect> alpha_coverage(const QImage& image) {
  std::vector<QRect> out;
  if (image.isNull()) return out;
  // Both accepted formats keep alpha in the top byte of a 32-bit pixel, which is what row_runs
  // reads; other formats are converted first.
  const QImage pixels =
      image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
          ? image
          : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Rows with the same runs share one band, so a shape with straight sides
  // costs a few rectangles rather than one per row.
  tRuns band, current;
  int band_top = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    row_runs(reinterpret_cast<const uint32_t*>(pixels.constScanLine(y)), pixels.width(), current);
    if (y > 0 && current == band) continue;
    // Closes the band above row y. At row 0 the band is still empty, so nothing is written.
    flush_band(band, band_top, y - band_top, out);
    band.swap(current);
    band_top = y;
  }
  // The loop writes a band only when a different row follows, so the last one is written here.
  flush_band(band, band_top, pixels.height() - band_top, out);
  return out;
}

// Struts are measured from the edges of the whole screen, not of the monitor, and their start and
// end are inclusive, hence the + 1. With two 1920x1080 monitors side by side, a bottom strut of 40
// spanning x 0 to 1919 cuts the left monitor's bottom to 1040; the right one begins at 1920, so it
// does not overlap and keeps its full height.
QRect work_area_from_struts(const QRect& monitor, const QSize& screen, const std::vector<rStrut>& struts) {
  int left = monitor.left(), top = monitor.top();
  int right = monitor.left() + monitor.width(), bottom = monitor.top() + monitor.height();  // past the end
  // Does the band [x0, x1) x [y0, y1) overlap the monitor?
  auto overlaps = [&monitor](int x0, int x1, int y0, int y1) {
    return x0 < monitor.left() + monitor.width() && x1 > monitor.left() &&
           y0 < monitor.top() + monitor.height() && y1 > monitor.top();
  };
  for (const rStrut& s : struts) {
    if (s.left > 0 && overlaps(0, s.left, s.left_start_y, s.left_end_y + 1)) left = std::max(left, s.left);
    if (s.right > 0 && overlaps(screen.width() - s.right, screen.width(), s.right_start_y, s.right_end_y + 1))
      right = std::min(right, screen.width() - s.right);
    if (s.top > 0 && overlaps(s.top_start_x, s.top_end_x + 1, 0, s.top)) top = std::max(top, s.top);
    if (s.bottom > 0 &&
        overlaps(s.bottom_start_x, s.bottom_end_x + 1, screen.height() - s.bottom, screen.height()))
      bottom = std::min(bottom, screen.height() - s.bottom);
  }
  // Struts that would leave no area at all are disregarded, and the whole monitor is returned.
  if (right <= left || bottom <= top) return monitor;
  return QRect(left, top, right - left, bottom - top);
}

// Looks for the screen whose geometry equals the rectangle exactly; with no match, the whole
// rectangle counts as work area.
QRect cDesktopBackend::WorkArea(const QRect& monitor) const {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->geometry() == monitor) return screen->availableGeometry();
  return monitor;
}

// Reports on the screen under the cursor, or the primary one when the cursor is on none.
rTaskbar cDesktopBackend::Taskbar() const {
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return taskbar_from_geometry(screen->geometry(), WorkArea(screen->geometry()));
}

// The null backend carries nothing out; it appends each request to a list in call order.
void cDesktopNull::Record(eDesktopRequest kind, QWindow* window, int value, std::vector<QRect> region) {
  fRequests.push_back({kind, window, value, std::move(region)});
}

void cDesktopNull::SetStacking(QWindow* window, eStacking stacking) {
  Record(eDesktopRequest::stacking, window, static_cast<int>(stacking));
}
void cDesktopNull::Raise(QWindow* window) {
  Record(eDesktopRequest::raise, window, 0);
}
void cDesktopNull::Lower(QWindow* window) {
  Record(eDesktopRequest::lower, window, 0);
}
void cDesktopNull::SetSkipTaskbar(QWindow* window, bool skip) {
  Record(eDesktopRequest::skip_taskbar, window, skip ? 1 : 0);
}
void cDesktopNull::SetInputRegion(QWindow* window, const std::vector<QRect>& region) {
  // The value holds the number of rectangles. An empty region is still an input_region request,
  // distinct from the input_all that ClearInputRegion records.
  Record(eDesktopRequest::input_region, window, static_cast<int>(region.size()), region);
}
void cDesktopNull::ClearInputRegion(QWindow* window) {
  Record(eDesktopRequest::input_all, window, 0);
}
void cDesktopNull::Activate(QWindow* window) {
  Record(eDesktopRequest::activate, window, 0);
}

void cDesktopBackend::SetOnModifiers(tModifiersEvent event) {
  fOnModifiers = std::move(event);
  // Listening starts once, with the first non-empty handler. Clearing the handler later does not
  // stop it, so the held mask keeps following the reports.
  if (fOnModifiers && !fListening) {
    fListening = true;
    ListenModifiers();
  }
}

bool cDesktopBackend::HeldModifiers(uint8_t& mask) const {
  // Until a first report has come, the mask is unknown and the caller's variable is left
  // untouched.
  if (!fModifiersHeard) return false;
  mask = fModifiers;
  return true;
}

void cDesktopBackend::ModifiersChanged(uint8_t mask) {
  // The first report counts as a change even if its mask equals the initial value. The new state
  // is stored before the handler runs, so a handler calling HeldModifiers reads the new mask.
  const bool changed = !fModifiersHeard || mask != fModifiers;
  fModifiersHeard = true;
  fModifiers = mask;
  if (changed && fOnModifiers) fOnModifiers();
}

void cDesktopNull::SetShowingDesktopState(bool shown) {
  if (shown == fShowingDesktop) return;
  fShowingDesktop = shown;
  ShowingDesktopChanged(shown);
}

QEvent::Type frame_changed_event() {
  // The static registers the type once, so every caller gets the same number to post and compare.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::unique_ptr<cDesktopBackend> desktop_backend_create() {
  if (auto xcb = desktop_xcb_create()) return xcb;
  return std::make_unique<cDesktopNull>();
}

namespace {

std::unique_ptr<cDesktopBackend> gDesktopBackend;

// The backend holds the X connection's atoms and an event filter; it goes
// with the application object, never after it.
void desktop_backend_release() {
  gDesktopBackend.reset();
}

}  // namespace

// Creates the backend on first use. The reference must not be kept beyond the application object,
// whose destruction runs the release routine.
cDesktopBackend& desktop_backend() {
  if (!gDesktopBackend) {
    gDesktopBackend = desktop_backend_create();
    if (QCoreApplication::instance()) qAddPostRoutine(desktop_backend_release);
  }
  return *gDesktopBackend;
}

// Writes rect and edge only when it returns true.
bool taskbar_edge(QRect& rect, uint8_t& edge) {
  const rTaskbar taskbar = desktop_backend().Taskbar();
  if (!taskbar.present) return false;
  rect = taskbar.rect;
  edge = taskbar.edge;
  return true;
}

bool force_foreground_window(QWindow* window) {
  if (!window) return false;
  if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
  if (window->isActive()) return true;
  // Only the window manager may hand out the focus; no global setting is
  // bent to force it.
  desktop_backend().Activate(window);
  // The window manager may grant the focus later, so false can also mean that the request is still
  // pending.
  return window->isActive();
}
