/*
 * Asks a yes/no question and holds the caller until it is answered. The constructor builds the
 * controls and fills them through FormShow, ShowModal shows the form and runs messages until it
 * closes, and the buttons close it through Answer. The checkbox works apart from the answer: it
 * writes the caller's flag directly.
 */
#include "app/com_dlg_exit.h"

#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_heading.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"

TFormExit::TFormExit(bool* flag, const std::string& question, const std::string& heading, int32_t x,
                     int32_t y)
    : TDialogForm(dialog_slot(mSelf), 380, 200, false),
      mFlag(flag),
      mQuestion(question),
      mHeading(heading),
      mX(x),
      mY(y) {
  LMXHeading1 = new TLMXHeading(this);
  LMXHeading1->SetParent(this);
  LMXHeading1->SetBounds(0, 0, 380, 48);
  LMXHeading1->SetFontFace("Verdana");
  LMXHeading1->SetFontSize(11);
  LMXHeading1->SetFontStyle(1);
  LMXHeading1->SetColorHeading(CT_BLUEGRAY);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(10, 56, 360, 56);
  Question = new TLabel(this);
  Question->SetParent(Panel1);
  Question->SetBounds(0, 0, 360, 56);
  dontAsk = new TLMXCheckBox(this);
  dontAsk->SetParent(this);
  dontAsk->SetBounds(20, 118, 220, 22);
  dontAsk->SetCaption("Don't ask next time");
  // The flag changes with the click, so it stays changed even when the answer is No. It must live
  // as long as the form, which keeps only its address.
  dontAsk->OnClick = [this](TObject*) {
    if (!mUpdating && mFlag != nullptr) *mFlag = dontAsk->Checked();
  };
  LMXButton1 = new TLMXButton(this);
  LMXButton1->SetTabStop(true);  // the form's buttons take clicks and the focus
  LMXButton1->SetParent(this);
  LMXButton1->SetBounds(90, 152, 90, 30);
  LMXButton1->SetButtonText("Yes");
  LMXButton1->OnClick = [this](TObject*) { Answer(mrOk); };
  LMXButton2 = new TLMXButton(this);
  LMXButton2->SetTabStop(true);  // the form's buttons take clicks and the focus
  LMXButton2->SetParent(this);
  LMXButton2->SetBounds(200, 152, 90, 30);
  LMXButton2->SetButtonText("No");
  LMXButton2->OnClick = [this](TObject*) { Answer(mrCancel); };
  FormShow();
}

void TFormExit::FormShow() {
  // Keeps the box's handler from writing the flag back while its first value is set.
  mUpdating = true;
  LMXHeading1->SetCaptionText(mHeading);
  Question->SetCaption(mQuestion);
  SetLabelFont(*Question, "Arial", 14);
  if (mFlag != nullptr) {
    dontAsk->SetChecked(*mFlag);
  } else {
    // Without a flag there is nothing to write the choice to, so the box is not offered.
    dontAsk->Hide();
  }
  mUpdating = false;
}

void TFormExit::Answer(int32_t result) {
  // Set before the close, because closing is what ends the wait in ShowModal.
  ModalResult = result;
  CloseDialog();
}

int32_t TFormExit::ShowModal() {
  SetFormModal(*this);
  ShowAt(mX, mY);
  // The run ends when the form closes in any way: Esc and the close box
  // answer Cancel.
  ProcessMessagesUntil(*this, [this] { return Closing(); });
  return ModalResult == mrNone ? mrCancel : ModalResult;
}
