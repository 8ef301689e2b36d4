#include "controls/lmx_wait_form.h"


TFormWait::TFormWait(TComponent* owner, TCustomForm* placement, const std::string& text)
    : TForm(owner), Text(text), PlacementForm(placement) {
  Name = "FormWait";
  SetCaption("Wait Please ...");
  // A tool window that stays on top and offers no buttons of its own.
  SetFormBorder(*this, bsToolWindow, 0, fsStayOnTop);
  SetColor(clBtnFace);
  SetBounds(Left(), Top(), 400, 42);
  LMXHeading1 = new TLMXHeading(this);
  LMXHeading1->Name = "LMXHeading1";
  LMXHeading1->SetParent(this);
  LMXHeading1->SetBounds(0, 0, 400, 42);
  LMXHeading1->SetAnimate(true);
  LMXHeading1->SetMasterColor(true);
  LMXHeading1->SetFontFace("Verdana");
  LMXHeading1->SetFontSize(13);
  LMXHeading1->SetFontStyle(1);
  LMXHeading1->SetCaptionText("Dialog Title");
  LMXHeading1->SetCaptionColor(0xFFFFFFFFu);
  LMXHeading1->SetButtonType(BTN_CANDY);
  LMXHeading1->SetButtonTipType(BTT_TIP);
  LMXHeading1->SetButtonColor(0xFFFFFFFFu);
  LMXHeading1->SetButtonFace("Verdana");
  LMXHeading1->SetButtonSize(8);
  LMXHeading1->SetButtonStyle(1);
  LMXHeading1->SetColorHeading(CT_VIOLET);
  LMXHeading1->SetColorButton(CLR_ORANGE);
  LMXHeading1->SetFullHeight(true);
  LMXHeading1->ShowHint = true;
  LMXHeading1->SetTabStop(true);
}

void TFormWait::FormShow() {
  LMXHeading1->SetCustomColors(true, gKitHeadTop, gKitHeadBottom, false);
  LMXHeading1->SetCaptionText(Text);
  if (PlacementForm != nullptr)
    place_wait_form(this, PlacementForm, 1);
  else
    place_form_on_monitor(this, (Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2);
}

TFormWait* show_wait_form(const std::string& text, TCustomForm* placement) {
  auto* form = new TFormWait(Application, placement, text);
  form->FormShow();
  form->Show();
  // The caller blocks next: let the window system map the window, then paint
  // it now rather than when the loop runs again.
  ProcessMessagesWithoutInput();
  form->Repaint();
  return form;
}
