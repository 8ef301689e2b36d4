// The owner-drawn control bases on the offscreen platform: a scene's bitmap
// or the red frame, and the composite control's layers, bars and scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QWidget>
#include <cstdio>

#include "platform/vcl_forms.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/surfaces/scene_support.h"

namespace {

// Draws the widget through its own paint path into an image. RGB32 makes every alpha read as 0xFF,
// so pixel() compares directly with literals such as 0xFFFF0000.
QImage grab(TControl& control) {
  return control.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Holds the form that the tests' controls are created on and parented to; the tests delete no
// control themselves. TearDown runs after a test's locals are gone but before the fixture's
// members are destroyed, so a scene that is local to a test is detached at its end.
class ShownControls : public testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetBounds(40, 40, 400, 500);
  }
  void TearDown() override { delete form; }
  // Processing the events here delivers the queued show and paint work before a test measures
  // anything.
  void Show() {
    form->Show();
    form->Widget()->activateWindow();
    QApplication::processEvents();
  }
  TForm* form;
};

TEST_F(ShownControls, WithoutASceneARedDashedFrameWithASceneItsBitmap) {
  auto* control = new TLMXCustomControl(form);
  control->SetParent(form);
  control->SetBounds(10, 10, 100, 60);
  Show();
  QImage image = grab(*control);
  EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(99, 59), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(5, 59), 0xFFFF0000u);
  EXPECT_NE(image.pixel(20, 0), 0xFFFF0000u);  // a gap of the dashes
  EXPECT_NE(image.pixel(50, 30), 0xFFFF0000u);

  cFlatScene scene(0xFF20A040u);
  control->SetScene(&scene);
  image = grab(*control);
  EXPECT_EQ(image.pixel(0, 0), 0xFF20A040u);
  EXPECT_EQ(image.pixel(99, 59), 0xFF20A040u);
  // How often showing and grabbing paint is left open, so the count is taken here and the later
  // checks are relative to it.
  const int renders = scene.renders;
  EXPECT_GE(renders, 1);
  control->Repaint();
  grab(*control);
  EXPECT_EQ(scene.renders, renders);  // not stale: the cached bitmap is shown
  // A new size makes the cached bitmap stale, which costs exactly one more render at the new
  // width.
  control->SetBounds(10, 10, 80, 40);
  image = grab(*control);
  EXPECT_EQ(scene.renders, renders + 1);
  EXPECT_EQ(scene.last_width, 80);
  control->SetScene(nullptr);
}

// Exposes what derived controls reach.
class cComposite : public TLMXCompositeCustomControl {
 public:
  using TLMXCompositeCustomControl::TLMXCompositeCustomControl;
  using TLMXCompositeCustomControl::WMEraseBkgnd;
};

// The result starts at 0, which the tests read as handled; a handler that leaves the message to
// others has to set it to 1.
TWMMouse mouse(uint32_t msg, int32_t x, int32_t y) {
  return TWMMouse{msg, 0, x, y, 0};
}

// The content: 1000 x 400 in a control of 300 x 400 (or 1000 x 1000 in 300 x
// 200 for both bars).
class Composite : public ShownControls {
 protected:
  // The closing Paint matters: it composes the layer and records where each bar part lies, which
  // Centre reads. After a later change of content or scroll position, a test has to paint again
  // before it asks for a centre.
  void Make(int32_t content_width, int32_t content_height, int32_t width, int32_t height) {
    control = new cComposite(form);
    control->SetParent(form);
    control->SetBounds(0, 0, width, height);
    control->AddLayer(0, 0, content_width, content_height, &scene, 0, 0);
    Show();
    control->Paint();
  }
  // The centre of a part's recorded coverage, (-1, -1) when it has none.
  TPoint Centre(int32_t part) {
    // Averages the coordinates of all pixels the part covers, truncated to whole pixels. Control
    // coordinates start at 0, so -1 can't be a real centre and checking X alone tells whether the
    // part is there.
    int64_t sx = 0, sy = 0, n = 0;
    for (int32_t y = 0; y < control->Height(); ++y)
      for (int32_t x = 0; x < control->Width(); ++x)
        if (control->Part(part)->HitContains(x, y)) sx += x, sy += y, ++n;
    if (n == 0) return {-1, -1};
    return {static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
  }
  // Calls the handler directly, without a Qt event, and expects the bars to take the press, so the
  // point has to lie on one of their parts.
  void Press(TPoint at) {
    TWMMouse down = mouse(WM_LBUTTONDOWN, at.X, at.Y);
    control->WMLButtonDown(down);
    EXPECT_EQ(down.Result, 0);
  }
  void Release() {
    TWMMouse up = mouse(WM_LBUTTONUP, 0, 0);
    control->WMLButtonUp(up);  // the capture change ends the press
  }
  // These values are the indexes given to Part(), so their order has to stay the same as the
  // control's: the vertical bar's three parts, then the horizontal bar's.
  enum { kUp, kVThumb, kDown, kLeft, kHThumb, kRight };
  // Being a member, it outlives the form that TearDown deletes, so tests using Make need not clear
  // their layers.
  cFlatScene scene{0xFFD0E0F0u};
  cComposite* control = nullptr;
};

TEST_F(Composite, OnlyTheOverflowingDirectionGetsABarAndScrollingIsLimited) {
  Make(1000, 400, 300, 400);
  EXPECT_EQ(control->ExtentX(), 1000);
  EXPECT_EQ(Centre(kUp).X, -1);
  EXPECT_EQ(Centre(kVThumb).X, -1);
  EXPECT_NE(Centre(kLeft).X, -1);
  EXPECT_NE(Centre(kHThumb).X, -1);
  // The horizontal limit is 1000 - 300 = 700. Vertically the content is as high as the control, so
  // the limit is 0 although the horizontal bar is shown.
  control->ScrollBy(5000, 300);
  EXPECT_EQ(control->ScrollX, 700);
  EXPECT_EQ(control->ScrollY, 0);
  control->ScrollBy(-900, 0);
  EXPECT_EQ(control->ScrollX, 0);

  // Content that fits takes the bar away, and with it its place for presses.
  const TPoint right = Centre(kRight);
  // The arrow's centre was read before this resize, as afterwards it would be (-1, -1). 250 fits
  // into 300, so a press at the old place has to miss.
  control->ResizeLayers(nullptr, 250, 400, 0, 0);
  control->Paint();
  EXPECT_EQ(Centre(kHThumb).X, -1);
  TWMMouse down = mouse(WM_LBUTTONDOWN, right.X, right.Y);
  control->WMLButtonDown(down);
  EXPECT_EQ(down.Result, 1);
  EXPECT_EQ(control->ScrollX, 0);
}

TEST_F(Composite, AnArrowScrollsOnPressRepeatsOnTheTimerAndStopsOnCaptureChange) {
  Make(1000, 400, 300, 400);
  const TPoint right = Centre(kRight);
  EXPECT_NEAR(right.X, 265, 1);
  EXPECT_NEAR(right.Y, 385, 1);
  Press(right);
  // The press itself makes the first step of 20, before any timer tick.
  EXPECT_EQ(control->ScrollX, 20);
  EXPECT_TRUE(control->MouseCapture());
  EXPECT_EQ(control->PressedPart(), control->Part(kRight));
  bool handled = false;
  // The point (0, 0) is not on the arrow: the repeat follows the pressed part. This tick and the
  // one below add 20 each, so 20 + 20 + 20 = 60.
  control->TrackHover(0, 0, handled);  // a tick of the hover timer
  EXPECT_TRUE(handled);
  control->HoverTimer(nullptr);
  EXPECT_EQ(control->ScrollX, 60);
  Release();
  EXPECT_FALSE(control->MouseCapture());
  EXPECT_EQ(control->PressedPart(), nullptr);
  control->HoverTimer(nullptr);
  EXPECT_EQ(control->ScrollX, 60);

  Press(Centre(kLeft));
  EXPECT_EQ(control->ScrollX, 40);
  // Capture can also be lost without a button-up; that ends the press as well, and only the first
  // such message finds one to end.
  TMessage lost{WM_CAPTURECHANGED, 0, 0, 0};
  control->WMCaptureChanged(lost);
  EXPECT_EQ(lost.Result, 0);
  EXPECT_EQ(control->PressedPart(), nullptr);
  TMessage again{WM_CAPTURECHANGED, 0, 0, 0};
  control->WMCaptureChanged(again);
  EXPECT_EQ(again.Result, 1);  // nothing of the bars' left to end
  TWMMouse miss = mouse(WM_LBUTTONDOWN, 150, 100);
  control->WMLButtonDown(miss);
  EXPECT_EQ(miss.Result, 1);  // for the derived control to handle
}

TEST_F(Composite, TheThumbDragsTheScrollPosition) {
  Make(1000, 400, 300, 400);
  const TPoint thumb = Centre(kHThumb);
  Press(thumb);
  // The thumb is 230 * 300 / 1000 = 69 pixels long, so 23 pixels of drag give 23 * 700 / 161 =
  // 100. The 7 pixels downwards don't count for a horizontal thumb.
  TWMMouse move = mouse(WM_MOUSEMOVE, thumb.X + 23, thumb.Y + 7);
  control->WMMouseMove(move);
  EXPECT_EQ(move.Result, 0);
  // Track 230 - thumb 69 = 161 pixels for 700 of content.
  EXPECT_EQ(control->ScrollX, 100);
  move = mouse(WM_MOUSEMOVE, thumb.X + 500, thumb.Y);
  control->WMMouseMove(move);
  EXPECT_EQ(control->ScrollX, 700);
  Release();
  control->Paint();
  // With the press over, a move is no longer the bars' to handle and leaves the position where the
  // drag put it.
  move = mouse(WM_MOUSEMOVE, 150, 100);
  control->WMMouseMove(move);
  EXPECT_EQ(move.Result, 1);
  EXPECT_EQ(control->ScrollX, 700);
}

TEST_F(Composite, TheWheelScrollsHorizontallyOverTheBarOrWithAModifier) {
  Make(1000, 1000, 300, 200);
  // A negative delta scrolls towards the end, one pixel per unit: -120 gives 120, well within the
  // limit of 1000 - 200 = 800.
  EXPECT_TRUE(control->DoMouseWheel(0, -120, {0, 0}));
  EXPECT_EQ(control->ScrollY, 120);
  EXPECT_TRUE(control->DoMouseWheel(ssShift, -50, {0, 0}));
  EXPECT_EQ(control->ScrollX, 50);
  EXPECT_EQ(control->ScrollY, 120);
  // Scrolling moved the thumb, so its coverage is recorded anew before its centre is taken.
  control->Paint();
  const TPoint thumb = Centre(kHThumb);
  bool handled = false;
  control->TrackHover(thumb.X, thumb.Y, handled);
  EXPECT_EQ(control->HoverCode, hcHorizontalThumb);
  // No modifier this time: the hover code set by TrackHover turns the wheel sideways, while the
  // point passed is still (0, 0). 50 + 30 = 80.
  EXPECT_TRUE(control->DoMouseWheel(0, -30, {0, 0}));
  EXPECT_EQ(control->ScrollX, 80);
  EXPECT_EQ(control->ScrollY, 120);
}

TEST_F(Composite, TrackOutsideSetsHoverCodeOneAndHidesTheBars) {
  Make(1000, 1000, 300, 200);
  bool handled = false;
  control->TrackHover(-5, 50, handled);
  EXPECT_EQ(control->HoverCode, hcNone);
  EXPECT_FALSE(handled);
  // The same point outside now yields a code of its own and counts as handled, where before it was
  // plain hcNone.
  control->TrackOutside = 1;
  control->TrackHover(-5, 50, handled);
  EXPECT_EQ(control->HoverCode, hcOutside);
  EXPECT_TRUE(handled);
  control->Paint();
  EXPECT_EQ(Centre(kVThumb).X, -1);  // not drawn while the cursor is away
  EXPECT_FALSE(control->DoMouseWheel(0, -120, {0, 0}));
  EXPECT_EQ(control->ScrollY, 0);
  handled = false;
  control->TrackHover(150, 100, handled);
  EXPECT_EQ(control->HoverCode, hcNone);
  control->Paint();
  EXPECT_NE(Centre(kVThumb).X, -1);
}

TEST_F(Composite, TheHoverTimerStartsOnTheFirstEraseAndSetsItsInterval) {
  Make(1000, 1000, 300, 200);
  ASSERT_NE(control->Timer(), nullptr);  // the shown control was erased
  EXPECT_EQ(control->Timer()->Interval(), 25u);
  control->SetHoverInterval(40);
  EXPECT_EQ(control->Timer()->Interval(), 40u);
  // This control is never shown, so the erase is sent by hand. Without scroll bars it is still
  // answered with 1 but creates no timer.
  auto* plain = new cComposite(form);
  plain->ScrollBars = 0;
  TWMEraseBkgnd erase;
  plain->WMEraseBkgnd(erase);
  EXPECT_EQ(erase.Result, 1);
  EXPECT_EQ(plain->Timer(), nullptr);
}

TEST_F(Composite, TheHoverTimerRunsOnlyWhileThePointerIsOverTheControl) {
  Make(1000, 1000, 300, 200);
  TTimer& timer = *control->Timer();
  // Ticks are called directly and no events are processed after Make, so the cursor is placed by
  // hand and the enter and leave events are sent explicitly.
  QCursor::setPos(control->Widget()->mapToGlobal(QPoint(-200, -200)));
  control->HoverTimer(nullptr);
  EXPECT_FALSE(timer.Enabled()) << "the pointer off the control";
  QCursor::setPos(control->Widget()->mapToGlobal(QPoint(150, 100)));
  QEnterEvent enter{QPointF(150, 100), QPointF(150, 100), QPointF(control->Widget()->mapToGlobal(QPoint(150, 100)))};
  QApplication::sendEvent(control->Widget(), &enter);
  EXPECT_EQ(control->Pointer(), TLMXCompositeCustomControl::ePointer::inside);
  EXPECT_TRUE(timer.Enabled()) << "the pointer came onto it";
  control->HoverTimer(nullptr);
  EXPECT_TRUE(timer.Enabled()) << "frames run while it is over the control";
  QCursor::setPos(control->Widget()->mapToGlobal(QPoint(-200, -200)));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(control->Widget(), &leave);
  EXPECT_TRUE(timer.Enabled()) << "one frame is owed to the looks it leaves";
  control->HoverTimer(nullptr);
  EXPECT_FALSE(timer.Enabled());
  // With TrackOutside the outside code is a look of its own to take.
  control->TrackOutside = 1;
  // The timer stopped with the last tick, so it has to be woken for the tick that takes the
  // outside code; that one stops it again.
  control->WakeFrames();
  EXPECT_TRUE(timer.Enabled());
  control->HoverTimer(nullptr);
  EXPECT_EQ(control->HoverCode, hcOutside);
  EXPECT_FALSE(timer.Enabled());
}

// A picture to look at: translucent bars over a scene, one of them hovered.
class cStripes : public TRenderingSceneDirect {
 public:
  void Render(int32_t width, int32_t height) override {
    Renderer->FillSurfaceARGB(0xFF204060u);
    Renderer->NoPen();
    // Stripes 20 wide start every 40 pixels in alternating colours: i % 80 is 0 at 0 and 80, and
    // 40 at 40 and 120. The background shows between them.
    for (int i = 0; i < width; i += 40) {
      Renderer->SetFillColorARGB(i % 80 ? 0xFF80A0C0u : 0xFFE0C080u);
      Renderer->DrawRectangle(i, 0, i + 20, height);
    }
  }
};

TEST_F(Composite, BarShadowsDarkenOnlyAroundTheArrowsAndThumbs) {
  Make(1000, 400, 300, 400);
  // Copies the pixels, because the next Paint draws into the back buffer again.
  auto snapshot = [&] {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < control->Height(); ++y)
      for (int32_t x = 0; x < control->Width(); ++x) pixels.push_back(pixel_at(*control->BackBuffer, x, y));
    return pixels;
  };
  const std::vector<uint32_t> plain = snapshot();
  control->BarShadows = 1;
  control->BarShadowColor = 0xFF000000u;
  // The shadow settings are plain fields, so Repaint is called to make the whole picture stale
  // before Paint composes it.
  control->Repaint();
  control->Paint();
  const std::vector<uint32_t> shadowed = snapshot();
  int32_t darker = 0, lighter = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    // Compares the lowest byte, blue. The scene has 0xF0 there and the shadow is black, so a
    // shadow can only lower it.
    const int32_t before = plain[i] & 0xFF, after = shadowed[i] & 0xFF;
    darker += after < before;
    lighter += after > before;
  }
  EXPECT_GT(darker, 100);
  EXPECT_EQ(lighter, 0);
  // The scene far from the bar is untouched.
  EXPECT_EQ(shadowed[10 * control->Width() + 10], plain[10 * control->Width() + 10]);
}

TEST_F(Composite, TheComposedBitmapCanBeGrabbed) {
  // Built by hand instead of through Make, which would put the fixture's flat scene into the
  // layer.
  control = new cComposite(form);
  control->SetParent(form);
  control->SetBounds(0, 0, 320, 240);
  cStripes stripes;
  control->AddLayer(0, 0, 900, 700, &stripes, 0, 0);
  Show();
  control->ScrollBy(200, 150);
  bool handled = false;
  control->Paint();
  const TPoint thumb = Centre(kVThumb);
  // The hover needs the thumb's place from the first Paint, and a second Paint is needed to show
  // it.
  control->TrackHover(thumb.X, thumb.Y, handled);
  control->Paint();
  TBitmap& buffer = *control->BackBuffer;
  // The image wraps the buffer's memory without copying it, so it has to be saved before the
  // control composes again or goes away.
  QImage image(buffer.ScanLine(0), buffer.Width(), buffer.Height(), buffer.RowBytes(),
               QImage::Format_ARGB32_Premultiplied);
  const std::string path = testing::TempDir() + "composite_bars.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  std::printf("composed bitmap: %s\n", path.c_str());
  // The bars are blended over the scene, with soft edges.
  const uint32_t under = 0xFF204060u;
  EXPECT_NE(pixel_at(buffer, 15, 225), under);
  // The stripes are local and are destroyed before TearDown deletes the form, so the layer that
  // refers to them is removed first.
  control->ClearLayers(1);
}

}  // namespace
