// How a window stands among the others: as the window manager puts it, above
// the normal windows, or under them. Free of Qt.
#pragma once

#include <cstdint>

enum class eStacking : uint8_t { normal, above, below };
