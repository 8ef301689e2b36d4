// The shell's tests: the framework, the actions unit and the window system
// (the offscreen platform) live from here to the end of the run; sounds play
// on the "dummy" audio driver, which consumes them in real time without a
// device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/com_actions.h"
#include "app/installs.h"
#include "controls/lmx_commons.h"
#include "core/qsf_base_units.h"
#include "platform/vcl_forms.h"

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
  testing::InitGoogleTest(&argc, argv);
  framework_start(argc, argv);
  com_actions_start();
  // The clock lock, as the start-up makes it (without moving the current
  // folder to the program's).
  gClockLock = new TMutexLock();
  vcl_forms_start(argc, argv);
  lmx_commons_start();
  int result = RUN_ALL_TESTS();
  lmx_commons_stop();
  vcl_forms_stop();
  delete gClockLock;
  gClockLock = nullptr;
  com_actions_stop();
  framework_stop();
  return result;
}
