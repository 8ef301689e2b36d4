// The clock's real start-up, run by the start-up tests as a process of its
// own: it says "running" on its standard output once the message loop is
// about to run, so a test knows the instance holds the desktop.
#include <unistd.h>

#include "app/larkspur_clock.h"

int main(int argc, char** argv) {
  return larkspur_clock_run(argc, argv, [] {
    static const char line[] = "running\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
  });
}
