/*
 * Edits the alarm settings in gAppCommons and previews the alarm on the clock's skin. FormShow
 * copies the settings into the controls, and btnOkClick writes them back and saves. Some choices
 * do not wait for OK: the time source, the unit and the event option are stored when clicked, and
 * the count and time source again when the dialog hides, so Cancel keeps them. In "now plus" mode
 * a timer keeps recomputing the time shown, and that shown time is what OK stores.
 */
#include "app/com_dlg_alarm.h"

#include <cmath>
#include <filesystem>

#include "app/com_dlg_exit.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_heading.h"
#include "platform/vcl_app.h"
#include "platform/vcl_stdctrls.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_time.h"

// One less than the units in a day: 24 * 60 - 1 = 1439 minutes, 24 * 3600 - 1 = 86399 seconds. A
// unit that is neither hours nor minutes counts as seconds, just as in time_now_plus.
int32_t now_plus_limit(uint8_t unit) {
  return unit == tuHRS ? 23 : unit == tuMIN ? 1439 : 86399;
}

// Works in whole seconds of the day and wraps at midnight. 23:30:00 is 84600; two hours more make
// 91800, and modulo 86400 that leaves 5400, or 01:30:00. A negative count is taken as 0 and one
// above the unit's limit as the limit.
rTime time_now_plus(double day_fraction, int32_t count, uint8_t unit) {
  const int32_t step = unit == tuHRS ? 3600 : unit == tuMIN ? 60 : 1;
  double day = day_fraction - std::floor(day_fraction);
  // A day fraction is seldom exact in binary, so a whole second may come out a hair too small and
  // floor would lose it. The small addition prevents that; if it reaches 86400, the modulo below
  // turns it into midnight.
  int64_t seconds = static_cast<int64_t>(std::floor(day * 86400.0 + 1e-6));
  seconds = (seconds + static_cast<int64_t>(std::clamp(count, 0, now_plus_limit(unit))) * step) % 86400;
  rTime t{};
  t.hour = static_cast<uint16_t>(seconds / 3600);
  t.minute = static_cast<uint16_t>(seconds / 60 % 60);
  t.second = static_cast<uint16_t>(seconds % 60);
  return t;
}

namespace {

// The form is the owner and the parent is the container, so the coordinates count from the
// parent's corner: controls on alPanel are placed relative to the panel.
template <class tControl>
tControl* place(TDialogForm* form, TWinControl* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  auto* control = new tControl(form);
  control->SetParent(parent);
  control->SetBounds(x, y, w, h);
  return control;
}

TLMXCheckBox* check(TDialogForm* form, TWinControl* parent, int32_t x, int32_t y, int32_t w,
                    const char* caption) {
  auto* box = place<TLMXCheckBox>(form, parent, x, y, w, 22);
  box->SetCaption(caption);
  return box;
}

TLMXButton* button(TDialogForm* form, TWinControl* parent, int32_t x, int32_t y, int32_t w,
                   const char* caption) {
  auto* b = place<TLMXButton>(form, parent, x, y, w, 30);
  b->SetTabStop(true);  // the form's buttons take clicks and the focus
  b->SetButtonText(caption);
  return b;
}

TLabel* label(TDialogForm* form, TWinControl* parent, int32_t x, int32_t y, int32_t w, const char* caption) {
  auto* l = place<TLabel>(form, parent, x, y, w, 18);
  l->SetCaption(caption);
  return l;
}

}  // namespace

TFormAlarm::TFormAlarm(TFormAlarm** owner_pointer, rClockActions actions, int32_t x, int32_t y)
    : TDialogForm(dialog_slot(*owner_pointer), 385, 370, false), mActions(std::move(actions)), mX(x), mY(y) {
  LMXHeading1 = place<TLMXHeading>(this, this, 0, 0, 385, 48);
  LMXHeading1->SetCaptionText("Alarm");
  LMXHeading1->SetColorHeading(CT_BLUEGRAY);
  LMXHeading1->SetButtonTipType(BTT_TIP);
  // A text button, so the question it asks can be read on it.
  LMXHeading1->SetButtonType(BTN_BOX);
  LMXHeading1->SetButtonText("More Alarms ?");
  LMXHeading1->SetColorButton(CLR_YELLOW);
  LMXHeading1->OnClick = [this](TObject*) { MoreAlarms(); };
  useAlarm = check(this, this, 15, 54, 200, "Set Alarm");
  useAlarm->SetFontSize(12);
  alPanel = place<TPanel>(this, this, 10, 80, 365, 236);
  lbTime = label(this, alPanel, 10, 4, 120, "Alarm Time");
  alTime = place<TDateTimePicker>(this, alPanel, 10, 22, 110, 24);
  addNow = check(this, alPanel, 140, 24, 90, "Now Plus");
  nowPlus = place<TSpinEdit>(this, alPanel, 232, 22, 80, 24);
  // A provisional range; FormShow and SetUnit replace it with the limit of the chosen unit.
  nowPlus->SetRange(0, 9999);
  plusHrs = check(this, alPanel, 140, 52, 70, "Hours");
  plusMin = check(this, alPanel, 212, 52, 76, "Minutes");
  plusSec = check(this, alPanel, 290, 52, 74, "Seconds");
  for (TLMXCheckBox* box : {plusHrs, plusMin, plusSec}) box->SetIsRadio(true);
  lbText = label(this, alPanel, 10, 80, 300, "Alarm Text");
  alText = place<TEdit>(this, alPanel, 10, 98, 345, 24);
  lbSound = label(this, alPanel, 10, 128, 345, "Play Sound on Alarm (mp3, wav, mid)");
  alSound = place<TEdit>(this, alPanel, 10, 146, 300, 24);
  soundBr = button(this, alPanel, 315, 144, 40, "...");
  keepPlay = check(this, alPanel, 10, 178, 345, "Keep sound playing after stopping Alarm");
  useEvent = check(this, alPanel, 10, 204, 345, "Use Event animation for Alarm");
  btnTest = button(this, this, 15, 326, 90, "Test");
  btnOk = button(this, this, 180, 326, 90, "OK");
  btnCancel = button(this, this, 280, 326, 90, "Cancel");
  Timer1 = new TTimer(this);
  // Twice a second, so the followed time keeps up with a clock that shows seconds.
  Timer1->SetInterval(500);
  Timer1->SetOnTimer([this](TObject*) { Timer1Timer(); });

  useAlarm->OnClick = [this](TObject*) {
    // mUpdating is set while code fills the controls, so that a change made by the program is not
    // taken for a click and written back to the settings.
    if (mUpdating) return;
    OverallEnabling();
    // The focus moves after the enabling, to whichever of the two fields the time source has left
    // enabled.
    if (useAlarm->Checked()) gAppCommons->alarm_go ? nowPlus->SetFocus() : alTime->SetFocus();
  };
  addNow->OnClick = [this](TObject*) {
    if (mUpdating) return;
    // Stored before TimeSourceEnabling runs, because that method reads the setting and not the
    // check box.
    gAppCommons->alarm_go = addNow->Checked();
    TimeSourceEnabling();
    if (!useAlarm->Checked()) return;
    if (gAppCommons->alarm_go) {
      FollowNow();
      nowPlus->SetFocus();
    } else {
      alTime->SetFocus();
    }
  };
  plusHrs->OnClick = [this](TObject*) { SetUnit(tuHRS); };
  plusMin->OnClick = [this](TObject*) { SetUnit(tuMIN); };
  plusSec->OnClick = [this](TObject*) { SetUnit(tuSEC); };
  useEvent->OnClick = [this](TObject*) {
    if (mUpdating) return;
    gAppCommons->use_eval = useEvent->Checked();
    TextEnabling();
  };
  soundBr->OnClick = [this](TObject*) { choose_sound_file(alSound); };
  btnTest->OnClick = [this](TObject*) { btnTestClick(); };
  btnOk->OnClick = [this](TObject*) { btnOkClick(); };
  btnCancel->OnClick = [this](TObject*) { CloseDialog(); };
  // Enter walks through the form: from the time or the count to the text, and from there to OK.
  auto to_text = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_RETURN) alText->SetFocus();
  };
  alTime->OnKeyDown() = to_text;
  nowPlus->OnKeyDown() = to_text;
  alText->OnKeyDown() = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_RETURN) btnOk->SetFocus();
  };
  nowPlus->OnChange = [this](TObject*) {
    if (!mUpdating && gAppCommons->alarm_go && useAlarm->Checked()) FollowNow();
  };
}

void TFormAlarm::FormShow() {
  rAppCommons& s = *gAppCommons;
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  // A skin without the event animation hides the option, and the flag also keeps the other methods
  // from acting on a use_eval that is still set.
  mHasEvent = skin != nullptr && skin->CDownUsed != 0;
  useEvent->SetVisible(mHasEvent);
  mUpdating = true;
  useAlarm->SetChecked(s.alarm_is);
  addNow->SetChecked(s.alarm_go);
  alTime->SetTime(s.alarm_tm.hour, s.alarm_tm.minute, s.alarm_tm.second);
  // A stored unit above tuSEC is read as seconds, and the count is then held to the unit's limit:
  // 90 with hours shows as 23.
  const uint8_t unit = std::min<uint8_t>(s.alarm_mn, tuSEC);
  nowPlus->SetRange(0, now_plus_limit(unit));
  nowPlus->SetValue(std::clamp(s.alarm_cd, 0, now_plus_limit(unit)));
  plusHrs->SetChecked(unit == tuHRS);
  plusMin->SetChecked(unit == tuMIN);
  plusSec->SetChecked(unit == tuSEC);
  alText->SetText(s.alarm_tx);
  alSound->SetText(s.alarm_sf);
  keepPlay->SetChecked(s.alarm_af);
  useEvent->SetChecked(s.use_eval);
  mUpdating = false;
  // The click handlers were muted during the filling, so the enabled states are worked out here in
  // one go.
  OverallEnabling();
  Timer1->SetEnabled(true);
  ShowAt(mX, mY);
  // The form's first control, not the heading: a first Enter asks nothing.
  useAlarm->SetFocus();
}

// With the alarm on, the time and text fields are left to the two finer methods; with it off they
// are disabled directly. OK and Cancel are not touched, so switching the alarm off can still be
// confirmed.
void TFormAlarm::OverallEnabling() {
  const bool on = useAlarm->Checked();
  addNow->SetEnabled(on);
  lbTime->SetEnabled(on);
  if (on) {
    TimeSourceEnabling();
    TextEnabling();
  } else {
    alTime->SetEnabled(false);
    nowPlus->SetEnabled(false);
    for (TLMXCheckBox* box : {plusHrs, plusMin, plusSec}) box->SetEnabled(false);
    lbText->SetEnabled(false);
    alText->SetEnabled(false);
  }
  lbSound->SetEnabled(on);
  alSound->SetEnabled(on);
  soundBr->SetEnabled(on);
  soundBr->SetColorIndex(on ? CLR_YELLOW : CLR_GRAY);
  keepPlay->SetEnabled(on);
  btnTest->SetEnabled(on);
  btnTest->SetColorIndex(on ? CLR_YELLOW : CLR_GRAY);
  useEvent->SetEnabled(on && mHasEvent);
}

void TFormAlarm::TimeSourceEnabling() {
  const bool plus = gAppCommons->alarm_go;
  alTime->SetEnabled(!plus);
  nowPlus->SetEnabled(plus);
  for (TLMXCheckBox* box : {plusHrs, plusMin, plusSec}) box->SetEnabled(plus);
}

void TFormAlarm::TextEnabling() {
  const bool event_text = mHasEvent && gAppCommons->use_eval;
  lbText->SetEnabled(!event_text);
  alText->SetEnabled(!event_text);
}

// The three boxes are set by hand under mUpdating, so the new range cannot trigger a recalculation
// halfway. FollowNow then runs once with the new unit.
void TFormAlarm::SetUnit(uint8_t unit) {
  if (mUpdating) return;
  gAppCommons->alarm_mn = unit;
  mUpdating = true;
  plusHrs->SetChecked(unit == tuHRS);
  plusMin->SetChecked(unit == tuMIN);
  plusSec->SetChecked(unit == tuSEC);
  nowPlus->SetRange(0, now_plus_limit(unit));
  mUpdating = false;
  if (useAlarm->Checked() && gAppCommons->alarm_go) FollowNow();
  nowPlus->SetFocus();
}

// Changes only the time picker; the alarm time in the settings stays as it was until OK.
void TFormAlarm::FollowNow() {
  const rTime t = time_now_plus(skin_time_now(), nowPlus->Value(), gAppCommons->alarm_mn);
  alTime->SetTime(t.hour, t.minute, t.second);
}

void TFormAlarm::Timer1Timer() {
  if (useAlarm->Checked() && gAppCommons->alarm_go) FollowNow();
}

// A running test ends first, which gives the skin its own text and state back. The day's tasks are
// rebuilt only after the new values are stored, since they would otherwise come from the old
// alarm.
void TFormAlarm::btnOkClick() {
  EndTest(true);
  StoreNowPlus();
  rAppCommons& s = *gAppCommons;
  s.alarm_is = useAlarm->Checked();
  s.alarm_tx = alText->Text();
  s.alarm_sf = alSound->Text();
  s.alarm_af = keepPlay->Checked();
  int32_t h = 0, m = 0, sec = 0;
  alTime->GetTime(h, m, sec);
  s.alarm_tm = rTime{};
  s.alarm_tm.hour = static_cast<uint16_t>(h);
  s.alarm_tm.minute = static_cast<uint16_t>(m);
  s.alarm_tm.second = static_cast<uint16_t>(sec);
  act(mActions.build_today_tasks);
  // The choice is kept even when the program ends without a clean close.
  if (mActions.save_settings) mActions.save_settings();
  CloseDialog();
}

// CloseDialog calls this for OK, Cancel and Esc alike. The timer is stopped because the form is
// deleted only later, by a posted call. After OK the other two steps merely repeat harmlessly.
void TFormAlarm::FormHide() {
  Timer1->SetEnabled(false);
  EndTest(true);
  StoreNowPlus();
}

void TFormAlarm::StoreNowPlus() {
  gAppCommons->alarm_cd = nowPlus->Value();
  gAppCommons->alarm_go = addNow->Checked();
}

void TFormAlarm::btnTestClick() {
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  if (skin == nullptr) return;
  if (mTest.Running()) {
    EndTest(true);
    return;
  }
  const bool event = gAppCommons->use_eval && mHasEvent;
  // The test uses what is typed now, not what is stored. The last name is the skin's own sound,
  // tried when the file does not exist and the use_csnd setting is on.
  mTest.Start(mActions, event ? csEVENT : csALARM, alText->Text(), alSound->Text(),
              event ? "event_sound" : "alarm_sound", keepPlay->Checked());
  btnTest->SetButtonText("Stop");
  act(mActions.invalidate);
}

// Does nothing without a running test, so OK, hiding and the Test button can call it freely.
// Passing false ends the preview but lets the sound play on.
void TFormAlarm::EndTest(bool stop_sound) {
  if (!mTest.Running()) return;
  mTest.End(mActions, stop_sound);
  btnTest->SetButtonText("Test");
}

void TFormAlarm::MoreAlarms() {
  const int32_t x = Left() + LMXHeading1->Left() + 30;
  const int32_t y = Top() + LMXHeading1->Top() + LMXHeading1->Height() + 10;
  auto* question = new TFormExit(nullptr, "Click Yes - to visit our WebPage to find out how ...",
                                 "Would You want to set multiple alarms ?", x, y);
  if (question->ShowModal() != mrOk) return;
  rDialogPlaceInput in;
  in.form = {Left(), Top(), Left() + Width(), Top() + Height()};
  in.form_divisor = 3;
  // The position is only for the message shown when the page cannot be opened. The divisor 3 sets
  // it a third of the way down the dialog, 370 / 3 = 123 pixels below its top.
  open_web_page(kMoreAlarmsPage, dialog_position(500, 150, in));
}
