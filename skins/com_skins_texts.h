// The clock texts: the date and time masks, the digit glyph layout, the
// common text drawing of the clock text object, and the small shapes the
// same object draws in its box and router roles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skins/com_skins_entries.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_object.h"

// ===========================================================================
// Date and time masks
// ===========================================================================

// The weekday (1 Sunday .. 7) or month (1 .. 12) name in one of the six
// forms of the mask words (op 11..16 for days, 17..22 for months); empty
// outside the range.
std::string clock_day_name(int32_t weekday, uint8_t op);
std::string clock_month_name(int32_t month, uint8_t op);

// The date text of the object's parsed mask; weekday 1 is Sunday.
void format_clock_mask(const rObject* object, int32_t day, int32_t month, int32_t year, int32_t weekday,
                       std::string& text);
// The time text of the object's parsed mask. Outside the 24-hour view the
// hours 13..23 become 1..11. With a glyph style, literals keep only their
// digits and ':'.
void format_time_mask(const rObject* object, bool hours24, int32_t hour, int32_t minute, int32_t second,
                      std::string& text);

// ===========================================================================
// Digit glyphs
// ===========================================================================

// The sets the DIGITS role draws with, for IDIGIT (ndigit false) and NDIGIT:
// built once at start-up, installed here and borrowed, never owned.
// nullptr: none, and glyph styles draw nothing.
void digit_glyphs_install(bool ndigit, const rDigitGlyphs* set);
const rDigitGlyphs* digit_glyphs(bool ndigit);

// Where each glyph of a time text goes: glyph 0..9 for a digit, 10 for one
// dot of a colon (each colon gives two).
struct rGlyphPlace {
  int32_t glyph = 0;
  double x = 0, y = 0;
};
struct rGlyphMetrics {
  double advance = 0;  // a digit's advance (the set's widest width)
  double gap = 0;      // between two glyphs
  double colon = 0;    // a colon's advance
  double dot_top = 0;  // the colon dots' vertical offsets
  double dot_bottom = 0;
  double shift = 0;  // the italic shift of the upper dot
};
// The whole run's width for the text; every character but ':' counts as a
// digit there.
double digit_run_width(std::string_view text, const rGlyphMetrics& metrics);
// The places for the text starting by the horizontal alignment (1 LEFT,
// 3 CENTER, anything else right-aligned) from (x, y); characters that are
// neither digits nor ':' take no place. Width differences move each digit
// right (nullptr: none).
void layout_digit_glyphs(std::string_view text, double x, double y, uint8_t align_h,
                         const rGlyphMetrics& metrics, const double* width_difference,
                         std::vector<rGlyphPlace>& places);

// ===========================================================================
// Text drawing of the clock text object
// ===========================================================================

// Along the object's path when `onpath` is set and a path is there, else at
// (x, y) turned by `angle` and scaled by (scx, scy). Empty text draws nothing.
void draw_object_text(rObject* object, cRendererSurface* surface, std::string_view text, cHitTest* hit);

// ===========================================================================
// Boxes and routers
// ===========================================================================

void draw_text_box(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit);
void draw_number_box(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit);
void draw_router(rObject* object, cRendererSurface* surface, cHitTest* hit);

// Numbering masks: literals and items "#[letter|number, key=value, ...]".
void parse_number_mask(rObject* object, std::string_view mask);
// The sample text for the value (-1: each item's `test` value); x_offset is
// the `x1ofs` of a number item whose value is 1, else 0.
void format_number_mask(const rObject* object, int32_t value, double& x_offset, std::string& text);
