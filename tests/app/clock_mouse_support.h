// The clock window with the button fixture skin (six buttons, the face zone,
// the 3-D box) under the offscreen platform, and the mouse driven the way
// the window system drives it: the cursor is placed, a timer tick lets the
// clock see it, and then the button events reach the clock's widget.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/com_clock_form.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "core/qsf_platform.h"
#include "platform/vcl_forms.h"
#include "platform/win_desktop.h"
#include "skins/com_skins_time.h"
#include "tests/app/clock_test_support.h"

namespace clock_mouse_test {

using clock_test::fixed_now;
using clock_test::gFixedNow;
using clock_test::null_backend;
using clock_test::skin_from;

inline std::string button_document() {
  return clock_test::app_document("mouse_clock.rf");
}

class ClockMouse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mFolder.isValid());
    gAppCommons = &mSettings;
    mSettings.info_btn = true;
    installs_take_program_path((mFolder.path() + "/larkspur-clock").toStdString());
    app_settings_forget_unreadable();
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});
    mOldSource = skin_time_source_set(fixed_now);
    // One monitor that the clock's window fits on.
    Screen->SetMonitorLayout({TMonitor{0, true, TRect{0, 0, 1920, 1080}, TRect{0, 0, 1920, 1080}}});
    null_backend().ClearRequests();
  }
  void TearDown() override {
    mForm.reset();
    Screen->UseDesktopMonitors();
    skin_time_source_set(mOldSource);
    installs_take_program_path("");
    gAppCommons = nullptr;
  }

  TFormClock& Open(const std::string& document = button_document()) {
    mForm = std::make_unique<TFormClock>(nullptr);
    mForm->InstallSkin(skin_from(document));
    mForm->PushSettingsToSkin();
    mForm->SetBounds(200, 150, 309, 309);
    mForm->FormShow();
    QApplication::processEvents();
    Step();
    return *mForm;
  }
  // One timer tick (the tick and the frame), then the paint.
  void Step() {
    mForm->Clock->HoverTimer(nullptr);
    mForm->Clock->Paint();
  }
  QWidget* Target() const { return mForm->Clock->Widget(); }
  // A point of the skin's scene in the clock's pixels, through the
  // transformations of the last render of the buttons.
  QPoint ScenePoint(double x, double y) const {
    mForm->Clock->Transformations->Transform(x, y, true);
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  }
  // The button's point, in face units from the skin's own layout.
  QPoint ButtonPoint(uint8_t entry_type) const {
    const rSkinClock& skin = *mForm->Skin;
    double x = 0, y = 0;
    skin.GetControlPoint(entry_type, x, y);
    return ScenePoint(x + skin.face_x, y + skin.face_y);
  }
  void Send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint global = Target()->mapToGlobal(local);
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Target(), &event);
  }
  // The cursor over the point, seen by a frame.
  void Hover(QPoint local) {
    QCursor::setPos(Target()->mapToGlobal(local));
    Step();
  }
  void Press(QPoint local) {
    Hover(local);
    Send(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
  }
  // The pointer moves with the button held; the local point is where it is
  // on the window as the window stood before this move.
  void DragTo(QPoint local) {
    QCursor::setPos(Target()->mapToGlobal(local));
    Send(QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton);
  }
  void Release(QPoint local) {
    Send(QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    Step();
  }
  void Click(QPoint local) {
    Press(local);
    Release(local);
  }

  QTemporaryDir mFolder;
  rAppCommons mSettings;
  std::unique_ptr<TFormClock> mForm;
  tSkinTimeSource mOldSource = nullptr;
};

}  // namespace clock_mouse_test
