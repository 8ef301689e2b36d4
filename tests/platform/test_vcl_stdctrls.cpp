// Panels, and the input the control base leaves to the hook: keys as
// virtual keys, the right button in client coordinates, focus entering and
// leaving, and hints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"

namespace {

// Checks a panel's painting, the keys, right clicks and focus changes a TInputHook passes on from
// a control, and the storing of hint text. Each test gets a shown, activated form holding one
// control that can take the focus. Input is sent as Qt events to the control's Widget and observed
// in handlers set on the hook.
class StdControls : public testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetBounds(50, 50, 300, 200);
    control = new TCustomControl(form);
    control->SetParent(form);
    control->SetBounds(20, 30, 100, 50);
    control->SetTabStop(true);
    form->Show();
    form->Widget()->activateWindow();
    QApplication::processEvents();
  }
  // Only the form is deleted; the controls are created with it as their owner and must not be
  // freed separately.
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  TCustomControl* control = nullptr;
};

TEST_F(StdControls, PanelPaintsItsColourUnderItsChildren) {
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(150, 10, 100, 100);
  panel->SetColor(0x00336699);
  const QImage image = panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // TColor holds blue, green, red from the high byte down, so 0x336699 has red 0x99 and blue 0x33;
  // QRgb puts red first and adds opaque alpha.
  EXPECT_EQ(image.pixel(0, 0), 0xFF996633u);
  EXPECT_EQ(image.pixel(99, 99), 0xFF996633u);
}

TEST_F(StdControls, KeysReachTheHookAsVirtualKeys) {
  // The hook is local to the test body, so it is gone before TearDown deletes the control it
  // refers to.
  TInputHook hook(*control);
  std::vector<uint16_t> keys;
  std::vector<TShiftState> shifts;
  hook.OnKeyDown = [&](TObject* sender, uint16_t& key, TShiftState shift) {
    EXPECT_EQ(sender, control);
    keys.push_back(key);
    shifts.push_back(shift);
  };
  struct rCase {
    Qt::Key key;
    uint16_t vk;
  };
  // Return and the keypad's Enter share one virtual key, while letters and digits use their
  // character codes.
  const rCase cases[] = {{Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Space, VK_SPACE},
                         {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_A, 'A'},           {Qt::Key_7, '7'}};
  for (const rCase& c : cases) QTest::keyPress(control->Widget(), c.key);
  QTest::keyPress(control->Widget(), Qt::Key_F13);  // no virtual key here: not passed on
  QTest::keyPress(control->Widget(), Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier);
  // Six table keys plus the Shift+Ctrl space make 7, as F13 adds none. The assertion stops the
  // test before the loop could index a shorter list.
  ASSERT_EQ(keys.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(keys[i], cases[i].vk) << i;
  EXPECT_EQ(shifts.back(), ssShift | ssCtrl);
}

TEST_F(StdControls, RightButtonInClientCoordinatesAndFocusChanges) {
  TInputHook hook(*control);
  std::vector<std::string> log;
  hook.OnRButtonDown = [&](TWMMouse& m) {
    log.push_back("down " + std::to_string(m.XPos) + "," + std::to_string(m.YPos));
    EXPECT_EQ(m.Msg, WM_RBUTTONDOWN);
  };
  hook.OnRButtonUp = [&](TWMMouse& m) {
    log.push_back("up " + std::to_string(m.XPos) + "," + std::to_string(m.YPos));
    EXPECT_EQ(m.Msg, WM_RBUTTONUP);
  };
  hook.OnEnter = [&](TObject*) { log.push_back("enter"); };
  hook.OnExit = [&](TObject*) { log.push_back("exit"); };
  // A click is a press and a release, so both handlers run, with the point relative to the control
  // and not to the form or screen.
  QTest::mouseClick(control->Widget(), Qt::RightButton, {}, QPoint(7, 9));
  EXPECT_EQ(log, (std::vector<std::string>{"down 7,9", "up 7,9"}));
  // The window may have given the control the focus when it activated.
  auto* other = new TCustomControl(form);
  other->SetParent(form);
  other->SetTabStop(true);
  // Moving the focus away first makes the later SetFocus on the control a real change, whatever
  // had the focus before.
  other->SetFocus();
  // Dropping what was logged so far leaves exactly one enter and one exit to expect.
  log.clear();
  control->SetFocus();
  other->SetFocus();
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
}

TEST_F(StdControls, HintsShowOnTheControl) {
  set_control_hint(*control, "Pick a colour");
  EXPECT_EQ(control_hint(*control), "Pick a colour");
  set_control_hint(*control, "");
  EXPECT_EQ(control_hint(*control), "");
  cancel_hint();  // with no tip showing, nothing happens
}

}  // namespace
