// A small modal yes/no question with a heading and, when the caller gives a
// flag, a "Don't ask next time" box that writes it at once.
#pragma once

#include <string>

#include "app/com_dlg_common.h"

class TLMXHeading;
class TLMXButton;
class TLMXCheckBox;
class TLabel;
class TPanel;

constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2;

class TFormExit : public TDialogForm {
 public:
  TFormExit(bool* flag, const std::string& question, const std::string& heading, int32_t x, int32_t y);

  // Shows it and waits for an answer; the form frees itself afterwards.
  int32_t ShowModal();
  int32_t ModalResult = mrNone;

  TLMXHeading* LMXHeading1;
  TPanel* Panel1;
  TLabel* Question;
  TLMXCheckBox* dontAsk;
  TLMXButton* LMXButton1;  // "Yes"
  TLMXButton* LMXButton2;  // "No"

  void Answer(int32_t result);

 private:
  void FormShow();
  bool* mFlag;
  std::string mQuestion, mHeading;
  int32_t mX, mY;
  TFormExit* mSelf = nullptr;
};
