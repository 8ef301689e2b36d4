// The Event sound dialog: the sound the countdown's event plays and whether
// it keeps playing after the stop, with a test on the clock.
#pragma once

#include <string>

#include "app/com_dlg_common.h"

class TLMXHeading;
class TLMXButton;
class TLMXCheckBox;
class TLabel;
class TEdit;
class TPanel;

class TFormEvent : public TDialogForm {
 public:
  TFormEvent(TFormEvent** owner_pointer, rClockActions actions, int32_t x, int32_t y);

  void FormShow();
  void btnOkClick();
  void btnTestClick();
  void EndTest(bool stop_sound);
  bool Testing() const { return mTest.Running(); }

  TLMXHeading* LMXHeading1;
  TPanel* Panel1;
  TLabel* lbSound;
  TEdit* alSound;
  TLMXButton* soundBr;
  TLMXCheckBox* keepPlay;
  TLMXButton *btnTest, *btnOk, *btnCancel;

 protected:
  void FormHide() override;

 private:
  rClockActions mActions;
  int32_t mX, mY;
  cRingTest mTest;
};
