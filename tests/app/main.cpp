// The shell's tests: the framework and the actions unit live from here to the
// end of the run; sounds play on the "dummy" audio driver, which consumes
// them in real time without a device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/com_actions.h"
#include "core/qsf_base.h"

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  com_actions_start();
  int result = RUN_ALL_TESTS();
  com_actions_stop();
  framework_stop();
  return result;
}
