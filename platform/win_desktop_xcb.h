// The X11 desktop backend, behind the factory of win_desktop.
#pragma once

#include <memory>

#include "platform/win_desktop.h"

// Null unless the application runs on the xcb platform with a live
// connection (the offscreen platform answers with none).
std::unique_ptr<cDesktopBackend> desktop_xcb_create();
