// A second's repaint composes and shows only what changed: the picture and
// the input region after every step of a walk through the clock's states
// (seconds, hovered and pressed buttons, ringing, a turn, 3-D corners, the
// overall alpha of hide-on-mouse-over, a framed window) are the same as when
// every scene is rendered and the whole window composed again.
#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/embedded_files.h"
#include "tests/app/clock_mouse_support.h"

namespace {

using clock_mouse_test::ClockMouse;
using clock_test::gFixedNow;

// What the clock showed after one step.
struct rShot {
  std::string step;
  QImage shown;  // the layered picture (null in a framed window)
  QImage back;   // the composed back buffer
  std::vector<TRect> input;
};

QImage back_buffer(TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32_Premultiplied);
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    std::memcpy(image.scanLine(y), bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()) * 4);
  return image;
}

// The pixels where two pictures differ, as text for the failure message.
std::string differences(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  int count = 0;
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        ++count;
        box |= QRect(x, y, 1, 1);
      }
  return std::to_string(count) + " pixels in " + std::to_string(box.x()) + "," + std::to_string(box.y()) + " " +
         std::to_string(box.width()) + "x" + std::to_string(box.height());
}

class ClockRepaint : public ClockMouse {
 protected:
  // The walk, each step recorded. With `full`, the scenes redraw all of
  // their bitmaps and the whole window is composed before every paint: the
  // picture the incremental path must equal.
  std::vector<rShot> Walk(bool full, bool builtin = false) {
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});
    mSettings.sh_glass = true;
    mSettings.hid_onmo = false;
    mSettings.isin_win = false;
    mSettings.usectran = false;
    mFull = full;
    mShots.clear();
    // Both walks start with the pointer off the clock.
    QCursor::setPos(1900, 1000);
    TFormClock& form = builtin ? OpenBuiltin() : Open();
    TClock& clock = *form.Clock;
    if (full) {
      for (TClockScene* scene : {static_cast<TClockScene*>(form.BackScene.get()),
                                 static_cast<TClockScene*>(form.HandsScene.get()),
                                 static_cast<TClockScene*>(form.ControlsScene.get())})
        scene->Incremental = 0;
      clock.Repaint();
    }
    Shoot("open");

    const QPoint away(2, 2);
    for (int second = 31; second <= 34; ++second) Tick(second, "second " + std::to_string(second));
    // The buttons: hovered, pressed, left.
    Hover(ButtonPoint(etBUTTON_CLOSE));
    Shoot("close button hovered");
    Hover(ButtonPoint(etBUTTON_ROTATE));
    Shoot("rotate button hovered");
    Send(QEvent::MouseButtonPress, ButtonPoint(etBUTTON_ROTATE), Qt::LeftButton, Qt::LeftButton);
    Step();
    Shoot("rotate button pressed");
    Send(QEvent::MouseButtonRelease, ButtonPoint(etBUTTON_ROTATE), Qt::LeftButton, Qt::NoButton);
    Hover(away);
    Shoot("buttons left");
    Tick(35, "second 35 after the buttons");

    // Hide on mouse over: the overall alpha drops over the face and the
    // hands go on moving under it.
    mSettings.hid_onmo = true;
    mSettings.trn_hide = 90;
    Hover(QPoint(154, 100));
    Shoot("hidden under the pointer");
    Tick(36, "second 36 hidden");
    Tick(37, "second 37 hidden");
    Hover(away);
    Shoot("shown again");
    mSettings.hid_onmo = false;

    // Ringing.
    form.Skin->ClockState = csALARM;
    form.InvalidateScenes();
    Tick(38, "ringing");
    Tick(39, "second 39 ringing");
    form.Skin->ClockState = csNONE;
    form.InvalidateScenes();
    Tick(40, "ringing ended");

    // A turn and 3-D corners.
    clock.Angle = 30;
    form.InvalidateScenes();
    Tick(41, "turned");
    Tick(42, "second 42 turned");
    clock.Angle = 0;
    clock.Use3D = true;
    clock.Corners[0] = 20;
    clock.Corners[5] = -25;
    form.InvalidateScenes();
    Tick(43, "3-D");
    Tick(44, "second 44 in 3-D");
    clock.Use3D = false;
    for (double& corner : clock.Corners) corner = 0;
    form.InvalidateScenes();
    Tick(45, "flat again");

    // A transparent clock, then a framed window and back.
    mSettings.usectran = true;
    mSettings.trnclock = 140;
    Tick(46, "transparent");
    Tick(47, "second 47 transparent");
    mSettings.usectran = false;
    mSettings.isin_win = true;
    clock.Repaint();
    Tick(48, "framed");
    Tick(49, "second 49 framed");
    mSettings.isin_win = false;
    clock.Repaint();
    Tick(50, "layered again");
    Tick(51, "second 51 layered");
    // A minute passes: the minute hand moves too.
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 9, 0, 0});
    Step();
    Shoot("next minute");
    // The second hand back where it was a minute before, under a minute hand
    // that moved: the second hand's drawings from then are laid again.
    for (uint16_t second : {50, 51}) {
      gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 9, second, 0});
      Step();
      Shoot("second " + std::to_string(second) + " a minute on");
    }
    return mShots;
  }

  // The window with the skin the program carries (gradients, shadows,
  // pictures, a clipped image), loaded by the window itself.
  TFormClock& OpenBuiltin() {
    embedded_files_register();
    mForm = std::make_unique<TFormClock>(nullptr);
    EXPECT_NE(mForm->Skin, nullptr) << "the built-in skin loads";
    mForm->PushSettingsToSkin();
    mForm->SetBounds(200, 150, 309, 309);
    mForm->FormShow();
    QApplication::processEvents();
    Step();
    return *mForm;
  }

  void Tick(int second, const std::string& step) {
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, static_cast<uint16_t>(second), 0});
    Step();
    Shoot(step);
  }
  void Shoot(const std::string& step) {
    TClock& clock = *mForm->Clock;
    if (mFull) {
      // Every scene drawn anew and all of the window composed.
      mForm->InvalidateScenes();
      clock.Repaint();
      clock.Paint();
    }
    mShots.push_back({step, premultiplied_image(clock.Shown()).copy(), back_buffer(*clock.BackBuffer),
                      clock.InputRegion()});
  }

  bool mFull = false;
  std::vector<rShot> mShots;
};

// The region of every paint the window gets.
struct rPaints : QObject {
  QRegion painted;
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(event)->region();
      ++count;
    }
    return false;
  }
};

void expect_same_walks(const std::vector<rShot>& full, const std::vector<rShot>& changed) {
  ASSERT_EQ(full.size(), changed.size());
  bool moved = false;
  for (size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(full[i].step);
    EXPECT_EQ(changed[i].shown, full[i].shown) << differences(changed[i].shown, full[i].shown);
    EXPECT_EQ(changed[i].back, full[i].back) << differences(changed[i].back, full[i].back);
    EXPECT_EQ(changed[i].input, full[i].input);
    if (i > 0 && full[i].back != full[i - 1].back) moved = true;
  }
  EXPECT_TRUE(moved) << "the walk changes the picture";
}

TEST_F(ClockRepaint, ChangedPartsComposeTheSamePictureAsWholeRepaints) {
  const std::vector<rShot> full = Walk(true);
  mForm.reset();
  expect_same_walks(full, Walk(false));
}

TEST_F(ClockRepaint, TheBuiltInSkinToo) {
  const std::vector<rShot> full = Walk(true, true);
  mForm.reset();
  expect_same_walks(full, Walk(false, true));
}

TEST_F(ClockRepaint, ASecondComposesOnlyTheHandsBoxes) {
  mSettings.sh_glass = true;
  QCursor::setPos(1900, 1000);
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  // A mark in the back buffer at the top of the face, where no hand is at
  // 30 or 31 seconds: a second that composed all again would overwrite it.
  auto* top = reinterpret_cast<uint32_t*>(clock.BackBuffer->ScanLine(40)) + 154;
  const uint32_t face_top = *top;
  *top = 0x12345678u;
  const QImage before = premultiplied_image(clock.Shown()).copy();

  gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 31, 0});
  clock.HoverTimer(nullptr);
  EXPECT_EQ(*top, 0x12345678u) << "the face's top was not composed again";
  const QImage after = premultiplied_image(clock.Shown());
  EXPECT_EQ(after.pixel(154, 40), before.pixel(154, 40));
  QRect moved;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (after.pixel(x, y) != before.pixel(x, y)) moved |= QRect(x, y, 1, 1);
  EXPECT_FALSE(moved.isEmpty()) << "the second hand moved";
  EXPECT_GT(moved.top(), 100) << "only about the lower half, where the second hand and its tail are";

  // The box of what a second redraws (the hands, the texts) is far more than
  // what changed in it: only the tiles whose pixels differ are composed.
  *top = face_top;
  const QImage at31 = premultiplied_image(clock.Shown()).copy();
  for (int32_t y = 0; y < clock.BackBuffer->Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(clock.BackBuffer->ScanLine(y));
    std::fill(row, row + clock.BackBuffer->Width(), 0x12345678u);
  }
  rPaints paints;
  ASSERT_NE(clock.Widget(), nullptr);
  clock.Widget()->installEventFilter(&paints);
  gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 32, 0});
  clock.HoverTimer(nullptr);
  clock.Widget()->removeEventFilter(&paints);
  std::vector<uint8_t> was_composed;
  for (int32_t y = 0; y < clock.BackBuffer->Height(); ++y)
    for (int32_t x = 0; x < clock.BackBuffer->Width(); ++x)
      was_composed.push_back(reinterpret_cast<uint32_t*>(clock.BackBuffer->ScanLine(y))[x] != 0x12345678u);
  // The same moment drawn and composed whole: what the second must show.
  form.InvalidateScenes();
  clock.Repaint();
  clock.Paint();
  QRect composed;
  int64_t composed_pixels = 0;
  const QImage at32 = premultiplied_image(*clock.BackBuffer).copy();
  for (int y = 0; y < at31.height(); ++y)
    for (int x = 0; x < at31.width(); ++x) {
      const bool overwritten = was_composed[size_t(y) * size_t(at31.width()) + size_t(x)] != 0;
      if (overwritten) {
        composed |= QRect(x, y, 1, 1);
        ++composed_pixels;
      }
      if (at32.pixel(x, y) != at31.pixel(x, y))
        ASSERT_TRUE(overwritten) << "a pixel that changed at " << x << "," << y << " was composed";
    }
  EXPECT_GT(composed_pixels, 0);
  EXPECT_LT(composed_pixels * 10, int64_t(composed.width()) * composed.height() * 7)
      << "the changed tiles are less than their box";
  // The window paints (and sends to the display) those tiles, not their box.
  EXPECT_EQ(paints.count, 1);
  int64_t painted_pixels = 0;
  for (const QRect& r : paints.painted) painted_pixels += int64_t(r.width()) * r.height();
  EXPECT_EQ(paints.painted.boundingRect(), composed);
  EXPECT_EQ(painted_pixels, composed_pixels) << "the painted region is the composed tiles";

  // Nothing moves within the second: nothing is composed.
  clock.HoverTimer(nullptr);
  clock.Compose();
  EXPECT_TRUE(clock.TakeComposed().Empty());
}


TEST_F(ClockRepaint, ASecondRedrawsTheHandsSceneOnlyWhereItsPictureChanges) {
  for (bool builtin : {false, true}) {
    SCOPED_TRACE(builtin ? "the built-in skin" : "the fixture skin");
    mForm.reset();
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});
    QCursor::setPos(1900, 1000);
    TFormClock& form = builtin ? OpenBuiltin() : Open();
    TClock& clock = *form.Clock;
    auto tick = [&](int second) {
      gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, static_cast<uint16_t>(second), 0});
      clock.HoverTimer(nullptr);
    };
    tick(31);  // the first second keeps what each entry drew
    TBitmap* hands = form.HandsScene->GetBitmap();
    ASSERT_NE(hands, nullptr);
    // Marks on the hour and minute hands, in the top of the face, far
    // from the second hand pointing down: a second that drew every hand
    // again would overwrite them.
    std::vector<TPoint> marks;
    for (int32_t y = 0; y < hands->Height() * 2 / 5 && marks.size() < 8; ++y)
      for (int32_t x = 0; x < hands->Width() && marks.size() < 8; x += 3)
        if ((reinterpret_cast<uint32_t*>(hands->ScanLine(y))[x] >> 24) >= 200) marks.push_back({x, y});
    ASSERT_FALSE(marks.empty()) << "the hour or minute hand shows in the top two fifths";
    for (const TPoint& at : marks) reinterpret_cast<uint32_t*>(hands->ScanLine(at.Y))[at.X] = 0xFF123456u;
    for (int second = 32; second <= 34; ++second) tick(second);
    for (const TPoint& at : marks)
      EXPECT_EQ(reinterpret_cast<uint32_t*>(hands->ScanLine(at.Y))[at.X], 0xFF123456u) << at.X << "," << at.Y;
    // Anything else that changes draws it all again.
    form.InvalidateScenes();
    tick(35);
    for (const TPoint& at : marks)
      EXPECT_NE(reinterpret_cast<uint32_t*>(hands->ScanLine(at.Y))[at.X], 0xFF123456u) << at.X << "," << at.Y;
  }
}
}  // namespace
