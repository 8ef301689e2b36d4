/*
 * Lets the user pick the sound of the countdown's event and hear it on the clock before keeping
 * it. FormShow copies the event settings into the controls, and only OK copies them back and
 * saves. A test borrows the clock's state and text through mTest, so OK and the closing of the
 * form both go through EndTest, which does nothing when no test is running.
 */
#include "app/com_dlg_event.h"

#include <filesystem>

#include "app/installs_settings.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_heading.h"
#include "platform/vcl_stdctrls.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_keywords.h"

// Only builds the controls and ties their clicks; FormShow has to follow, as it fills in the
// values and shows the form at (x, y).
TFormEvent::TFormEvent(TFormEvent** owner_pointer, rClockActions actions, int32_t x, int32_t y)
    : TDialogForm(dialog_slot(*owner_pointer), 380, 230, false), mActions(std::move(actions)), mX(x), mY(y) {
  LMXHeading1 = new TLMXHeading(this);
  LMXHeading1->SetParent(this);
  LMXHeading1->SetBounds(0, 0, 380, 48);
  LMXHeading1->SetCaptionText("Event Sound");
  LMXHeading1->SetColorHeading(CT_BLUEGRAY);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(10, 54, 360, 110);
  lbSound = new TLabel(this);
  lbSound->SetParent(Panel1);
  lbSound->SetBounds(10, 6, 340, 18);
  lbSound->SetCaption("Play Sound on Event (mp3, wav, mid)");
  alSound = new TEdit(this);
  alSound->SetParent(Panel1);
  alSound->SetBounds(10, 26, 295, 24);
  soundBr = new TLMXButton(this);
  soundBr->SetTabStop(true);  // the form's buttons take clicks and the focus
  soundBr->SetParent(Panel1);
  soundBr->SetBounds(310, 24, 40, 28);
  soundBr->SetButtonText("...");
  soundBr->SetColorIndex(CLR_YELLOW);
  keepPlay = new TLMXCheckBox(this);
  keepPlay->SetParent(Panel1);
  keepPlay->SetBounds(10, 62, 340, 22);
  keepPlay->SetCaption("Keep sound playing after stopping Event");
  auto make = [this](int32_t x, const char* caption) {
    auto* b = new TLMXButton(this);
    b->SetTabStop(true);  // the form's buttons take clicks and the focus
    b->SetParent(this);
    b->SetBounds(x, 180, 90, 30);
    b->SetButtonText(caption);
    return b;
  };
  btnTest = make(15, "Test");
  btnTest->SetColorIndex(CLR_YELLOW);
  btnOk = make(180, "OK");
  btnCancel = make(280, "Cancel");
  soundBr->OnClick = [this](TObject*) { choose_sound_file(alSound); };
  btnTest->OnClick = [this](TObject*) { btnTestClick(); };
  btnOk->OnClick = [this](TObject*) { btnOkClick(); };
  btnCancel->OnClick = [this](TObject*) { CloseDialog(); };
}

void TFormEvent::FormShow() {
  mUpdating = true;
  alSound->SetText(gAppCommons->event_sf);
  keepPlay->SetChecked(gAppCommons->event_af);
  mUpdating = false;
  ShowAt(mX, mY);
  // The form's first control, not the heading.
  alSound->SetFocus();
}

void TFormEvent::btnOkClick() {
  // The clock gets its own state back before the form goes; the EndTest in FormHide then finds
  // nothing to end.
  EndTest(true);
  gAppCommons->event_sf = alSound->Text();
  gAppCommons->event_af = keepPlay->Checked();
  if (mActions.save_settings) mActions.save_settings();
  CloseDialog();
}

void TFormEvent::FormHide() {
  EndTest(true);
}

void TFormEvent::btnTestClick() {
  rSkinClock* skin = mActions.skin ? mActions.skin() : nullptr;
  if (skin == nullptr) return;
  // The same button starts and stops: a click during a test ends it and starts no new one.
  if (mTest.Running()) {
    EndTest(true);
    return;
  }
  // The sound and the keep choice come from the controls, not the settings, so an unsaved choice
  // can be tried.
  mTest.Start(mActions, csEVENT, skin->CDownEvent, alSound->Text(), "event_sound", keepPlay->Checked());
  btnTest->SetButtonText("Stop");
  act(mActions.invalidate);
}

void TFormEvent::EndTest(bool stop_sound) {
  if (!mTest.Running()) return;
  mTest.End(mActions, stop_sound);
  btnTest->SetButtonText("Test");
}
