// The VCL surfaces' tests run Qt on the offscreen platform, in device pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/qsf_base.h"
#include "platform/vcl_forms.h"
#include "render/qsf_renderer.h"
#include "render/qsf_surfaces_vcl.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  qsf_renderer_start();
  qsf_surfaces_vcl_start();
  int result = RUN_ALL_TESTS();
  qsf_surfaces_vcl_stop();
  qsf_renderer_stop();
  vcl_forms_stop();
  framework_stop();
  return result;
}
