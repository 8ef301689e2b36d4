// Nothing to load, nothing to set: see the header.
#include "platform/win_dwm.h"

bool load_dwm_api() {
  return false;
}

void release_dwm_api() {}

bool is_dwm_composition_enabled() {
  return false;
}

bool set_flip3d_policy(HWND window, int32_t code) {
  return false;
}

bool set_excluded_from_peek(HWND window, bool exclude) {
  return false;
}

uint8_t windows_version_code() {
  return 0;
}
