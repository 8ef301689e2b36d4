// The screen's monitors, a layout installed in their place, and the modifier
// keys held on the desktop.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "core/qsf_base_error.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"

namespace {

// Checks the monitor list of the shared Screen object, taken from the desktop or from an installed
// layout, and the modifier state GetKeyState reports after key events. Layout entries are built
// here with the number 42, which matches no position, so renumbering by SetMonitorLayout shows.
// Screen outlives each test, so a test that installs a layout has to end with UseDesktopMonitors.
TMonitor monitor(int32_t left, int32_t top, int32_t right, int32_t bottom, bool primary) {
  TMonitor m;
  m.MonitorNum = 42;
  m.Primary = primary;
  m.BoundsRect = {left, top, right, bottom};
  m.WorkareaRect = m.BoundsRect;
  return m;
}

void expect_desktop_monitors() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(Screen->MonitorCount(), screens.size());
  for (int32_t i = 0; i < Screen->MonitorCount(); ++i) {
    const QRect g = screens[i]->geometry();
    const TMonitor m = Screen->Monitors(i);
    EXPECT_EQ(m.MonitorNum, i);
    // Right and bottom are exclusive, left + width and top + height; QRect's own right() and
    // bottom() are one less.
    EXPECT_EQ(m.BoundsRect, (TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}));
    EXPECT_EQ(m.Primary, screens[i] == QGuiApplication::primaryScreen());
  }
  EXPECT_EQ(Screen->Width(), QGuiApplication::primaryScreen()->geometry().width());
}

TEST(ScreenMonitors, ALayoutStandsInForTheDesktopUntilDropped) {
  expect_desktop_monitors();
  // The primary is the one marked so, whatever its place; numbers follow the
  // order given.
  Screen->SetMonitorLayout({monitor(-1280, 0, 0, 1024, false), monitor(0, 0, 1920, 1080, true),
                            monitor(1920, 0, 3200, 1024, true)});
  ASSERT_EQ(Screen->MonitorCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Screen->Monitors(i).MonitorNum, i);
  EXPECT_FALSE(Screen->Monitors(0).Primary);
  EXPECT_TRUE(Screen->Monitors(1).Primary);
  // Two entries carry the mark: the first of them wins and the later one loses it.
  EXPECT_FALSE(Screen->Monitors(2).Primary);
  EXPECT_EQ(Screen->Monitors(0).Left(), -1280);
  // The screen's size is that of the primary monitor, not the 4480 pixels the three span together.
  EXPECT_EQ(Screen->Width(), 1920);
  EXPECT_EQ(Screen->Height(), 1080);
  EXPECT_THROW(Screen->Monitors(3), exError);
  EXPECT_THROW(Screen->Monitors(-1), exError);
  // Without a mark the first is the primary.
  Screen->SetMonitorLayout({monitor(0, 0, 800, 600, false), monitor(800, 0, 1600, 900, false)});
  EXPECT_TRUE(Screen->Monitors(0).Primary);
  EXPECT_EQ(Screen->Height(), 600);
  // An empty layout still replaces the desktop: there are no monitors, the width is 0 and index 0
  // throws.
  Screen->SetMonitorLayout({});
  EXPECT_EQ(Screen->MonitorCount(), 0);
  EXPECT_EQ(Screen->Width(), 0);
  EXPECT_THROW(Screen->Monitors(0), exError);
  Screen->UseDesktopMonitors();
  expect_desktop_monitors();
}

TEST(KeyState, ModifiersHeldOnTheDesktopAnswerBit80) {
  QWindow window;
  window.resize(50, 50);
  window.show();
  const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  // One Alt press carrying all three modifiers is enough for each to read as held.
  QTest::keyPress(&window, Qt::Key_Alt, chord);
  for (int32_t key : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
    EXPECT_NE(GetKeyState(key) & 0x80, 0) << key;
    // The result is negative as well as having bit 0x80 set, so callers may test it either way.
    EXPECT_LT(GetKeyState(key), 0) << key;
  }
  EXPECT_EQ(GetKeyState(0x41), 0);
  // The release names the modifiers still held, so Alt clears while Shift stays.
  QTest::keyRelease(&window, Qt::Key_Alt, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(GetKeyState(VK_MENU), 0);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x80, 0);
  // No modifier remains in this event, so Control clears too, without a release of its own.
  QTest::keyRelease(&window, Qt::Key_Shift, Qt::NoModifier);
  for (int32_t key : {VK_SHIFT, VK_CONTROL, VK_MENU}) EXPECT_EQ(GetKeyState(key), 0) << key;
}

}  // namespace
