// The clock's real start-up, then one of its dialogs opened as the menu
// opens it, for the checks and pictures of the dialogs on an X server.
//   clock_dialog_probe settings|alarm|event|exit|about [PAGE]
#include <unistd.h>

#include <QtCore/QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/com_clock_form.h"
#include "app/com_dlg_about.h"
#include "app/com_dlg_settings.h"
#include "app/larkspur_clock.h"
#include "platform/vcl_stdctrls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: clock_dialog_probe settings|alarm|event|exit|about [PAGE]\n");
    return 2;
  }
  const std::string which = argv[1];
  const int page = argc > 2 ? std::atoi(argv[2]) : 0;
  int qt_argc = 1;
  return larkspur_clock_run(qt_argc, argv, [which, page] {
    QTimer::singleShot(500, [which, page] {
      auto* form = dynamic_cast<TFormClock*>(Application->MainForm);
      if (form == nullptr) return;
      static const char line[] = "open\n";
      if (which == "exit") {
        [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
        form->Exit1Click();
        return;
      }
      if (which == "settings") {
        form->Settings1Click();
        form->FormSettings->Notebook->SetPageIndex(page);
      } else if (which == "about") {
        form->About1Click();
        form->FormAbout->Notebook->SetPageIndex(page);
      } else if (which == "alarm") {
        form->SetAlarm1Click();
      } else if (which == "event") {
        form->ShowEventDialog();
      }
      [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
    });
  });
}
