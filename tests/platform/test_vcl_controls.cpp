// Controls over widgets: events reach the message handlers with client
// coordinates, sizes reach WMSize at once, and the capture is lost with a
// synchronous WM_CAPTURECHANGED in every way the desktop takes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"

namespace {

// The region of a set of rectangles, against the same rectangles added to a
// region one by one: the same pixels, in bands Qt takes as they are.
TEST(RectsRegion, HoldsThePixelsOfTheRectanglesAsAddingThemOneByOne) {
  struct rCase {
    const char* what;
    std::vector<TRect> rects;
  };
  std::vector<TRect> diagonal;
  // Tiles come in pairs on the same row: i = 0 and 1 start at x 400 and 392 with y 0, i = 2 and 3
  // at x 408 and 384 with y 8. The even ones move right and the odd ones left. After 100 pairs the
  // positions repeat with other widths, so many tiles overlap.
  for (int i = 0; i < 600; ++i) {
    const int32_t y = (i / 2) * 8 % 800, x = i % 2 == 0 ? 400 + (i / 2) % 50 * 8 : 392 - (i / 2) % 50 * 8;
    // Widths go round 8, 16 and 24, and every fifth tile is 24 high instead of 8, so tiles reach
    // over several rows and their bands have to be split.
    diagonal.push_back({x, y, x + 8 + (i % 3) * 8, y + 8 + (i % 5 == 0 ? 16 : 0)});
  }
  const std::vector<rCase> cases = {
      {"none", {}},
      {"empty ones", {{5, 5, 5, 9}, {3, 3, 9, 3}, {9, 9, 2, 2}}},
      {"one", {{3, 4, 10, 9}}},
      {"side by side, touching", {{0, 0, 8, 8}, {8, 0, 16, 8}}},
      {"one above the other, touching", {{0, 0, 8, 8}, {0, 8, 8, 16}}},
      {"overlapping across bands", {{2, 2, 20, 10}, {10, 5, 30, 20}, {12, 6, 14, 7}, {0, 19, 40, 24}}},
      {"the same twice", {{5, 5, 9, 9}, {5, 5, 9, 9}}},
      {"apart in the same rows, and a tall one", {{0, 0, 8, 8}, {16, 0, 24, 8}, {40, -10, 48, 30}}},
      {"two diagonals of tiles", diagonal},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.what);
    QRegion expected;
    // Right and Bottom lie just past the rectangle, so the differences are the width and height
    // QRect wants. Empty and reversed rectangles add nothing.
    for (const TRect& r : c.rects)
      if (r.Right > r.Left && r.Bottom > r.Top) expected += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    const QRegion region = rects_region(c.rects);
    // The exclusive or keeps the pixels that are in just one of the two regions, so an empty
    // result means they cover the same ones.
    EXPECT_TRUE((region ^ expected).isEmpty());
    // A region keeps its bounding box apart from its rectangles, so the box could be wrong even
    // where the pixels agree.
    EXPECT_EQ(region.boundingRect(), expected.boundingRect());
    EXPECT_EQ(region.isEmpty(), expected.isEmpty());
    // What Qt works out from the bands agrees with them: each pixel of a
    // rectangle is inside, and a pixel just past the box is not.
    for (const TRect& r : c.rects) {
      if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
      EXPECT_TRUE(region.contains(QPoint(r.Left, r.Top)));
      // The last pixel inside is one before Right and Bottom.
      EXPECT_TRUE(region.contains(QPoint(r.Right - 1, r.Bottom - 1)));
    }
    // QRect's bottomRight is still a pixel of the box, so one step further both ways is the first
    // outside.
    if (!expected.isEmpty()) EXPECT_FALSE(region.contains(expected.boundingRect().bottomRight() + QPoint(1, 1)));
    // The bands as Qt wants them given: sorted by top, then left; the same
    // height along a band; apart, not touching, within it; no band over
    // the one before.
    const QRect* previous = nullptr;
    // Lower than any top, so the first band passes even when it starts above 0, as the tall
    // rectangle at -10 does.
    int band_bottom = INT_MIN;
    for (const QRect& r : region) {
      if (previous != nullptr && r.top() == previous->top()) {
        EXPECT_EQ(r.height(), previous->height());
        // right() is the last pixel inside, so a neighbour that touches starts at right() + 1 and
        // fails here. The rectangles 0 to 8 and 8 to 16 must come out as one from 0 to 16.
        EXPECT_GT(r.left(), previous->right() + 1) << "apart within a band";
      } else {
        // Touching is allowed between bands: with the last bottom at 7, the next band may start at
        // 8.
        EXPECT_GT(r.top(), band_bottom) << "a band below the last";
        band_bottom = r.bottom();
      }
      // Points into the region's own list, which stays unchanged during the loop, so the pointer
      // remains valid in the next round.
      previous = &r;
    }
  }
}

// Writes down each message it gets.
class cRecorder : public TCustomControl {
 public:
  explicit cRecorder(TComponent* owner) : TCustomControl(owner) {}
  // One line for each message in the order of arrival; the tests compare it whole to prove both
  // the order and that nothing else came.
  std::vector<std::string> log;
  TWMMouse last_mouse;
  TMessage last_capture;
  TWMSize last_size;
  // Off by default, so that Paint only writes its log line.
  bool paint_frame = false;

  void Paint() override {
    log.push_back("paint");
    if (!paint_frame) return;
    Canvas()->Pen.Color = clRed;
    Canvas()->Pen.Style = psDash;
    Canvas()->Brush.Color = clWhite;
    Canvas()->Rectangle(0, 0, Width(), Height());
  }
  // Still calls the inherited handler, which fills the background, so a recorder looks like an
  // ordinary control.
  void WMEraseBkgnd(TWMEraseBkgnd& message) override {
    log.push_back("erase");
    TCustomControl::WMEraseBkgnd(message);
  }
  // The inherited handler is not called; the message is only recorded.
  void WMSize(TWMSize& message) override {
    log.push_back("size " + std::to_string(message.Width) + "x" + std::to_string(message.Height));
    last_size = message;
  }
  void WMMouseMove(TWMMouseMove& message) override { Mouse("move", message); }
  // Logged before the inherited handler runs, because that one takes the capture for a control
  // with csCaptureMouse.
  void WMLButtonDown(TWMLButtonDown& message) override {
    Mouse("down", message);
    TCustomControl::WMLButtonDown(message);
  }
  // The inherited handler gives up the capture, which calls WMCaptureChanged before it returns.
  // Logging first puts "up" ahead of "capture changed".
  void WMLButtonUp(TWMLButtonUp& message) override {
    Mouse("up", message);
    TCustomControl::WMLButtonUp(message);
  }
  // The " (held)" suffix tells the two kinds of loss apart: it is added when some control has the
  // capture at the moment the message arrives, as after a takeover.
  void WMCaptureChanged(TMessage& message) override {
    // Synchronous: the holder is already cleared when the message comes.
    log.push_back(std::string("capture changed") + (GetCapture() == nullptr ? "" : " (held)"));
    last_capture = message;
  }
  void WMSetFocus(TMessage&) override { log.push_back("focus"); }
  void WMKillFocus(TMessage&) override { log.push_back("unfocus"); }

 private:
  // Writes the signed client position into the log line and keeps the whole message for checks on
  // its other fields.
  void Mouse(const char* what, TWMMouse& message) {
    log.push_back(std::string(what) + " " + std::to_string(message.XPos) + "," +
                  std::to_string(message.YPos));
    last_mouse = message;
  }
};

class Controls : public testing::Test {
 protected:
  Controls() {
    form = new TForm(nullptr);
    form->SetBounds(100, 80, 200, 150);
    control = new cRecorder(form);
    control->SetParent(form);
    control->SetBounds(10, 20, 60, 40);
    form->Show();
    QApplication::processEvents();
    // Showing the form brings size and paint messages of its own; each test starts with an empty
    // log.
    control->log.clear();
  }
  // The form owns the control and frees it too, so a test may delete the control early but must
  // not leave it in the form's lists.
  ~Controls() override { delete form; }

  // Delivers a mouse event straight to the widget. sendEvent returns after the handlers have run,
  // so the log can be checked at once without turning the event loop.
  void Send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* widget = control->Widget();
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
  }
  std::string Last() const { return control->log.empty() ? "" : control->log.back(); }

  TForm* form;
  cRecorder* control;
};

TEST_F(Controls, SizeReachesWMSizeAtOnceShownOrHidden) {
  control->SetBounds(10, 20, 80, 50);
  // One entry only, although width and height both changed, and it is there before any event
  // processing.
  EXPECT_EQ(control->log, std::vector<std::string>{"size 80x50"});
  EXPECT_EQ(control->Widget()->size(), QSize(80, 50));
  control->SetBounds(12, 22, 80, 50);  // a move alone sends nothing
  EXPECT_EQ(control->log.size(), 1u);
  form->Hide();
  control->SetWidth(30);
  // Changing the width alone reports the full size, with the height of 50 from before.
  EXPECT_EQ(Last(), "size 30x50");
  EXPECT_EQ(control->Width(), 30);
  EXPECT_EQ(control->Left(), 12);
  // A size the window system gives (a layout, the user) arrives too.
  form->Show();
  // Goes past SetBounds to the widget itself; the control has to take its own size from the
  // widget, which Height() below confirms.
  control->Widget()->resize(70, 45);
  EXPECT_EQ(Last(), "size 70x45");
  EXPECT_EQ(control->Height(), 45);
}

TEST_F(Controls, RepaintErasesThenPaintsAtOnce) {
  control->Repaint();
  // The exact comparison shows that the repaint took place inside the call and that the background
  // came first.
  EXPECT_EQ(control->log, (std::vector<std::string>{"erase", "paint"}));
  control->log.clear();
  form->Hide();
  control->Repaint();  // nothing shows, nothing paints
  EXPECT_TRUE(control->log.empty());
}

TEST_F(Controls, GrabbedPaintShowsTheDashedFrame) {
  control->paint_frame = true;
  // grab draws the widget into a pixmap, whatever covers it on the screen. The fixed format
  // without alpha makes the pixel values comparable with qRgb.
  const QImage image = control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(60, 40));
  // Keeps the picture for a person to look at; the test does not depend on whether it could be
  // saved.
  image.save(QString::fromStdString(testing::TempDir() + "vcl_control_frame.png"));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(20, 0), qRgb(255, 255, 255));  // a gap of the dashes
  // A point well inside shows the white brush, so Rectangle filled its inside over the grey that
  // the erase had left.
  EXPECT_EQ(image.pixel(30, 20), qRgb(255, 255, 255));
}

TEST_F(Controls, TheDefaultEraseFillsWithTheControlsColour) {
  // Lives on the stack although the form owns it. It is destroyed at the end of the test, before
  // the fixture deletes the form, and leaves the form's lists then.
  TCustomControl plain(form);
  plain.SetParent(form);
  plain.SetBounds(0, 0, 8, 8);
  const QImage face = plain.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(face.pixel(4, 4), qRgb(240, 240, 240));  // clBtnFace
  plain.SetColor(clWindow);
  // A new grab paints from the start, so the colour change needs no repaint of its own here.
  const QImage window = plain.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(window.pixel(4, 4), qRgb(255, 255, 255));
}

TEST_F(Controls, MouseMessagesCarryClientCoordinatesAndKeys) {
  // Fractions are cut off, not rounded: 5.75 becomes 5, where rounding would give 6.
  Send(QEvent::MouseMove, {5.75, 7.25}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Last(), "move 5,7");
  EXPECT_EQ(control->last_mouse.Msg, WM_MOUSEMOVE);
  EXPECT_EQ(control->last_mouse.Keys, 0u);
  Send(QEvent::MouseButtonPress, {12.5, 30}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(control->log.back(), "down 12,30");
  // The keys hold the button that is down together with the modifier, as bits of one value.
  EXPECT_EQ(control->last_mouse.Keys, MK_LBUTTON | MK_SHIFT);
  EXPECT_TRUE(control->MouseCapture());  // csCaptureMouse
  // The release lies outside the 60 by 40 control. With the capture held it still arrives, and its
  // position is neither clipped nor made positive.
  Send(QEvent::MouseButtonRelease, {70, -3}, Qt::LeftButton, Qt::NoButton);
  // The release gives up the capture, which is reported before the handler returns.
  EXPECT_EQ(control->log,
            (std::vector<std::string>{"move 5,7", "down 12,30", "up 70,-3", "capture changed"}));
  EXPECT_FALSE(control->MouseCapture());
  // A second click of a control without double clicks is a plain press.
  control->SetControlStyle(control->ControlStyle() & ~(csDoubleClicks | csCaptureMouse));
  Send(QEvent::MouseButtonDblClick, {1, 2}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(Last(), "down 1,2");
  EXPECT_FALSE(control->MouseCapture());
}

TEST_F(Controls, WheelReachesTheEventOrGoesOnToTheParent) {
  std::vector<std::string> seen;
  // Handles whatever reaches it, so an entry from the form means that the control passed the turn
  // on.
  form->OnMouseWheel = [&](TObject* sender, TShiftState, int32_t delta, TPoint, bool& handled) {
    seen.push_back("form " + std::to_string(delta));
    handled = true;
  };
  auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = control->Widget();
    const QPointF at(4, 6);
    // The turn is given as an angle, 120 for one notch of a common wheel, and the pixel distance
    // stays empty, as with a plain mouse.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
  };
  control->OnMouseWheel = [&](TObject* sender, TShiftState shift, int32_t delta, TPoint at, bool& handled) {
    EXPECT_EQ(sender, control);
    const QPoint screen = control->Widget()->mapToGlobal(QPoint(4, 6));
    EXPECT_EQ(at, (TPoint{screen.x(), screen.y()}));  // screen coordinates
    seen.push_back("control " + std::to_string(delta) + (shift & ssShift ? " shift" : "") +
                   (shift & ssCtrl ? " ctrl" : ""));
    // Turns away from the user end here; the others are left unhandled so that they go on to the
    // form.
    handled = delta > 0;
  };
  turn(120, Qt::ShiftModifier);
  turn(-240, Qt::ControlModifier);
  // The first turn stops at the control. The second, two notches back, is seen by the control and
  // then by the form with the same delta.
  EXPECT_EQ(seen, (std::vector<std::string>{"control 120 shift", "control -240 ctrl", "form -240"}));
}

TEST_F(Controls, FocusMessagesFollowSetFocus) {
  control->SetTabStop(true);
  form->Widget()->activateWindow();
  QApplication::processEvents();
  // Keyboard focus only takes effect in the active window, so without this the checks below would
  // fail for the wrong reason.
  ASSERT_TRUE(form->Active());
  control->SetFocus();
  QApplication::processEvents();
  EXPECT_TRUE(control->Focused());
  // Counts one kind of entry and does not compare the whole log, since paint messages may come in
  // between.
  EXPECT_EQ(std::count(control->log.begin(), control->log.end(), "focus"), 1);
  auto* other = new cRecorder(form);
  other->SetParent(form);
  other->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(std::count(control->log.begin(), control->log.end(), "unfocus"), 1);
  EXPECT_EQ(std::count(other->log.begin(), other->log.end(), "focus"), 1);
}

// Each way of losing the capture, done while the control holds it.
struct rLossCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; they get the
  // form and the control as arguments.
  void (*lose)(TForm* form, cRecorder* control);
  bool to_other;  // another control takes it over
};

// Takes the form and control from Controls and runs the same body once for each way of losing the
// capture.
class CaptureLoss : public Controls, public testing::WithParamInterface<rLossCase> {};

TEST_P(CaptureLoss, SendsCaptureChangedOnceAndAtOnce) {
  control->SetMouseCapture(true);
  ASSERT_TRUE(control->MouseCapture());
  // The application-wide holder and the control's own view of it must agree before the loss is
  // provoked.
  ASSERT_EQ(GetCapture(), control->Handle());
  GetParam().lose(form, control);
  // A new holder is in place when the message comes; otherwise none is.
  EXPECT_EQ(control->log,
            std::vector<std::string>{GetParam().to_other ? "capture changed (held)" : "capture changed"});
  EXPECT_EQ(control->last_capture.Msg, WM_CAPTURECHANGED);
  EXPECT_FALSE(control->MouseCapture());
  if (GetParam().to_other) {
    EXPECT_NE(GetCapture(), nullptr);
    // On a takeover the message carries the new holder's handle, so the losing control can tell
    // who has the capture now; otherwise the field is 0.
    EXPECT_EQ(control->last_capture.LParam, reinterpret_cast<intptr_t>(GetCapture()));
    // The holder is shared by the whole program, so a capture left behind could reach into the
    // next test.
    ReleaseCapture();
  } else {
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(control->last_capture.LParam, 0);
  }
  // Nothing more comes later.
  QApplication::processEvents();
  // A loss noticed twice, for example by hiding and then again by a queued event, would add a
  // second entry here.
  EXPECT_EQ(control->log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CaptureLoss,
    testing::Values(rLossCase{"Release", [](TForm*, cRecorder*) { ReleaseCapture(); }, false},
                    rLossCase{"MouseCaptureOff", [](TForm*, cRecorder* c) { c->SetMouseCapture(false); },
                              false},
                    rLossCase{"ControlHides", [](TForm*, cRecorder* c) { c->Hide(); }, false},
                    rLossCase{"FormHides", [](TForm* f, cRecorder*) { f->Hide(); }, false},
                    rLossCase{"WindowDeactivates",
                              [](TForm* f, cRecorder*) {
                                // Sent directly to the form's widget, so this case does not depend
                                // on how the desktop hands out activation.
                                QEvent deactivate(QEvent::WindowDeactivate);
                                QApplication::sendEvent(f->Widget(), &deactivate);
                              },
                              false},
                    rLossCase{"PopupOpens",
                              [](TForm* f, cRecorder*) {
                                // A child of the form's widget, so Qt frees the popup with the
                                // form.
                                auto* popup = new QWidget(f->Widget(), Qt::Popup);
                                popup->resize(20, 20);
                                popup->show();
                              },
                              false},
                    rLossCase{"OtherControlCaptures",
                              [](TForm* f, cRecorder*) {
                                // The form owns this control and frees it. Its SetMouseCapture
                                // takes the capture while the first control still holds it.
                                auto* other = new cRecorder(f);
                                other->SetParent(f);
                                other->SetMouseCapture(true);
                              },
                              true}),
    [](const testing::TestParamInfo<rLossCase>& info) { return std::string(info.param.name); });

TEST_F(Controls, AnotherWindowTakingTheFocusEndsTheCapture) {
  form->Widget()->activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(form->Active());
  // Taken only after the form is active, so that the activation itself cannot end the capture
  // early.
  control->SetMouseCapture(true);
  TForm other(nullptr);
  other.SetBounds(0, 0, 50, 50);
  other.Show();
  // Here the deactivation comes from a real second window and through the event loop, unlike the
  // WindowDeactivates case, which sends the event by hand.
  other.Widget()->activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(other.Active());
  EXPECT_EQ(control->log, std::vector<std::string>{"capture changed"});
  EXPECT_FALSE(control->MouseCapture());
}

TEST_F(Controls, AControlDestroyedWithTheCaptureLosesItSilently) {
  control->SetMouseCapture(true);
  // No message can be checked afterwards, as the log goes with the control. What counts is that no
  // handle to the dead control remains as the holder.
  delete control;
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(form->ControlCount(), 0);
  // The fixture still deletes the form after this, which would free the control twice if the form
  // listed it.
  EXPECT_EQ(form->ComponentCount(), 0);
}

TEST(Components, OwnerFreesWhatItOwnsAndAFreedComponentLeavesItsOwner) {
  std::vector<int> freed;
  struct cNoted : TComponent {
    cNoted(TComponent* owner, std::vector<int>& log, int id) : TComponent(owner), mLog(log), mId(id) {}
    ~cNoted() override { mLog.push_back(mId); }
    // A reference to the test's vector, which is declared before the owner is made and so outlives
    // each component that writes to it.
    std::vector<int>& mLog;
    int mId;
  };
  auto* owner = new TComponent(nullptr);
  new cNoted(owner, freed, 1);
  auto* second = new cNoted(owner, freed, 2);
  new cNoted(owner, freed, 3);
  delete second;
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  // 2 was deleted by hand. The owner then frees the remaining ones from the newest to the oldest,
  // 3 before 1.
  EXPECT_EQ(freed, (std::vector<int>{2, 3, 1}));
}

TEST(Forms, ParentFormAndChildControlsFollowTheParentChain) {
  TForm form(nullptr);
  auto* panel = new TCustomControl(&form);
  panel->SetParent(&form);
  auto* inner = new TCustomControl(&form);
  // Owner and parent differ here: the form owns inner, but the panel shows it, so finding the form
  // takes two steps up the parent chain.
  inner->SetParent(panel);
  EXPECT_EQ(GetParentForm(inner), &form);
  EXPECT_EQ(GetParentForm(&form), &form);
  TCustomControl lone(nullptr);
  // Without a parent the chain ends at the control itself, which is no form, so the answer is
  // null.
  EXPECT_EQ(GetParentForm(&lone), nullptr);
  EXPECT_FALSE(lone.Widget()->isVisible());  // no parent: no window of its own
  // The panel frees its child control with itself; the owner's list follows.
  delete panel;
  EXPECT_EQ(form.ControlCount(), 0);
  // The form owned both controls. Each must have left its list, or the form would free them again
  // at the end of the test.
  EXPECT_EQ(form.ComponentCount(), 0);
}

}  // namespace
