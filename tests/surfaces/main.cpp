// The VCL surfaces' tests run Qt on the offscreen platform, in device pixels.
#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/qt_test_main.h"

int main(int argc, char** argv) {
  return run_qt_tests(argc, argv, {{qsf_surfaces_vcl_start, qsf_surfaces_vcl_stop}});
}
