// How the clock window keeps its place on the desktop: where it starts on
// the monitors, and in the stacking order the four position modes, the Flip
// 3D policy, the pinned clock's watch of the shown desktop and the per-frame
// raise or lower.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl_forms.h"

// The smallest clock side.
inline constexpr int32_t kClockMinimumSide = 20;

// The largest square any of the monitors shows (the larger of their shorter
// sides); 0 without monitors.
int32_t largest_monitor_square(const std::vector<TMonitor>& monitors);

// Where the clock's window goes for a wished place and size (the size of its
// client area): each side held to [20, the largest square a monitor shows],
// so it fits inside the largest monitor; then, unless at least half of it
// lies inside one monitor's work area, moved as little as it takes into the
// work area of the monitor that holds most of it (the primary one when none
// holds any of it). Any 32-bit values are taken, far outside included.
// Without monitors only the smallest side applies.
TRect clock_start_bounds(int32_t x, int32_t y, int32_t width, int32_t height,
                         const std::vector<TMonitor>& monitors);

// The desktop's monitors now.
std::vector<TMonitor> desktop_monitors();

// Per-frame restacking requests.
inline constexpr uint8_t kRestackNone = 0;
inline constexpr uint8_t kRestackRaise = 1;
inline constexpr uint8_t kRestackLower = 2;
// A request that repeats the last one goes out again only after this long.
inline constexpr int64_t kRestackRepeatMs = 500;

// Whether a per-frame request of `kind` at `now_ms` goes to the window
// system: a kind other than the last one always does, the same kind once
// the repeat time has passed. Updates the last kind and time when it does.
bool restack_due(uint8_t& last_kind, int64_t& last_time, uint8_t kind, int64_t now_ms);

// The Flip 3D policy code for the settings: 3 stays above, 2 below.
int32_t flip3d_policy_code(bool in_flip, uint8_t clock_pos);

// Milliseconds of a steady clock.
int64_t restack_clock_ms();
