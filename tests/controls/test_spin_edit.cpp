// The spin-gauge edit: reading and writing the number, the arrows and keys,
// the gauge (colour, range, dragging) and the drop-down slider.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "controls/lmx_spin_edit.h"
#include "tests/controls/kit_support.h"

namespace {

// The right and bottom of a TRect are exclusive, so 10 to 30 is 20 pixels wide. In the resulting
// QRect, right() is the last pixel inside, 29.
QRect qrect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

class SpinEdit : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    edit = new TWrenSpinEdit(form);
    edit->SetParent(form);
    edit->SetBounds(20, 20, 160, 30);
    // Pending events are handled first, so that the child widgets have their places before a test
    // measures them.
    QApplication::processEvents();
  }
  void TearDown() override {
    // The default locale belongs to the whole process, so a test that changes it would affect the
    // ones after it.
    QLocale::setDefault(QLocale::c());
    KitForm::TearDown();
  }
  // Sends a mouse event with a screen position to the drop button.
  void DropMouse(QEvent::Type type, QPoint global) {
    QToolButton* drop = edit->Parts().DropButton();
    // The same point is given in both systems, since the window may have opened or moved between
    // two events and only the screen position stays comparable.
    const QPoint local = drop->mapFromGlobal(global);
    // On a release the button is no longer among those held down, while a press or a move reports
    // it as held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers at once, so the effects can be checked on return and the event may live
    // on the stack.
    QApplication::sendEvent(drop, &event);
  }
  TWrenSpinEdit* edit = nullptr;
};

TEST_F(SpinEdit, UnitIsWrittenAfterTheNumberAndRestoredWhileTyping) {
  edit->SetValueUnit("%");
  edit->SetPrecision(0);
  edit->SetValue(50);
  EXPECT_EQ(edit->Text(), "50 %");
  EXPECT_EQ(edit->Value(), 50);

  QLineEdit* line = edit->Parts().Editor();
  line->setFocus();
  // Clearing removes the unit too. The first typed digit brings it back, and the cursor stays
  // behind the digit, not the unit, so that the next one makes "75 %" and not "7 %5".
  line->clear();
  QTest::keyClicks(line, "7");
  EXPECT_EQ(edit->Text(), "7 %");
  EXPECT_EQ(line->cursorPosition(), 1);
  EXPECT_EQ(edit->Value(), 7);
  QTest::keyClicks(line, "5");
  EXPECT_EQ(edit->Text(), "75 %");
  EXPECT_EQ(line->cursorPosition(), 2);
}

TEST_F(SpinEdit, TextsReadAsNumbers) {
  struct rCase {
    const char* unit;
    const char* text;
    bool readable;
    double value;
  };
  // 400 nines exceed the range of a double, and such a text counts as unreadable instead of giving
  // infinity.
  const std::string huge(400, '9');
  // Foreign characters are dropped, so "1 2x3" reads 123, but something numeric must remain: "abc"
  // fails. An empty text and a lone minus read as 0. A minus inside the number or a second
  // separator makes it unreadable.
  const rCase cases[] = {
      {"", "12.5", true, 12.5},    {"", "", true, 0},      {"", "-", true, 0},
      {"", ".5", true, 0.5},       {"", "3.", true, 3},    {"", "1 2x3", true, 123},
      {"", "abc", false, 0},       {"", "1-2", false, 0},  {"", "1.2.3", false, 0},
      {"%", "40 %", true, 40},     {"%", "40%", true, 40}, {"%", "5 x", true, 5},
      {"ms", "250 ms", true, 250}, {"%", "%", false, 0},   {"", huge.c_str(), false, 0},
  };
  for (const rCase& c : cases) {
    edit->SetValueUnit(c.unit);
    double value = -1;
    EXPECT_EQ(edit->TextToValue(c.text, value), c.readable) << c.text;
    // For an unreadable text only the return value is checked, not what is left in value.
    if (c.readable) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(SpinEdit, UnreadableTextReadsMinValueAndIsReplaced) {
  edit->SetMinValue(5);
  edit->SetPrecision(1);
  edit->SetText("abc");
  // The number is asked for before the text, and after that the unreadable text has been replaced
  // by the formatted MinValue.
  EXPECT_EQ(edit->Value(), 5);
  EXPECT_EQ(edit->Text(), "5.0");
  // Empty text reads as 0 in TextToValue, which is below MinValue, so it ends at 5 as well.
  edit->SetText("");
  EXPECT_EQ(edit->Value(), 5);
  EXPECT_EQ(edit->Text(), "5.0");
}

TEST_F(SpinEdit, DecimalSeparatorFollowsTheLocale) {
  // The edit already exists when the locale changes, so the separator has to be looked up at each
  // use and not kept from creation.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  double value = 0;
  ASSERT_TRUE(edit->TextToValue(",5", value));
  EXPECT_DOUBLE_EQ(value, 0.5);
  edit->SetPrecision(2);
  edit->SetValue(1.25);
  EXPECT_EQ(edit->Text(), "1,25");
  // A point is no separator there, so it is dropped.
  ASSERT_TRUE(edit->TextToValue("1.5", value));
  EXPECT_DOUBLE_EQ(value, 15);
}

TEST_F(SpinEdit, FormatsByPrecision) {
  // With precision 0, halves go to the even neighbour: 2.5 gives "2" and 3.5 gives "4". A
  // precision of -1 writes no trailing zeros: a third shows four digits, while 12 stays "12".
  const struct {
    int32_t precision;
    double value;
    const char* text;
  } cases[] = {{0, 2.5, "2"},      {0, 3.5, "4"},           {2, 1.0 / 3, "0.33"},
               {6, 1, "1.000000"}, {-1, 1.0 / 3, "0.3333"}, {-1, 12, "12"}};
  for (const auto& c : cases) {
    edit->SetPrecision(c.precision);
    EXPECT_EQ(edit->FormatValue(c.value), c.text) << c.precision << " " << c.value;
  }
}

TEST_F(SpinEdit, EqualBoundsTurnOffLimiting) {
  // A new edit is limited to 0 through 100, so 500 is held at 100 and -3 at 0.
  edit->SetValue(500);
  EXPECT_EQ(edit->Value(), 100);
  edit->SetValue(-3);
  EXPECT_EQ(edit->Value(), 0);
  // Now both bounds are 0, which means no limits and not a range of one value.
  edit->SetMaxValue(0);
  edit->SetValue(500);
  EXPECT_EQ(edit->Value(), 500);
  edit->SetValue(-3);
  EXPECT_EQ(edit->Value(), -3);
}

TEST_F(SpinEdit, ArrowsStopAtTheEndsOrWrap) {
  edit->SetMinValue(10);
  edit->SetMaxValue(20);
  edit->SetIncrement(2);
  edit->SetValue(11);  // MinValue + Increment / 2
  // A step that would pass an end stops on it: 11 - 2 = 9 becomes 10, and 19 + 2 = 21 becomes 20.
  edit->UpDownClick(-1);
  EXPECT_EQ(edit->Value(), 10);
  edit->SetValue(19);
  edit->UpDownClick(1);
  EXPECT_EQ(edit->Value(), 20);
  edit->UpDownClick(1);
  EXPECT_EQ(edit->Value(), 20);
  // With Wrap on, a step up from 20 lands on 10 and a step down from 10 lands on 20.
  edit->Wrap = true;
  edit->UpDownClick(1);
  EXPECT_EQ(edit->Value(), 10);
  edit->UpDownClick(-1);
  EXPECT_EQ(edit->Value(), 20);
  edit->Wrap = false;
  edit->SetValue(15);
  QTest::mouseClick(edit->Parts().UpButton(), Qt::LeftButton);
  EXPECT_EQ(edit->Value(), 17);
  QTest::keyClick(edit->Parts().Editor(), Qt::Key_Down);
  EXPECT_EQ(edit->Value(), 15);
}

TEST_F(SpinEdit, ChangesAreReportedUnlessLoading) {
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->SetValue(30);
  // One new value may be reported more than once, so the test asks only for at least one call.
  // Setting the same value again must report nothing.
  EXPECT_GT(changes, 0);
  changes = 0;
  edit->SetValue(30);
  EXPECT_EQ(changes, 0);
  edit->Loading = true;
  edit->SetValue(40);
  EXPECT_EQ(changes, 0);
}

TEST_F(SpinEdit, TypedLettersAreDroppedAndPasteNeedsTheEditor) {
  QLineEdit* line = edit->Parts().Editor();
  line->setFocus();
  line->clear();
  // The filter looks at single characters, not at the number they form: the letters go, while the
  // minus stays even at the end.
  QTest::keyClicks(line, "1a2.b-");
  EXPECT_EQ(edit->Text(), "12.-");

  QApplication::clipboard()->setText("99");
  line->clear();
  // Turning the editor off blocks both ways in, the shortcut and the keys. The same paste works
  // once it is on again, which shows that the clipboard was not the reason.
  edit->SetEditorEnabled(false);
  QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClicks(line, "5");
  EXPECT_EQ(edit->Text(), "");
  edit->SetEditorEnabled(true);
  QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->Text(), "99");
}

TEST_F(SpinEdit, ControlIsTallEnoughForTextAndGauge) {
  // A height of 4 is too small, so the control keeps its minimum instead.
  edit->SetBounds(20, 20, 160, 4);
  EXPECT_EQ(edit->Height(), edit->MinimumHeight());
  EXPECT_GT(edit->Height(), edit->GuageHeight() + 10);
  // The gauge runs along the bottom, the buttons at the right.
  EXPECT_EQ(edit->Parts().Gauge()->width(), 156);
  EXPECT_EQ(edit->Parts().Gauge()->height(), 7);
  EXPECT_LT(edit->Parts().DropButton()->mapTo(edit->Widget(), QPoint(0, 0)).x(), 160);
  edit->SetTrackBarEnabled(false);
  // isVisibleTo asks whether the button itself was hidden, whatever the state of the windows above
  // it.
  EXPECT_FALSE(edit->Parts().DropButton()->isVisibleTo(edit->Widget()));
}

// ---------------------------------------------------------------------------
// The gauge

uint32_t weighted(uint32_t begin, uint32_t end, int32_t w) {
  // The weight w counts in 256ths from begin to end, channel by channel. From 0078D7 to FF0000
  // with w = 65, red is 0 + 64, green 120 - 30 and blue 215 - 54, which makes 405AA1. The channels
  // are signed because a difference can be negative, and the division cuts towards zero.
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const int32_t b = (begin >> shift) & 0xFF, e = (end >> shift) & 0xFF;
    out |= static_cast<uint32_t>(b + w * (e - b) / 256) << shift;
  }
  return out;
}

TEST_F(SpinEdit, GaugeBarFollowsTheWeightFormula) {
  // clHighlight is (0, 120, 215), clRed (255, 0, 0).
  const uint32_t begin = 0xFF0078D7u, end = 0xFFFF0000u;
  const int32_t width = 101;  // n = 100
  edit->SetValue(25);
  rGaugeBar bar = gauge_bar(*edit, width);
  EXPECT_TRUE(bar.drawn);
  EXPECT_EQ(bar.x1, 0);
  // The bar ends one past the scaled value: 25 of 100 over n = 100 gives 25 + 1. A center_x of -1
  // means that no centre is set.
  EXPECT_EQ(bar.x2, 26);
  EXPECT_EQ(bar.center_x, -1);
  EXPECT_EQ(bar.color, weighted(begin, end, 65));  // round(25 * 256 / 100 + 1)

  // With a centre the bar runs between the centre and the value, whichever is on the left, and its
  // weight grows with the distance from the centre. At the centre itself no bar is drawn.
  edit->SetGaugeAroundCenter(50);
  edit->SetValue(75);
  bar = gauge_bar(*edit, width);
  EXPECT_EQ(bar.center_x, 51);
  EXPECT_EQ(bar.x1, 51);
  EXPECT_EQ(bar.x2, 76);
  EXPECT_EQ(bar.color, weighted(begin, end, 129));  // round(25 * 256 / 50 + 1)
  edit->SetValue(40);
  bar = gauge_bar(*edit, width);
  EXPECT_EQ(bar.x1, 41);
  EXPECT_EQ(bar.x2, 51);
  EXPECT_EQ(bar.color, weighted(begin, end, 52));  // round(10 * 256 / 50 + 1)
  edit->SetValue(50);
  EXPECT_FALSE(gauge_bar(*edit, width).drawn);

  edit->SetEnabled(false);
  edit->SetValue(75);
  // A disabled edit has one grey for its bar, without any mixing by value.
  EXPECT_EQ(gauge_bar(*edit, width).color, 0xFFC0C0C0u);
}

TEST_F(SpinEdit, GaugeIsPaintedWithTheBarColour) {
  // At the full value the bar covers the middle of the gauge, where the pixel is read.
  edit->SetValue(100);
  QApplication::processEvents();
  const QImage picture = edit->Parts().Gauge()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const rGaugeBar bar = gauge_bar(*edit, picture.width());
  EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), bar.color);
  edit->SetEnabled(false);
  const QImage grey = edit->Parts().Gauge()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(grey.pixel(grey.width() / 2, grey.height() / 2), 0xFFC0C0C0u);
}

TEST_F(SpinEdit, GaugeRangeDefaultsToTheValueRange) {
  edit->SetMinValue(0);
  edit->SetMaxValue(200);
  edit->SetValue(100);
  // The gauge takes the value range of 0 to 200, so 100 is half of n = 100, and 50 + 1 gives 51.
  EXPECT_EQ(gauge_bar(*edit, 101).x2, 51);
  edit->SetGaugeMaxValue(100);
  // 100 is now the end of the gauge range, and 100 + 1 would pass n.
  EXPECT_EQ(gauge_bar(*edit, 101).x2, 100);  // held at n
}

TEST_F(SpinEdit, GaugeDragSetsAndSnaps) {
  QWidget* gauge = edit->Parts().Gauge();
  // The drag scale is two pixels shorter than the gauge: with a width of 156, position 154 stands
  // for the full range.
  const int across = gauge->width() - 2;
  edit->SetIncrementGauge(5);
  // 154 * 23 / 100 is pixel 35, or about 22.7 on the scale. Snapping to steps of 5 moves a value
  // by 2.5 at most, hence the tolerance below.
  edit->GaugePress(across * 23 / 100);
  EXPECT_EQ(std::fmod(edit->Value(), 5.0), 0.0);
  EXPECT_NEAR(edit->Value(), 23, 2.5);
  edit->GaugeMove(across);
  EXPECT_EQ(edit->Value(), 100);
  edit->GaugeRelease(across / 2);
  EXPECT_EQ(edit->Value(), 50);
  // Moves without a press set nothing.
  edit->GaugeMove(0);
  EXPECT_EQ(edit->Value(), 50);
  // Through the mouse.
  QTest::mousePress(gauge, Qt::LeftButton, {}, QPoint(across / 4, 3));
  QTest::mouseRelease(gauge, Qt::LeftButton, {}, QPoint(across / 4, 3));
  EXPECT_EQ(edit->Value(), 25);
}

TEST_F(SpinEdit, GaugeTwoPixelsWideSetsNothing) {
  edit->SetValue(40);
  // At this width the drag scale has length zero, so no position can be turned into a value, and
  // the press, move and release must all leave 40 alone.
  edit->Parts().Gauge()->resize(2, 7);
  edit->GaugePress(1);
  edit->GaugeMove(2);
  edit->GaugeRelease(2);
  EXPECT_EQ(edit->Value(), 40);
  EXPECT_EQ(edit->Text(), "40.00");
}

// ---------------------------------------------------------------------------
// The drop-down slider

TEST_F(SpinEdit, DropButtonOpensTheSliderUnderThePointer) {
  edit->SetValue(30);
  QToolButton* drop = edit->Parts().DropButton();
  // The press is away from the button's middle, so the thumb has to follow the pointer and not
  // just the button.
  const QPoint press = drop->mapToGlobal(QPoint(6, 5));
  DropMouse(QEvent::MouseButtonPress, press);
  QWidget* window = edit->Parts().DropWindow();
  ASSERT_TRUE(window->isVisible());
  EXPECT_TRUE(drop->isChecked());
  EXPECT_EQ(window->width(), edit->TrackBarWidth());
  EXPECT_EQ(window->height(), TWrenSpinEdit::kDropThickness);
  // Just below the button, the thumb's centre under the pointer.
  EXPECT_EQ(window->y(), drop->mapToGlobal(QPoint(0, drop->height())).y());
  const QRect thumb = qrect(edit->SliderThumb());
  EXPECT_EQ(thumb.left() + thumb.width() / 2, press.x());
  // The slider counts in tenths, so a value of 30 stands at 300.
  EXPECT_EQ(static_cast<QSlider*>(edit->Parts().Slider())->value(), 300);

  const QRect channel = qrect(edit->SliderChannel());
  // The thumb takes up part of the channel, so only the rest is travel.
  const int length = channel.width() - thumb.width();
  ASSERT_GT(length, 0);
  DropMouse(QEvent::MouseMove, QPoint(channel.left() + thumb.width() + length / 2, press.y()));
  // Half the travel, counted from one thumb width into the channel, is half the range. One pixel
  // of travel is worth 100 / length, and that is the tolerance.
  EXPECT_NEAR(edit->Value(), 50, 100.0 / length);
  EXPECT_EQ(static_cast<QSlider*>(edit->Parts().Slider())->value(), static_cast<int>(std::round(edit->Value() * 10)));
  // A pointer beyond the channel's end is held at the maximum.
  DropMouse(QEvent::MouseMove, QPoint(channel.right() + 100, press.y()));
  EXPECT_EQ(edit->Value(), 100);
  DropMouse(QEvent::MouseButtonRelease, QPoint(channel.right() + 100, press.y()));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(drop->isChecked());
  // Moves after the release set nothing.
  DropMouse(QEvent::MouseMove, QPoint(channel.left(), press.y()));
  EXPECT_EQ(edit->Value(), 100);
}

TEST_F(SpinEdit, VerticalSliderOpensBesideTheButton) {
  edit->SetTrackBarOrientation(trVertical);
  // High values stand near the slider's top end, so the window fits below
  // the screen's top edge with the thumb under the pointer.
  edit->SetValue(75);
  QToolButton* drop = edit->Parts().DropButton();
  const QPoint press = drop->mapToGlobal(QPoint(6, 5));
  DropMouse(QEvent::MouseButtonPress, press);
  QWidget* window = edit->Parts().DropWindow();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->x(), drop->mapToGlobal(QPoint(drop->width(), 0)).x());
  // TrackBarWidth is the length of the slider, so in a vertical one it becomes the window's
  // height.
  EXPECT_EQ(window->height(), edit->TrackBarWidth());
  const QRect thumb = qrect(edit->SliderThumb());
  EXPECT_EQ(thumb.top() + thumb.height() / 2, press.y());
  // The release closes the drag that the press began, so the window is not left open at the end of
  // the test.
  DropMouse(QEvent::MouseButtonRelease, press);
}

TEST_F(SpinEdit, SliderChannelNoLongerThanItsThumbSetsNothing) {
  edit->SetValue(30);
  QToolButton* drop = edit->Parts().DropButton();
  const QPoint press = drop->mapToGlobal(QPoint(6, 5));
  DropMouse(QEvent::MouseButtonPress, press);
  QWidget* slider = edit->Parts().Slider();
  slider->setMinimumSize(0, 0);
  // A slider as wide as its thumb has no travel left, so a move has no length to be divided by.
  slider->setFixedWidth(qrect(edit->SliderThumb()).width());
  ASSERT_LE(qrect(edit->SliderChannel()).width(), qrect(edit->SliderThumb()).width());
  // A move of 40 pixels would change the value on a normal slider. Here both the number and its
  // text must stay.
  DropMouse(QEvent::MouseMove, press + QPoint(40, 0));
  EXPECT_EQ(edit->Value(), 30);
  EXPECT_EQ(edit->Text(), "30.00");
  DropMouse(QEvent::MouseButtonRelease, press);
}

}  // namespace
