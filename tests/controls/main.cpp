// The control kit's tests run Qt on the offscreen platform, in device pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/lmx_commons.h"
#include "core/qsf_base.h"
#include "platform/vcl_forms.h"
#include "render/qsf_renderer.h"
#include "render/qsf_surfaces_vcl.h"

// Fontconfig loses a block of its own while it loads its configuration, once
// per process, whatever the caller does.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  qsf_renderer_start();
  qsf_surfaces_vcl_start();
  lmx_commons_start();
  int result = RUN_ALL_TESTS();
  lmx_commons_stop();
  qsf_surfaces_vcl_stop();
  qsf_renderer_stop();
  vcl_forms_stop();
  framework_stop();
  return result;
}
