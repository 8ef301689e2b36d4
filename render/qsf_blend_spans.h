// The library's plain blending of a colour with its alpha over 32-bit
// premultiplied pixels, for the spans that drawing and laying drawings again
// write the most: one colour under a coverage per pixel, a colour per pixel,
// and one colour under a grey coverage (a shadow). Four pixels go at a time,
// and every pixel comes out bit for bit as the library blends it alone.
#pragma once

#include <cstdint>

#include "agg_color_rgba.h"

// `bgra`: the pixels' bytes are blue, green, red, alpha; else red first.

// One colour, under covers[i] at pixel i.
void blend_solid_span32(uint8_t* pixels, unsigned len, const agg::rgba8& color, const uint8_t* covers,
                        bool bgra);
// colors[i] at pixel i, under covers[i], or under `cover` at every pixel
// when there are no covers.
void blend_color_span32(uint8_t* pixels, unsigned len, const agg::rgba8* colors, const uint8_t* covers,
                        uint8_t cover, bool bgra);
// One colour, under grays[i] scaled by `cover` at pixel i.
void blend_gray_span32(uint8_t* pixels, unsigned len, const agg::rgba8& color, const uint8_t* grays,
                       uint8_t cover, bool bgra);
