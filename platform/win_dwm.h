// The desktop compositor's window attributes and the system version, as the
// shell asks for them. The X11 desktop has no compositor interface of this
// kind: composition is never reported on, no attribute can be set, and the
// version code never names the one system whose special roads the shell
// would take. Free of Qt.
#pragma once

#include <cstdint>

// A window handle, as the control layer defines it.
struct HWND__;
using HWND = HWND__*;

// False: there is no compositor library to hold. Release after a load is
// harmless and needed by nothing.
bool load_dwm_api();
void release_dwm_api();
// False: composition is never on here.
bool is_dwm_composition_enabled();
// False, and nothing changes: without composition there is no attribute to
// set. Policy codes: 1 default, 2 stay below the 3-D stack, 3 above it.
bool set_flip3d_policy(HWND window, int32_t code);
bool set_excluded_from_peek(HWND window, bool exclude);

// The system version code: 0, the answer for a system that is neither of the
// two families the code distinguishes (so never 4).
uint8_t windows_version_code();
