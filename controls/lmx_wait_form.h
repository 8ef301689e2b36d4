// A small window that asks the user to wait while something slow runs on the
// UI thread: one heading with the message, centred over a form or the
// screen. It is painted before show_wait_form returns, so it shows while the
// caller blocks.
#pragma once

#include <string>

#include "controls/lmx_heading.h"
#include "platform/vcl_forms.h"

class TFormWait : public TForm {
 public:
  // The placement form, when given, must outlive the showing.
  TFormWait(TComponent* owner, TCustomForm* placement, const std::string& text);

  // Colours the heading, writes the message and places the form.
  void FormShow();

  TLMXHeading* LMXHeading1 = nullptr;
  std::string Text;
  TCustomForm* PlacementForm = nullptr;
};

// Shows a wait form (owned by the application object; the caller frees it
// when its work is done) and paints it at once.
TFormWait* show_wait_form(const std::string& text, TCustomForm* placement);
