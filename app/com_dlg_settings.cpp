/*
 * Shows the clock's settings on three pages and applies each change at once, with no OK step. A
 * handler writes the key in gAppCommons first and then calls the window operations the change
 * needs, from a repaint to a switch of the window mode. FormShow fills the controls and disables
 * what the skin has no parts for, while mUpdating keeps the handlers quiet when code sets a value.
 * A timer makes the clock ring as a preview while certain controls have the focus. FormHide ends
 * the preview and saves.
 */
#include "app/com_dlg_settings.h"

#include <algorithm>
#include <cmath>

#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_banner.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_color_button.h"
#include "controls/lmx_label.h"
#include "controls/lmx_spin_edit.h"
#include "platform/vcl_app.h"
#include "platform/vcl_dialogs.h"
#include "platform/vcl_stdctrls.h"
#include "platform/win_dwm.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"

namespace {

// Codes for BranchByCode. Sounds and button infos are looked up by name in kResources, the clock
// image in kBack and the alarm and event colours in kHands; for kGlass it only matters whether the
// branch holds an entry.
constexpr uint8_t kResources = 46, kBack = 47, kHands = 48, kGlass = 49;

bool has_group(rSkinClock* skin, uint8_t type) {
  return skin->FindEntry(opcGroup, type) != nullptr;
}

bool has_object(rSkinClock* skin, uint8_t type) {
  return skin->FindEntry(opcObject, type) != nullptr;
}

// One of the names is enough; the search stops at the first one found.
bool has_named(rSkinClock* skin, uint8_t branch, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (cDrawEntries::FindByName(skin->BranchByCode(branch), name) != nullptr) return true;
  return false;
}

// The hands branch's colour entry of the kind under the first name, else the
// second.
rDrawEntry* colour_entry(rSkinClock* skin, uint8_t opcode, const char* first, const char* second) {
  if (skin == nullptr) return nullptr;
  for (const char* name : {first, second}) {
    rDrawEntry* entry = cDrawEntries::FindByName(skin->BranchByCode(kHands), name);
    // The first name that exists decides, even when its entry is of another kind: then the answer
    // is null and the second name is not tried.
    if (entry != nullptr) return entry->Opcode == opcode ? entry : nullptr;
  }
  return nullptr;
}

// Cuts the fraction off and keeps the result within 0 and high. With high 255, 254.9 gives 254,
// 300 gives 255 and -3 gives 0; a value that is not finite gives 0.
int32_t limited(double value, int32_t high) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), 0.0, static_cast<double>(high)));
}

}  // namespace

// Tells which settings have something to act on in this skin. FormShow turns the answer into
// enabled and disabled controls; without a skin the fields keep their default values.
rSkinEnabling skin_enabling(rSkinClock* skin) {
  rSkinEnabling e;
  if (skin == nullptr) return e;
  e.date = has_group(skin, etDATE);
  e.second_hand = has_group(skin, etHSC);
  e.ampm = has_group(skin, etAMPM);
  rDrawEntry* dial = skin->FindEntry(opcGroup, etH360);
  // The etN360 dial counts only when there is no etH360 group. The digits setting then needs an
  // etHOUR object inside the dial that was chosen.
  if (dial == nullptr) dial = skin->FindEntry(opcGroup, etN360);
  e.face_1324 = dial != nullptr && cDrawEntries::FindObjectByType(dial->List(), etHOUR) != nullptr;
  e.digits = has_group(skin, etDIGITS);
  e.button_info = has_named(
      skin, kResources,
      {"info_clock", "info_close", "info_resize", "info_rotate", "info_3d", "info_stop", "info_info"});
  e.preview_buttons = has_object(skin, etBUTTON_CLOSE) || has_object(skin, etBUTTON_ROTATE) ||
                      has_object(skin, etBUTTON_RESIZE) || has_object(skin, etBUTTON_PERSP) ||
                      has_object(skin, etBUTTON_STOP);
  e.smooth_alarm = has_group(skin, etALARM);
  e.countdown = has_group(skin, etCOUNTDOWN);
  // The button alone is not enough: the skin must also have an alarm or a countdown group.
  e.info_button = has_object(skin, etBUTTON_INFO) && (e.smooth_alarm || e.countdown);
  cDrawEntries* glass = skin->BranchByCode(kGlass);
  // A glass branch without entries counts as no glass.
  e.glass = glass != nullptr && glass->Head() != nullptr;
  e.image = has_named(skin, kBack, {"clock_image"});
  e.embedded_sounds = has_named(skin, kResources, {"event_sound", "alarm_sound"});
  e.text_colour = colour_entry(skin, opcTextColor, "alarm_text_color", "event_text_color") != nullptr;
  e.shadow_colour = colour_entry(skin, opcShadowColor, "alarm_shadow_color", "event_shadow_color") != nullptr;
  return e;
}

TLMXCheckBox* TFormSettings::Box(TWinControl* page, int32_t x, int32_t row, int32_t width,
                                 const char* caption) {
  auto* box = new TLMXCheckBox(this);
  box->SetParent(page);
  // Rows are 25 pixels apart and boxes 22 high, so row 3 starts at 8 + 75 = 83 and leaves 3 pixels
  // before row 4.
  box->SetBounds(x, 8 + row * 25, width, 22);
  box->SetFontFace("Arial");
  box->SetFontSize(9);
  box->SetCaption(caption);
  return box;
}

// A whole-number field from 0 to high. Callers still pass its value through limited before they
// store it.
TWrenSpinEdit* TFormSettings::Number(TWinControl* page, int32_t x, int32_t y, double high) {
  auto* edit = new TWrenSpinEdit(this);
  edit->SetParent(page);
  edit->SetBounds(x, y, 150, 26);
  edit->SetMinValue(0);
  edit->SetMaxValue(high);
  edit->SetIncrement(1);
  edit->SetPrecision(0);
  edit->SetTrackBarWidth(200);
  edit->SetTrackBarOrientation(trVertical);
  edit->SetEditFont("Arial", 14);
  return edit;
}

// Ties a box to its key. The key is written before the follow-up runs, so follow-ups can read the
// new value from gAppCommons. It is held by reference and must therefore outlive the box; an empty
// follow-up means that storing the value is all there is to do.
void TFormSettings::Bind(TLMXCheckBox* box, bool& key, std::function<void()> then) {
  box->OnClick = [this, box, &key, then = std::move(then)](TObject*) {
    if (mUpdating) return;
    key = box->Checked();
    if (then) then();
  };
}

void TFormSettings::PushInvalidate() {
  // Repaints only when the push reports a changed skin; with no push bound, nothing is repainted
  // either.
  if (mActions.push_settings && mActions.push_settings()) act(mActions.invalidate);
}

TFormSettings::TFormSettings(TFormSettings** owner_pointer, rClockActions actions, int32_t x, int32_t y)
    : TDialogForm(dialog_slot(*owner_pointer), 480, 410, false), mActions(std::move(actions)), mX(x), mY(y) {
  rAppCommons& s = *gAppCommons;
  Banner = new TLumenixControl(this);
  Banner->SetParent(this);
  Banner->SetBounds(0, 0, 480, 69);
  mBanner = std::make_unique<TLumenixBanner>();
  mBanner->SetFramed(true);
  Banner->SetScene(mBanner.get());
  Notebook = new TTabbedNotebook(this);
  Notebook->SetParent(this);
  // The pages fill what the banner (69) and the bottom row (30) leave: 311 pixels, from 69 down to
  // 380, where mBottom starts.
  Notebook->SetBounds(0, 69, 480, 410 - 69 - 30);
  TPanel* clock = Notebook->AddPage("Clock Options");
  TPanel* desk = Notebook->AddPage("Desktop Integration");
  TPanel* misc = Notebook->AddPage("Miscellaneous");

  auto push = [this] { PushInvalidate(); };
  // For settings that are pushed to the skin without asking for a repaint; the answer is dropped.
  auto push_only = [this] {
    if (mActions.push_settings) mActions.push_settings();
  };
  showDate = Box(clock, 10, 0, 225, "Show Date");
  Bind(showDate, s.sh_date, push);
  showSecHand = Box(clock, 10, 1, 225, "Show Second Hand");
  Bind(showSecHand, s.sh_shand, push);
  showAMPM = Box(clock, 10, 2, 225, "Show AM/PM");
  Bind(showAMPM, s.sh_ampm, push);
  showFDig1324 = Box(clock, 10, 3, 225, "Show Face Digits 13-24 Hours");
  Bind(showFDig1324, s.sh_d1324, push);
  showTimeDig = Box(clock, 10, 4, 225, "Show Time Digits");
  Bind(showTimeDig, s.sh_dtime, [this, push] {
    // The 24-hour box depends on the time digits being shown, but only in a skin that has them. In
    // other skins it stays disabled as FormShow left it.
    if (mHasDigits) showTimeDig24->SetEnabled(gAppCommons->sh_dtime);
    push();
  });
  showTimeDig24 = Box(clock, 10, 5, 225, "Show Time Digits 24 Hours");
  Bind(showTimeDig24, s.sh_24hrs, push);
  showGlass = Box(clock, 10, 6, 225, "Show Glass");
  // Asks for a repaint without a push to the skin.
  Bind(showGlass, s.sh_glass, [this] { act(mActions.invalidate); });
  showImage = Box(clock, 10, 7, 225, "Show Clock Image");
  Bind(showImage, s.sh_climg, push);
  showAnnAnn = Box(clock, 10, 8, 225, "Show Annual Anniversary");
  // The countdown is worked out anew after the push and before the window updates its state and
  // repaints, so both see the new setting. When the push reports no change, all of this is
  // skipped.
  Bind(showAnnAnn, s.use_cann, [this] {
    if (!mActions.push_settings || !mActions.push_settings()) return;
    if (rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr) skin->UpdateCountdown(true);
    act(mActions.update_countdown_state);
    act(mActions.invalidate);
  });
  prevClBtns = Box(clock, 245, 0, 225, "Preview Clock Buttons");
  Bind(prevClBtns, s.prevbtns, push_only);
  showBtnInfo = Box(clock, 245, 1, 225, "Show Info About Buttons");
  Bind(showBtnInfo, s.sh_binfo, push);
  useInfoBtn = Box(clock, 245, 2, 225, "Use Info Button on Clock");
  Bind(useInfoBtn, s.info_btn, push_only);
  useInfoClk = Box(clock, 245, 3, 225, "Use Info Left Click on Tray");
  Bind(useInfoClk, s.info_clk, nullptr);
  use3Dsw = Box(clock, 245, 4, 225, "3D button switches countdowns");
  Bind(use3Dsw, s.use_3dsw, push_only);
  colorText = new TLMXColorButton(this);
  colorText->SetParent(clock);
  colorText->SetBounds(245, 140, 95, 44);
  colorText->SetButtonText("Alarm Text");
  colorText->OnClick = [this](TObject*) { ColorClick(false); };
  colorShadow = new TLMXColorButton(this);
  colorShadow->SetParent(clock);
  colorShadow->SetBounds(345, 140, 85, 44);
  colorShadow->SetButtonText("Shadow");
  colorShadow->OnClick = [this](TObject*) { ColorClick(true); };
  colorReset = new TLMXButton(this);
  colorReset->SetTabStop(true);  // the form's buttons take clicks and the focus
  colorReset->SetParent(clock);
  colorReset->SetBounds(435, 140, 30, 44);
  colorReset->SetButtonText("*");
  colorReset->OnClick = [this](TObject*) { ColorResetClick(); };

  clposPinDesk = Box(desk, 10, 0, 225, "Pin to Desktop");
  clposNormal = Box(desk, 10, 1, 225, "Normal Window Position");
  clposKeepTop = Box(desk, 10, 2, 225, "Keep On Top");
  clposFFront = Box(desk, 10, 3, 225, "Force to Front (on Click-Through)");
  // The index of a box here is the mode its click stores in clockpos, so the order has to agree
  // with the cp constants that TickPositions compares with.
  const TLMXCheckBox* positions[4] = {clposPinDesk, clposNormal, clposKeepTop, clposFFront};
  for (uint8_t mode = 0; mode < 4; ++mode) {
    const_cast<TLMXCheckBox*>(positions[mode])->OnClick = [this, mode](TObject*) {
      if (!mUpdating) PositionClick(mode);
    };
  }
  onTaskBar = Box(desk, 10, 4, 225, "Show Clock on Taskbar");
  Bind(onTaskBar, s.isontask, [this] { act<bool>(mActions.set_taskbar_button, gAppCommons->isontask); });
  inWindow = Box(desk, 10, 5, 225, "Show Clock in Window");
  Bind(inWindow, s.isin_win, [this] { WindowModeClick(); });
  // This desktop has no such switcher: the box stays hidden, and its setting
  // is kept in the file as it was.
  inFlip3D = Box(desk, 10, 6, 225, "Show Clock in Flip 3D");
  Bind(inFlip3D, s.isinflip, [this] { act(mActions.apply_flip3d_policy); });
  inFlip3D->Hide();
  clickThrough = Box(desk, 10, 6, 225, "Click-Through");
  Bind(clickThrough, s.clk_thru, [this] {
    // Force to Front is only offered together with click-through. When click-through is switched
    // while that mode is active, the clock falls back to Keep On Top, and the ticks and the window
    // follow before the box is enabled or disabled.
    if (gAppCommons->clockpos == cpFFRONT) {
      gAppCommons->clockpos = cpKEEPTOP;
      TickPositions();
      act<uint8_t>(mActions.apply_clock_pos, gAppCommons->clockpos);
    }
    clposFFront->SetEnabled(gAppCommons->clk_thru);
    act(mActions.invalidate);
  });
  useAccK = Box(desk, 10, 7, 225, "Use Access Key (Ctrl+Shift+Alt)");
  Bind(useAccK, s.use_acck, nullptr);
  useClockTr = Box(desk, 250, 0, 215, "Clock Transparency");
  // The number can be edited only while its box is ticked; the stored value stays when the box is
  // cleared.
  Bind(useClockTr, s.usectran, [this] {
    clockTransp->SetEnabled(gAppCommons->usectran);
    act(mActions.repaint_clock);
  });
  clockTransp = Number(desk, 270, 32, 255);
  clockTransp->OnChange = [this](TObject*) {
    if (mUpdating) return;
    gAppCommons->trnclock = limited(clockTransp->Value(), 255);
    act(mActions.repaint_clock);
  };
  useHideTr = Box(desk, 250, 3, 215, "Hide on Mouse Over");
  Bind(useHideTr, s.hid_onmo, [this] {
    lbOnHide->SetEnabled(gAppCommons->hid_onmo);
    hideTransp->SetEnabled(gAppCommons->hid_onmo);
    act(mActions.repaint_clock);
  });
  lbOnHide = new TLMXLabel(this);
  lbOnHide->SetParent(desk);
  lbOnHide->SetBounds(270, 108, 195, 20);
  lbOnHide->SetCaption("Hide on Mouse Over Transparency");
  hideTransp = Number(desk, 270, 130, 255);
  hideTransp->OnChange = [this](TObject*) {
    if (mUpdating) return;
    gAppCommons->trn_hide = limited(hideTransp->Value(), 255);
    act(mActions.repaint_clock);
  };

  startWWin = Box(misc, 10, 0, 300, "Start Clock at Login");
  Bind(startWWin, s.start_ww, [this] { act(mActions.sync_autostart); });
  useSmoothAl = Box(misc, 10, 1, 300, "Use Smooth Alarm");
  Bind(useSmoothAl, s.smoothal, push_only);
  useEmbSnd = Box(misc, 10, 2, 300, "Use Embedded Sounds");
  Bind(useEmbSnd, s.use_csnd, push);
  lbCpu = new TLMXLabel(this);
  lbCpu->SetParent(misc);
  lbCpu->SetBounds(10, 90, 200, 50);
  lbCpu->SetCaption("Clock CPU endurance~) (affects smoothness~)of animation)");
  cpuUsage = Number(misc, 220, 96, 100);
  cpuUsage->OnChange = [this](TObject*) {
    if (mUpdating) return;
    gAppCommons->int_anim = limited(cpuUsage->Value(), 100);
    act<int32_t>(mActions.set_animation_speed, gAppCommons->int_anim);
  };

  mBottom = new TPanel(this);
  mBottom->SetParent(this);
  mBottom->SetBounds(0, 380, 480, 30);
  btnHelp = new TLMXButton(this);
  btnHelp->SetTabStop(true);  // the form's buttons take clicks and the focus
  btnHelp->SetParent(mBottom);
  btnHelp->SetBounds(10, 2, 90, 26);
  btnHelp->SetButtonText("Help");
  btnHelp->OnClick = [this](TObject*) { act(mActions.help); };
  btnClose = new TLMXButton(this);
  btnClose->SetTabStop(true);  // the form's buttons take clicks and the focus
  btnClose->SetParent(mBottom);
  btnClose->SetBounds(380, 2, 90, 26);
  btnClose->SetButtonText("Close");
  btnClose->OnClick = [this](TObject*) { CloseDialog(); };
  // Ticks every 100 ms once enabled. It stays off until FormShow finds a skin with a text or
  // shadow colour to set.
  timerTest = new TTimer(this);
  timerTest->SetInterval(100);
  timerTest->SetEnabled(false);
  timerTest->SetOnTimer([this](TObject*) { TimerTest(); });
}

// Members are destroyed before the base class. Left to the base, the control would still point to
// a scene that mBanner had already freed.
TFormSettings::~TFormSettings() {
  // The banner's control goes before the banner it shows.
  delete Banner;
}

// Makes the four position boxes act as one choice by ticking only the one that matches clockpos.
// The flag is put back to its former value instead of cleared, because FormShow calls this in the
// middle of its own update.
void TFormSettings::TickPositions() {
  const bool was = mUpdating;
  mUpdating = true;
  const uint8_t mode = gAppCommons->clockpos;
  clposPinDesk->SetChecked(mode == cpPINDESK);
  clposNormal->SetChecked(mode == cpNORMAL);
  clposKeepTop->SetChecked(mode == cpKEEPTOP);
  clposFFront->SetChecked(mode == cpFFRONT);
  mUpdating = was;
}

// The mode comes from the box that was clicked, not from its tick. A click on the current mode
// would clear its box, and TickPositions sets it again.
void TFormSettings::PositionClick(uint8_t mode) {
  gAppCommons->clockpos = mode;
  TickPositions();
  act<uint8_t>(mActions.apply_clock_pos, mode);
  act(mActions.apply_flip3d_policy);
}

// Click-through and both transparencies are not offered while the clock is in a window. Outside
// that mode the boxes come back, but the numbers and the label follow their own keys: with
// usectran off, clockTransp stays disabled. It reads the settings, not the boxes, so the keys must
// be written first.
void TFormSettings::WindowModeEnabling() {
  const rAppCommons& s = *gAppCommons;
  if (s.isin_win) {
    for (TLMXCheckBox* box : {clickThrough, useClockTr, useHideTr}) box->SetEnabled(false);
    clockTransp->SetEnabled(false);
    hideTransp->SetEnabled(false);
    lbOnHide->SetEnabled(false);
  } else {
    for (TLMXCheckBox* box : {clickThrough, useClockTr, useHideTr}) box->SetEnabled(true);
    clockTransp->SetEnabled(s.usectran);
    hideTransp->SetEnabled(s.hid_onmo);
    lbOnHide->SetEnabled(s.hid_onmo);
  }
}

void TFormSettings::WindowModeClick() {
  rAppCommons& s = *gAppCommons;
  WindowModeEnabling();
  // Window mode ends click-through, and with it Force to Front. For example, clk_thru on with
  // cpFFRONT becomes clk_thru off with cpKEEPTOP. mUpdating is set around the untick so that the
  // box's own handler does not run and apply the position too early.
  if (s.isin_win && s.clk_thru) {
    s.clk_thru = false;
    mUpdating = true;
    clickThrough->SetChecked(false);
    mUpdating = false;
    if (s.clockpos == cpFFRONT) {
      s.clockpos = cpKEEPTOP;
      TickPositions();
    }
    clposFFront->SetEnabled(s.clk_thru);
  }
  // The tray icon is taken away before the window changes its mode and comes back as the last
  // step, when position, taskbar button and painting are settled.
  act(mActions.remove_tray_icon);
  // Read before the switch and set again after it, so that the clock stays where it was.
  const TPoint at = mActions.window_pos ? mActions.window_pos() : TPoint{};
  act<bool>(mActions.set_window_mode, s.isin_win);
  if (mActions.window_pos) act<TPoint>(mActions.set_window_pos, at);
  // The mode in clockpos is often the same as before; without this the apply below could take it
  // as already done.
  act(mActions.reset_position_mode);
  act<bool>(mActions.set_taskbar_button, s.isontask);
  act<uint8_t>(mActions.apply_clock_pos, s.clockpos);
  act(mActions.apply_flip3d_policy);
  act(mActions.repaint_clock);
  act(mActions.add_tray_icon);
}

// Fills the controls from the settings and the skin, then shows the form. It all happens with
// mUpdating set; otherwise setting the ticks and numbers could run the handlers and apply settings
// nobody changed.
void TFormSettings::FormShow() {
  const rAppCommons& s = *gAppCommons;
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  mUpdating = true;
  // The Windows 7 caption never applies here.
  clposPinDesk->SetCaption("Pin to Desktop");
  TickPositions();
  useAccK->SetChecked(s.use_acck);
  onTaskBar->SetChecked(s.isontask);
  inFlip3D->SetChecked(s.isinflip);
  inFlip3D->SetEnabled(is_dwm_composition_enabled());
  inWindow->SetChecked(s.isin_win);
  WindowModeEnabling();
  clickThrough->SetChecked(s.clk_thru);
  clposFFront->SetEnabled(s.clk_thru);
  useClockTr->SetChecked(s.usectran);
  clockTransp->SetValue(s.trnclock);
  useHideTr->SetChecked(s.hid_onmo);
  hideTransp->SetValue(s.trn_hide);

  const rSkinEnabling e = skin_enabling(skin);
  mHasDigits = e.digits;
  showDate->SetEnabled(e.date);
  showSecHand->SetEnabled(e.second_hand);
  showAMPM->SetEnabled(e.ampm);
  showFDig1324->SetEnabled(e.face_1324);
  showTimeDig->SetEnabled(e.digits);
  showTimeDig24->SetEnabled(e.digits);
  showBtnInfo->SetEnabled(e.button_info);
  prevClBtns->SetEnabled(e.preview_buttons);
  useSmoothAl->SetEnabled(e.smooth_alarm);
  useInfoBtn->SetEnabled(e.info_button);
  showAnnAnn->SetEnabled(e.countdown);
  use3Dsw->SetEnabled(e.countdown);
  showGlass->SetEnabled(e.glass);
  showImage->SetEnabled(e.image);
  useEmbSnd->SetEnabled(e.embedded_sounds);
  colorText->SetEnabled(e.text_colour);
  colorShadow->SetEnabled(e.shadow_colour);
  const bool colours = e.text_colour || e.shadow_colour;
  // The button's colour is also its state: ColorResetClick acts only while it is yellow.
  colorReset->SetColorIndex(colours ? CLR_YELLOW : CLR_GRAY);
  if (colours) timerTest->SetEnabled(true);

  startWWin->SetChecked(s.start_ww);
  prevClBtns->SetChecked(s.prevbtns);
  useSmoothAl->SetChecked(s.smoothal);
  cpuUsage->SetValue(s.int_anim);
  useInfoBtn->SetChecked(s.info_btn);
  useInfoClk->SetChecked(s.info_clk);
  showDate->SetChecked(s.sh_date);
  showSecHand->SetChecked(s.sh_shand);
  showAMPM->SetChecked(s.sh_ampm);
  showFDig1324->SetChecked(s.sh_d1324);
  showTimeDig->SetChecked(s.sh_dtime);
  // Narrows the enabling done above: in a skin with digits, but with sh_dtime off, the 24-hour box
  // ends up disabled.
  if (e.digits) showTimeDig24->SetEnabled(s.sh_dtime);
  showTimeDig24->SetChecked(s.sh_24hrs);
  showAnnAnn->SetChecked(s.use_cann);
  use3Dsw->SetChecked(s.use_3dsw);
  showBtnInfo->SetChecked(s.sh_binfo);
  showGlass->SetChecked(s.sh_glass);
  showImage->SetChecked(s.sh_climg);
  useEmbSnd->SetChecked(s.use_csnd);

  rDrawEntry* text = colour_entry(skin, opcTextColor, "alarm_text_color", "event_text_color");
  rDrawEntry* shadow = colour_entry(skin, opcShadowColor, "alarm_shadow_color", "event_shadow_color");
  if (text != nullptr) {
    // A stored 0 means that no colour was chosen, and the skin's own entry gives the one to show.
    // The member keeps the shown colour as the start value for the colour dialog.
    mTextColour = s.color_tx != 0 ? s.color_tx : text->Color();
    colorText->SetButtonColor(mTextColour);
  }
  if (shadow != nullptr) {
    mShadowColour = s.color_sh != 0 ? s.color_sh : shadow->Color();
    colorShadow->SetButtonColor(mShadowColour);
  }
  mUpdating = false;
  ShowAt(mX, mY);
}

void TFormSettings::ColorClick(bool shadow) {
  TColorDialog dialog;
  // A reference, so the choice lands in the member and the next click starts from it. A cancelled
  // dialog changes neither the member nor the settings.
  uint32_t& current = shadow ? mShadowColour : mTextColour;
  dialog.Color = current;
  if (!dialog.Execute()) return;
  current = dialog.Color;
  (shadow ? gAppCommons->color_sh : gAppCommons->color_tx) = current;
  (shadow ? colorShadow : colorText)->SetButtonColor(current);
  PushInvalidate();
}

void TFormSettings::ColorResetClick() {
  if (colorReset->ColorIndex() != CLR_YELLOW) return;
  // The member and the setting get the same colour, so the buttons, the colour dialog and the
  // clock agree after the reset.
  gAppCommons->color_tx = mTextColour = gSkinTextColour;
  gAppCommons->color_sh = mShadowColour = gSkinShadowColour;
  colorText->SetButtonColor(mTextColour);
  colorShadow->SetButtonColor(mShadowColour);
  PushInvalidate();
}

// Looks at the focus on each tick: on a colour button, the reset button, the smooth alarm box or
// the animation number the clock rings with the alarm text, and anywhere else the preview ends. A
// clock that is already in csALARM before a preview starts is left as it is, and nothing is saved
// for it.
void TFormSettings::TimerTest() {
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  if (skin == nullptr) return;
  const bool focused = colorText->Focused() || colorShadow->Focused() || colorReset->Focused() ||
                       useSmoothAl->Focused() || cpuUsage->Focused();
  if (!focused) {
    EndPreview();
    return;
  }
  if (skin->ClockState != csALARM) {
    cClockHold hold;
    // Saved only when the preview begins. If the clock leaves csALARM during a preview, the next
    // tick sets it again, and saving then would lose the text to go back to.
    if (!mPreview) {
      mSavedAlarmText = skin->AlarmText;
      mSavedState = skin->ClockState;
    }
    mPreview = true;
    skin->AlarmText = gAppCommons->alarm_tx;
    skin->RestartAnimation();
    skin->ClockState = csALARM;
  }
  act(mActions.invalidate);
}

// Puts back the text and the state that TimerTest saved; without a preview there is nothing to
// restore. The lock is released before the window's operations are called. The flag is cleared
// even when the skin is gone, so that old values are not restored into a later one.
void TFormSettings::EndPreview() {
  if (!mPreview) return;
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  {
    cClockHold hold;
    if (skin != nullptr) {
      skin->RestartAnimation();
      skin->AlarmText = mSavedAlarmText;
      skin->ClockState = mSavedState;
    }
    mPreview = false;
  }
  act(mActions.update_countdown_state);
  act(mActions.invalidate);
}

void TFormSettings::FormHide() {
  // Stopped before the preview ends: a later tick, with the focus still on one of those controls,
  // would start it again.
  timerTest->SetEnabled(false);
  EndPreview();
  act(mActions.store_placement);
  if (mActions.save_settings) mActions.save_settings();
}
