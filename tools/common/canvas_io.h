// The renderer's canvas for the tools: an SVG document drawn onto one, its
// premultiplied pixels turned back into straight alpha, and those written as
// an 8-bit RGBA PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/qsf_agg_extensions.h"

// Rows of R, G, B, A bytes, top row first, with straight (not premultiplied) alpha.
std::vector<uint8_t> canvas_straight_rgba(const owned_rgba_buffer& canvas);
// A PNG file of the canvas (colour type 6, 8 bits, no interlace); false when
// compressing fails.
bool canvas_png(const owned_rgba_buffer& canvas, std::vector<uint8_t>& png);

// The largest canvas side the tools draw.
constexpr int32_t kMaxCanvasSide = 16384;

// Draws the SVG document in bytes onto a new transparent canvas: its bounds
// fitted into width x height (aspect kept, centred), or, with width 0, at the
// bounds' size rounded up. False with the reason in plain words.
bool svg_canvas(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height, owned_rgba_buffer& canvas,
                std::string& reason);
