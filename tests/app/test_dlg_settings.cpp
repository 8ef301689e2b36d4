// The Settings dialog against fake window operations: what each control
// writes and sets off, what the skin enables, and the window-mode switch.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLineEdit>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/com_dlg_settings.h"
#include "app/installs_settings.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_color_button.h"
#include "controls/lmx_label.h"
#include "controls/lmx_spin_edit.h"
#include "platform/vcl_dialogs.h"
#include "render/qsf_renderer_font.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"
#include "tests/app/clock_test_support.h"

namespace {

using clock_test::skin_from;

// Drives a real TFormSettings whose window operations are replaced by lambdas that add a word to
// one shared list, so a test can compare the setting written as well as the exact order of what
// follows it. The fixture points gAppCommons at its own settings before a dialog exists, and the
// dialog hands itself back through the address of mDialog. A dialog test opens, changes a control,
// then reads mSettings and mFakes.calls. The enabling test needs no dialog: it asks skin_enabling
// about three skins directly.
std::string fixture_document() {
  return clock_test::app_document("fixture_clock.rf");
}

// Every part the dialog looks for that the fixture lacks.
const char* const kRichSkin =
    "~\\quill@clock\\\n~<minver = 1 >\n~<scdx = 380 >\n~<cofs = 0.12 >\n~<crad = 0.075 >\n~<zlen = 0.24 >\n"
    "~{spot <x=0.5;y=0.5>}\n~{initialize}\n"
    "~[resources <group>]~<#info_clock:text=\"Drag to move\">~]\n"
    "~[back <group>]~{origin <kind=SPOT>}\n"
    "~[foreach <group;type=H360>]~{object <entry;type=HOUR;style=FONT>}~]\n"
    "~[foreach <group;type=DATE>]~{object <entry;type=DATE;x=\"0\";y=\"-44\";mask=\"DD.MM.YY\">}~]\n"
    "~[foreach <group;type=DIGITS>]~{object "
    "<entry;type=DIGITS;x=\"0\";y=\"-24\";mask=\"HH:MM\";style=FONT>}~]\n"
    "~[foreach <group;type=AMPM>]~{draw_circle <entry;x=\"0\";y=\"0\";r=\"5\">}~]\n"
    "~[foreach <group;type=COUNTDOWN>]~<textcolor=[0,0,255];name=event_text_color>~]\n"
    "~]\n"
    "~[controls <group>]~{object <entry;type=BUTTON_INFO>}~{object <entry;type=BUTTON_CLOSE>}~]\n"
    "~\\\\\n";

// The actions capture this object's address, so it has to stay in place and outlive a dialog made
// with them. It also owns the skin that the dialog sees as a plain pointer.
struct Fakes {
  std::unique_ptr<rSkinClock> skin;
  std::vector<std::string> calls;
  // The answer push_settings gives: false plays a push that altered nothing, after which the
  // dialog is expected to leave the redraw out.
  bool push_changes = true;

  rClockActions Actions() {
    rClockActions a;
    // Looks the skin up on each call, so later calls see a skin that was put in the Fakes
    // meanwhile.
    a.skin = [this] { return skin.get(); };
    // The returned lambda keeps its own copy of the word, because the string built from the
    // literal is gone once the statement ends.
    auto note = [this](const std::string& what) { return [this, what] { calls.push_back(what); }; };
    a.push_settings = [this] {
      calls.push_back("push");
      return push_changes;
    };
    a.invalidate = note("invalidate");
    // The mode is logged as a number: cpFFRONT reads "pos 3" and cpKEEPTOP "pos 2" in the expected
    // lists.
    a.apply_clock_pos = [this](uint8_t mode) { calls.push_back("pos " + std::to_string(mode)); };
    a.apply_flip3d_policy = note("flip3d");
    a.set_taskbar_button = [this](bool show) {
      calls.push_back(std::string("taskbar ") + (show ? "1" : "0"));
    };
    a.set_window_mode = [this](bool framed) {
      calls.push_back(std::string("framed ") + (framed ? "1" : "0"));
    };
    a.add_tray_icon = note("tray add");
    a.remove_tray_icon = note("tray remove");
    a.reset_position_mode = note("reset mode");
    a.sync_autostart = note("autostart");
    a.set_animation_speed = [this](int32_t v) { calls.push_back("speed " + std::to_string(v)); };
    a.repaint_clock = note("repaint");
    a.update_countdown_state = note("countdown");
    a.store_placement = note("placement");
    a.save_settings = [this] {
      calls.push_back("save");
      return true;
    };
    return a;
  }
};

class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Open, since the dialog reaches the settings through this global.
    gAppCommons = &mSettings;
    mFakes.skin = skin_from(fixture_document());
  }
  void TearDown() override {
    // A dialog that closed itself has left a null pointer here, and deleting null does nothing.
    // Pending events then run while the global still points at living settings.
    delete mDialog;
    QApplication::processEvents();
    gAppCommons = nullptr;
  }
  // Settings that should be in force at the start must be set before this call. Whatever building
  // and showing the dialog set off is cleared, so a test finds only the calls of its own steps.
  TFormSettings& Open() {
    (new TFormSettings(&mDialog, mFakes.Actions(), 100, 100))->FormShow();
    mFakes.calls.clear();
    return *mDialog;
  }
  // The calls a click on the box sets off.
  std::vector<std::string> Toggle(TLMXCheckBox* box) {
    mFakes.calls.clear();
    // Asking for the opposite of the present state makes it a real change whatever value the
    // setting began with.
    box->SetChecked(!box->Checked());
    return mFakes.calls;
  }

  rAppCommons mSettings;
  Fakes mFakes;
  TFormSettings* mDialog = nullptr;
};

using calls = std::vector<std::string>;

TEST_F(SettingsDialog, EachBoxWritesItsKeyAndSetsOffItsFollowUp) {
  TFormSettings& d = Open();
  rAppCommons& s = mSettings;
  const calls push_inv{"push", "invalidate"};
  // The rows point into the dialog and into mSettings, so the key read after the toggle is the
  // live value and not a copy.
  struct Row {
    TLMXCheckBox* box;
    bool* key;
    calls follow;
  } rows[] = {
      {d.showDate, &s.sh_date, push_inv},
      {d.showSecHand, &s.sh_shand, push_inv},
      {d.showAMPM, &s.sh_ampm, push_inv},
      {d.showFDig1324, &s.sh_d1324, push_inv},
      {d.showTimeDig, &s.sh_dtime, push_inv},
      {d.showTimeDig24, &s.sh_24hrs, push_inv},
      {d.showGlass, &s.sh_glass, {"invalidate"}},
      {d.showImage, &s.sh_climg, push_inv},
      {d.showAnnAnn, &s.use_cann, {"push", "countdown", "invalidate"}},
      {d.prevClBtns, &s.prevbtns, {"push"}},
      {d.showBtnInfo, &s.sh_binfo, push_inv},
      {d.useInfoBtn, &s.info_btn, {"push"}},
      {d.useInfoClk, &s.info_clk, {}},
      {d.use3Dsw, &s.use_3dsw, {"push"}},
      {d.onTaskBar, &s.isontask, {"taskbar 1"}},
      {d.inFlip3D, &s.isinflip, {"flip3d"}},
      {d.clickThrough, &s.clk_thru, {"invalidate"}},
      {d.useClockTr, &s.usectran, {"repaint"}},
      {d.useHideTr, &s.hid_onmo, {"repaint"}},
      {d.useAccK, &s.use_acck, {}},
      {d.startWWin, &s.start_ww, {"autostart"}},
      {d.useSmoothAl, &s.smoothal, {"push"}},
      {d.useEmbSnd, &s.use_csnd, push_inv},
  };
  for (const Row& row : rows) {
    // Compared with the value before and not with a fixed one, so the rows need not know the
    // defaults.
    const bool before = *row.key;
    EXPECT_EQ(Toggle(row.box), row.follow) << row.box->Caption();
    EXPECT_NE(*row.key, before) << row.box->Caption();
  }
  // A push that changes nothing redraws nothing.
  mFakes.push_changes = false;
  EXPECT_EQ(Toggle(d.showDate), calls{"push"});
}

TEST_F(SettingsDialog, PositionsTickOneAndClickThroughGuardsForceToFront) {
  TFormSettings& d = Open();
  // Force to front goes together with click-through, so both the key and the box are turned on
  // before it is picked.
  mSettings.clk_thru = true;
  d.clickThrough->SetChecked(true);
  mFakes.calls.clear();
  d.clposFFront->SetChecked(true);
  EXPECT_EQ(mSettings.clockpos, cpFFRONT);
  EXPECT_EQ(mFakes.calls, (calls{"pos 3", "flip3d"}));
  // The position boxes act as one choice: ticking one clears the one that was ticked before.
  EXPECT_FALSE(d.clposNormal->Checked());
  d.clposPinDesk->SetChecked(true);
  EXPECT_EQ(mSettings.clockpos, cpPINDESK);
  EXPECT_FALSE(d.clposFFront->Checked());
  // Brings back the state that the next toggle must give up.
  d.clposFFront->SetChecked(true);
  // Click-through off while forcing to front: keep on top instead.
  EXPECT_EQ(Toggle(d.clickThrough), (calls{"pos 2", "invalidate"}));
  EXPECT_EQ(mSettings.clockpos, cpKEEPTOP);
  EXPECT_TRUE(d.clposKeepTop->Checked());
  EXPECT_FALSE(d.clposFFront->Enabled());
}

TEST_F(SettingsDialog, NumbersAreTruncatedAndLimited) {
  TFormSettings& d = Open();
  // The value stops at the limit of 255 and does not wrap round a byte, which would give 44.
  d.clockTransp->SetText("300");
  EXPECT_EQ(mSettings.trnclock, 255);
  // The fraction is cut off: 12.7 gives 12, where rounding would give 13.
  d.hideTransp->SetText("12.7");
  EXPECT_EQ(mSettings.trn_hide, 12);
  mFakes.calls.clear();
  d.cpuUsage->SetText("150");
  EXPECT_EQ(mSettings.int_anim, 100);
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was called.
  ASSERT_FALSE(mFakes.calls.empty());
  EXPECT_EQ(mFakes.calls.back(), "speed 100");
}

// The numbers are written in the form's own font: Arial's metrics at 14
// pixels, whatever the desktop's font.
TEST_F(SettingsDialog, NumbersShowTheirOwnFont) {
  TFormSettings& d = Open();
  for (TWrenSpinEdit* number : {d.clockTransp, d.hideTransp, d.cpuUsage}) {
    const QFont font = number->Parts().Editor()->font();
    EXPECT_EQ(font.family().toStdString(), font_map_face("Arial"));
    EXPECT_EQ(font.pixelSize(), 14);
    // QFont only repeats the family that was asked for. QFontInfo tells which one Qt really
    // matched, so this fails where the face is missing.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "Liberation Sans") << "the face is installed";
  }
}

TEST_F(SettingsDialog, ShowInWindowSwitchesTheWindowModeSafely) {
  // Starts with the things window mode has to take back: click-through, force to front and a
  // see-through clock.
  mSettings.clk_thru = true;
  mSettings.clockpos = cpFFRONT;
  mSettings.usectran = true;
  TFormSettings& d = Open();
  // Enabled at first, so the disabled state checked below must come from the toggle.
  EXPECT_TRUE(d.clockTransp->Enabled());
  // One click causes eight operations and their order is checked too: the tray icon goes before
  // the frame changes and returns last. "pos 2" is the fall from force to front to keep on top.
  EXPECT_EQ(Toggle(d.inWindow), (calls{"tray remove", "framed 1", "reset mode", "taskbar 0", "pos 2",
                                       "flip3d", "repaint", "tray add"}));
  EXPECT_TRUE(mSettings.isin_win);
  EXPECT_FALSE(mSettings.clk_thru);
  EXPECT_FALSE(d.clickThrough->Checked());
  EXPECT_EQ(mSettings.clockpos, cpKEEPTOP);
  EXPECT_TRUE(d.clposKeepTop->Checked());
  for (bool enabled : {d.clickThrough->Enabled(), d.useClockTr->Enabled(), d.clockTransp->Enabled(),
                       d.useHideTr->Enabled(), d.hideTransp->Enabled(), d.lbOnHide->Enabled()})
    EXPECT_FALSE(enabled);
  EXPECT_FALSE(d.clposFFront->Enabled());
}

TEST_F(SettingsDialog, ColoursKeepAlphaAndTheGreyResetDoesNothing) {
  TFormSettings& d = Open();
  // The fixture's shadow colour [0,0,0,90] is shown while none is set.
  EXPECT_EQ(d.colorShadow->ButtonColor(), 0x5A000000u);
  // Stands in for the colour dialog: it writes the picked colour and returns true for accepted.
  // The Runner is static, so it is taken out again right after use.
  TColorDialog::Runner = [](uint32_t& rgb) {
    rgb = 0x00FF8000u;
    return true;
  };
  d.ColorClick(true);
  TColorDialog::Runner = nullptr;
  // The colour bytes come from the pick and the top byte from the colour shown before: 0x5A (90)
  // with FF8000 gives 0x5AFF8000.
  EXPECT_EQ(mSettings.color_sh, 0x5AFF8000u);
  EXPECT_EQ(mFakes.calls, (calls{"push", "invalidate"}));

  // Two colours unlike each other and unlike the picked one, so a reset that mixes them up or does
  // nothing is noticed.
  gSkinTextColour = 0xFF112233u;
  gSkinShadowColour = 0xFF445566u;
  d.colorReset->SetColorIndex(CLR_GRAY);
  mFakes.calls.clear();
  d.ColorResetClick();
  EXPECT_EQ(mSettings.color_sh, 0x5AFF8000u);
  EXPECT_TRUE(mFakes.calls.empty());
  d.colorReset->SetColorIndex(CLR_YELLOW);
  // The reset takes the skin's colours whole, alpha included: the shadow's top byte goes from 0x5A
  // to 0xFF.
  d.ColorResetClick();
  EXPECT_EQ(mSettings.color_tx, 0xFF112233u);
  EXPECT_EQ(mSettings.color_sh, 0xFF445566u);
  // These globals outlive the fixture, so they are cleared for the tests that follow.
  gSkinTextColour = gSkinShadowColour = 0;
}

TEST_F(SettingsDialog, TheFileIsWrittenWhenTheDialogHides) {
  TFormSettings& d = Open();
  d.showDate->SetChecked(!d.showDate->Checked());
  EXPECT_EQ(std::count(mFakes.calls.begin(), mFakes.calls.end(), "save"), 0);
  d.CloseDialog();
  // With "save" as the last call, the placement found below must have been stored before the file
  // was written.
  EXPECT_EQ(mFakes.calls.back(), "save");
  EXPECT_NE(std::find(mFakes.calls.begin(), mFakes.calls.end(), "placement"), mFakes.calls.end());
  // The dialog's end passes through the event queue; once it has run, mDialog is null and TearDown
  // has nothing left to delete.
  QApplication::processEvents();
  EXPECT_EQ(mDialog, nullptr);
}

TEST(SettingsEnabling, FollowsWhatTheSkinHas) {
  auto fixture = skin_from(fixture_document());
  auto rich = skin_from(kRichSkin);
  // Made without loading a document, so no flag may be on.
  rSkinClock bare;
  struct Row {
    const char* what;
    // A pointer to member lets one loop read the same flag out of all three results.
    bool rSkinEnabling::*field;
    bool fixture, rich, bare;
  } rows[] = {
      {"date", &rSkinEnabling::date, false, true, false},
      {"second hand", &rSkinEnabling::second_hand, true, false, false},
      {"am/pm", &rSkinEnabling::ampm, false, true, false},
      {"face 13-24", &rSkinEnabling::face_1324, false, true, false},
      {"digits", &rSkinEnabling::digits, false, true, false},
      {"button info", &rSkinEnabling::button_info, false, true, false},
      {"preview buttons", &rSkinEnabling::preview_buttons, false, true, false},
      {"smooth alarm", &rSkinEnabling::smooth_alarm, true, false, false},
      {"info button", &rSkinEnabling::info_button, false, true, false},
      {"countdown", &rSkinEnabling::countdown, false, true, false},
      {"glass", &rSkinEnabling::glass, true, false, false},
      {"text colour", &rSkinEnabling::text_colour, true, false, false},
      {"shadow colour", &rSkinEnabling::shadow_colour, true, false, false},
  };
  // In each row the fixture and the rich skin have opposite answers, so a flag stuck at one value
  // fails for one of them.
  const rSkinEnabling f = skin_enabling(fixture.get()), r = skin_enabling(rich.get()),
                      b = skin_enabling(&bare);
  for (const Row& row : rows) {
    EXPECT_EQ(f.*row.field, row.fixture) << row.what;
    EXPECT_EQ(r.*row.field, row.rich) << row.what;
    EXPECT_EQ(b.*row.field, row.bare) << row.what;
  }
}

}  // namespace

namespace {

TEST_F(SettingsDialog, TheColourPreviewRingsWhileAColourControlHasTheFocus) {
  mSettings.alarm_tx = "Preview";
  // Differs from the preview's text, so the test can tell that the skin's own text is put back
  // afterwards.
  mFakes.skin->AlarmText = "own";
  TFormSettings& d = Open();
  d.Widget()->activateWindow();
  d.colorText->SetFocus();
  QApplication::processEvents();
  if (!d.colorText->Focused()) GTEST_SKIP() << "no keyboard focus on this platform";
  // Called by hand in place of the timer: the preview starts and stops when this looks at the
  // focus, not when the focus moves.
  d.TimerTest();
  EXPECT_TRUE(d.Previewing());
  EXPECT_EQ(mFakes.skin->ClockState, csALARM);
  EXPECT_EQ(mFakes.skin->AlarmText, "Preview");
  d.btnClose->SetFocus();
  QApplication::processEvents();
  d.TimerTest();
  EXPECT_FALSE(d.Previewing());
  EXPECT_EQ(mFakes.skin->ClockState, csNONE);
  EXPECT_EQ(mFakes.skin->AlarmText, "own");
  EXPECT_NE(std::find(mFakes.calls.begin(), mFakes.calls.end(), "countdown"), mFakes.calls.end());
  // The CPU number's field counts as the number having the focus.
  d.Notebook->SetPageIndex(2);
  FocusAsTab(*d.cpuUsage);
  QApplication::processEvents();
  d.TimerTest();
  EXPECT_TRUE(d.Previewing());
}

}  // namespace
