// The dialog heading: the bar, the help button, the caption's room, the tip
// texts and what fires OnClick.
#include <gtest/gtest.h>

#include <memory>

#include "controls/lmx_heading.h"
#include "render/qsf_renderer_font.h"
#include "render/test_context_text_support.h"
#include "tests/controls/kit_support.h"

namespace {

// Checks the heading's layout, painting, tip texts and clicks by reading its scene's measurements
// and grabbed pixels after simulated input. Setup puts a heading of 400 by 42 pixels at the form's
// corner and counts OnClick in clicks. Tests that change the text, type or size grab an image
// before they read the button's place or its hit box, since painting records that box. Mouse
// points are then worked out from ButtonLeft, so they follow the button when its width changes.
class Heading : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    heading = new TLMXHeading(form);
    heading->SetParent(form);
    heading->SetBounds(0, 0, 400, 42);
    heading->OnClick = [this](TObject*) { ++clicks; };
  }
  TLMXHeading* heading = nullptr;
  int clicks = 0;
};

TEST_F(Heading, BarLeavesEightRowsOfBackgroundUnlessFullHeight) {
  // 42 less 8 gives 34: the bar covers rows 0 to 33, and rows 34 to 41 show the background, which
  // is why both sides of that edge are sampled below.
  EXPECT_EQ(heading->HeadingScene()->BarHeight(42), 34);
  QImage image = Grab(*heading);
  for (int x : {2, 200, 397}) {
    EXPECT_NE(image.pixel(x, 33), kFormArgb) << x;
    EXPECT_EQ(image.pixel(x, 34), kFormArgb) << x;
    EXPECT_EQ(image.pixel(x, 41), kFormArgb) << x;
  }
  heading->SetFullHeight(true);
  image = Grab(*heading);
  EXPECT_NE(image.pixel(200, 41), kFormArgb);
  // MasterColor off: the heading's own Color under the bar.
  heading->SetFullHeight(false);
  // A TColor keeps red in its lowest byte, so 0x000000FF is the opaque red 0xFFFF0000 in the
  // image.
  heading->SetColor(0x000000FF);
  heading->SetMasterColor(false);
  image = Grab(*heading);
  EXPECT_EQ(image.pixel(200, 40), 0xFFFF0000u);
}

TEST_F(Heading, WithoutButtonTextNoButtonAndTheCaptionGetsTheRoom) {
  // Text of blanks alone counts as no text. The caption then gets 400 - 30 = 370 pixels.
  for (const char* text : {"", "   "}) {
    heading->SetButtonText(text);
    Grab(*heading);
    EXPECT_EQ(heading->HeadingScene()->ButtonWidth(), 0) << '"' << text << '"';
    EXPECT_TRUE(heading->HeadingScene()->ButtonHit.IsEmpty());
    EXPECT_EQ(heading->HeadingScene()->CaptionRoom(), 400 - 30);
  }
}

TEST_F(Heading, TextButtonIsThirtyPixelsWiderThanItsText) {
  heading->SetButtonType(BTN_BOX);
  heading->SetButtonText("More Alarms ?");
  Grab(*heading);
  // Measures the text apart from the heading, in a context of its own, so the expected width
  // doesn't come from the code under test.
  cFontWinTT font;
  kit_select_font(font, "Verdana", 1, 8);
  rContextTarget t(10, 10);
  t.context.SetFont(&font);
  const double text = t.context.TextWidth("More Alarms ?");
  ASSERT_GT(text, 40);
  // A reference, not a copy: after the change to the candy look below it reads the new width.
  const THeadingScene& scene = *heading->HeadingScene();
  EXPECT_DOUBLE_EQ(scene.ButtonWidth(), text + 30);
  EXPECT_DOUBLE_EQ(scene.ButtonLeft(), 400 - (text + 30) - 10);
  // For a text 80 wide the button is 110 wide and starts at 400 - 110 - 10 = 280. The caption's
  // room is then 255; starting at 15 it ends at 270, 10 pixels short of the button.
  EXPECT_DOUBLE_EQ(scene.CaptionRoom(), 400 - 25 - (text + 30) - 10);
  // The button sits on the bar's middle line (17), its box recorded.
  const int left = int(scene.ButtonLeft());
  EXPECT_TRUE(heading->HeadingScene()->ButtonHit.HitContains(left + 2, 17));
  EXPECT_TRUE(heading->HeadingScene()->ButtonHit.HitContains(400 - 10 - 3, 17));
  EXPECT_FALSE(heading->HeadingScene()->ButtonHit.HitContains(left - 2, 17));
  // Row 29 is still on the bar, which ends at row 33, but 12 rows below the button's middle and so
  // outside its hit box.
  EXPECT_FALSE(heading->HeadingScene()->ButtonHit.HitContains(left + 10, 17 + 12));
  // The candy look is 25 wide whatever the text.
  heading->SetButtonType(BTN_CANDY);
  Grab(*heading);
  EXPECT_EQ(scene.ButtonWidth(), 25);
}

TEST_F(Heading, LongCaptionIsScaledIntoItsRoomNeverCut) {
  heading->SetBounds(0, 0, 300, 42);
  heading->SetColorHeading(CT_GRAY);
  heading->SetButtonText("?");
  heading->SetCaptionText("A dialog title far too long for the bar it sits in");
  const QImage image = Grab(*heading);
  const THeadingScene& scene = *heading->HeadingScene();
  // Proves that the caption really had to shrink; at a scale of 1 the ink checks below would say
  // nothing about scaling.
  ASSERT_LT(scene.CaptionScale(), 1.0);
  ASSERT_GT(scene.CaptionScale(), 0.2);
  const double room_end = 15 + scene.CaptionRoom();
  // White ink on the dark lower half of the bar (the gloss brightens the
  // upper half).
  int last_ink = -1;
  // Stops two columns short of the button so that its own light pixels aren't taken for caption
  // ink.
  for (int y = 17; y < 34; ++y)
    for (int x = 0; x < int(scene.ButtonLeft()) - 2; ++x)
      if (qRed(image.pixel(x, y)) > 200) last_ink = std::max(last_ink, x);
  EXPECT_LE(last_ink, room_end + 1);
  EXPECT_GE(last_ink, room_end - 12);  // the whole caption, down to its last letter
}

TEST_F(Heading, TipTypesSetTheTipAndPlainTipClearsIt) {
  heading->SetButtonTipType(BTT_TAB);
  EXPECT_EQ(heading->ButtonTip, "Get Help about this Tab");
  heading->SetButtonTipType(BTT_WINDOW);
  EXPECT_EQ(heading->ButtonTip, "Get Help about this Window");
  heading->ButtonTip = "Own tip";
  // The plain type doesn't keep a tip set by hand: "Own tip" is lost, so a caller must set its
  // text after choosing this type.
  heading->SetButtonTipType(BTT_TIP);
  EXPECT_EQ(heading->ButtonTip, "");
  EXPECT_EQ(heading->ButtonTipType(), BTT_TIP);
}

TEST_F(Heading, HintFollowsTheButtonWhileHovered) {
  heading->SetButtonText("?");
  heading->SetButtonTipType(BTT_WINDOW);
  Grab(*heading);
  // 12 pixels in from the left edge hits either look, as the candy button is 25 wide and the text
  // button at least 30.
  const QPoint button(int(heading->HeadingScene()->ButtonLeft()) + 12, 17);
  MoveTo(*heading, button);
  EXPECT_TRUE(heading->HeadingScene()->Hovered);
  EXPECT_EQ(heading->Hint(), "Get Help about this Window");
  EXPECT_EQ(control_hint(*heading), "Get Help about this Window");
  MoveTo(*heading, QPoint(50, 17));
  EXPECT_FALSE(heading->HeadingScene()->Hovered);
  EXPECT_EQ(control_hint(*heading), "");
}

TEST_F(Heading, ReleaseOverTheButtonFiresWhateverThePressDisabledNever) {
  heading->SetButtonText("?");
  Grab(*heading);
  const QPoint button(int(heading->HeadingScene()->ButtonLeft()) + 12, 17), caption(60, 17);
  // Pressed on the caption, released over the button.
  QTest::mousePress(W(*heading), Qt::LeftButton, {}, caption);
  EXPECT_FALSE(heading->HeadingScene()->Pressed);
  QTest::mouseRelease(W(*heading), Qt::LeftButton, {}, button);
  EXPECT_EQ(clicks, 1);
  // Pressed on the button, released off it.
  QTest::mousePress(W(*heading), Qt::LeftButton, {}, button);
  EXPECT_TRUE(heading->HeadingScene()->Pressed);
  EXPECT_EQ(GetCapture(), heading->Handle());
  QTest::mouseRelease(W(*heading), Qt::LeftButton, {}, caption);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(heading->HeadingScene()->Pressed);  // the capture went with the release
  // Return needs no mouse position: it fires although the last release was on the caption, taking
  // the count from 1 to 2.
  QTest::keyPress(W(*heading), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);

  // The same press, release and Return that would fire when enabled must now leave the count at 2.
  heading->SetEnabled(false);
  QTest::mousePress(W(*heading), Qt::LeftButton, {}, button);
  QTest::mouseRelease(W(*heading), Qt::LeftButton, {}, button);
  QTest::keyPress(W(*heading), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
}

TEST_F(Heading, ThemesAndCustomColoursFillTheBar) {
  // Full height brings row 40, sampled below, into the bar; otherwise it would be background. The
  // empty caption keeps letters out of the sample.
  heading->SetFullHeight(true);
  heading->SetCaptionText("");
  heading->SetColorHeading(CT_RED);
  QImage image = Grab(*heading);
  const QRgb red = image.pixel(200, 40);
  EXPECT_GT(qRed(red), 150);
  EXPECT_LT(qGreen(red), 80);
  // Stored without a repaint, shown at the next one.
  heading->SetCustomColors(true, 0xFF00FF00u, 0xFF00FF00u, false);
  // A space differs from the empty caption set earlier but draws no ink.
  heading->SetCaptionText(" ");
  image = Grab(*heading);
  const QRgb green = image.pixel(200, 40);
  EXPECT_LT(qRed(green), 40);
  EXPECT_GT(qGreen(green), 200);
}

}  // namespace

namespace {

TEST_F(Heading, TickEndsTheHoverOnceTheCursorLeavesTheButton) {
  heading->SetButtonText("?");
  Grab(*heading);
  const QPoint button(int(heading->HeadingScene()->ButtonLeft()) + 12, 17);
  MoveTo(*heading, button);
  ASSERT_TRUE(heading->HeadingScene()->Hovered);
  const double phase = heading->HeadingScene()->Phase;
  // With the cursor still on the button, Tick must keep the hover; this shows that the later
  // change comes from the cursor's move, not from Tick alone.
  heading->HeadingScene()->Tick();
  EXPECT_TRUE(heading->HeadingScene()->Hovered);
  EXPECT_GT(heading->HeadingScene()->Phase, phase);  // the ripple moves on
  QTest::mouseMove(W(*form), QPoint(200, 150));      // off the heading: no move reaches it
  heading->HeadingScene()->Tick();
  EXPECT_FALSE(heading->HeadingScene()->Hovered);
}

}  // namespace
