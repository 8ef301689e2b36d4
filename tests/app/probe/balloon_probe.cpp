// The clock's real start-up with its built-in skin; given a point, it opens
// the information balloon there a second after it runs, as the clock's info
// button does near the right edge of the screen (the pin on the balloon's
// right edge, 10 pixels left of the cursor).
//   clock_balloon_probe [X Y]
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/com_clock_form.h"
#include "app/larkspur_clock.h"
#include "platform/vcl_forms.h"

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: clock_balloon_probe [X Y]\n");
    return 2;
  }
  const bool open = argc == 3;
  const int x = open ? std::atoi(argv[1]) : 0, y = open ? std::atoi(argv[2]) : 0;
  int qt_argc = 1;
  return larkspur_clock_run(qt_argc, argv, [open, x, y] {
    static const char line[] = "running\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
    if (!open) return;
    auto* form = dynamic_cast<TFormClock*>(Application->MainForm);
    if (form == nullptr) return;
    QTimer::singleShot(1000, form->Widget(), [form, x, y] {
      form->OpenedFromTray = false;
      form->ShowInfoPopup(x - 10, y, 2);
    });
  });
}
