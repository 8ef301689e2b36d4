// The control kit's tests run Qt on the offscreen platform, in device pixels.
#include "controls/lmx_commons.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/qt_test_main.h"

// Fontconfig loses a block of its own while it loads its configuration, once
// per process, whatever the caller does.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

int main(int argc, char** argv) {
  return run_qt_tests(
      argc, argv, {{qsf_surfaces_vcl_start, qsf_surfaces_vcl_stop}, {lmx_commons_start, lmx_commons_stop}});
}
