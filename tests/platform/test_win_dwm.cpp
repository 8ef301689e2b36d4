// The compositor and version answers the shell's desktop code relies on.
#include <gtest/gtest.h>

#include "platform/win_dwm.h"

TEST(WinDwm, NoCompositionSoEveryAttributeCallFails) {
  EXPECT_FALSE(load_dwm_api());
  release_dwm_api();
  // An unbalanced release is harmless.
  release_dwm_api();
  EXPECT_FALSE(is_dwm_composition_enabled());
  auto* window = reinterpret_cast<HWND>(0x1000);
  for (int32_t code : {1, 2, 3, 0, -1}) EXPECT_FALSE(set_flip3d_policy(window, code)) << code;
  EXPECT_FALSE(set_flip3d_policy(nullptr, 1));
  EXPECT_FALSE(set_excluded_from_peek(window, true));
  EXPECT_FALSE(set_excluded_from_peek(window, false));
}

TEST(WinDwm, TheVersionIsNeverTheOneWithItsOwnRoads) {
  EXPECT_NE(windows_version_code(), 4);
  EXPECT_EQ(windows_version_code(), 0);
}
