// Token queries: how consumers recognise openers, find their closers and read
// typed values. They never change a token and answer false instead of raising.
#include <exception>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"
#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"

namespace {

// String operations may raise; a query answers false instead.
template <class F>
bool quietly(F&& body) {
  // Only exceptions derived from std::exception turn into false; anything else thrown by the body
  // still reaches the caller.
  try {
    return body();
  } catch (const std::exception&) {
    return false;
  }
}

// Both sides are normalised on every call, which builds strings and may raise, so the matchers
// below call this inside quietly.
bool names_match(std::string_view a, std::string_view b) {
  return str_trim_upper(a) == str_trim_upper(b);
}

// Callers come here only after a successful comparison, so a failed match leaves the caller's
// record as it was. A null match means that only the yes or no is wanted. The link stored here is
// the address that is_closing_token later compares with the closer's payload.
void fill_match(rRFMatch* match, uint8_t kind, const rRFToken* token, void* link) {
  if (match == nullptr) return;
  match->kind = kind;
  match->partner = token->partner;
  match->link = link;
}

// A properties closer carries a list of names, each pointing through pair to the property it
// closes. The test is by address, not by spelling. A null property is refused first, as it would
// otherwise equal the pair of a name that has none.
bool closed_names_hold(const rRFToken* closer, const void* property) {
  const cRFProperties* names = closer->Properties();
  if (names == nullptr || property == nullptr) return false;
  for (const rRFProperty* name = names->Head(); name != nullptr; name = name->next)
    if (name->pair == property) return true;
  return false;
}

bool color_from_array(const cRFEntries* array, uint32_t& color) {
  // Alpha starts at 255, so an array of three values gives an opaque colour.
  uint32_t bytes[4] = {0, 0, 0, 255};
  int good = 0;
  // Reading ends after four values or at the first entry that is not an integer from 0 to 255; the
  // number gathered until then decides the answer.
  for (const rRFEntry* e = array->Head(); e != nullptr && good < 4; e = e->next) {
    if (e->kind != ET_INTEGER || e->payload.integer < 0 || e->payload.integer > 255) break;
    bytes[good++] = static_cast<uint32_t>(e->payload.integer);
  }
  if (good < 3) return false;
  // Alpha goes into the top byte, then red, green and blue: [255, 128, 0] gives 0xFFFF8000.
  color = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition
// ---------------------------------------------------------------------------

bool match_section(const rRFToken* token, std::string_view name, std::string_view label, rRFMatch* match) {
  if (token == nullptr || token->kind != RFT_SECTION || token->payload == nullptr) return false;
  rRFT_SECTION* section = token->Section();
  bool equal = quietly([&] {
    // A label of "~" accepts any second name. Only sections have this wildcard; structures and
    // metadata compare the label as it stands.
    return names_match(section->name1, name) && (label == "~" || names_match(section->name2, label));
  });
  if (equal) fill_match(match, RFT_SECTION, token, section->link);
  return equal;
}

bool match_structure(const rRFToken* token, std::string_view name, std::string_view label, rRFMatch* match) {
  if (token == nullptr || token->kind != RFT_STRUCTURE || token->payload == nullptr) return false;
  rRFT_STRUCTURE* st = token->Structure();
  bool equal = quietly([&] { return names_match(st->name1, name) && names_match(st->name2, label); });
  if (equal) fill_match(match, RFT_STRUCTURE, token, st->link);
  return equal;
}

bool match_metadata(const rRFToken* token, uint8_t value_kinds, std::string_view name, std::string_view label,
                    rRFMatch* match) {
  if (token == nullptr || token->kind != RFT_METADATA || token->payload == nullptr) return false;
  rRFT_METADATA* md = token->Metadata();
  // value_kinds is a bit mask indexed by value_kind: 0x05 accepts kinds 0 and 2. Kinds above 7
  // have no bit in the 8-bit mask and are refused before the shift.
  if (md->value_kind > 7 || (value_kinds & (1u << md->value_kind)) == 0) return false;
  bool equal = quietly([&] { return names_match(md->name1, name) && names_match(md->name2, label); });
  if (equal) fill_match(match, RFT_METADATA, token, md->link);
  return equal;
}

// The first property in list order wins when a name occurs twice. The result points into the
// token's own list, so it must not outlive the token's records; without a hit, property keeps its
// old value.
bool find_property(const rRFToken* token, std::string_view name, rRFProperty*& property) {
  if (token == nullptr || token->kind != RFT_PROPERTIES || token->payload == nullptr) return false;
  return quietly([&] {
    std::string key = str_trim_upper(name);
    for (rRFProperty* p = token->Properties()->Head(); p != nullptr; p = p->next) {
      if (str_trim_upper(p->name) == key) {
        property = p;
        return true;
      }
    }
    return false;
  });
}

// Expects a match filled for the opener. The null checks on partner and payload matter: without
// them, an opener lacking a link would be closed by any closer of its kind that has no payload.
bool is_closing_token(const rRFToken* token, const rRFMatch& match) {
  if (token == nullptr) return false;
  bool partner = match.partner != nullptr && token == match.partner;
  switch (match.kind) {
    case RFT_SECTION:
      return token->kind == RFT_SECTION_CLOSE &&
             (partner || (token->payload != nullptr && token->payload == match.link));
    // Here the link is taken as a property's address, so a single closer can end several
    // properties, each found through its list of names.
    case RFT_PROPERTIES:
      return token->kind == RFT_PROPERTIES_CLOSE && (partner || closed_names_hold(token, match.link));
    // The partner is not consulted for metadata; only the shared payload address pairs the two
    // tokens.
    case RFT_METADATA:
      return token->kind == RFT_METADATA_CLOSE && token->payload != nullptr && token->payload == match.link;
    case RFT_STRUCTURE:
      return token->kind == RFT_STRUCTURE_CLOSE &&
             (partner || (token->payload != nullptr && token->payload == match.link));
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

bool entry_as_string(const rRFEntry* entry, std::string& text) {
  text.clear();
  if (entry == nullptr) return false;
  return quietly([&] {
    switch (entry->kind) {
      case ET_DATA:
        encoding_to_charstring(entry->Data(), text);
        return true;
      case ET_ID:
      case ET_LABEL:
      case ET_IDLABEL:
        // A missing text still counts as a string, the empty one.
        if (entry->Text() != nullptr) text = *entry->Text();
        return true;
      // The "#" is kept in front, so a reference to note reads "#note", while value_as_reference
      // gives "note".
      case ET_REFERENCE:
        text = entry->Text() != nullptr ? "#" + *entry->Text() : "#";
        return true;
      default:
        return false;
    }
  });
}

bool entry_as_integer(const rRFEntry* entry, int32_t& n) {
  if (entry == nullptr || entry->kind != ET_INTEGER) return false;
  // A hexadecimal value is a 32-bit pattern (0xFFFFFFFF is -1); one that
  // needs more bits is refused, as a decimal value beyond 32 bits is.
  const int64_t value = entry->payload.integer;
  if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) return false;
  // Going through uint32_t keeps the low 32 bits: 3000000000 becomes -1294967296, and -5 stays -5.
  n = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

// Integers are widened to double, so those beyond 2^53 in magnitude may be rounded.
bool entry_as_float(const rRFEntry* entry, double& x) {
  if (entry == nullptr) return false;
  if (entry->kind == ET_INTEGER)
    x = static_cast<double>(entry->payload.integer);
  else if (entry->kind == ET_DOUBLE)
    x = entry->payload.real;
  else
    return false;
  return true;
}

// A colour name of the html family or "none", or [r, g, b(, a)] of bytes.
bool entry_as_color(const rRFEntry* entry, uint32_t& color) {
  if (entry == nullptr) return false;
  if (entry->kind == ET_ARRAY) return color_from_array(entry->Array(), color);
  if (entry->kind != ET_ID) return false;
  const std::string* name = entry->Text();
  if (name == nullptr) raise_error(errRunTime, "{tblocks_property_color.ET_ID.ename=NIL}");
  return quietly([&] {
    // The lookup writes to a local, so an unknown name leaves the caller's colour untouched.
    uint32_t found = 0;
    if (color_find_by_name(found, *name, "html")) {
      color = found;
      return true;
    }
    if (str_trim_upper(*name) != "NONE") return false;
    // "none" succeeds with 0, whose alpha is 0 too; black from an array, [0, 0, 0], is 0xFF000000
    // and stays distinct.
    color = 0;
    return true;
  });
}

bool value_as_string(const rRFProperty* property, std::string& text) {
  text.clear();
  return property != nullptr && entry_as_string(&property->value, text);
}

bool value_as_reference(const rRFProperty* property, std::string& text) {
  text.clear();
  if (property == nullptr || property->value.kind != ET_REFERENCE) return false;
  if (property->value.Text() != nullptr) text = *property->value.Text();
  return true;
}

bool value_as_integer(const rRFProperty* property, int32_t& n) {
  return property != nullptr && entry_as_integer(&property->value, n);
}

bool value_as_float(const rRFProperty* property, double& x) {
  return property != nullptr && entry_as_float(&property->value, x);
}

bool value_as_boolean(const rRFProperty* property, bool& b) {
  if (property == nullptr) return false;
  // A property given without a value counts as true.
  if (property->value.kind == ET_NONE)
    b = true;
  else if (property->value.kind == ET_BOOLEAN)
    b = property->value.payload.boolean != 0;
  else
    return false;
  return true;
}

// Works on the textual kinds that entry_as_string accepts, so a property holding a real boolean,
// or no value, answers false here and belongs to value_as_boolean.
bool value_text_as_boolean(const rRFProperty* property, bool& b) {
  std::string text;
  if (!value_as_string(property, text)) return false;
  b = str_to_bool(text);
  return true;
}

bool value_as_color(const rRFProperty* property, uint32_t& color) {
  return property != nullptr && entry_as_color(&property->value, color);
}
