// How the clock window keeps its place in the stacking order: the four
// position modes, the Flip 3D policy, the pinned clock's watch of the shown
// desktop and the per-frame raise or lower.
#pragma once

#include <cstdint>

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
