/*
 * Starts the framework before running the registered tests and stops it afterwards.
 */
#include <gtest/gtest.h>

#include "core/qsf_base_units.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  int result = RUN_ALL_TESTS();
  framework_stop();
  return result;
}
