// The main of the test binaries that need Qt: the offscreen platform in device
// pixels, the framework (whose units start from its list), the application
// object, then the binary's own units, started in order and stopped in
// reverse; the application object lives to the end of the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/qsf_base_units.h"
#include "platform/vcl_forms.h"

using tTestUnit = std::pair<void (*)(), void (*)()>;

inline int run_qt_tests(int argc, char** argv, std::initializer_list<tTestUnit> units = {}) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  vcl_forms_start(argc, argv);
  const std::vector<tTestUnit> started(units);
  for (const tTestUnit& unit : started) unit.first();
  const int result = RUN_ALL_TESTS();
  for (auto unit = started.rbegin(); unit != started.rend(); ++unit) unit->second();
  vcl_forms_stop();
  framework_stop();
  return result;
}
