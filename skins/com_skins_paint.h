// Painting a clock skin: the entry types each pass and each group may draw,
// and the small shapes of the control buttons and the dial numbers that the
// entry interpreter draws at positions it works out itself.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"

// A set of entry types 0..47, bit n for type n.
using tEntryTypeSet = uint64_t;

constexpr tEntryTypeSet entry_type_set(std::initializer_list<uint8_t> types) {
  tEntryTypeSet set = 0;
  for (uint8_t type : types) set |= tEntryTypeSet{1} << type;
  return set;
}

constexpr bool entry_type_in(tEntryTypeSet set, uint8_t type) {
  return type <= 47 && (set & (tEntryTypeSet{1} << type)) != 0;
}

// What each pass interprets at the top of its branch.
constexpr tEntryTypeSet kBackgroundTypes =
    entry_type_set({etNONE, etBIMG, etH360, etN360, etM360, etDATE, etTZONE});
constexpr tEntryTypeSet kHandsTypes =
    entry_type_set({etNONE, etDIGITS, etAMPM, etHHR, etHMN, etHSC, etSPOT, etALARM, etCOUNTDOWN, etCONTENT});
constexpr tEntryTypeSet kGlassTypes = entry_type_set({etNONE});
constexpr tEntryTypeSet kButtonLookTypes = entry_type_set({etNONE, etBUTTON_BACK, etBUTTON_ICON});

// What a group of the given type lets its children draw (NONE alone for the
// groups that name no set of their own).
tEntryTypeSet group_entry_types(uint8_t group_type);

// The round back of a control button: a circle of the skin's button radius at (x, y).
void draw_button_back(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit, double x,
                      double y);
// The pictogram of a control button of the given kind (BUTTON_CLOSE .. BUTTON_INFO)
// at (x, y); nothing for any other kind.
void draw_button_icon(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit,
                      uint8_t button_kind, double x, double y);
// A dial number as plain decimal text at (x, y).
void draw_hour_number(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit,
                      int32_t number, double x, double y);

// Applies the transformation steps the skin's last origin change asked for
// to the surface: the list cleared, then the steps in order, the perspective
// last.
void apply_skin_transform(const rSkinObject* skin, cRendererSurface* surface);
