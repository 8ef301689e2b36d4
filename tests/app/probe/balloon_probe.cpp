// The clock's real start-up with its built-in skin; with "button" it clicks
// its own info button a second after it runs, so the information balloon
// opens beside the cursor.
//   clock_balloon_probe [button]
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <cstdio>
#include <cstring>

#include "app/com_clock_form.h"
#include "app/larkspur_clock.h"
#include "platform/vcl_forms.h"

int main(int argc, char** argv) {
  const bool button = argc == 2 && std::strcmp(argv[1], "button") == 0;
  if (argc != 1 && !button) {
    std::fprintf(stderr, "usage: clock_balloon_probe [button]\n");
    return 2;
  }
  int qt_argc = 1;
  return larkspur_clock_run(qt_argc, argv, [button] {
    static const char line[] = "running\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
    if (!button) return;
    auto* form = dynamic_cast<TFormClock*>(Application->MainForm);
    if (form == nullptr) return;
    QTimer::singleShot(1000, form->Widget(), [form] { form->InfoButtonPopup(); });
  });
}
