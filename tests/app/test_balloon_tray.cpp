// The main window's balloon: the tray's left click opens it at the cursor,
// away from the taskbar, and a second click releases it; the window's end
// takes an open balloon with it.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/com_balloon.h"
#include "app/com_clock_form.h"
#include "platform/win_desktop.h"
#include "tests/app/app_test_support.h"
#include "tests/app/clock_test_support.h"
#include "tests/app/form_fixture.h"

namespace {

std::unique_ptr<rSkinClock> fixture_skin() {
  return clock_test::skin_from(clock_test::app_document("fixture_clock.rf"));
}

void pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class TrayBalloon : public clock_test::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    if (HasFatalFailure()) return;
    Screen->SetMonitorLayout({TMonitor{0, true, {0, 0, 1280, 800}, {0, 0, 1280, 800}}});
    mForm = std::make_unique<TFormClock>(nullptr);
    mForm->InstallSkin(fixture_skin());
    mForm->PushSettingsToSkin();
    mForm->FormShow();
    pump();
  }
  void TearDown() override {
    mForm.reset();
    pump();
    Screen->UseDesktopMonitors();
    FormFixture::TearDown();
  }
};

TEST_F(TrayBalloon, LeftClickOpensAtTheCursorAndASecondReleases) {
  QCursor::setPos(400, 300);
  mForm->TrayLeftDown();
  pump();
  ASSERT_TRUE(mForm->Balloon->IsOpen());
  EXPECT_TRUE(mForm->OpenedFromTray);
  EXPECT_FALSE(mForm->NoDialogOpen());
  TFormPinPopup* popup = mForm->Balloon->Popup;
  // Without a taskbar the pin points down at the click.
  QRect bar;
  uint8_t edge = 0;
  ASSERT_FALSE(taskbar_edge(bar, edge));
  const QWidget* w = popup->Widget();
  EXPECT_EQ(w->x() + popup->W / 2, 400);
  EXPECT_EQ(w->y() + popup->H - 20, 300);
  // The caption carries the skin's clock name.
  EXPECT_EQ(mForm->Balloon->Entries->Entry(1)->Text, "~<b>Larkspur Keepsake~>~)~<b>Fixture~)Clock~>");

  QPointer<QWidget> window(popup->Widget());
  mForm->TrayLeftDown();
  EXPECT_TRUE(app_test::wait_until([&] {
    pump();
    return window.isNull();
  }));
  EXPECT_FALSE(mForm->Balloon->IsOpen());
  EXPECT_TRUE(mForm->NoDialogOpen());
}

TEST_F(TrayBalloon, InfoButtonOpensBesideTheCursorAndClosesOnTheNextClick) {
  QCursor::setPos(1250, 300);
  mForm->InfoButtonPopup();
  pump();
  ASSERT_TRUE(mForm->Balloon->IsOpen());
  EXPECT_FALSE(mForm->OpenedFromTray);
  TFormPinPopup* popup = mForm->Balloon->Popup;
  // Left of the cursor, the tip 10 pixels short of it.
  EXPECT_EQ(popup->Widget()->x() + popup->W - 20, 1240);
  EXPECT_EQ(popup->Widget()->y() + popup->H / 2, 300);
  QPointer<QWidget> window(popup->Widget());
  mForm->InfoButtonPopup();
  EXPECT_TRUE(app_test::wait_until([&] {
    pump();
    return window.isNull();
  }));
  EXPECT_FALSE(mForm->Balloon->IsOpen());
}

TEST_F(TrayBalloon, OffInTheSettingsNoBalloon) {
  mSettings.info_clk = false;
  mForm->TrayLeftDown();
  pump();
  EXPECT_FALSE(mForm->Balloon->IsOpen());
}

TEST_F(TrayBalloon, TheWindowsEndTakesAnOpenBalloonAndAWaitingOne) {
  mForm->ShowInfoPopup(300, 300, 3);
  ASSERT_TRUE(mForm->Balloon->IsOpen());
  QPointer<QWidget> window(mForm->Balloon->Popup->Widget());
  // A second one waits for the first; the window goes before either.
  mForm->ShowInfoPopup(500, 300, 3);
  mForm.reset();
  EXPECT_TRUE(window.isNull());
  QTest::qWait(150);
  pump();
}

}  // namespace
