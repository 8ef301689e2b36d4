// The desktop layer on the offscreen platform: the null backend, the dock from
// fake screen geometries, the per-pixel-alpha window's pixels and input
// shape, and the close hook. What only X can show is in tests/desk/.
#include <gtest/gtest.h>
#include <signal.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include "platform/win_close_hook.h"
#include "platform/win_desktop.h"

namespace {

TEST(DesktopBackend, OffscreenGetsTheNullBackend) {
  ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
  EXPECT_STREQ(desktop_backend_create()->Name(), "null");
  EXPECT_STREQ(desktop_backend().Name(), "null");
  QRect rect(1, 2, 3, 4);
  uint8_t edge = 9;
  EXPECT_FALSE(taskbar_edge(rect, edge));  // the offscreen screen has no dock
  EXPECT_EQ(rect, QRect(1, 2, 3, 4));
  EXPECT_EQ(edge, 9);
  EXPECT_FALSE(force_foreground_window(nullptr));
}

TEST(DesktopBackend, NullRecordsEveryRequestInOrder) {
  cDesktopNull backend;
  QWindow window;
  backend.SetStacking(&window, eStacking::above);
  backend.SetStacking(&window, eStacking::below);
  backend.Raise(&window);
  backend.Lower(&window);
  backend.SetSkipTaskbar(&window, true);
  backend.SetInputRegion(&window, {QRect(0, 0, 2, 2), QRect(4, 0, 1, 1)});
  backend.ClearInputRegion(&window);
  backend.Activate(&window);

  struct rExpected {
    eDesktopRequest kind;
    int value;
  };
  const rExpected expected[] = {{eDesktopRequest::stacking, 1},     {eDesktopRequest::stacking, 2},
                                {eDesktopRequest::raise, 0},        {eDesktopRequest::lower, 0},
                                {eDesktopRequest::skip_taskbar, 1}, {eDesktopRequest::input_region, 2},
                                {eDesktopRequest::input_all, 0},    {eDesktopRequest::activate, 0}};
  ASSERT_EQ(backend.Requests().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(backend.Requests()[i].kind, expected[i].kind);
    EXPECT_EQ(backend.Requests()[i].value, expected[i].value);
    EXPECT_EQ(backend.Requests()[i].window, &window);
  }
  EXPECT_EQ(backend.Requests()[5].region, (std::vector<QRect>{QRect(0, 0, 2, 2), QRect(4, 0, 1, 1)}));
}

TEST(DesktopBackend, ShowingDesktopSignalsOnlyChanges) {
  cDesktopNull backend;
  std::vector<bool> seen;
  backend.SetOnShowingDesktop([&seen](bool shown) { seen.push_back(shown); });
  backend.SetShowingDesktopState(true);
  backend.SetShowingDesktopState(true);
  backend.SetShowingDesktopState(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(backend.ShowingDesktop());
}

TEST(DesktopTaskbar, EdgeAndStripFromScreenGeometries) {
  struct rCase {
    const char* name;
    QRect screen, available;
    bool present;
    uint8_t edge;
    QRect strip;
  };
  const QRect full(0, 0, 1920, 1080);
  const rCase cases[] = {
      {"bottom", full, QRect(0, 0, 1920, 1040), true, taskbar_bottom, QRect(0, 1040, 1920, 40)},
      {"top", full, QRect(0, 30, 1920, 1050), true, taskbar_top, QRect(0, 0, 1920, 30)},
      {"left", full, QRect(64, 0, 1856, 1080), true, taskbar_left, QRect(0, 0, 64, 1080)},
      {"right", full, QRect(0, 0, 1856, 1080), true, taskbar_right, QRect(1856, 0, 64, 1080)},
      {"none", full, full, false, taskbar_bottom, QRect()},
      // A screen left of the origin, and one right of another: the edge comes
      // from the side that shrank, wherever the screen lies.
      {"left of origin", QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 984), true, taskbar_bottom,
       QRect(-1280, 984, 1280, 40)},
      {"second screen right", QRect(1920, 0, 1280, 800), QRect(1920, 0, 1240, 800), true, taskbar_right,
       QRect(3160, 0, 40, 800)},
      {"second screen top", QRect(1920, 200, 1280, 800), QRect(1920, 240, 1280, 760), true, taskbar_top,
       QRect(1920, 200, 1280, 40)},
      // Docks on two edges: the wider one is the taskbar.
      {"two docks", full, QRect(0, 24, 1920, 1016), true, taskbar_bottom, QRect(0, 1040, 1920, 40)},
      {"work area outside", full, QRect(2000, 0, 100, 100), false, taskbar_bottom, QRect()},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    const rTaskbar taskbar = taskbar_from_geometry(c.screen, c.available);
    EXPECT_EQ(taskbar.present, c.present);
    if (!c.present) continue;
    EXPECT_EQ(taskbar.edge, c.edge);
    EXPECT_EQ(taskbar.rect, c.strip);
  }
}

// Docks reserve strips of the whole screen; a monitor loses only what
// overlaps it. The screen is two 1280 x 800 monitors side by side.
TEST(DesktopWorkArea, StrutsCountForTheMonitorsTheyTouch) {
  const QSize screen(2560, 800);
  const QRect left(0, 0, 1280, 800), right(1280, 0, 1280, 800);
  rStrut bottom_right;  // a 40-pixel dock along the right monitor's bottom
  bottom_right.bottom = 40;
  bottom_right.bottom_start_x = 1280;
  bottom_right.bottom_end_x = 2559;
  rStrut top_all;  // a 24-pixel panel over the whole top
  top_all.top = 24;
  top_all.top_start_x = 0;
  top_all.top_end_x = 2559;
  rStrut left_edge;  // 64 pixels down the screen's left edge, rows 100..499
  left_edge.left = 64;
  left_edge.left_start_y = 100;
  left_edge.left_end_y = 499;
  rStrut right_edge;  // 50 pixels down the screen's right edge
  right_edge.right = 50;
  right_edge.right_start_y = 0;
  right_edge.right_end_y = 799;
  rStrut swallow;  // more than the monitor has
  swallow.bottom = 900;
  swallow.bottom_start_x = 0;
  swallow.bottom_end_x = 1279;
  struct rCase {
    const char* name;
    QRect monitor;
    std::vector<rStrut> struts;
    QRect work;
  };
  const rCase cases[] = {
      {"no docks", left, {}, left},
      {"dock on the other monitor", left, {bottom_right}, left},
      {"dock on this monitor", right, {bottom_right}, QRect(1280, 0, 1280, 760)},
      {"panel over both", left, {top_all, bottom_right}, QRect(0, 24, 1280, 776)},
      {"panel and dock", right, {top_all, bottom_right}, QRect(1280, 24, 1280, 736)},
      {"left edge", left, {left_edge}, QRect(64, 0, 1216, 800)},
      {"left edge, other monitor", right, {left_edge}, right},
      {"right edge", right, {right_edge}, QRect(1280, 0, 1230, 800)},
      {"right edge, other monitor", left, {right_edge}, left},
      {"nothing left", left, {swallow}, left},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(work_area_from_struts(c.monitor, screen, c.struts), c.work);
  }
}

QImage picture_from(const std::vector<const char*>& rows) {
  QImage image(static_cast<int>(std::strlen(rows[0])), static_cast<int>(rows.size()),
               QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, rows[y][x] == '#' ? 0xff204060u : rows[y][x] == '+' ? 0x01000000u : 0u);
  return image;
}

TEST(DesktopCoverage, RowsWithEqualRunsShareOneBand) {
  const QImage image = picture_from({
      "..##..",
      "..##..",
      "#....+",
      "######",
      "######",
  });
  const std::vector<QRect> expected = {QRect(2, 0, 2, 2), QRect(0, 2, 1, 1), QRect(5, 2, 1, 1),
                                       QRect(0, 3, 6, 2)};
  EXPECT_EQ(alpha_coverage(image), expected);
  EXPECT_TRUE(alpha_coverage(picture_from({"....", "...."})).empty());
  EXPECT_TRUE(alpha_coverage(QImage()).empty());
}

class LayeredWindow : public ::testing::Test {
 protected:
  cDesktopNull backend;
  cLayeredWindow window{backend};

  std::vector<rDesktopRequest> RegionRequests() const {
    std::vector<rDesktopRequest> out;
    for (const rDesktopRequest& r : backend.Requests())
      if (r.kind == eDesktopRequest::input_region) out.push_back(r);
    return out;
  }
};

TEST_F(LayeredWindow, OverallAlphaScalesThePremultipliedPixels) {
  QImage picture(2, 1, QImage::Format_ARGB32_Premultiplied);
  picture.setPixel(0, 0, 0xfff08040u);
  picture.setPixel(1, 0, 0x80402010u);
  window.UpdateLayered(picture, 128);
  // Each channel times 128/255, rounded: 255 -> 128, 240 -> 120, 64 -> 32.
  EXPECT_EQ(window.Shown().pixel(0, 0), 0x80784020u);
  EXPECT_EQ(window.Shown().pixel(1, 0), 0x40201008u);
  EXPECT_EQ(picture.pixel(0, 0), 0xfff08040u);  // the caller's picture is untouched
  EXPECT_EQ(window.size(), QSize(2, 1));

  window.UpdateLayered(picture, 255);
  EXPECT_EQ(window.Shown().pixel(1, 0), 0x80402010u);
  window.UpdateLayered(picture, 0);
  EXPECT_EQ(window.Shown().pixel(0, 0), 0u);
}

TEST_F(LayeredWindow, InputShapeIsSentOnlyWhenTheCoverageChanges) {
  const QImage ring = picture_from({"####", "#..#", "####"});
  window.show();
  window.UpdateLayered(ring, 255);
  window.UpdateLayered(ring, 200);  // dimmer, same coverage
  ASSERT_EQ(RegionRequests().size(), 1u);
  EXPECT_EQ(RegionRequests()[0].region,
            (std::vector<QRect>{QRect(0, 0, 4, 1), QRect(0, 1, 1, 1), QRect(3, 1, 1, 1), QRect(0, 2, 4, 1)}));
  EXPECT_EQ(RegionRequests()[0].window, window.windowHandle());

  // A pixel of alpha 1 at half strength rounds to alpha 1: still covered. At
  // overall alpha 0 nothing is shown and every click passes.
  window.UpdateLayered(picture_from({"####", "#++#", "####"}), 128);
  window.UpdateLayered(picture_from({"####", "#++#", "####"}), 0);
  ASSERT_EQ(RegionRequests().size(), 3u);
  EXPECT_EQ(RegionRequests()[1].region, (std::vector<QRect>{QRect(0, 0, 4, 3)}));
  EXPECT_TRUE(RegionRequests()[2].region.empty());
}

TEST_F(LayeredWindow, ClickThroughHoldsTheShapeBackAndRestoresIt) {
  const QImage ring = picture_from({"###", "#.#", "###"});
  window.show();
  window.UpdateLayered(ring, 255);
  window.SetClickThrough(true);
  EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowTransparentForInput);
  window.UpdateLayered(picture_from({"###", "###", "###"}), 255);
  EXPECT_EQ(RegionRequests().size(), 1u);
  // Clearing the flag gives the whole window to the pointer, so the shape of
  // what is shown now must follow at once.
  window.SetClickThrough(false);
  EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowTransparentForInput);
  ASSERT_EQ(RegionRequests().size(), 2u);
  EXPECT_EQ(RegionRequests()[1].region, (std::vector<QRect>{QRect(0, 0, 3, 3)}));
}

TEST_F(LayeredWindow, ShapeWaitsForTheNativeWindow) {
  window.UpdateLayered(picture_from({"#."}), 255);
  EXPECT_TRUE(RegionRequests().empty());
  window.show();
  ASSERT_EQ(RegionRequests().size(), 1u);
  EXPECT_EQ(RegionRequests()[0].region, (std::vector<QRect>{QRect(0, 0, 1, 1)}));
}

// Runs the event loop until `done` or a generous bound; the bound only keeps
// a broken hook from hanging the run.
template <typename F>
bool process_until(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

TEST(CloseHook, EachSessionSignalReachesTheCallback) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    struct sigaction before = {};
    sigaction(signal_number, nullptr, &before);
    int calls = 0;
    {
      cCloseHook hook([&calls] { ++calls; });
      ASSERT_TRUE(hook.Installed());
      raise(signal_number);
      raise(signal_number);  // two at once close once or twice, never crash
      EXPECT_TRUE(process_until([&calls] { return calls > 0; }));
      raise(signal_number);
      const int seen = calls;
      EXPECT_TRUE(process_until([&calls, seen] { return calls > seen; }));
    }
    struct sigaction after = {};
    sigaction(signal_number, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);  // the old disposition is back
  }
}

TEST(CloseHook, OnlyOneHookOwnsTheSignals) {
  int first = 0, second = 0;
  cCloseHook hook([&first] { ++first; });
  {
    cCloseHook other([&second] { ++second; });
    EXPECT_FALSE(other.Installed());
  }
  // The refused hook's end leaves the first one working.
  raise(SIGTERM);
  EXPECT_TRUE(process_until([&first] { return first > 0; }));
  EXPECT_EQ(second, 0);
}

}  // namespace
