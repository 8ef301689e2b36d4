#include <gtest/gtest.h>

#include "core/qsf_base.h"
#include "render/qsf_renderer.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  qsf_renderer_start();
  int result = RUN_ALL_TESTS();
  qsf_renderer_stop();
  framework_stop();
  return result;
}
