// What only a real X server with a window manager can show about the desktop
// layer; run under tests/xdesk.sh. Each check is one command-line word:
//   stacking | skip_taskbar | showing_desktop | click_through | taskbar | screenshot OUT.png
// and the program answers 0 when every probe holds, 1 with the reasons
// otherwise. The probes read the server with the standard X tools, not with
// our own code, so the checks do not trust what they check.
#include <QtCore/QProcess>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/win_desktop.h"
#include "tests/wait_until.h"

namespace {

int gFailures = 0;

void check(bool ok, const QString& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", qPrintable(what));
  if (!ok) ++gFailures;
}

// Runs the event loop until `done`, or gives up after a bound that only
// keeps a broken check from hanging.
bool wait_until(const std::function<bool()>& done, int bound_ms = 10000) {
  return ::wait_until(deadline_in(std::chrono::milliseconds(bound_ms)), done, [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
}

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString wm_state(QWindow* window) {
  return run("xprop", {"-id", QString::number(window->winId()), "_NET_WM_STATE"});
}

bool shown(QWidget& widget) {
  return wait_until([&widget] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
}

// Places a frameless window where the probes expect it; the window manager
// may have put it elsewhere on map.
bool place(QWidget& widget, const QRect& where) {
  widget.setGeometry(where);
  widget.show();
  if (!shown(widget)) {
    std::printf("window never exposed\n");
    return false;
  }
  widget.move(where.topLeft());
  const bool placed = wait_until([&widget, where] { return widget.geometry() == where; });
  if (!placed)
    std::printf("placed at %d,%d %dx%d\n", widget.x(), widget.y(), widget.width(), widget.height());
  return placed;
}

int check_stacking(cDesktopBackend& backend) {
  QWidget widget(nullptr, Qt::Window);
  widget.resize(200, 150);
  widget.show();
  if (!shown(widget)) return check(false, "window mapped"), 1;
  QWindow* window = widget.windowHandle();
  struct rStep {
    eStacking stacking;
    bool above, below;
    const char* name;
  };
  const rStep steps[] = {{eStacking::above, true, false, "above"},
                         {eStacking::below, false, true, "below"},
                         {eStacking::normal, false, false, "normal"},
                         {eStacking::above, true, false, "above again"}};
  for (const rStep& step : steps) {
    backend.SetStacking(window, step.stacking);
    const bool ok = wait_until([&] {
      const QString state = wm_state(window);
      return state.contains("_NET_WM_STATE_ABOVE") == step.above &&
             state.contains("_NET_WM_STATE_BELOW") == step.below;
    });
    check(ok, QString("stacking %1: %2").arg(step.name, wm_state(window).trimmed()));
  }
  // Asked for before the window exists on the screen: the state is there
  // from the first map.
  QWidget later(nullptr, Qt::Window);
  later.resize(100, 100);
  later.winId();
  backend.SetStacking(later.windowHandle(), eStacking::below);
  later.show();
  const bool later_below = shown(later) && wait_until([&] {
                             return wm_state(later.windowHandle()).contains("_NET_WM_STATE_BELOW");
                           });
  check(later_below, "below before the first map: " + wm_state(later.windowHandle()).trimmed());
  return 0;
}

bool skips(QWindow* window) {
  const QString state = wm_state(window);
  return state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER");
}

int check_skip_taskbar(cDesktopBackend& backend) {
  QWidget widget(nullptr, Qt::Window);
  widget.resize(200, 150);
  widget.winId();
  QWindow* window = widget.windowHandle();
  backend.SetSkipTaskbar(window, true);
  backend.SetStacking(window, eStacking::above);
  widget.show();
  const bool first_map = shown(widget) && wait_until([&] { return skips(window); });
  check(first_map, "skip taskbar from the first map: " + wm_state(window).trimmed());
  for (int round = 1; round <= 2; ++round) {
    widget.hide();
    // Shown again only once the window manager has withdrawn it.
    wait_until([&] { return !window->isExposed(); }, 1000);
    wait_until([&] {
      const QString state = run("xprop", {"-id", QString::number(window->winId()), "WM_STATE"});
      return !state.contains("Normal") && !state.contains("Iconic");
    });
    widget.show();
    const bool ok = shown(widget) && wait_until([&] { return skips(window); });
    check(ok, QString("skip taskbar after hide and show %1: %2").arg(round).arg(wm_state(window).trimmed()));
    check(wm_state(window).contains("_NET_WM_STATE_ABOVE"), "stacking kept after hide and show");
  }
  backend.SetSkipTaskbar(window, false);
  const bool cleared = wait_until([&] {
    const QString state = wm_state(window);
    return !state.contains("SKIP_TASKBAR") && !state.contains("SKIP_PAGER");
  });
  check(cleared, "skip taskbar off: " + wm_state(window).trimmed());
  return 0;
}

QString root_showing_desktop() {
  return run("xprop", {"-root", "_NET_SHOWING_DESKTOP"}).trimmed();
}

int check_showing_desktop(cDesktopBackend& backend) {
  QWidget widget(nullptr, Qt::Window);
  widget.resize(200, 150);
  widget.show();
  shown(widget);
  std::vector<bool> seen;
  backend.SetOnShowingDesktop([&seen](bool state) { seen.push_back(state); });
  check(!backend.ShowingDesktop(), "desktop not shown at start");

  run("wmctrl", {"-k", "on"});
  check(root_showing_desktop().endsWith("= 1"), "wmctrl -k on: " + root_showing_desktop());
  check(wait_until([&] { return seen.size() == 1; }) && seen[0] && backend.ShowingDesktop(),
        "our watch saw the desktop shown");

  run("wmctrl", {"-k", "off"});
  check(root_showing_desktop().endsWith("= 0"), "wmctrl -k off: " + root_showing_desktop());
  check(wait_until([&] { return seen.size() == 2; }) && !seen[1] && !backend.ShowingDesktop(),
        "our watch saw the desktop back to normal");
  return 0;
}

// The scene both pointer and picture checks use: a checkerboard of 16-pixel
// squares at (100, 100), 400 x 400, and over it a ring of radii 45 and 90
// centred at (300, 300) in a 200 x 200 per-pixel-alpha window.
constexpr QRgb check_a = 0xff285ac8, check_b = 0xfff0dc3c, ring_colour = 0xffc81e3c;
const QRect board_place(100, 100, 400, 400), ring_place(200, 200, 200, 200);
constexpr int inner_radius = 45, outer_radius = 90;

QRgb board_colour_at(QPoint global) {
  const QPoint local = global - board_place.topLeft();
  return ((local.x() / 16 + local.y() / 16) % 2) == 0 ? check_a : check_b;
}

class cBoard : public QWidget {
 public:
  cBoard() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}
  std::vector<QPoint> presses;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int y = 0; y < height(); y += 16)
      for (int x = 0; x < width(); x += 16)
        painter.fillRect(x, y, 16, 16, QColor::fromRgb(((x / 16 + y / 16) % 2) == 0 ? check_a : check_b));
  }
  void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->globalPosition().toPoint()); }
};

class cPressCounter : public QObject {
 public:
  std::vector<QPoint> presses;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress)
      presses.push_back(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    return false;
  }
};

QImage ring_picture() {
  QImage picture(ring_place.size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath ring;
  const QPointF centre(ring_place.width() / 2.0, ring_place.height() / 2.0);
  ring.addEllipse(centre, outer_radius, outer_radius);
  ring.addEllipse(centre, inner_radius, inner_radius);
  ring.setFillRule(Qt::OddEvenFill);
  painter.fillPath(ring, QColor::fromRgb(ring_colour));
  return picture;
}

struct rScene {
  cBoard board;
  std::unique_ptr<cLayeredWindow> ring;
  cPressCounter ring_presses;
};

bool build_scene(cDesktopBackend& backend, rScene& scene) {
  if (!place(scene.board, board_place)) return false;
  scene.ring = std::make_unique<cLayeredWindow>(backend);
  scene.ring->installEventFilter(&scene.ring_presses);
  scene.ring->UpdateLayered(ring_picture(), 255);
  // Asked for before the first show, which makes Qt create the native window
  // anew: the input shape has to follow onto the new one.
  scene.ring->winId();
  backend.SetStacking(scene.ring->windowHandle(), eStacking::above);
  return place(*scene.ring, ring_place);
}

void click(QPoint at) {
  // Qt pairs two presses at one place within the double-click time into a
  // double click: the clicks take turns 4 pixels above and below the point,
  // further apart than a double click may be.
  static int side = 4;
  side = -side;
  run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y() + side), "click", "1"});
}

int check_click_through(cDesktopBackend& backend) {
  rScene scene;
  if (!build_scene(backend, scene)) return check(false, "scene mapped and placed"), 1;
  const QPoint hole(300, 300), body(300 + 67, 300), corner(205, 205);
  struct rClick {
    QPoint at;
    bool to_ring;
    const char* name;
  };
  const rClick clicks[] = {{hole, false, "hole of the ring"},
                           {body, true, "body of the ring"},
                           {corner, false, "transparent corner of the ring's window"}};
  for (const rClick& c : clicks) {
    const size_t board_before = scene.board.presses.size(), ring_before = scene.ring_presses.presses.size();
    click(c.at);
    const bool arrived = wait_until([&] {
      return (c.to_ring ? scene.ring_presses.presses.size() : scene.board.presses.size()) >
             (c.to_ring ? ring_before : board_before);
    });
    QCoreApplication::processEvents();
    const bool only_there = c.to_ring ? scene.board.presses.size() == board_before
                                      : scene.ring_presses.presses.size() == ring_before;
    check(arrived && only_there,
          QString("click in the %1 reaches the %2").arg(c.name, c.to_ring ? "ring" : "checkerboard"));
  }
  // Click-through passes even the covered pixels on.
  scene.ring->SetClickThrough(true);
  QGuiApplication::sync();  // the new input shape is with the X server
  const size_t ring_before = scene.ring_presses.presses.size(), board_before = scene.board.presses.size();
  click(body);
  check(wait_until([&] { return scene.board.presses.size() > board_before; }) &&
            scene.ring_presses.presses.size() == ring_before,
        "with click-through the body of the ring passes the click on");
  // And back: the shape of the picture holds again.
  scene.ring->SetClickThrough(false);
  QGuiApplication::sync();
  const size_t board_again = scene.board.presses.size();
  click(body);
  check(wait_until([&] { return scene.ring_presses.presses.size() > ring_before; }) &&
            scene.board.presses.size() == board_again,
        "without click-through the body takes the click again");
  click(hole);
  check(wait_until([&] { return scene.board.presses.size() > board_again; }),
        "and the hole still passes it on");
  return 0;
}

// trayer docks 40 pixels high at the bottom of the 1280 x 800 screen.
int check_taskbar(cDesktopBackend& backend) {
  const bool docked = wait_until([&backend] { return backend.Taskbar().present; });
  const rTaskbar taskbar = backend.Taskbar();
  check(docked, "the dock is seen in the primary screen's work area");
  check(taskbar.edge == taskbar_bottom, QString("edge %1 is bottom").arg(taskbar.edge));
  check(taskbar.rect == QRect(0, 760, 1280, 40), QString("strip %1,%2 %3x%4")
                                                     .arg(taskbar.rect.x())
                                                     .arg(taskbar.rect.y())
                                                     .arg(taskbar.rect.width())
                                                     .arg(taskbar.rect.height()));
  QRect rect;
  uint8_t edge = 0;
  check(taskbar_edge(rect, edge) && edge == taskbar_bottom && rect == taskbar.rect,
        "taskbar_edge answers the same through the shared backend");
  return 0;
}

int channel_distance(QRgb a, QRgb b) {
  return std::max(
      {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Strictly between the two colours on every channel that differs.
bool blends(QRgb pixel, QRgb a, QRgb b) {
  if (channel_distance(pixel, a) < 8 || channel_distance(pixel, b) < 8) return false;
  auto between = [](int v, int x, int y) { return v >= std::min(x, y) - 2 && v <= std::max(x, y) + 2; };
  return between(qRed(pixel), qRed(a), qRed(b)) && between(qGreen(pixel), qGreen(a), qGreen(b)) &&
         between(qBlue(pixel), qBlue(a), qBlue(b));
}

int check_screenshot(cDesktopBackend& backend, const QString& out) {
  rScene scene;
  if (!build_scene(backend, scene)) return check(false, "scene mapped and placed"), 1;
  const QPoint hole(300, 300), body(300 + 67, 300);
  QImage shot;
  // The compositor draws on its own time; take pictures until it has.
  wait_until([&] {
    QCoreApplication::processEvents();
    run("import", {"-window", "root", out});
    shot = QImage(out).convertToFormat(QImage::Format_RGB32);
    return !shot.isNull() && channel_distance(shot.pixel(hole), board_colour_at(hole)) <= 2 &&
           channel_distance(shot.pixel(body), ring_colour) <= 2;
  });
  if (shot.isNull()) return check(false, "screenshot written to " + out), 1;
  check(channel_distance(shot.pixel(hole), board_colour_at(hole)) <= 2, "the hole shows the checkerboard");
  check(channel_distance(shot.pixel(body), ring_colour) <= 2, "the body shows the ring's colour");
  // Every pixel by its distance from the centre: well inside the hole the
  // board, well inside the body the ring, and on both antialiased edges
  // (within half a pixel of the circle) mostly a mix of the two.
  int hole_wrong = 0, body_wrong = 0, edge_pixels[2] = {0, 0}, edge_blended[2] = {0, 0};
  for (int y = ring_place.top(); y <= ring_place.bottom(); ++y) {
    for (int x = ring_place.left(); x <= ring_place.right(); ++x) {
      const QPoint p(x, y);
      const double d = std::hypot(x + 0.5 - hole.x(), y + 0.5 - hole.y());
      const QRgb pixel = shot.pixel(p), below = board_colour_at(p);
      if (d < inner_radius - 1.5 && channel_distance(pixel, below) > 2) ++hole_wrong;
      if (d > inner_radius + 1.5 && d < outer_radius - 1.5 && channel_distance(pixel, ring_colour) > 2)
        ++body_wrong;
      for (int e = 0; e < 2; ++e) {
        if (std::abs(d - (e == 0 ? inner_radius : outer_radius)) >= 0.5) continue;
        ++edge_pixels[e];
        if (blends(pixel, ring_colour, below)) ++edge_blended[e];
      }
    }
  }
  check(hole_wrong == 0, QString("%1 pixels of the hole differ from the checkerboard").arg(hole_wrong));
  check(body_wrong == 0, QString("%1 pixels of the body differ from the ring").arg(body_wrong));
  for (int e = 0; e < 2; ++e)
    check(edge_pixels[e] > 0 && edge_blended[e] * 2 > edge_pixels[e],
          QString("%1 of %2 pixels on the %3 edge blend ring and checkerboard")
              .arg(edge_blended[e])
              .arg(edge_pixels[e])
              .arg(e == 0 ? "inner" : "outer"));
  std::printf("screenshot: %s\n", qPrintable(out));

  // At half overall alpha the body lets half of the board through.
  scene.ring->UpdateLayered(ring_picture(), 128);
  const QString half_out = out + ".half.png";
  auto half_mix = [](QRgb a, QRgb b) {
    return qRgb((qRed(a) * 128 / 255 + qRed(b) * 127 / 255), (qGreen(a) * 128 / 255 + qGreen(b) * 127 / 255),
                (qBlue(a) * 128 / 255 + qBlue(b) * 127 / 255));
  };
  const QRgb expected_half = half_mix(ring_colour, board_colour_at(body));
  QImage half;
  wait_until([&] {
    QCoreApplication::processEvents();
    run("import", {"-window", "root", half_out});
    half = QImage(half_out).convertToFormat(QImage::Format_RGB32);
    return !half.isNull() && channel_distance(half.pixel(body), expected_half) <= 3;
  });
  check(!half.isNull() && channel_distance(half.pixel(body), expected_half) <= 3 &&
            channel_distance(half.pixel(hole), board_colour_at(hole)) <= 2,
        QString("at overall alpha 128 the body is half ring, half board (%1)")
            .arg(half.isNull() ? QString("no picture") : QString::number(half.pixel(body), 16)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication application(argc, argv);
  const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  std::unique_ptr<cDesktopBackend> backend = desktop_backend_create();
  if (std::string(backend->Name()) != "xcb") {
    std::printf("FAILED: the xcb backend answers on the xcb platform (got %s)\n", backend->Name());
    return 1;
  }
  int early = 0;
  if (what == "stacking") {
    early = check_stacking(*backend);
  } else if (what == "skip_taskbar") {
    early = check_skip_taskbar(*backend);
  } else if (what == "showing_desktop") {
    early = check_showing_desktop(*backend);
  } else if (what == "click_through") {
    early = check_click_through(*backend);
  } else if (what == "taskbar") {
    early = check_taskbar(*backend);
  } else if (what == "screenshot" && argc > 2) {
    early = check_screenshot(*backend, QString::fromLocal8Bit(argv[2]));
  } else {
    std::fprintf(stderr,
                 "usage: xdesk_check stacking|skip_taskbar|showing_desktop|click_through|taskbar|screenshot "
                 "OUT.png\n");
    return 2;
  }
  return early != 0 || gFailures != 0 ? 1 : 0;
}
