// The clock's real start-up with a skin of the tests in place of the built-in
// one, for the checks that look at the clock on an X server: the document is
// packed into a container as the build packs the built-in skin.
//   clock_skin_probe SKIN_DOCUMENT
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/larkspur_clock.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_units.h"
#include "tools/qmpack/qm_pack.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clock_skin_probe SKIN_DOCUMENT\n");
    return 2;
  }
  rQmManifest manifest;
  manifest.document = argv[1];
  static tBytes container;
  std::string error;
  // The packer reads the document with the framework's parser; the clock
  // starts the framework again for itself.
  framework_start(argc, argv);
  const bool packed = qm_pack(manifest, container, error);
  framework_stop();
  if (!packed) {
    std::fprintf(stderr, "clock_skin_probe: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  resource_add("..\\ec.qm", container.data(), static_cast<int32_t>(container.size()));
  int qt_argc = 1;
  return larkspur_clock_run(qt_argc, argv, [] {
    static const char line[] = "running\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
  });
}
