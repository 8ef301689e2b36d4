// The main window and the clock control under the offscreen platform: the
// fixture skin read from its document, the time from a fixed source, one tick
// and one frame driven by hand, and the composed picture read back.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QCloseEvent>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <fstream>
#include <sstream>

#include "app/com_clock_form.h"
#include "app/embedded_files.h"
#include "app/installs_settings.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_platform.h"
#include "platform/win_desktop.h"
#include "platform/win_window.h"
#include "tests/app/clock_test_support.h"
#include "tests/app/form_fixture.h"
#include "tools/qmpack/qm_pack.h"

namespace {

using clock_test::fixed_now;
using clock_test::gFixedNow;
using clock_test::null_backend;

// Kept apart from fixture_skin because one test below needs the raw text, to show that a document
// outside a container is refused as a skin.
std::string fixture_document() {
  return clock_test::app_document("fixture_clock.rf");
}

std::unique_ptr<rSkinClock> fixture_skin() {
  return clock_test::skin_from(fixture_document());
}

// The shared set-up, the null backend's requests cleared.
class ClockWindow : public clock_test::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so without this check the
    // body would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    null_backend().ClearRequests();
  }

  // The window with the fixture skin, shown, after one tick and one frame.
  TFormClock& Open(bool with_skin = true) {
    // The new window is built before the old one is destroyed, so a test may call Open again in a
    // loop, but a reference from an earlier call is then dead. The skin goes in before the
    // settings are pushed, since the push writes into the installed skin, and both come before the
    // window shows.
    mForm = std::make_unique<TFormClock>(nullptr);
    if (with_skin) {
      mForm->InstallSkin(fixture_skin());
      mForm->PushSettingsToSkin();
    }
    mForm->FormShow();
    // Delivers the events queued by showing the window, so that Step works on a window that is
    // already up.
    QApplication::processEvents();
    Step();
    return *mForm;
  }
  // One timer tick (the tick and, while shown, the frame), then the paint.
  void Step() {
    mForm->Clock->HoverTimer(nullptr);
    mForm->Clock->Paint();
  }
  std::string SettingsPath() const { return app_settings_path(); }
};

// QImage::pixel gives 0xAARRGGBB, so the alpha is the top byte. The point must lie inside the
// image.
uint8_t alpha_at(const QImage& image, int x, int y) {
  return static_cast<uint8_t>(image.pixel(x, y) >> 24);
}

// A tilde and the character after it form one mark: "~)" becomes a line break and other pairs
// vanish. In "~a~~x~" the pairs "~a" and "~~" go, "x" stays, and the lone tilde at the end is
// dropped. A blank name gives the title with no line break after it.
TEST(ClockTray, TipsBreakLinesAndKeepTheFieldsSize) {
  EXPECT_EQ(tray_tip_text("A~)B"), "A\r\nB");
  EXPECT_EQ(tray_tip_text("~a~~x~"), "x");  // "~~" is a pair too
  EXPECT_EQ(tray_tip_for("A~)B"), std::string(kClockTitle) + "\r\nA\r\nB");
  EXPECT_EQ(tray_tip_for("   "), kClockTitle);
  // The title and its line break take 24 characters, so of the 100 letters only 39 fit in the 63
  // that are kept. The cut falls on the name, not on the title.
  const std::string tip = tray_tip_for(std::string(100, 'n'));
  EXPECT_EQ(tip.size(), 63u);
  EXPECT_EQ(tip.substr(0, 24), std::string(kClockTitle) + "\r\n");
}

// The three intervals fit 125 less the setting held to 0..100: 125 - 85 = 40, -5 counts as 0 and
// gives 125, and 250 counts as 100 and gives 25.
TEST(ClockControl, TimerAndOverallAlphaRules) {
  EXPECT_EQ(clock_timer_interval(85), 40u);
  EXPECT_EQ(clock_timer_interval(-5), 125u);
  EXPECT_EQ(clock_timer_interval(250), 25u);
  // The fields don't follow the parameter order of clock_overall_alpha: here takes stands before
  // over, in the call it comes after. Keep that in mind when adding a row.
  struct Case {
    bool visible, hide, takes;
    uint8_t over;
    bool use;
    int32_t transparency, hide_transparency;
    uint8_t alpha;
  };
  // The rows settle which rule wins. Hidden gives 0; then a ringing clock is fully opaque, even
  // with transparency in use; then the hide transparency applies under the cursor; then the
  // clock's own transparency, if in use; otherwise 255. Out-of-range values are clamped: 300 gives
  // 255, where its low byte would be 44, and -4 gives 0.
  const Case cases[] = {
      {false, false, false, 0, true, 125, 10, 0},   // hidden wins over everything
      {true, false, false, 0, true, 125, 10, 125},  // the clock's transparency
      {true, false, false, 0, true, 300, 10, 255},  // held to a byte, not its low byte
      {true, false, false, 0, true, -4, 10, 0},      {true, false, false, 0, false, 125, 10, 255},
      {true, true, false, 13, true, 125, 10, 10},  // the cursor over the clock
      {true, true, true, 13, true, 125, 10, 255},  // ringing takes the mouse
      {true, true, false, 0, true, 125, 10, 125},  // not over it
      {true, true, false, 13, false, 125, 300, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        clock_overall_alpha(c.visible, c.hide, c.over, c.takes, c.use, c.transparency, c.hide_transparency),
        c.alpha)
        << c.visible << c.hide << c.takes << int{c.over} << c.use << " " << c.transparency;
  }
}

TEST_F(ClockWindow, TimerFollowsTheAnimationSetting) {
  for (auto [setting, interval] : {std::pair{85, 40u}, {-5, 125u}, {250, 25u}}) {
    // Set before Open, because the timer is made at the first paint and takes its interval from
    // the setting. SetAnimationSpeed below then covers the other way, changing a timer that
    // already runs.
    mSettings.int_anim = setting;
    TFormClock& form = Open();
    ASSERT_NE(form.Clock->ClockTimer(), nullptr) << "the first paint makes the timer";
    EXPECT_EQ(form.Clock->ClockTimer()->Interval(), interval) << setting;
    form.SetAnimationSpeed(100);
    EXPECT_EQ(form.Clock->ClockTimer()->Interval(), 25u);
  }
}

TEST_F(ClockWindow, OverallAlphaOfTheShownPicture) {
  TFormClock& form = Open();
  EXPECT_EQ(form.Clock->ShownAlpha(), 255);
  mSettings.usectran = true;
  mSettings.trnclock = 125;
  Step();
  EXPECT_EQ(form.Clock->ShownAlpha(), 125);
  mSettings.trnclock = 300;
  Step();
  EXPECT_EQ(form.Clock->ShownAlpha(), 255);
  // Over the clock, the hide transparency; while ringing the clock stays.
  mSettings.hid_onmo = true;
  mSettings.trn_hide = 10;
  bool handled = false;
  // The window is 309 pixels square with its centre at 154. So (5, 5) lies in the transparent
  // corner, while (154, 100) is 54 pixels above the centre and well on the face.
  form.Clock->TrackHover(5, 5, handled);
  EXPECT_EQ(form.Clock->OverClock, 0) << "a corner is off the face";
  form.Clock->TrackHover(154, 100, handled);
  EXPECT_EQ(form.Clock->HoverZone, 13);
  EXPECT_EQ(form.Clock->OverClock, 13);
  // A paint without a tick is enough from here on: it looks at the hover zone, the clock's state
  // and the settings afresh, so each change shows in the next ShownAlpha.
  form.Clock->Paint();
  EXPECT_EQ(form.Clock->ShownAlpha(), 10);
  form.Skin->ClockState = csALARM;
  form.Clock->Paint();
  EXPECT_EQ(form.Clock->ShownAlpha(), 255);
  form.Skin->ClockState = csNONE;
  mSettings.is_visib = false;
  form.Clock->Paint();
  EXPECT_EQ(form.Clock->ShownAlpha(), 0);
  EXPECT_TRUE(form.Clock->InputRegion().empty()) << "an invisible clock takes no clicks";
}

TEST_F(ClockWindow, ClickThroughLeavesTheInputEmptyUnlessTheClockRings) {
  mSettings.clk_thru = true;
  TFormClock& form = Open();
  // Held by reference so that it follows the backend's log while later paints add to it. A copy
  // would freeze the count compared below and the last request checked at the end.
  const auto& requests = null_backend().Requests();
  // Searches from the newest request back, passing over other kinds. The result points into the
  // log, so ask again after a paint instead of keeping it.
  auto last_region = [&]() -> const rDesktopRequest* {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->kind == eDesktopRequest::input_region) return &*it;
    return nullptr;
  };
  ASSERT_NE(last_region(), nullptr);
  EXPECT_TRUE(last_region()->region.empty());
  EXPECT_EQ(last_region()->window, form.Widget()->windowHandle());

  // The same coverage is not sent twice.
  const size_t count = requests.size();
  form.Clock->Paint();
  EXPECT_EQ(requests.size(), count);

  // Ringing overrides click-through, so that the user can reach the clock to stop it. The region
  // must then be the covered part of the picture, no longer empty.
  form.Skin->ClockState = csALARM;
  form.InvalidateScenes();
  form.Clock->Paint();
  // The coverage is in the picture's own coordinates, while the input region is in the window's,
  // so each rectangle is shifted by the clock control's position before the comparison.
  std::vector<TRect> expected = alpha_coverage(form.Clock->Shown());
  for (TRect& r : expected) {
    r.Left += form.Clock->Left();
    r.Right += form.Clock->Left();
    r.Top += form.Clock->Top();
    r.Bottom += form.Clock->Top();
  }
  EXPECT_EQ(form.Clock->InputRegion(), expected);
  EXPECT_FALSE(expected.empty());

  // In a frame the whole window takes the pointer again.
  mSettings.isin_win = true;
  form.Clock->Paint();
  EXPECT_EQ(requests.back().kind, eDesktopRequest::input_all);
  // InputRegion is empty here too, yet the window takes all input. The kind of the request tells
  // this apart from click-through, which sends an input_region with no rectangles.
  EXPECT_TRUE(form.Clock->InputRegion().empty());
}

TEST_F(ClockWindow, ComposedPictureOfTheFixtureSkin) {
  mSettings.sh_glass = true;
  TFormClock& form = Open();
  // The deep copy has its own pixels, so this frame stays as it was when the next Step paints
  // again.
  const QImage at30 = premultiplied_image(form.Clock->Shown()).copy();
  ASSERT_EQ(at30.size(), QSize(309, 309));
  // Setting this variable to a file name saves the frame for a look by eye; the checks are the
  // same either way.
  if (const char* out = std::getenv("CLOCK_FIXTURE_PNG")) at30.save(out);
  for (auto [x, y] : {std::pair{0, 0}, {308, 0}, {0, 308}, {308, 308}, {10, 10}})
    EXPECT_EQ(alpha_at(at30, x, y), 0) << x << "," << y;
  // These four points lie between 94 and 116 pixels from the centre at 154, one in each direction,
  // so a face that is shifted or too small fails here.
  for (auto [x, y] : {std::pair{154, 40}, {60, 154}, {250, 154}, {154, 270}})
    EXPECT_EQ(alpha_at(at30, x, y), 255) << x << "," << y;

  gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 31, 0});
  Step();
  EXPECT_NE(premultiplied_image(form.Clock->Shown()), at30) << "the second hand moves";
}

TEST_F(ClockWindow, MenuVisibilityFollowsTheClocksState) {
  TFormClock& form = Open();
  auto shown = [&] {
    form.UpdateClockMenu();
    return form.menuClock->ShownCaptions();
  };
  form.UpdateClockMenu();
  EXPECT_FALSE(form.resetPos->Visible);
  EXPECT_FALSE(form.resetAngle->Visible);
  EXPECT_FALSE(form.reset3D->Visible);
  EXPECT_FALSE(form.builtinPos->Visible);
  EXPECT_FALSE(form.resetAll->Visible);
  EXPECT_FALSE(form.P1->Visible);
  EXPECT_FALSE(form.P2->Visible);
  EXPECT_FALSE(form.StopAlarm1->Visible);
  EXPECT_EQ(form.ShowClock1->Caption, "Hide Clock");

  // Angles come out of floating-point arithmetic, so a turn this small must count as none, or the
  // reset entry would linger after the clock is straight again.
  form.Clock->Angle = 1e-15;  // within the tolerance of no turn
  form.UpdateClockMenu();
  EXPECT_FALSE(form.resetAngle->Visible);

  form.Clock->Angle = 30;
  form.UpdateClockMenu();
  EXPECT_TRUE(form.resetAngle->Visible);
  EXPECT_TRUE(form.P1->Visible);
  EXPECT_TRUE(form.P2->Visible);
  EXPECT_FALSE(form.resetAll->Visible) << "one reset alone needs no Reset All";

  // A second kind of change, on top of the angle, is what brings up Reset All.
  form.Clock->Corners[5] = -3;
  form.UpdateClockMenu();
  EXPECT_TRUE(form.reset3D->Visible);
  EXPECT_TRUE(form.resetAll->Visible);

  form.Skin->ClockState = csEVENT;
  mSettings.is_visib = false;
  form.UpdateClockMenu();
  EXPECT_TRUE(form.StopAlarm1->Visible);
  EXPECT_EQ(form.ShowClock1->Caption, "Show Clock");

  // One click must undo both the turn and the moved corner. The state and visibility are put back
  // by hand below, since they decide the Stop entry and the Show/Hide caption in the expected
  // list.
  form.resetAll->Click();
  EXPECT_EQ(form.Clock->Angle, 0);
  EXPECT_EQ(form.Clock->Corners[5], 0);
  form.Skin->ClockState = csNONE;
  mSettings.is_visib = true;
  // P1 and P2 hidden, and nothing to stop: one separator before the last two.
  std::vector<std::string> expected = {
      "About",     "Settings", "-",          "Help", "More Clocks ...", "Build Your Own Clock",
      "Set Alarm", "-",        "Hide Clock", "Exit"};
  EXPECT_EQ(shown(), expected);
  EXPECT_TRUE(form.About1->Enabled && form.Settings1->Enabled && form.Help1->Enabled);
  EXPECT_TRUE(form.Exit1->Enabled);
}

TEST_F(ClockWindow, SizeAndPlacementComeBackWithinTheMonitors) {
  auto skin = fixture_skin();
  skin->placement = std::make_unique<rClockState>();
  // With the stored width the window would reach from -50000 to 50000 and cross the monitor. Once
  // the size is cut to the monitor's, the same x leaves it far off to the left, so the position
  // has to be corrected for the reduced size.
  skin->placement->x = -50000;
  skin->placement->y = 40;
  skin->placement->dx = 100000;
  skin->placement->dy = 100000;
  mForm = std::make_unique<TFormClock>(nullptr);
  mForm->InstallSkin(std::move(skin));
  mForm->FormShow();
  QApplication::processEvents();
  const TMonitor monitor = Screen->Monitors(0);
  const int32_t largest = std::max(monitor.Width(), monitor.Height());
  EXPECT_LE(mForm->ClientWidth(), largest);
  EXPECT_LE(mForm->ClientHeight(), largest);
  EXPECT_GE(mForm->Widget()->x() + mForm->ClientWidth(), monitor.Left()) << "part of it shows";
  // The clock control is square and takes the shorter side of the window.
  EXPECT_EQ(mForm->Clock->Width(), std::min(mForm->ClientWidth(), mForm->ClientHeight()));
}

TEST_F(ClockWindow, CloseKeepsThePlacementInTheSettingsFile) {
  TFormClock& form = Open();
  form.SetBounds(37, 41, 200, 200);
  form.Widget()->move(37, 41);
  form.Clock->Angle = 30;
  form.CloseClock();
  rAppCommons read;
  // The loader fills whatever gAppCommons points to. Pointing it at a fresh object means the
  // values checked below come from the file and not from mSettings, and the pointer goes back
  // before read leaves scope.
  gAppCommons = &read;
  ASSERT_TRUE(load_app_settings_from(SettingsPath()));
  gAppCommons = &mSettings;
  EXPECT_TRUE(read.ClockStateRead);
  EXPECT_EQ(read.ClockState.x, 37);
  EXPECT_EQ(read.ClockState.y, 41);
  EXPECT_EQ(read.ClockState.dx, 200);
  EXPECT_EQ(read.ClockState.dy, 200);
  EXPECT_EQ(read.ClockState.angle, 30);
}

TEST_F(ClockWindow, TheWindowManagersCloseTakesTheSameRoad) {
  TFormClock& form = Open();
  // With no file beforehand, its presence afterwards proves that this close wrote it.
  ASSERT_FALSE(std::ifstream(SettingsPath()).good());
  QCloseEvent close;
  QCoreApplication::sendEvent(form.Widget(), &close);
  EXPECT_FALSE(close.isAccepted()) << "the window stays until the close query ran";
  // sendEvent returns once the handler has refused the event; the close query itself is queued,
  // and runs here, writing the settings and hiding the window.
  QApplication::processEvents();
  EXPECT_TRUE(std::ifstream(SettingsPath()).good()) << "the close query wrote the settings";
  EXPECT_FALSE(form.Widget()->isVisible());
}

TEST_F(ClockWindow, ThePlacementComesFromTheFileOnlyWhenItHeldOne) {
  // The window is never shown in this test, so the placement stays pending and can be looked at.
  mForm = std::make_unique<TFormClock>(nullptr);
  auto skin = fixture_skin();
  skin->placement = std::make_unique<rClockState>();
  skin->placement->x = 11;
  skin->placement->angle = 45;
  mForm->InstallSkin(std::move(skin));

  mSettings.ClockStateRead = false;
  mSettings.ClockState.x = 99;
  mForm->TakeSettings(true);
  ASSERT_NE(mForm->PendingPlacement, nullptr);
  EXPECT_EQ(mForm->PendingPlacement->x, 11) << "a file without the block keeps the skin's placement";
  EXPECT_EQ(mForm->PendingPlacement->angle, 45);

  mSettings.ClockStateRead = true;
  mForm->TakeSettings(true);
  EXPECT_EQ(mForm->PendingPlacement->x, 99);
  // The skin's 45 is gone although the file's block set only x: the block replaces the skin's
  // placement as a whole and is not merged field by field.
  EXPECT_EQ(mForm->PendingPlacement->angle, 0);

  // No file: the display settings come from the skin.
  mForm->Skin->UseSecond = 0;
  mSettings.sh_shand = true;
  mForm->TakeSettings(false);
  EXPECT_FALSE(mSettings.sh_shand);
}

TEST_F(ClockWindow, StoredColoursReachTheSkinsColourEntries) {
  auto skin = fixture_skin();
  rAppCommons pulled;
  pull_settings_from_skin(skin.get(), pulled);
  EXPECT_EQ(pulled.color_tx, cDrawEntries::FindByName(skin->branches[2].get(), "alarm_text_color")->Color());
  // Zero stands for no stored colour, so the skin's own colours must differ from it for the checks
  // below to mean anything.
  EXPECT_NE(pulled.color_tx, 0u);
  EXPECT_NE(pulled.color_sh, 0u);

  // These globals remember the skin's own colours across calls, so they are cleared here and again
  // at the end to keep one test's skin from reaching another.
  gSkinTextColour = gSkinShadowColour = 0;
  rAppCommons stored;
  stored.color_tx = 0xFF00FF00u;
  apply_skin_colours(skin.get(), stored);
  EXPECT_EQ(gSkinTextColour, pulled.color_tx) << "the skin's own colour is remembered";
  EXPECT_EQ(gSkinShadowColour, pulled.color_sh);
  rDrawEntry* text = cDrawEntries::FindByName(skin->branches[2].get(), "alarm_text_color");
  rDrawEntry* shadow = cDrawEntries::FindByName(skin->branches[2].get(), "alarm_shadow_color");
  EXPECT_EQ(text->Color(), 0xFF00FF00u);
  EXPECT_EQ(shadow->Color(), pulled.color_sh) << "none leaves the skin's colour";

  stored.color_tx = 0xFF0000FFu;
  // Takes the skin's current alarm values into stored, so the first push settles what still
  // differs and the second finds every value equal and returns false.
  pull_settings_from_skin(skin.get(), pulled);
  stored.alarm_tx = pulled.alarm_tx;
  stored.alarm_tm = pulled.alarm_tm;
  push_settings_to_skin(skin.get(), stored);  // settle the other values
  EXPECT_EQ(text->Color(), 0xFF0000FFu);
  EXPECT_FALSE(push_settings_to_skin(skin.get(), stored)) << "nothing left to change";
  gSkinTextColour = gSkinShadowColour = 0;
}

TEST_F(ClockWindow, SkinsLoadFromTheirContainerAndAFailureKeepsTheOldOne) {
  TFormClock& form = Open(false);
  rQmManifest manifest;
  manifest.document = std::string(CLOCK_APP_DATA) + "/fixture_clock.rf";
  tBytes container;
  std::string error;
  ASSERT_TRUE(qm_pack(manifest, container, error)) << error;
  auto flow = cMemoryFlow::CreateFrom(container.data(), static_cast<int64_t>(container.size()));
  // The flow may already be open when created, so either case is accepted.
  ASSERT_TRUE(flow->IsOpened() || flow->Open());
  ASSERT_TRUE(form.LoadClockSkin("", flow.get()));
  ASSERT_NE(form.Skin, nullptr);
  // The form owns the skin and the control holds a plain pointer to it, so both must change
  // together on a load.
  EXPECT_EQ(form.Clock->Skin, form.Skin.get());
  EXPECT_EQ(form.Skin->ClockName, "Fixture~)Clock");
  // Compared by address further down: a failed load must leave this very object in place, not an
  // equal one built again.
  const rSkinClock* loaded = form.Skin.get();

  // A bare document is no container; a missing file is nothing at all.
  const std::string document = fixture_document();
  auto bare = cMemoryFlow::CreateFrom(document.data(), static_cast<int64_t>(document.size()));
  ASSERT_TRUE(bare->IsOpened() || bare->Open());
  EXPECT_FALSE(form.LoadClockSkin("", bare.get()));
  EXPECT_FALSE(form.LoadClockSkin(mFolder.path().toStdString() + "/missing.qm", nullptr));
  EXPECT_EQ(form.Skin.get(), loaded);
}

// A skin of 500,001 bytes or more loads behind a wait form, which is gone
// when the load is done.
TEST_F(ClockWindow, LargeSkinsLoadBehindAWaitForm) {
  TFormClock& form = Open(false);
  const std::string bulk = mFolder.path().toStdString() + "/bulk.bin";
  {
    std::ofstream out(bulk, std::ios::binary);
    // A pseudo-random sequence with a fixed seed gives the same bytes on each run and leaves
    // compression little to gain, so the container stays above the limit asserted below. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    uint32_t v = 12345;
    for (int i = 0; i < 600000; ++i) {
      v = v * 1103515245u + 12345u;
      out.put(static_cast<char>(v >> 24));
    }
  }
  rQmManifest manifest;
  manifest.document = std::string(CLOCK_APP_DATA) + "/fixture_clock.rf";
  manifest.data.push_back({77, false, bulk});
  tBytes container;
  std::string error;
  ASSERT_TRUE(qm_pack(manifest, container, error)) << error;
  ASSERT_GE(container.size(), 500001u);
  auto flow = cMemoryFlow::CreateFrom(container.data(), static_cast<int64_t>(container.size()));
  ASSERT_TRUE(flow->IsOpened() || flow->Open());
  // Counts the top-level widgets, so a wait form that is left over, even a hidden one, makes the
  // second count larger.
  const auto windows = [] { return QApplication::topLevelWidgets().size(); };
  const auto before = windows();
  ASSERT_TRUE(form.LoadClockSkin("", flow.get()));
  EXPECT_EQ(form.Skin->ClockName, "Fixture~)Clock");
  EXPECT_EQ(windows(), before) << "the wait form outlived the load";
}

TEST_F(ClockWindow, NoSkinShowsNothingButTheWindowWorks) {
  TFormClock& form = Open(false);
  EXPECT_EQ(form.Skin, nullptr);
  EXPECT_EQ(premultiplied_image(form.Clock->Shown()).size(), QSize(309, 309));
  EXPECT_EQ(alpha_at(premultiplied_image(form.Clock->Shown()), 154, 154), 0);
  // Holds as long as embedded_files_register has not run; the next test is the one that calls it.
  EXPECT_FALSE(form.LoadBuiltinSkin()) << "no built-in skin is registered in the tests";
  EXPECT_TRUE(mSettings.is_visib) << "without a tray the clock stays visible";
  form.UpdateClockMenu();
  EXPECT_FALSE(form.builtinPos->Visible);
}

// The built-in skin read on a thread while the start goes on is taken by the
// window's creation and paints the face a read on the spot paints; a read
// that nobody took is dropped, and the window then reads the skin itself.
TEST_F(ClockWindow, BuiltinSkinReadAheadPaintsTheFaceOfAReadOnTheSpot) {
  embedded_files_register();
  // Captures the fixture, not a window, so each call paints whichever window mForm holds at that
  // time. The copy lets the first picture outlive its window.
  const auto face = [this] {
    mForm->FormShow();
    QApplication::processEvents();
    Step();
    return premultiplied_image(mForm->Clock->Shown()).copy();
  };
  // Must come before the window is constructed, since the constructor is what collects the result.
  builtin_skin_read_ahead();
  mForm = std::make_unique<TFormClock>(nullptr);
  ASSERT_NE(mForm->Skin, nullptr) << "the read ahead gave no skin";
  const std::string name = mForm->Skin->ClockName;
  const QImage ahead = face();
  mForm.reset();

  builtin_skin_read_ahead();
  // Discards the read just started, so the constructor below finds nothing waiting and has to load
  // the skin on its own.
  builtin_skin_read_ahead_drop();
  mForm = std::make_unique<TFormClock>(nullptr);
  ASSERT_NE(mForm->Skin, nullptr) << "the window did not read the skin itself";
  EXPECT_EQ(mForm->Skin->ClockName, name);
  const QImage spot = face();
  ASSERT_FALSE(ahead.isNull());
  // Two blank pictures would compare equal as well, so the centre is checked for paint first.
  EXPECT_GT(alpha_at(ahead, 154, 154), 0) << "no face was painted";
  EXPECT_TRUE(ahead == spot) << "the faces differ";
}

}  // namespace
