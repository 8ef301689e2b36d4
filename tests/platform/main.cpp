// The platform layer's tests run Qt on the offscreen platform, in device
// pixels.
#include "tests/qt_test_main.h"

int main(int argc, char** argv) {
  return run_qt_tests(argc, argv);
}
