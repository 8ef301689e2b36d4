// The check box: what toggles it, what fires OnClick, and a disabled box.
#include <gtest/gtest.h>

#include "controls/lmx_check_box.h"
#include "tests/controls/kit_support.h"

namespace {

// Sends simulated mouse and key events to a check box on a form and checks its state, its OnClick
// count and its painted pixels. Setup makes the box 120 by 17 pixels, counts OnClick in clicks and
// paints once before the test body runs. Points passed to Click are relative to the box, not to
// the form.
class CheckBox : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    box = new TLMXCheckBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 120, 17);
    box->OnClick = [this](TObject*) { ++clicks; };
    Grab(*box);
  }
  void Click(QPoint press, QPoint release) {
    QTest::mousePress(W(*box), Qt::LeftButton, {}, press);
    QTest::mouseRelease(W(*box), Qt::LeftButton, {}, release);
  }
  TLMXCheckBox* box = nullptr;
  int clicks = 0;
};

TEST_F(CheckBox, ClickTogglesAReleaseOutsideDoesNot) {
  Click({6, 8}, {6, 8});
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(box->Focused());
  Click({60, 8}, {60, 8});  // on the caption too
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 2);
  QTest::mousePress(W(*box), Qt::LeftButton, {}, {6, 8});
  EXPECT_TRUE(box->CheckBoxScene()->Pressed);
  EXPECT_EQ(GetCapture(), box->Handle());
  // x 200 lies beyond the box's width of 120. A release there must leave the state and the count
  // of 2 alone, yet still end both Pressed and the capture.
  QTest::mouseMove(W(*box), {200, 8});
  QTest::mouseRelease(W(*box), Qt::LeftButton, {}, {200, 8});
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box->CheckBoxScene()->Pressed);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(CheckBox, SpaceTogglesAndSettingTheSameValueFiresNothing) {
  QTest::keyClick(W(*box), Qt::Key_Space);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
  // Space has already checked the box, so this changes nothing and the count stays at 1.
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  box->SetChecked(false);  // set by the program: fires too
  EXPECT_EQ(clicks, 2);
  QTest::keyClick(W(*box), Qt::Key_Return);
  EXPECT_FALSE(box->Checked());
}

TEST_F(CheckBox, DisabledIgnoresClicksAndSpaceButTracksHover) {
  box->SetEnabled(false);
  // Grabbed after disabling, so the comparison below sees only what hovering changes, not the
  // disabled look itself.
  const QImage idle = Grab(*box);
  MoveTo(*box, {6, 8});
  EXPECT_TRUE(box->CheckBoxScene()->Hovered);
  EXPECT_EQ(Grab(*box), idle);  // no glow while disabled
  Click({6, 8}, {6, 8});
  QTest::keyClick(W(*box), Qt::Key_Space);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 0);
}

TEST_F(CheckBox, HoverGlowsOnlyInTheForeground) {
  const QImage idle = Grab(*box);
  ActivateOther();
  MoveTo(*box, {60, 8});
  EXPECT_FALSE(box->CheckBoxScene()->Hovered);
  // A click counts though: it brings the form forward.
  const bool was = box->Checked();
  Click({60, 8}, {60, 8});
  EXPECT_NE(box->Checked(), was);
  ActivateOther();
  Activate(form);
  MoveTo(*box, {60, 8});
  EXPECT_TRUE(box->CheckBoxScene()->Hovered);
  EXPECT_NE(Grab(*box), idle);
}

TEST_F(CheckBox, RadioLookAndTheMarkDrawWhereTheyShould) {
  // The box's outline at x 1..11 around the middle row; the mark inside.
  const QImage off = Grab(*box);
  box->SetChecked(true);
  const QImage on = Grab(*box);
  // Unchecked, the middle of the box shows the form's colour.
  EXPECT_EQ(off.pixel(6, 8), kFormArgb);
  EXPECT_NE(on.pixel(6, 8), kFormArgb);
  EXPECT_NE(on.pixel(1, 8), kFormArgb);
  box->SetIsRadio(true);
  const QImage radio = Grab(*box);
  EXPECT_NE(radio.pixel(6, 8), kFormArgb);
  EXPECT_NE(radio, on);
}

TEST_F(CheckBox, LongCaptionIsScaledIntoTheSpaceRightOfTheBox) {
  box->SetBounds(10, 10, 80, 17);
  box->SetCaption("A caption far wider than the box");
  const QImage image = Grab(*box);
  int last = -1;
  // Finds the rightmost dark column right of the box. The control is 80 wide, so 79 is its last
  // column and 70 or more means the text nearly fills the room. Without any text, last stays -1
  // and the test fails.
  for (int x = 19; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (brightness(image.pixel(x, y)) < 3 * 160) last = x;
  EXPECT_GE(last, 70);
  EXPECT_LE(last, 79);
}

}  // namespace

namespace {

TEST_F(CheckBox, TickEndsTheHoverOnceTheCursorLeavesTheBox) {
  MoveTo(*box, {60, 8});
  ASSERT_TRUE(box->CheckBoxScene()->Hovered);
  box->CheckBoxScene()->Tick();
  EXPECT_TRUE(box->CheckBoxScene()->Hovered);
  // The form's widget gets this move, not the box, so the hover lasts until the next Tick.
  QTest::mouseMove(W(*form), QPoint(200, 150));
  box->CheckBoxScene()->Tick();
  EXPECT_FALSE(box->CheckBoxScene()->Hovered);
}

}  // namespace
