#include <gtest/gtest.h>

#include "core/qsf_base_units.h"

// Fontconfig loses a block of its own while it loads its configuration, once
// per process, whatever the caller does.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// The units linked in register themselves; framework_start starts them all.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  int result = RUN_ALL_TESTS();
  framework_stop();
  return result;
}
