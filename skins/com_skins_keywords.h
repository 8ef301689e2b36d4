// The keyword tables of every enumerated skin setting: the entry types, clock
// states and animation settings, and the conversions between their values and
// the keywords a skin document writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct rRFProperty;

enum eEntryType : uint8_t {
  etNONE = 0,
  etMHIT,
  etXHIT,
  etBIMG,
  etH360,
  etN360,
  etM360,
  etHOUR,
  etDATE,
  etDIGITS,
  etTZONE,
  etAMPM,
  etAM,
  etPM,
  etHHR,
  etHMN,
  etHSC,
  etSPOT,
  etALARM,
  etCOUNTDOWN,
  etCONTENT,
  etISSHOW,
  etISOVER,
  etISPUSH,
  etBUTTON_BACK,
  etBUTTON_ICON,
  etBUTTON_CLOSE,
  etBUTTON_ROTATE,
  etBUTTON_RESIZE,
  etBUTTON_PERSP,
  etBUTTON_STOP,
  etBUTTON_INFO,
  etSHAPE,
  etTEXTSHAPE,
  etNUMBERING,
  etSHAPEBOX,
  etTEXTBOX,
  etNUMBBOX,
  etLENS,
  etSAMPLER,
  etDISPLAY,
  etROUTER,
  etROUTING,
  etTHUMBBOX,
  etSKIPSECTION
};

enum eClockState : uint8_t {
  csNONE = 0,
  csALARM = 1,
  csBEFORE = 2,
  csHOURS_BEFORE = 3,
  csEVENT = 4,
  csHOURS_AFTER = 5,
  csAFTER = 6
};

enum eAnimationKind : uint8_t { akLINEAR = 0, akPATH = 1 };
enum eAnimationAxis : uint8_t { aaX = 0, aaY = 1 };
enum eAnimationLoop : uint8_t { alLOOP = 0, alBOUNCE = 1 };
enum eAnimationHead : uint8_t { ahFORTH = 0, ahBACK = 1 };

// A to-keyword conversion writes the table's fallback keyword for a value it
// does not know; a from-keyword conversion compares the whole text exactly,
// case-sensitively, and answers the table's fallback value for any other text.
#define SKIN_KEYWORD_PAIR(stem)                      \
  std::string_view stem##_to_keyword(uint8_t value); \
  uint8_t stem##_from_keyword(std::string_view text);
SKIN_KEYWORD_PAIR(entry_type)
SKIN_KEYWORD_PAIR(composition)
SKIN_KEYWORD_PAIR(sound_kind)
SKIN_KEYWORD_PAIR(clock_state)
SKIN_KEYWORD_PAIR(align)
SKIN_KEYWORD_PAIR(fill_rule)
SKIN_KEYWORD_PAIR(line_join)
SKIN_KEYWORD_PAIR(line_cap)
SKIN_KEYWORD_PAIR(text_fill)
SKIN_KEYWORD_PAIR(text_spread)
SKIN_KEYWORD_PAIR(shadow_effect)
SKIN_KEYWORD_PAIR(shadow_direction)
SKIN_KEYWORD_PAIR(digit_style)
SKIN_KEYWORD_PAIR(origin_kind)
SKIN_KEYWORD_PAIR(shape_merge_kind)
SKIN_KEYWORD_PAIR(arc_kind)
SKIN_KEYWORD_PAIR(animation_kind)
SKIN_KEYWORD_PAIR(animation_axis)
SKIN_KEYWORD_PAIR(animation_loop)
SKIN_KEYWORD_PAIR(animation_head)
#undef SKIN_KEYWORD_PAIR

// Font style bits: 1 BOLD, 2 ITALIC. False, bits untouched, unless the
// property's value is an array.
bool font_style_from_array(const rRFProperty* property, uint8_t& bits);
std::string font_style_to_text(uint8_t bits);
// A set of entry types 1..47, bit n for type n. False, set untouched, unless
// the property's value is an array.
bool entry_type_set_from_array(const rRFProperty* property, uint64_t& set);
std::string entry_type_set_to_text(uint64_t set);
