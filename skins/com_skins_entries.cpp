// Drawing entries: the entry record with its owned payload, the entry lists,
// the searches by name and kind, the tie of groups to clock states, and the
// writer that turns a list back into document text.
#include <cmath>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"
#include "render/qsf_renderer_hittest.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_values.h"

// True for 1 to 8, 15, 17, 34 to 40 and 42 to 45. Groups (41) and gradient references (11 and 22)
// own a payload too, but of another type, so they must stay out: Release and Object use this
// answer to pick the type for the cast.
bool opcode_has_object(uint8_t opcode) {
  return (opcode >= opcLine && opcode <= opcSVG) || opcode == opcPenDash || opcode == opcPenArrows ||
         (opcode >= opcFont && opcode <= opcEndpoint) || (opcode >= opcObject && opcode <= opcMagnifier);
}

// A pure virtual destructor still needs a body, because the destructors of derived objects call
// it.
rDrawObject::~rDrawObject() = default;

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

rDrawEntry::rDrawEntry() = default;
rDrawEntry::~rDrawEntry() {
  Release();
}

// The payload is a bare void pointer, so Opcode is the sole record of its real type. The setters
// therefore call this before they change Opcode; the other order would delete the old payload as
// the wrong type. Opcode itself is left as it was, for the setter to replace.
void rDrawEntry::Release() {
  if (mOwned != nullptr) {
    if (Opcode == opcGroup)
      delete static_cast<cDrawEntries*>(mOwned);
    else if (Opcode == opcPenGradient || Opcode == opcFillGradient)
      delete static_cast<rObjRefByName*>(mOwned);
    else if (opcode_has_object(Opcode))
      delete static_cast<rDrawObject*>(mOwned);
    mOwned = nullptr;
  }
  // Clearing the inline values keeps a reused entry from showing an earlier one: after SetColor
  // and then SetDouble, Color() gives 0.
  mColor = 0;
  mDouble = 0;
  mBytes[0] = mBytes[1] = 0;
}

// An opcode that holds no object turns the entry into opcNone, and the object passed in is
// destroyed when its unique_ptr goes out of scope. A null object keeps the opcode but leaves no
// payload, so callers of Object() must test for nullptr.
void rDrawEntry::SetObject(uint8_t opcode, std::unique_ptr<rDrawObject> object) {
  Release();
  Opcode = opcode_has_object(opcode) ? opcode : uint8_t{opcNone};
  if (Opcode != opcNone) mOwned = object.release();
}

void rDrawEntry::SetList(std::unique_ptr<cDrawEntries> list) {
  Release();
  Opcode = opcGroup;
  mOwned = list.release();
}

// Any opcode but opcPenGradient becomes opcFillGradient, so the entry ends with one of the two
// opcodes for which Release and Reference() cast to rObjRefByName.
void rDrawEntry::SetReference(uint8_t opcode, std::unique_ptr<rObjRefByName> reference) {
  Release();
  Opcode = opcode == opcPenGradient ? uint8_t{opcPenGradient} : uint8_t{opcFillGradient};
  mOwned = reference.release();
}

// The opcode is stored unchecked. Since Release has cleared the payload, even an opcode that
// normally owns one would just make Object(), List() and Reference() return nullptr.
void rDrawEntry::SetColor(uint8_t opcode, uint32_t color) {
  Release();
  Opcode = opcode;
  mColor = color;
}

void rDrawEntry::SetDouble(uint8_t opcode, double x) {
  Release();
  Opcode = opcode;
  mDouble = x;
}

void rDrawEntry::SetBytes(uint8_t opcode, uint8_t first, uint8_t second) {
  Release();
  Opcode = opcode;
  mBytes[0] = first;
  mBytes[1] = second;
}

void rDrawEntry::SetStyle(uint8_t opcode) {
  Release();
  Opcode = opcode;
}

// The pointer was stored from an rDrawObject pointer, and the cast back must name that same base
// type. A kind's own type would have to be reached from there.
rDrawObject* rDrawEntry::Object() const {
  return opcode_has_object(Opcode) ? static_cast<rDrawObject*>(mOwned) : nullptr;
}

cDrawEntries* rDrawEntry::List() const {
  return Opcode == opcGroup ? static_cast<cDrawEntries*>(mOwned) : nullptr;
}

rObjRefByName* rDrawEntry::Reference() const {
  return Opcode == opcPenGradient || Opcode == opcFillGradient ? static_cast<rObjRefByName*>(mOwned)
                                                               : nullptr;
}

// ---------------------------------------------------------------------------
// Lists and searches
// ---------------------------------------------------------------------------

cDrawEntries::cDrawEntries(cDrawEntries* parent_list, uint8_t group_type_, uint8_t branch_code_)
    : cSkinList(6), parent(parent_list), branch_code(branch_code_), group_type(group_type_) {}

cDrawEntries::~cDrawEntries() = default;

namespace {

// Visits entries in document order, testing a group before its contents, so the first match wins
// even if a later one is less deeply nested. The starting list is depth 0, hence lists down to
// depth 256 are searched and those at 257 are skipped. Show is not looked at, so hidden entries
// can be found.
template <class Match>
rDrawEntry* find_depth_first(cDrawEntries* list, const Match& match, int depth = 0) {
  // Groups nest as deep as the document does; past this the search gives up
  // rather than exhaust the stack.
  if (list == nullptr || depth > 256) return nullptr;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (match(*e)) return e;
    if (e->Opcode == opcGroup)
      if (rDrawEntry* inner = find_depth_first(e->List(), match, depth + 1)) return inner;
  }
  return nullptr;
}

}  // namespace

rDrawEntry* cDrawEntries::FindByName(cDrawEntries* list, std::string_view name) {
  const std::string key = str_trim_upper(name);
  // Without this test an empty key would match the first unnamed entry.
  if (key.empty()) return nullptr;
  return find_depth_first(list, [&](const rDrawEntry& e) { return str_trim_upper(e.Name) == key; });
}

// Tests the list's own entries, including groups by their names, but does not enter the groups.
rDrawEntry* cDrawEntries::FindByNameTopLevel(cDrawEntries* list, std::string_view name) {
  const std::string key = str_trim_upper(name);
  if (key.empty() || list == nullptr) return nullptr;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next)
    if (str_trim_upper(e->Name) == key) return e;
  return nullptr;
}

rDrawEntry* cDrawEntries::FindObjectByType(cDrawEntries* list, uint8_t entry_type) {
  return find_depth_first(
      list, [&](const rDrawEntry& e) { return e.Opcode == opcObject && e.EntryType == entry_type; });
}

// Both values must match, since the same entry type can be asked for under different opcodes.
rDrawEntry* cDrawEntries::FindByKind(cDrawEntries* list, uint8_t opcode, uint8_t entry_type) {
  return find_depth_first(
      list, [&](const rDrawEntry& e) { return e.Opcode == opcode && e.EntryType == entry_type; });
}

// The tie is the name's place in the table counted from 1, so "event_alarm", at index 3, gives 4.
// Reordering the table would change the stored numbers.
void cDrawEntries::SetStateTie(cDrawEntries* list, std::string_view name) {
  if (list == nullptr) return;
  static const char* const kTies[] = {"CLOCK_ALARM", "EVENT_BEFORE",      "EVENT_HOURS_BEFORE",
                                      "EVENT_ALARM", "EVENT_HOURS_AFTER", "EVENT_AFTER"};
  const std::string key = str_trim_upper(name);
  // Zero means no tie; resetting first makes an unknown or empty name clear an earlier one.
  list->state_tie = 0;
  for (uint8_t i = 0; i < 6; ++i)
    if (key == kTies[i]) list->state_tie = i + 1;
}

// ---------------------------------------------------------------------------
// The list writer
// ---------------------------------------------------------------------------

namespace {

// A name the reader takes back unquoted; anything else is written quoted, so
// a blank, a dot or a quote inside a name cannot break the document.
bool plain_name(std::string_view name) {
  // An empty name or one with a leading digit, such as 12h, is quoted although its characters
  // would pass the loop below.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

std::string name_value(std::string_view name) {
  return plain_name(name) ? std::string(name) : "\"" + str_double_quotes(name) + "\"";
}

// An unnamed entry adds nothing, while one named Red Hand adds ;name="Red Hand" to its line.
std::string name_key(const rDrawEntry& e) {
  return e.Name.empty() ? std::string() : ";name=" + name_value(e.Name);
}

std::string four(double x) {
  return float_to_str(x, 4);
}

// The one-line form of a style entry, or nothing for an opcode that has none.
std::string style_line(const rDrawEntry& e) {
  switch (e.Opcode) {
    case opcPenColor:
      return "~<pencolor=" + color_to_text(e.Color()) + name_key(e) + ">";
    case opcPenOff:
      return "~<penoff>";
    case opcPenWidth:
      return "~<penwidth=" + four(e.Double()) + name_key(e) + ">";
    case opcPenJoin:
      return "~<penjoin=" + std::string(line_join_to_keyword(e.Byte(0))) + ">";
    case opcPenCap:
      return "~<pencap=" + std::string(line_cap_to_keyword(e.Byte(0))) + ">";
    case opcPenDashOff:
      return "~<pendashoff>";
    case opcPenArrowOff:
      return "~<penarrowoff>";
    case opcFillRule:
      return "~<fillrule=" + std::string(fill_rule_to_keyword(e.Byte(0))) + ">";
    case opcFillColor:
      return "~<fillcolor=" + color_to_text(e.Color()) + name_key(e) + ">";
    case opcFillOff:
      return "~<filloff>";
    case opcShadowOn:
      return "~<shadowon>";
    case opcShadowOff:
      return "~<shadowoff>";
    case opcShadowColor:
      return "~<shadowcolor=" + color_to_text(e.Color()) + name_key(e) + ">";
    case opcTextColor:
      return "~<textcolor=" + color_to_text(e.Color()) + name_key(e) + ">";
    case opcTextAlign:
      return "~<textalign=[" + std::string(align_to_keyword(e.Byte(0))) + "," +
             std::string(align_to_keyword(e.Byte(1))) + "]>";
    case opcTextSpacing:
      return "~<textspacing=" + four(e.Double()) + name_key(e) + ">";
    case opcTextMode:
      return "~<textmode=[" + std::string(text_fill_to_keyword(e.Byte(0))) + "," +
             std::string(text_spread_to_keyword(e.Byte(1))) + "]>";
    case opcSVGColor:
      return "~<svgcolor=" + color_to_text(e.Color()) + name_key(e) + ">";
    case opcMasterComposition:
      return "~<mastercomposition=" + std::string(composition_to_keyword(e.Byte(0))) + ">";
    case opcMasterAlpha:
      return "~<masteralpha=" + four(e.Double()) + name_key(e) + ">";
    case opcDistortionOff:
      return "~<distortionoff>";
    // Dashes, arrows, gradients, groups and objects end here. The empty result tells
    // write_entry_list to write them another way.
    default:
      return {};
  }
}

}  // namespace

// Writes an opening line, the entries two blanks deeper, then the closing line. Nested groups come
// back through this function with "foreach" as element, while the outermost list uses the
// caller's. A null list or flow writes nothing.
void write_entry_list(cDrawEntries* list, cWriteFlow* flow, const rDrawEntry* group, bool write_hidden,
                      std::string_view indent, std::string_view element) {
  if (list == nullptr || flow == nullptr) return;
  const uint8_t group_type = group != nullptr ? group->EntryType : 0;
  // For element "foreach" and a hidden, untyped group named Night that is otherwise fine, the line
  // becomes ~[foreach<group;name=Night;show=no>]. Without a group entry the keys for type, name,
  // show and isok are all left out.
  std::string head(indent);
  head += "~[";
  head += element;
  head += "<group";
  if (group_type != 0) head += ";type=" + std::string(entry_type_to_keyword(group_type));
  if (group != nullptr && !group->Name.empty()) head += ";name=" + name_value(group->Name);
  if (group != nullptr && !group->Show) head += ";show=no";
  if (group != nullptr && !group->IsOk) head += ";isok=no";
  // The include and exclude texts are written for these three group types, and the radius for
  // etN360 alone; on other lists such values are dropped from the text.
  if (group_type == etH360 || group_type == etN360 || group_type == etM360) {
    if (!list->include_text.empty()) head += ";include=[" + list->include_text + "]";
    if (!list->exclude_text.empty()) head += ";exclude=[" + list->exclude_text + "]";
  }
  if (group_type == etN360 && list->radius) head += value_key_text(";radius", *list->radius);
  head += ">]";
  flow->WriteLine(head);

  const std::string inner = std::string(indent) + "  ";
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    // Skipping a hidden group leaves out everything inside it. The list passed in by the caller is
    // not tested here, so its own opening line is written even when its group is hidden.
    if (!e->Show && !write_hidden) continue;
    const uint8_t op = e->Opcode;
    // Polygons go through their object's writer like every other shape, so
    // a written or cloned skin keeps them.
    if (op == opcNone || op > opcMagnifier) continue;
    // The style form is tried first, then reference, group and object. An entry whose payload is
    // null falls through without a line.
    const std::string line = style_line(*e);
    if (!line.empty()) {
      flow->WriteLine(inner + line);
    } else if (op == opcPenGradient || op == opcFillGradient) {
      if (const rObjRefByName* ref = e->Reference())
        ref->WriteProperty(flow, op == opcPenGradient ? "pengradient" : "fillgradient", inner);
    } else if (op == opcGroup) {
      if (cDrawEntries* nested = e->List())
        write_entry_list(nested, flow, e, write_hidden, inner, "foreach");
    } else if (rDrawObject* object = e->Object()) {
      object->Write(flow, e, inner);
    }
  }
  // Written even when no entry was, so that each opening line has its closing one.
  flow->WriteLine(std::string(indent) + "~]");
}
