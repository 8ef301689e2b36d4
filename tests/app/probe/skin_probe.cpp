// The clock's real start-up with a skin document of the tests in place of the
// built-in skin, for the checks that look at the clock on an X server.
//   clock_skin_probe SKIN_DOCUMENT
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/larkspur_clock.h"
#include "core/qsf_base.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clock_skin_probe SKIN_DOCUMENT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  static const std::string document = text.str();
  if (document.empty()) {
    std::fprintf(stderr, "clock_skin_probe: %s: empty or unreadable\n", argv[1]);
    return 2;
  }
  resource_add("..\\ec.qm", document.data(), static_cast<int32_t>(document.size()));
  int qt_argc = 1;
  return larkspur_clock_run(qt_argc, argv, [] {
    static const char line[] = "running\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
  });
}
