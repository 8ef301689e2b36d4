// In-place bitmap filters: a four-point blur pass and the multi-pass blur made
// of it, keeping one colour channel, inversion, darkening and lightening. The
// glow and hover images of the rich text and the controls are short chains of
// these calls.
//
// Every filter needs a bitmap with a channel order (formats 53, 54, 78 to 81)
// and changes red, green and blue only; the blur also blurs alpha where the
// format has it. The filters that answer a Boolean answer false for a nil
// bitmap (nothing logged) and for a failure (logged in the bitmap's log); rows
// already changed then stay changed.
#pragma once

#include <cstdint>

#include "core/qsf_base_error.h"
#include "core/qsf_bitmaps.h"

// Flag of every filter: leave cBitmap::PixelsChanged to a later call of a chain.
constexpr uint8_t cnFilterNoChangeReport = 4;

// One blur pass in place: each channel becomes the truncated mean of the four
// diagonal neighbours at distance d, reading the bitmap as changed so far.
// Neighbours are always taken inside the bitmap; clamp selects how one past
// an edge is brought back (clamp: to the nearest row or column). A cancel
// raises errProgressBreak "{bf_split_blur}" to the caller; nothing is logged
// and PixelsChanged is not called.
void bf_split_blur(const rChannelOrder& order, cBitmap* bitmap, int32_t d, bool clamp,
                   const tProgressCallback& progress);
// passes clamped blur passes with distances 1, 2, ..., passes.
bool bf_gaussian_blur(cBitmap* bitmap, int32_t passes, uint8_t flags, const tProgressCallback& progress);
// The channel times factor (rounded, halves to even, limited to 0..255); the
// other two channels become 0.
bool bf_keep_red(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor);
bool bf_keep_green(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor);
bool bf_keep_blue(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress, double factor);
// Each channel becomes 255 minus its value.
bool bf_invert(cBitmap* bitmap, uint8_t flags, const tProgressCallback& progress);
// v - (v x k) div 255: a positive amount darkens, a negative one brightens.
bool bf_darkness(cBitmap* bitmap, int32_t amount, uint8_t flags, const tProgressCallback& progress);
// Through a table: v + ((255 - v) x k) div 256 for k >= 0, v - (v x -k) div 256
// below.
bool bf_lightness(cBitmap* bitmap, int32_t amount, uint8_t flags, const tProgressCallback& progress);
