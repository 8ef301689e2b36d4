// How a window stands among the others: as the window manager puts it, above
// the normal windows, or under them; and the edge of the screen a dock stands
// on. Free of Qt.
#pragma once

#include <cstdint>

enum class eStacking : uint8_t { normal, above, below };

// Edge codes as the shell stores them: 0 right, 1 left, 2 top, 3 bottom.
constexpr uint8_t taskbar_right = 0;
constexpr uint8_t taskbar_left = 1;
constexpr uint8_t taskbar_top = 2;
constexpr uint8_t taskbar_bottom = 3;
