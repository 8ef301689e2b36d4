// The platform layer's tests run Qt on the offscreen platform, in device
// pixels; the application object lives from here to the end of the run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/qsf_base.h"
#include "platform/vcl_forms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  int result = RUN_ALL_TESTS();
  vcl_forms_stop();
  framework_stop();
  return result;
}
