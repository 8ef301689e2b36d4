// The entry reader: turns the tokens of a branch or a group into drawing
// entries. Every check raises a numbered "PE" error; the first one ends the
// list, and through it the whole skin.
#include <cmath>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_gradient.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"

namespace {

// Groups nest no deeper than this: each level reads on the stack.
constexpr int kMaxGroupDepth = 64;
// Depth of ReadSkinEntries calls now running on this thread. ReadSkinEntries raises it once its
// entry checks pass and lowers it through a destructor, so early returns and errors keep it
// balanced.
thread_local int tReadDepth = 0;

// Being noreturn, this lets callers treat a failed check as the end of the path. The error travels
// up to the catch in ReadSkinEntries, which logs it and ends the list; read_path and read_matrix
// catch it earlier to replace the code.
[[noreturn]] void pe(std::string_view code) {
  raise_error(errRunTime, code);
}

// Both sides go through the same normalisation, so a key in the skin text matches whatever its
// case or surrounding blanks. The readers test each key with separate ifs, not an else chain, so
// one property may serve several tests.
bool key_is(const rRFProperty* p, std::string_view key) {
  return str_trim_upper(p->name) == str_trim_upper(key);
}

// What one entry's keys have set: one bit per key, checked against the
// combinations the kind allows.
// Sets a value from a number-or-expression property: answers 1 for an
// expression, 2 for a number (scaled by the skin), 0 when the property is
// neither; taken tells whether the value accepted it.
uint8_t set_number_or_expression(const rRFProperty* p, rAValue& value, rSkinClock* skin, cDrawEntries* list,
                                 bool& taken) {
  std::string text;
  double number = 0;
  uint8_t unused = 0;
  // Asks once what the property holds and answers with that kind, so a caller can tell "not this
  // sort of value" (0) from "right sort but refused" (1 or 2 with taken false). rReadState::Value
  // turns a refusal into an error; the ReadOwn methods ignore it.
  const uint8_t kind = read_number_or_expression(p, text, number, 0, unused);
  taken = kind == 1   ? value.SetExpression(text, skin, list)
          : kind == 2 ? value.SetNumber(skin, number)
                      : false;
  return kind;
}

// The state of one entry while its keys are read. Bit meanings are private to each reader: bit 4
// is x2 for a line but r for a circle. ReadSkinEntries therefore builds a fresh state for each
// token, and read_matrix a further one for each operation.
struct rReadState {
  rSkinClock* skin;
  cDrawEntries* list;
  uint32_t presence = 0;

  // Has asks for all of the bits, Any for at least one. Has(0) is true and Any(0) is false.
  bool Has(uint32_t bits) const { return (presence & bits) == bits; }
  bool Any(uint32_t bits) const { return (presence & bits) != 0; }

  // A number-or-expression key: a text is an expression, a number is scaled.
  bool Value(const rRFProperty* p, rAValue& value, uint32_t bit, std::string_view pe_expr,
             std::string_view pe_number) {
    // A value that is neither text nor number raises nothing here: it answers false and leaves the
    // bit clear. A required key then fails the reader's later presence check, while an optional
    // one is passed over.
    bool taken = false;
    switch (set_number_or_expression(p, value, skin, list, taken)) {
      case 1:
        if (!taken) pe(pe_expr);
        break;
      case 2:
        if (!taken) pe(pe_number);
        break;
      default:
        return false;
    }
    // Set only after the value was accepted, so a presence bit proves that the field is filled.
    // Callers pass bit 0 for keys they do not track, which leaves presence unchanged.
    presence |= bit;
    return true;
  }
};

// The lenient counterpart of required_bool: the readers drop the answer, so an unusable value for
// such a key raises no error.
bool text_bool(const rRFProperty* p, bool& b) {
  return value_text_as_boolean(p, b);
}

// A boolean key whose value must have text.
void required_bool(const rRFProperty* p, bool& b, std::string_view code) {
  if (!value_text_as_boolean(p, b)) pe(code);
}

// Answers a borrowed pointer into the token, which must outlive its use. Other token kinds give
// nullptr, and each_key then visits nothing.
cRFProperties* own_properties(const rRFToken* token) {
  if (token->kind == RFT_METADATA) return token->Metadata()->properties.get();
  if (token->kind == RFT_STRUCTURE) return token->Structure()->properties.get();
  if (token->kind == RFT_PROPERTIES) return token->Properties();
  return nullptr;
}

// Visits the keys in list order, so when a key appears twice the later one is applied last.
// Properties marked as references are left out here; read_named_value handles those directly.
template <class F>
void each_key(const rRFToken* token, const F& visit) {
  cRFProperties* props = own_properties(token);
  if (props == nullptr) return;
  for (rRFProperty* p = props->Head(); p != nullptr; p = p->next)
    if (p->reference == 0) visit(p);
}

// A reference to an earlier entry of the list that is a path with commands.
bool resolve_path(rObjRefByName& ref, std::string_view name, cDrawEntries* list) {
  // A name that resolves is not enough: the target must also be a path entry that holds at least
  // one command. Callers choose how strict to be, since path1 of a string raises an error on false
  // while path2 and an image's clip carry on without a path.
  if (!ref.Resolve(name, list)) return false;
  auto* path = ref.target->Opcode == opcPath ? dynamic_cast<rObjPath*>(ref.target->Object()) : nullptr;
  if (path != nullptr && path->HasCommands()) return true;
  // Drops a target of the wrong kind so that nobody draws along it, but keeps the name, so the
  // reference still says what was asked for.
  ref.target = nullptr;
  ref.name = name;
  return false;
}

// Works like resolve_path, except that a matrix without operations is accepted as a target.
bool resolve_matrix(rObjRefByName& ref, std::string_view name, cDrawEntries* list) {
  if (!ref.Resolve(name, list)) return false;
  auto* matrix = ref.target->Opcode == opcMatrix ? dynamic_cast<rObjMatrix*>(ref.target->Object()) : nullptr;
  if (matrix != nullptr) return true;
  ref.target = nullptr;
  ref.name = name;
  return false;
}

// ---------------------------------------------------------------------------
// Shapes, paths, strings and pictures
// ---------------------------------------------------------------------------

void read_line(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjLine>();
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "x1")) st.Value(p, o->x1, 1, "PE1", "PE2");
    if (key_is(p, "y1")) st.Value(p, o->y1, 2, "PE3", "PE4");
    if (key_is(p, "x2")) st.Value(p, o->x2, 4, "PE5", "PE6");
    if (key_is(p, "y2")) st.Value(p, o->y2, 8, "PE7", "PE8");
  });
  // 15 is 1+2+4+8, so all four coordinates must be there. A line with x1, y1 and x2 alone reaches
  // 7 and is refused.
  if (!st.Has(15)) pe("PE9");
  e->SetObject(opcLine, std::move(o));
}

// The centre may be left out, the radius may not. The object is built aside and handed to the
// entry only after the checks, so a refused circle leaves the entry without an object.
void read_circle(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjCircle>();
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "ellipse")) required_bool(p, o->ellipse, "PE10");
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE11", "PE12");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE13", "PE14");
    if (key_is(p, "r")) st.Value(p, o->r, 4, "PE15", "PE16");
    if (key_is(p, "rh")) st.Value(p, o->rh, 8, "PE17", "PE18");
    if (key_is(p, "angle")) st.Value(p, o->angle, 16, "PE17b", "PE18b");
    if (key_is(p, "start")) st.Value(p, o->start, 32, "PE19", "PE20");
    if (key_is(p, "sweep")) st.Value(p, o->sweep, 64, "PE21", "PE22");
    std::string text;
    // The presence of a text value is what makes the circle partial; the keyword only selects the
    // kind of arc.
    if (key_is(p, "partial") && value_as_string(p, text)) {
      o->partial = true;
      o->arc_kind = arc_kind_from_keyword(text);
    }
  });
  // A missing x becomes the expression "0", and its bit is set by hand so the form checks below
  // count it as given. The same is done for y.
  if (!st.Has(1)) {
    if (!o->x.SetExpression("0", st.skin, st.list)) pe("PE11-2");
    st.presence |= 1;
  }
  if (!st.Has(2)) {
    if (!o->y.SetExpression("0", st.skin, st.list)) pe("PE13-2");
    st.presence |= 2;
  }
  // An ellipse needs x, y, r and rh (1+2+4+8 = 15). A plain circle needs x, y and r (7) and must
  // not carry rh (8). With only r given, presence is 4, the defaults raise it to 7, and the circle
  // passes. The angle, start and sweep bits lie above these and stay optional.
  if (o->ellipse) {
    if (!st.Has(15)) pe("PE23");
  } else if (!st.Has(7) || st.Any(8)) {
    pe("PE24");
  }
  e->SetObject(opcCircle, std::move(o));
}

void read_rectangle(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjRectangle>();
  static const char* const kCorner[8] = {"xtl", "ytl", "xtr", "ytr", "xbl", "ybl", "xbr", "ybr"};
  // The corner keys and the size keys write to the same four fields but set different bits. That
  // is how the check after the loop can tell which form was used and refuse a mixture.
  each_key(token, [&](const rRFProperty* p) {
    // corner form bits 1..8, size form bits 16..128
    if (key_is(p, "x1")) st.Value(p, o->x, 1, "PE25", "PE26");
    if (key_is(p, "x")) st.Value(p, o->x, 16, "PE27", "PE28");
    if (key_is(p, "y1")) st.Value(p, o->y, 2, "PE29", "PE30");
    if (key_is(p, "y")) st.Value(p, o->y, 32, "PE31", "PE32");
    if (key_is(p, "x2")) st.Value(p, o->dx, 4, "PE33", "PE34");
    if (key_is(p, "dx")) st.Value(p, o->dx, 64, "PE35", "PE36");
    if (key_is(p, "y2")) st.Value(p, o->dy, 8, "PE37", "PE38");
    if (key_is(p, "dy")) st.Value(p, o->dy, 128, "PE39", "PE40");
    if (key_is(p, "cr")) st.Value(p, o->cr, 256, "PE41", "PE42");
    if (key_is(p, "angle")) st.Value(p, o->angle, 512, "PE41", "PE42");
    if (key_is(p, "indc")) text_bool(p, o->indc);
    for (int i = 0; i < 8; ++i)
      if (key_is(p, kCorner[i])) {
        // Error codes follow the corner's index: xtl (0) gives PE43 and PE44, ybr (7) gives PE57
        // and PE58. Changing the order of kCorner would change both the codes and the slot each
        // key fills. All eight share bit 1024, which is outside the form test below.
        const std::string a = "PE" + int_to_str(43 + 2 * i), b = "PE" + int_to_str(44 + 2 * i);
        st.Value(p, o->corners[i], 1024, a, b);
      }
  });
  // Only the low eight bits choose the form. x1, y1, x2, y2 give 1+2+4+8 = 0x0F; x, y, dx, dy give
  // 16+32+64+128 = 0xF0, and size_form records that dx and dy hold a size. A mixture such as x1,
  // y1, dx, dy gives 0xC3 and is refused, as are both forms together (0xFF).
  const uint32_t form = st.presence & 0xFF;
  if (form == 0xF0)
    o->size_form = true;
  else if (form != 0x0F)
    pe("PE59");
  e->SetObject(opcRectangle, std::move(o));
}

void read_polygon(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjPolygon>();
  // wanted stays at -1 until a usable points array is seen, which lets the final check refuse a
  // polygon without one.
  int32_t wanted = -1, pairs = 0;
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "closed")) required_bool(p, o->closed, "PE60");
    if (!key_is(p, "points") || p->value.kind != ET_ARRAY || p->value.Array() == nullptr) return;
    const cRFEntries* array = p->value.Array();
    // Two array items make one point, and the division drops an odd last one: 7 items give 3
    // points, so 6 slots. The count is checked against kMaxPoints before the resize, so an
    // oversized array is refused before its slots are allocated.
    const int64_t count = static_cast<int64_t>(array->Count()) / 2;
    if (count == 0) pe("PE61");
    if (count > rObjPolygon::kMaxPoints) pe("PE62");
    wanted = static_cast<int32_t>(count);
    // Clearing before the resize gives each slot a fresh value, so a second points key leaves
    // nothing behind from the first.
    o->points.clear();
    o->points.resize(static_cast<size_t>(2 * count));
    size_t at = 0;
    for (const rRFEntry* item = array->Head(); item != nullptr && at < o->points.size(); item = item->next) {
      std::string text;
      double number = 0;
      if (entry_as_string(item, text)) {
        if (!o->points[at].SetExpression(text, st.skin, st.list)) pe("PE62");
      } else if (entry_as_float(item, number)) {
        if (!o->points[at].SetNumber(st.skin, number)) pe("PE62");
      } else {
        // An item that is neither text nor number takes no slot, and the next item moves into its
        // place.
        continue;
      }
      ++at;
    }
    // Counts the complete points actually read. With 6 items of which one is unusable, wanted is 3
    // but at ends at 5, so pairs is 2 and PE63 follows. With 7 items the spare one makes up for it
    // and all 3 points are filled.
    pairs = static_cast<int32_t>(at / 2);
    o->points.resize(static_cast<size_t>(2 * pairs));
  });
  if (wanted < 0 || pairs != wanted) pe("PE63");
  e->SetObject(opcPolygon, std::move(o));
}

// The cursor is taken by reference because a path spans many tokens: it comes in on the opening
// token and is left on the closing one, from where the caller goes on.
void read_path(rReadState& st, const rRFToken*& cursor, rDrawEntry* e) {
  auto o = std::make_unique<rObjPath>();
  const rRFToken* opener = cursor;
  // Every failure inside the path is the one path error.
  try {
    each_key(opener, [&](const rRFProperty* p) {
      std::string text;
      if (key_is(p, "transform")) {
        if (!value_as_string(p, text) || !resolve_matrix(o->transform, text, st.list)) pe("PE64");
      }
      if (key_is(p, "internal")) text_bool(p, o->internal);
      // The error codes named here do not reach the log, as the catch below replaces them. Bit 0
      // is passed since no key of a path is checked for presence.
      if (key_is(p, "angle")) st.Value(p, o->angle, 0, "PE17b", "PE18b");
    });
    rRFMatch match;
    // Fills match from the opening token, and is_closing_token needs it to recognise the end that
    // belongs to this path.
    match_structure(opener, "draw_path", "", &match);
    static const char* const kCommands[] = {"moveto", "lineto", "arcto", "quadto", "cubicto"};
    for (const rRFToken* t = opener->next; t != nullptr; t = t->next) {
      // Keeps the caller's position in step with t, so it is right whether the loop stops at the
      // closing token or at the end of the tokens.
      cursor = t;
      if (is_closing_token(t, match)) break;
      if (match_metadata(t, rf_meta_kinds({RF_META_NONE}), "close", "", nullptr)) {
        // Closing has no coordinates, so it is matched apart from the table and takes the number
        // after the five commands there.
        o->commands.emplace_back().kind = 5;
        continue;
      }
      // The index in kCommands is the kind stored with the command, and the slot layout below
      // depends on it: 2 is arcto, 3 is quadto, 4 is cubicto. Reordering the table would break
      // both. Tokens that match no command are passed over.
      for (uint8_t kind = 0; kind < 5; ++kind) {
        if (!match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), kCommands[kind], "", nullptr)) continue;
        rObjPath::rCommand& c = o->commands.emplace_back();
        c.kind = kind;
        each_key(t, [&](const rRFProperty* p) {
          // Binds a key to a slot of this command. The slots differ by kind: x is slot 0 for
          // moveto and lineto, 2 for arcto and quadto, and 4 for cubicto. A coordinate that is not
          // given raises no error and its slot keeps its starting value.
          const auto v = [&](std::string_view key, int slot) {
            if (key_is(p, key)) st.Value(p, c.v[slot], 0, "PE64", "PE64");
          };
          if (kind == 2) {
            v("rx", 0), v("ry", 1), v("x", 2), v("y", 3);
            if (key_is(p, "large")) required_bool(p, c.large, "PE64");
            if (key_is(p, "sweep")) required_bool(p, c.sweep, "PE64");
          } else if (kind == 3) {
            v("cx", 0), v("cy", 1), v("x", 2), v("y", 3);
          } else if (kind == 4) {
            v("cx1", 0), v("cy1", 1), v("cx2", 2), v("cy2", 3), v("x", 4), v("y", 5);
          } else {
            v("x", 0), v("y", 1);
          }
        });
        break;
      }
    }
  } catch (const std::exception&) {
    pe("PE64");
  }
  e->SetObject(opcPath, std::move(o));
}

// Reads the form of a string that is a single metadata token, with the strict checks. The
// structure form, which can carry animations, goes through rObjString::ReadOwn instead.
void read_string(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjString>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "text") && value_as_string(p, text)) o->text = text;
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE65", "PE66");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE67", "PE68");
    if (key_is(p, "angle")) st.Value(p, o->angle, 4, "PE67b", "PE68b");
    if (key_is(p, "scx")) value_as_float(p, o->scx);
    if (key_is(p, "scy")) value_as_float(p, o->scy);
    if (key_is(p, "lang")) value_as_string(p, o->lang);
    if (key_is(p, "cntr")) value_as_string(p, o->cntr);
    if (key_is(p, "vrnt")) value_as_string(p, o->vrnt);
    if (key_is(p, "align") && value_as_string(p, text)) o->align = align_from_keyword(text);
    if (key_is(p, "onpath")) text_bool(p, o->onpath);
    // The first path must be text and must resolve to a usable path. The second, below, is tried
    // and may stay unresolved without an error.
    if (key_is(p, "path1")) {
      if (!value_as_string(p, text)) pe("PE70");
      if (!resolve_path(o->path1, text, st.list)) pe("PE69");
    }
    if (key_is(p, "path2") && value_as_string(p, text)) resolve_path(o->path2, text, st.list);
    if (key_is(p, "fixed")) required_bool(p, o->fixed, "PE71");
    if (key_is(p, "lcut")) required_bool(p, o->lcut, "PE72");
    if (key_is(p, "xscale")) required_bool(p, o->xscale, "PE73");
    if (key_is(p, "length")) st.Value(p, o->length, 8, "PE74", "PE75");
  });
  e->SetObject(opcString, std::move(o));
}

void read_image(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjImage>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE76", "PE77");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE78", "PE79");
    if (key_is(p, "width")) st.Value(p, o->width, 4, "PE80", "PE81");
    if (key_is(p, "height")) st.Value(p, o->height, 8, "PE82", "PE83");
    if (key_is(p, "angle")) st.Value(p, o->angle, 16, "PE84", "PE85");
    if (key_is(p, "clip") && value_as_string(p, text)) resolve_path(o->clip, text, st.list);
    static const char* const kCrop[4] = {"cx1", "cy1", "cx2", "cy2"};
    for (int i = 0; i < 4; ++i)
      if (key_is(p, kCrop[i])) value_as_integer(p, o->crop[i]);
    if (key_is(p, "dowimg")) text_bool(p, o->dowimg);
    if (key_is(p, "webimg")) text_bool(p, o->webimg);
    if (key_is(p, "border")) text_bool(p, o->border);
    if (key_is(p, "dorefr")) text_bool(p, o->dorefr);
    if (key_is(p, "link")) value_as_string(p, o->link);
    if (key_is(p, "refr")) value_as_integer(p, o->refr);
  });
  // Position and size are required; angle has bit 16 and is not part of the 15.
  if (!st.Has(15)) pe("PE86");
  // Relies on the entry's name being set already: with_header reads the common keys before it
  // calls the reader.
  o->clock_image = str_trim_upper(e->Name) == "CLOCK_IMAGE";
  int32_t n = 0;
  // The entry's link number changes only when the link text parses as a picture link; any other
  // link is kept as text in the object alone.
  if (parse_image_link(o->link, n)) e->LinkNumber = n;
  e->SetObject(opcImage, std::move(o));
}

void read_svg(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjSVG>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE76s", "PE77s");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE78s", "PE79s");
    if (key_is(p, "width")) st.Value(p, o->width, 4, "PE80s", "PE81s");
    if (key_is(p, "height")) st.Value(p, o->height, 8, "PE82s", "PE83s");
    if (key_is(p, "angle")) st.Value(p, o->angle, 16, "PE84s", "PE85s");
    if (key_is(p, "transform")) {
      if (!value_as_string(p, text)) pe("PE85s2");
      if (!resolve_matrix(o->transform, text, st.list)) pe("PE85s1");
    }
    if (key_is(p, "usetransf")) required_bool(p, o->usetransf, "PE85s3");
    if (key_is(p, "link")) {
      if (!value_as_string(p, o->link)) pe("PE85s4");
      int32_t n = 0;
      // A link that does not parse counts as 0, and that number is also copied to the entry below,
      // so object and entry agree.
      o->data_index = parse_svg_link(o->link, n) ? n : 0;
    }
  });
  e->LinkNumber = o->data_index;
  e->SetObject(opcSVG, std::move(o));
}

// The animations of a structure's children, by their labels.
void read_animations(const rRFToken*& cursor, std::string_view name, const char* const (&labels)[5],
                     std::unique_ptr<cAnimation> (&animations)[5], cDrawEntries* entries) {
  // Expects the cursor on the structure's opening token and leaves it on the closing one, or on
  // the last token if none closes it. The caller must read the structure's own keys before this
  // call, because the opener is no longer under the cursor afterwards.
  rRFMatch match;
  match_structure(cursor, name, "", &match);
  for (const rRFToken* t = cursor->next; t != nullptr; t = t->next) {
    cursor = t;
    if (is_closing_token(t, match)) break;
    for (int i = 0; i < 5; ++i) {
      // Each label gets a new object, so a Read that fails partway cannot leave traces in the next
      // try. The label's index is the slot the animation goes to, and a later child with the same
      // label replaces the earlier one.
      auto animation = std::make_unique<cAnimation>();
      if (!animation->Read(t, labels[i])) continue;
      animation->ResolvePath(entries);
      animations[i] = std::move(animation);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Style entries// ---------------------------------------------------------------------------
// Style entries
// ---------------------------------------------------------------------------

struct rStyleKey {
  // Ties the key that marks a style to the opcode its entry gets. Opcode 0 must stay unused here,
  // since read_style takes 0 as "nothing found".
  const char* key;
  uint8_t opcode;
};
// The dispatch order: a list is the first of these it holds anywhere.
constexpr rStyleKey kStyleFirst[] = {{"pencolor", opcPenColor},       {"shadowcolor", opcShadowColor},
                                     {"penoff", opcPenOff},           {"pendashoff", opcPenDashOff},
                                     {"penarrowoff", opcPenArrowOff}, {"distortionoff", opcDistortionOff},
                                     {"penwidth", opcPenWidth}};
// Searched only when no key of kStyleFirst was found. Within a table the order of rows decides,
// not the order of keys in the skin.
constexpr rStyleKey kStyleSecond[] = {{"penjoin", opcPenJoin},
                                      {"pencap", opcPenCap},
                                      {"textspacing", opcTextSpacing},
                                      {"fillrule", opcFillRule},
                                      {"fillcolor", opcFillColor},
                                      {"filloff", opcFillOff},
                                      {"fillgradient", opcFillGradient},
                                      {"pengradient", opcPenGradient},
                                      {"shadowon", opcShadowOn},
                                      {"shadowoff", opcShadowOff},
                                      {"textcolor", opcTextColor},
                                      {"textalign", opcTextAlign},
                                      {"textmode", opcTextMode},
                                      {"svgcolor", opcSVGColor},
                                      {"mastercomposition", opcMasterComposition},
                                      {"masteralpha", opcMasterAlpha}};

// The two keyword texts of an array value, or false with fewer than two.
bool two_words(const rRFProperty* p, std::string& first, std::string& second) {
  // Items without text are skipped, so a number between two words does no harm, and anything after
  // the second word is not looked at. The caller must have checked that the value is an array and
  // not null.
  int found = 0;
  for (const rRFEntry* item = p->value.Array()->Head(); item != nullptr && found < 2; item = item->next) {
    std::string text;
    if (!entry_as_string(item, text)) continue;
    (found == 0 ? first : second) = text;
    ++found;
  }
  return found == 2;
}

// A style entry from a property list; false when the list is none.
bool read_style(rReadState& st, const rRFToken* token, cDrawEntries* list) {
  rRFProperty* p = nullptr;
  uint8_t opcode = 0;
  // One property list yields at most one style. A list holding both fillcolor and penwidth becomes
  // a pen width, because the first table is exhausted before the second is tried.
  for (const auto* table : {&kStyleFirst[0], &kStyleSecond[0]}) {
    const size_t n = table == kStyleFirst ? std::size(kStyleFirst) : std::size(kStyleSecond);
    for (size_t i = 0; i < n && opcode == 0; ++i)
      if (find_property(token, table[i].key, p)) opcode = table[i].opcode;
    if (opcode != 0) break;
  }
  // False tells ReadSkinEntries that the token is still unread, so it goes on to the later
  // branches and may end up in read_named_value. True means the token was dealt with, even where
  // no entry was added.
  if (opcode == 0) return false;

  std::string text;
  // The kinds that add nothing for a value without text.
  if ((opcode == opcPenJoin || opcode == opcPenCap || opcode == opcFillRule) && !value_as_string(p, text))
    return true;

  // The entry joins the list before its value is checked. A bad value raises an error that ends
  // the reading, and the entry stays in the list without its style.
  rDrawEntry* e = list->AddEntry();
  // Used by the colour and number styles below; the other styles leave the entry's name alone.
  const auto named = [&] {
    rRFProperty* name = nullptr;
    if (find_property(token, "name", name)) value_as_string(name, e->Name);
  };
  const auto color = [&](std::string_view code) {
    uint32_t c = 0;
    if (!value_as_color(p, c)) pe(code);
    e->SetColor(opcode, c);
    named();
  };
  const auto number = [&](std::string_view code) {
    double x = 0;
    if (!value_as_float(p, x)) pe(code);
    e->SetDouble(opcode, x);
    named();
  };
  // Separates three failures: the value is not text, no entry of that name is found, or the entry
  // found is not a gradient. Since the name is looked up while reading, the gradient has to stand
  // earlier in the skin than the style that uses it.
  const auto gradient = [&](std::string_view not_text, std::string_view missing, std::string_view wrong) {
    if (!value_as_string(p, text)) pe(not_text);
    auto ref = std::make_unique<rObjRefByName>();
    if (!ref->Resolve(text, list)) pe(missing);
    const rDrawEntry* end = ref->Target();
    if (end == nullptr || end->Opcode != opcGradient) pe(wrong);
    e->SetReference(opcode, std::move(ref));
  };
  switch (opcode) {
    case opcPenColor:
      // The comma runs the helper, which answers nothing, and then returns true. The other
      // one-line cases do the same.
      return color("PE87"), true;
    case opcShadowColor:
      return color("PE88"), true;
    case opcFillColor:
      return color("PE90"), true;
    case opcTextColor:
      return color("PE97"), true;
    case opcSVGColor:
      return color("PE100"), true;
    case opcPenWidth:
      return number("PE89"), true;
    case opcTextSpacing:
      return number("PE89b"), true;
    case opcMasterAlpha:
      return number("PE102"), true;
    case opcPenJoin:
      // The keyword is in text already: the check before AddEntry read it for pen join, pen cap
      // and fill rule.
      e->SetBytes(opcode, line_join_from_keyword(text));
      return true;
    case opcPenCap:
      e->SetBytes(opcode, line_cap_from_keyword(text));
      return true;
    case opcFillRule:
      e->SetBytes(opcode, fill_rule_from_keyword(text));
      return true;
    case opcFillGradient:
      return gradient("PE93", "PE92", "PE91"), true;
    case opcPenGradient:
      return gradient("PE96", "PE95", "PE94"), true;
    case opcTextAlign:
    case opcTextMode: {
      const bool align = opcode == opcTextAlign;
      // This check has to come before two_words, which follows the array pointer without testing
      // it.
      if (p->value.kind != ET_ARRAY || p->value.Array() == nullptr) pe(align ? "PE99" : "PE99b");
      std::string a, b;
      if (!two_words(p, a, b)) pe(align ? "PE98" : "PE98b");
      if (align)
        e->SetBytes(opcode, align_from_keyword(a), align_from_keyword(b));
      else
        e->SetBytes(opcode, text_fill_from_keyword(a), text_spread_from_keyword(b));
      return true;
    }
    case opcMasterComposition:
      if (!value_as_string(p, text)) pe("PE101");
      e->SetBytes(opcode, composition_from_keyword(text));
      return true;
    default:
      // The plain switches end here: the five pen, dash, arrow, distortion and fill "off" keys,
      // shadowon and shadowoff. Being present is enough, as the value of the key is never looked
      // at.
      e->SetStyle(opcode);
      return true;
  }
}

void read_pendash(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjPenDash>();
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "dash")) value_as_string(p, o->dash);
    if (key_is(p, "start")) st.Value(p, o->start, 1, "PE1c", "PE2c");
  });
  e->SetObject(opcPenDash, std::move(o));
}

// The state is not needed, but the parameter stays so that the function fits the tReader signature
// with_header calls. Nothing is required: an entry without any of the four keys keeps the object's
// defaults.
void read_penarrows(rReadState&, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjPenArrows>();
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "usebeg")) text_bool(p, o->usebeg);
    if (key_is(p, "usefin")) text_bool(p, o->usefin);
    if (key_is(p, "begin")) value_as_integer(p, o->begin);
    if (key_is(p, "final")) value_as_integer(p, o->final);
  });
  e->SetObject(opcPenArrows, std::move(o));
}

void read_font(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjFont>();
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "name")) value_as_string(p, e->Name);
    if (key_is(p, "face")) {
      if (!value_as_string(p, o->face)) pe("PE103");
      st.presence |= 1;
    }
    if (key_is(p, "size")) {
      // A size that parses can still be infinite or not a number, and both are refused here before
      // they reach the font.
      if (!value_as_float(p, o->size) || !std::isfinite(o->size)) pe("PE104");
      st.presence |= 2;
    }
    if (key_is(p, "attr")) {
      if (!font_style_from_array(p, o->style)) pe("PE105");
      st.presence |= 4;
    }
  });
  // Face (1) and size (2) are required; attr (4) is optional but must be valid when it is given.
  if (!st.Has(3)) pe("PE106");
  e->SetObject(opcFont, std::move(o));
}

void read_shadow(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjShadow>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "name")) value_as_string(p, e->Name);
    if (key_is(p, "drop")) {
      if (!value_as_float(p, o->amount)) pe("PE107");
      // Drop and zoom share the amount field, so kind must record which of them the number belongs
      // to.
      o->kind = 1, st.presence |= 1;
    }
    if (key_is(p, "zoom")) {
      if (!value_as_float(p, o->amount)) pe("PE108");
      o->kind = 3, st.presence |= 2;
    }
    if (key_is(p, "effect")) {
      if (!value_as_string(p, text)) pe("PE109");
      o->effect = shadow_effect_from_keyword(text), st.presence |= 4;
    }
    if (key_is(p, "blur")) {
      if (!value_as_float(p, o->blur)) pe("PE110");
      st.presence |= 8;
    }
    if (key_is(p, "track")) {
      if (!value_as_string(p, text)) pe("PE111");
      o->track = shadow_direction_from_keyword(text);
    }
    if (key_is(p, "fromfill")) required_bool(p, o->fromfill, "PE112");
  });
  // Exactly one of drop (1) and zoom (2) is allowed; both together give 3 and are refused, as is
  // neither. Effect (4) and blur (8) are both required, hence 12, while track and fromfill are
  // optional.
  const uint32_t kinds = st.presence & 3;
  if ((kinds != 1 && kinds != 2) || !st.Has(12)) pe("PE113");
  e->SetObject(opcShadow, std::move(o));
}

void read_origin(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjOrigin>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "kind")) {
      if (!value_as_string(p, text)) pe("PE139");
      o->kind = origin_kind_from_keyword(text), st.presence |= 1;
    }
    if (key_is(p, "sx")) st.Value(p, o->sx, 2, "PE140", "PE141");
    if (key_is(p, "sy")) st.Value(p, o->sy, 4, "PE142", "PE143");
  });
  // Only the kind is required; sx and sy set bits that nothing tests.
  if (!st.Has(1)) pe("PE144");
  e->SetObject(opcOrigin, std::move(o));
}

void read_gradient(rReadState& st, const rRFToken*& cursor, rDrawEntry* e) {
  auto o = std::make_unique<rObjGradient>();
  // Kept because gradient_from_runeform takes the cursor by reference and may move it, while the
  // entry's own keys are still to be read from the opening token.
  const rRFToken* opener = cursor;
  if (!gradient_from_runeform(o->gradient, cursor, "")) pe("PE114");
  // The entry's own keys share the list with the descriptor's.
  each_key(opener, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "animate")) text_bool(p, o->animate);
    if (key_is(p, "gbox") && value_as_string(p, text)) o->gbox = str_to_bool(text);
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE1b", "PE2b");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE3b", "PE4b");
    if (key_is(p, "dx")) st.Value(p, o->dx, 4, "PE5b", "PE6b");
    if (key_is(p, "dy")) st.Value(p, o->dy, 8, "PE7b", "PE8b");
  });
  // The picture number held by the descriptor is mirrored on the entry, as the image and SVG
  // readers do with theirs.
  e->LinkNumber = o->gradient.refn;
  e->SetObject(opcGradient, std::move(o));
}

// Operations are stored in the order of their tokens. As in read_path, the cursor moves along to
// the closing token, and a failure inside comes out as a single code.
void read_matrix(rReadState& st, const rRFToken*& cursor, rDrawEntry* e) {
  auto o = std::make_unique<rObjMatrix>();
  const rRFToken* opener = cursor;
  try {
    rRFMatch match;
    match_structure(opener, "matrix", "", &match);
    static const char* const kOps[] = {"translate", "rotate", "scale", "skew"};
    for (const rRFToken* t = opener->next; t != nullptr; t = t->next) {
      cursor = t;
      if (is_closing_token(t, match)) break;
      // Kinds run from 1 to 4, so the table is indexed with kind - 1: rotate is kind 2 at index 1.
      for (uint8_t kind = 1; kind <= 4; ++kind) {
        if (!match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), kOps[kind - 1], "", nullptr)) continue;
        rObjMatrix::rOperation& op = o->operations.emplace_back();
        op.kind = kind;
        // A state for this operation alone. With a shared one, the x and y of an earlier operation
        // would satisfy the check for a later one that lacks them.
        rReadState inner{st.skin, st.list};
        each_key(t, [&](const rRFProperty* p) {
          if (kind == 2) {
            if (key_is(p, "angle")) inner.Value(p, op.a, 1, "PE115", "PE115");
          } else {
            if (key_is(p, "x")) inner.Value(p, op.a, 1, "PE115", "PE115");
            if (key_is(p, "y")) inner.Value(p, op.b, 2, "PE115", "PE115");
          }
        });
        // Rotate needs its angle (1); the others need x and y (1+2 = 3). A scale with only x has
        // presence 1 and is refused.
        if (!inner.Has(kind == 2 ? 1 : 3)) pe("PE115");
        break;
      }
    }
  } catch (const std::exception&) {
    pe("PE115");
  }
  e->SetObject(opcMatrix, std::move(o));
}

// ---------------------------------------------------------------------------
// Named values, groups, clock text objects, merges and end points
// ---------------------------------------------------------------------------

void read_named_value(rReadState& st, const rRFToken* token, cDrawEntries* list) {
  // Only the first property of the list is read: it must be marked as a reference, and its name
  // becomes the entry's name. An empty list adds nothing and raises nothing.
  cRFProperties* props = token->Properties();
  const rRFProperty* p = props ? props->Head() : nullptr;
  if (p == nullptr) return;
  if (p->reference == 0) pe("PE162");
  rDrawEntry* e = list->AddEntry();
  e->Name = p->name;
  auto o = std::make_unique<rObjText>();
  // A plain pointer for filling the object after the entry has taken ownership of it on the next
  // line.
  rObjText* value = o.get();
  e->SetObject(opcNamedValue, std::move(o));
  double number = 0;
  std::string text;
  // The order of these tests matters. A reference comes first, then anything that reads as a
  // number, and only what is left is treated as text. A value that is none of the three leaves the
  // object as it was built.
  if (p->value.kind == ET_REFERENCE) {
    value_as_reference(p, text);
    if (!value->SetReference(text, list)) pe("PE161");
  } else if (value_as_float(p, number)) {
    if (!value->SetNumber(st.skin, number)) pe("PE158");
  } else if (value_as_string(p, text)) {
    // Text is tried in three ways: the word FILLRULE becomes a flag, a property typed TEXT is kept
    // as literal text, and everything else must be a valid expression.
    if (str_trim_upper(text) == "FILLRULE") {
      value->SetFlag(0);
    } else if (p->type && str_trim_upper(p->type->name1) == "TEXT") {
      if (!value->SetText(text)) pe("PE160b");
    } else if (!value->SetExpression(text, st.skin, list)) {
      pe("PE160");
    }
  }
}

void read_object(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObject>();
  // The entry type was set by with_header before this reader runs, and it also decides below which
  // mask table applies.
  o->role = e->EntryType;
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE116", "PE117");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE118", "PE119");
    if (key_is(p, "angle")) st.Value(p, o->angle, 4, "PE118b", "PE119b");
    if (key_is(p, "scx")) value_as_float(p, o->scx);
    if (key_is(p, "scy")) value_as_float(p, o->scy);
    if (key_is(p, "transform")) {
      if (!value_as_string(p, text)) pe("PE121");
      if (!resolve_matrix(o->transform, text, st.list)) pe("PE120");
    }
    if (key_is(p, "path")) {
      if (!value_as_string(p, text)) pe("PE123");
      if (!resolve_path(o->path, text, st.list)) pe("PE122");
    }
    if (key_is(p, "mask")) {
      if (!value_as_string(p, o->mask)) pe("PE126");
      // A date mask and a digits mask use different words, so the flag follows the entry type. For
      // other types the mask is stored as text and not split into items.
      if (e->EntryType == etDATE && !parse_clock_mask(o.get(), o->mask, true)) pe("PE124");
      if (e->EntryType == etDIGITS && !parse_clock_mask(o.get(), o->mask, false)) pe("PE125");
    }
    if (key_is(p, "lang")) value_as_string(p, o->lang);
    if (key_is(p, "cntr")) value_as_string(p, o->cntr);
    if (key_is(p, "vrnt")) value_as_string(p, o->vrnt);
    if (key_is(p, "style")) {
      if (!value_as_string(p, text)) pe("PE127");
      o->style = digit_style_from_keyword(text);
    }
    if (key_is(p, "solid")) text_bool(p, o->solid);
    if (key_is(p, "noth")) text_bool(p, o->noth);
    if (key_is(p, "onpath")) text_bool(p, o->onpath);
    if (key_is(p, "fixed")) required_bool(p, o->fixed, "PE128");
    if (key_is(p, "lcut")) required_bool(p, o->lcut, "PE129");
    if (key_is(p, "xscale")) required_bool(p, o->xscale, "PE130");
    if (key_is(p, "length")) st.Value(p, o->length, 8, "PE131", "PE132");
    // Two names for one field and one bit; if both are given, the later one in the list stands.
    if (key_is(p, "space") || key_is(p, "radius")) st.Value(p, o->space, 16, "PE133", "PE134");
    if (key_is(p, "dx")) st.Value(p, o->dx, 32, "PE133b", "PE134b");
    if (key_is(p, "dy")) st.Value(p, o->dy, 64, "PE133c", "PE134c");
    if (key_is(p, "align") && value_as_string(p, text)) o->align = align_from_keyword(text);
  });
  e->SetObject(opcObject, std::move(o));
}

void read_endpoint(rReadState& st, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjEndpoint>();
  // Resolves a key that must point at an earlier named value. A name that is not found, an entry
  // that is no named value, and one whose Kind() is not 1 all raise the same code, while a value
  // that is no reference has its own.
  const auto number_ref = [&](const rRFProperty* p, rObjRefByName& ref, std::string_view not_ref,
                              std::string_view missing) {
    std::string text;
    if (!value_as_reference(p, text)) pe(not_ref);
    if (!ref.Resolve(text, st.list)) pe(missing);
    auto* value =
        ref.target->Opcode == opcNamedValue ? dynamic_cast<rObjText*>(ref.target->Object()) : nullptr;
    if (value == nullptr || value->Kind() != 1) pe(missing);
  };
  each_key(token, [&](const rRFProperty* p) {
    if (key_is(p, "x")) st.Value(p, o->x, 1, "PE145", "PE146");
    if (key_is(p, "y")) st.Value(p, o->y, 2, "PE147", "PE148");
    if (key_is(p, "angle")) st.Value(p, o->angle, 4, "PE149", "PE150");
    if (key_is(p, "dist")) st.Value(p, o->dist, 8, "PE151", "PE152");
    if (key_is(p, "ex")) number_ref(p, o->ex, "PE154", "PE153");
    if (key_is(p, "ey")) number_ref(p, o->ey, "PE156", "PE155");
  });
  // Position, angle and distance are required (1+2+4+8); ex and ey are optional, but must resolve
  // when given.
  if (!st.Has(15)) pe("PE157");
  e->SetObject(opcEndpoint, std::move(o));
}

void read_shapemerge(rReadState&, const rRFToken* token, rDrawEntry* e) {
  auto o = std::make_unique<rObjShapeMerge>();
  each_key(token, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "kind") && value_as_string(p, text)) o->kind = shape_merge_kind_from_keyword(text);
    if (key_is(p, "parts")) entry_type_set_from_array(p, o->parts);
    if (key_is(p, "dzoom")) value_as_integer(p, o->dzoom);
    if (key_is(p, "onlyp")) text_bool(p, o->onlyp);
    if (key_is(p, "fzoom")) text_bool(p, o->fzoom);
  });
  // The lens is read like any other merge and uses the same object type; only the opcode sets it
  // apart. The test asks for the keyword of the stored kind, so it does not depend on how the skin
  // text was spelled.
  const bool lens = shape_merge_kind_to_keyword(o->kind) == "MAGNLENS";
  e->SetObject(lens ? opcMagnifier : opcShapeMerge, std::move(o));
}

// A selection of positions 1..top from an include and exclude array.
void apply_selection(const rRFProperty* p, bool include, int top, uint64_t& set) {
  if (p->value.kind != ET_ARRAY || p->value.Array() == nullptr) return;
  // An include starts from nothing and replaces what was selected so far, while an exclude takes
  // positions out of the current set. This makes the order of the two keys matter.
  if (include) set = 0;
  for (const rRFEntry* item = p->value.Array()->Head(); item != nullptr; item = item->next) {
    int32_t n = 0;
    // Items that are no integer or lie outside 1..top are skipped without an error. The range test
    // also keeps the shifts below valid, as top is at most 60 in a 64-bit set.
    if (!entry_as_integer(item, n) || n < 1 || n > top) continue;
    if (include)
      set |= uint64_t{1} << n;
    else
      set &= ~(uint64_t{1} << n);
  }
}

// Writes the set in rising order whatever the order in the skin was: bits 1, 3 and 12 give
// "1,3,12". An empty set gives an empty text.
std::string positions_text(uint64_t set, int top) {
  std::string text;
  for (int n = 1; n <= top; ++n) {
    if ((set & (uint64_t{1} << n)) == 0) continue;
    if (!text.empty()) text += ",";
    text += int_to_str(n);
  }
  return text;
}

}  // namespace

// The group reader needs the list reader: both live on the skin.
bool rSkinClock::ReadSkinEntries(const rRFToken*& cursor, std::string_view name, cDrawEntries* list) {
  rRFMatch match;
  // The cursor must stand on the opening token of the named structure. These refusals come before
  // the depth is raised, so there is nothing to undo.
  if (cursor == nullptr || list == nullptr || !match_structure(cursor, name, "", &match)) return false;
  // Levels 0 to 63 may read; a 65th nested call is refused. It is logged here because the try
  // block has not begun. An enclosing group sees the false answer and raises its own PE138 error.
  if (tReadDepth >= kMaxGroupDepth) {
    log_exception(exError(errRunTime, nullptr, "PE138-DEPTH", rCodePlace::Here()), this);
    return false;
  }
  ++tReadDepth;
  // Lowers the depth on every way out of the function, including an exception that passes the
  // catch below.
  struct rLeave {
    ~rLeave() { --tReadDepth; }
  } leave;

  const auto meta = [](const rRFToken* t, std::string_view n) {
    return match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), n, "", nullptr);
  };
  const auto strct = [](const rRFToken* t, std::string_view n) { return match_structure(t, n, "", nullptr); };

  for (const rRFToken* t = cursor->next; t != nullptr; t = t->next) {
    // The caller's cursor follows the loop, so after a nested list it stands on that list's
    // closing token and the outer loop continues behind it.
    cursor = t;
    if (is_closing_token(t, match)) break;
    try {
      rReadState st{this, list};
      using tReader = void (*)(rReadState&, const rRFToken*, rDrawEntry*);
      // Adds the entry and reads the keys shared by all kinds before the reader runs, as some
      // readers depend on the name or type. An unusable show or isok keeps the entry's default.
      const auto with_header = [&](tReader reader) {
        rDrawEntry* e = list->AddEntry();
        each_key(t, [&](const rRFProperty* p) {
          std::string text;
          bool b = true;
          if (key_is(p, "name")) value_as_string(p, e->Name);
          if (key_is(p, "type") && value_as_string(p, text)) e->EntryType = entry_type_from_keyword(text);
          if (key_is(p, "show") && value_text_as_boolean(p, b)) e->Show = b;
          if (key_is(p, "isok") && value_text_as_boolean(p, b)) e->IsOk = b;
        });
        e->IsObject = true;
        reader(st, t, e);
        return e;
      };
      if (meta(t, "draw_line")) {
        with_header(read_line);
      } else if (meta(t, "draw_circle")) {
        with_header(read_circle);
      } else if (meta(t, "draw_rectangle")) {
        with_header(read_rectangle);
      } else if (meta(t, "draw_polygon")) {
        with_header(read_polygon);
      } else if (strct(t, "draw_path")) {
        // Path, gradient, matrix and group need to move the cursor, which the tReader signature
        // does not allow. An empty reader therefore handles the shared keys first, and the real
        // one follows with the cursor.
        rDrawEntry* e = with_header([](rReadState&, const rRFToken*, rDrawEntry*) {});
        read_path(st, cursor, e);
        t = cursor;
      } else if (strct(t, "draw_string") || meta(t, "embedded") || strct(t, "draw_svg")) {
        // These read themselves; only an error they raise stops the list.
        rDrawEntry* e = with_header([](rReadState&, const rRFToken*, rDrawEntry*) {});
        std::unique_ptr<rDrawObject> object;
        uint8_t opcode = opcString;
        if (t->kind == RFT_METADATA)
          object = std::make_unique<rObjEmbedded>(), opcode = opcEmbedded;
        else if (strct(t, "draw_svg"))
          object = std::make_unique<rObjSVG>(), opcode = opcSVG;
        else
          object = std::make_unique<rObjString>();
        // SetObject takes the ownership, so the pointer is saved first. The object then reads
        // itself while already attached to its entry.
        rDrawObject* own = object.get();
        e->SetObject(opcode, std::move(object));
        own->ReadOwn(cursor, this, e, list);
        t = cursor;
      } else if (meta(t, "draw_string")) {
        with_header(read_string);
      } else if (meta(t, "draw_image")) {
        with_header(read_image);
      } else if (meta(t, "draw_svg")) {
        with_header(read_svg);
      } else if (t->kind == RFT_PROPERTIES && read_style(st, t, list)) {
      } else if (meta(t, "pendash")) {
        with_header(read_pendash);
      } else if (meta(t, "penarrows")) {
        with_header(read_penarrows);
      } else if (meta(t, "font")) {
        with_header(read_font);
      } else if (meta(t, "shadow")) {
        with_header(read_shadow);
      } else if (strct(t, "gradient")) {
        rDrawEntry* e = with_header([](rReadState&, const rRFToken*, rDrawEntry*) {});
        read_gradient(st, cursor, e);
        t = cursor;
      } else if (strct(t, "matrix")) {
        rDrawEntry* e = with_header([](rReadState&, const rRFToken*, rDrawEntry*) {});
        read_matrix(st, cursor, e);
        t = cursor;
      } else if (meta(t, "object")) {
        with_header(read_object);
      } else if (strct(t, "foreach")) {
        rDrawEntry* e = with_header([](rReadState&, const rRFToken*, rDrawEntry*) {});
        // with_header marks each entry as an object; a group is a list of entries, so the mark is
        // taken back.
        e->IsObject = false;
        auto group = std::make_unique<cDrawEntries>(list, e->EntryType, list->branch_code);
        cDrawEntries* g = group.get();
        e->SetList(std::move(group));
        // Uses the name with_header has read, so the tie must come after that call.
        cDrawEntries::SetStateTie(g, e->Name);
        const bool hours = e->EntryType == etH360 || e->EntryType == etN360;
        const bool minutes = e->EntryType == etM360;
        const int top = hours ? 12 : 60;
        // Bit n stands for position n and bit 0 is unused. 8190 is 2^13 - 2, bits 1 to 12; (1 <<
        // 61) - 2 is bits 1 to 60.
        const uint64_t all = hours ? uint64_t{8190} : ((uint64_t{1} << 61) - 2);
        uint64_t set = all;
        // The selection the last include left, which the excludes refine.
        uint64_t base = all;
        each_key(t, [&](const rRFProperty* p) {
          if (key_is(p, "name")) value_as_string(p, e->Name);
          if ((hours || minutes) && key_is(p, "include") && p->value.kind == ET_ARRAY) {
            apply_selection(p, true, top, set);
            // Remembers the include before any exclude touches it. Include 1,2,3 with exclude 2
            // ends with set {1,3} and base {1,2,3}, which is later written as include "1,2,3" and
            // exclude "2".
            base = set;
          }
          if ((hours || minutes) && key_is(p, "exclude")) apply_selection(p, false, top, set);
          if (key_is(p, "radius")) {
            // Read into a local first, so the group gets a radius object only when the value was
            // accepted; otherwise its pointer is left as it was.
            rAValue radius;
            if (st.Value(p, radius, 1, "PE136", "PE137"))
              g->radius = std::make_unique<rAValue>(std::move(radius));
          }
        });
        if (hours || minutes) {
          if (hours)
            g->hour_set = static_cast<uint16_t>(set);
          else
            g->minute_set = set;
          // The include as given (empty when it selects every position) and
          // the positions the excludes took from it. With nothing left the
          // set is written as the exclude of every position: no include and
          // no exclude would read back as all.
          if (set == 0) {
            g->exclude_text = positions_text(all, top);
          } else {
            if (base != all) g->include_text = positions_text(base, top);
            g->exclude_text = positions_text(base & ~set, top);
          }
        }
        // Reads the children into the new group. The cursor still stands on the group's opening
        // token, which the nested call requires. A false answer becomes an error at this level, so
        // each enclosing group logs one of its own while the failure travels outwards.
        if (!ReadSkinEntries(cursor, "foreach", g))
          pe("PE138-" + std::string(entry_type_to_keyword(e->EntryType)));
        t = cursor;
      } else if (meta(t, "shapemerge")) {
        with_header(read_shapemerge);
      } else if (meta(t, "origin")) {
        with_header(read_origin);
      } else if (meta(t, "endpoint")) {
        with_header(read_endpoint);
      } else if (t->kind == RFT_PROPERTIES) {
        // Reached only when read_style found no style key in the list. It has to stay behind that
        // branch, or style lists would be refused for not starting with a reference.
        read_named_value(st, t, list);
      }
    } catch (const std::exception& error) {
      // The first error ends this list. Entries added before it stay where they are, so a caller
      // must go by the answer and not by whether the list is empty.
      log_exception(error, this);
      return false;
    }
    // The branches above copy the cursor into t after a reader has moved it; without this test a
    // cursor at the end of the tokens would be followed by the loop's step.
    if (t == nullptr) break;
  }
  return true;
}

bool rObjString::ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry*, cDrawEntries* entries) {
  if (!match_structure(cursor, "draw_string", "", nullptr)) return false;
  each_key(cursor, [&](const rRFProperty* p) {
    std::string name;
    const auto value = [&](std::string_view key, rAValue& v) {
      // The outcome is dropped: a refused number or expression raises no error in this form,
      // unlike in read_string.
      bool taken = false;
      if (key_is(p, key)) set_number_or_expression(p, v, skin, entries, taken);
    };
    value("x", x), value("y", y), value("angle", angle), value("length", length);
    if (key_is(p, "text")) value_as_string(p, text);
    if (key_is(p, "lang")) value_as_string(p, lang);
    if (key_is(p, "cntr")) value_as_string(p, cntr);
    if (key_is(p, "vrnt")) value_as_string(p, vrnt);
    if (key_is(p, "scx")) value_as_float(p, scx);
    if (key_is(p, "scy")) value_as_float(p, scy);
    if (key_is(p, "align") && value_as_string(p, name)) align = align_from_keyword(name);
    if (key_is(p, "onpath")) text_bool(p, onpath);
    if (key_is(p, "fixed")) text_bool(p, fixed);
    if (key_is(p, "lcut")) text_bool(p, lcut);
    if (key_is(p, "xscale")) text_bool(p, xscale);
    if (key_is(p, "path1") && value_as_string(p, name)) resolve_path(path1, name, entries);
    if (key_is(p, "path2") && value_as_string(p, name)) resolve_path(path2, name, entries);
  });
  static const char* const kLabels[5] = {"anCX", "anCY", "anAn", "anSX", "anSY"};
  // Must come after the keys, since it moves the cursor from the opening token to the closing one.
  // The order of kLabels fixes which slot of animations each label fills.
  read_animations(cursor, "draw_string", kLabels, animations, entries);
  return true;
}

bool rObjSVG::SetResource(std::string_view name, rSkinObject* skin) {
  // Clears the old resource before anything is checked, so a failed call does not leave the
  // previous one in use.
  resource = rObjRefByName{};
  uses_resource = false;
  // An empty name is the way to remove a resource and counts as success.
  if (name.empty()) return true;
  cDrawEntries* resources = skin ? skin->BranchByCode(rSkinClock::kFirstBranch) : nullptr;
  if (resources == nullptr || !resource.Resolve(name, resources)) return false;
  auto* target =
      resource.target->Opcode == opcSVG ? dynamic_cast<rObjSVG*>(resource.target->Object()) : nullptr;
  // Refuses a target that is no SVG, the object itself, and an SVG that borrows its drawing in
  // turn. At the time of the call a resource is thus one step away, and a chain or a circle cannot
  // be set up from here.
  if (target == nullptr || target == this || target->uses_resource) {
    resource = rObjRefByName{};
    return false;
  }
  uses_resource = true;
  // Done only once the resource is settled, so a refused name does not cost the object its own
  // drawing.
  DropOwnDrawing();
  return true;
}

bool rObjSVG::ReadOwn(const rRFToken*& cursor, rSkinClock* skin, rDrawEntry* entry, cDrawEntries* entries) {
  if (!match_structure(cursor, "draw_svg", "", nullptr)) return false;
  each_key(cursor, [&](const rRFProperty* p) {
    std::string name;
    const auto value = [&](std::string_view key, rAValue& v) {
      bool taken = false;
      if (key_is(p, key)) set_number_or_expression(p, v, skin, entries, taken);
    };
    value("x", x), value("y", y), value("width", width), value("height", height), value("angle", angle);
    // The answer is not used: when the resource is refused, reading goes on and the object stays
    // without one.
    if (key_is(p, "resource") && value_as_string(p, name)) SetResource(name, skin);
    if (key_is(p, "transform") && value_as_string(p, name)) resolve_matrix(transform, name, entries);
    if (key_is(p, "usetransf")) text_bool(p, usetransf);
    if (key_is(p, "link") && value_as_string(p, link)) {
      int32_t n = 0;
      data_index = parse_svg_link(link, n) ? n : 0;
      // The entry carries the same number as the object, 0 included, and must change together with
      // it.
      entry->LinkNumber = data_index;
    }
  });
  static const char* const kLabels[5] = {"anCX", "anCY", "anAn", "anDX", "anDY"};
  read_animations(cursor, "draw_svg", kLabels, animations, entries);
  return true;
}

bool rObjEmbedded::ReadOwn(const rRFToken*& cursor, rSkinClock*, rDrawEntry* entry, cDrawEntries*) {
  // An embedded block is a single metadata token without children, so the cursor is not moved and
  // there are no animations to read.
  if (!match_metadata(cursor, rf_meta_kinds({RF_META_PROPERTIES}), "embedded", "", nullptr)) return false;
  each_key(cursor, [&](const rRFProperty* p) {
    std::string text;
    if (key_is(p, "filename")) value_as_string(p, filename);
    if (key_is(p, "link") && value_as_string(p, text)) {
      int32_t n = 0;
      data_index = parse_uid_link(text, n) ? n : 0;
      entry->LinkNumber = data_index;
    }
  });
  return true;
}

bool parse_clock_mask(rObject* object, std::string_view mask, bool date) {
  if (object == nullptr) return false;
  static const char* const kTime[] = {"H", "HH", "S", "SS", "M", "MM"};
  // Runs parallel to kTime, as kDateOps does to kDate: a word and its operation share an index, so
  // both arrays must change together. M and MM give 7 and 8 in either table.
  static const uint8_t kTimeOps[] = {1, 2, 3, 4, 7, 8};
  static const char* const kDate[] = {"YY",       "YYYY",     "M",        "MM",       "D",        "DD",
                                      "XSBIGDAY", "XSCAPDAY", "XSLOWDAY", "XFBIGDAY", "XFCAPDAY", "XFLOWDAY",
                                      "XSBIGMON", "XSCAPMON", "XSLOWMON", "XFBIGMON", "XFCAPMON", "XFLOWMON"};
  static const uint8_t kDateOps[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  object->mask = mask;
  // Drops the items of an earlier mask, so that a second call replaces them. An empty mask leaves
  // the list empty and is accepted.
  object->mask_items.clear();
  size_t at = 0;
  while (at < mask.size()) {
    // Cuts the mask into runs that are all letters or all non-letters. "HH:MM" gives "HH" with
    // operation 2, ":" as plain text, and "MM" with 8; the date mask "DD.MM" gives 10, plain text,
    // and 8.
    const bool letters = is_letter(static_cast<unsigned char>(mask[at]));
    size_t end = at;
    while (end < mask.size() && is_letter(static_cast<unsigned char>(mask[end])) == letters) ++end;
    rObject::rMaskItem item;
    item.text = mask.substr(at, end - at);
    if (letters) {
      // Compares an upper-case copy, while the item keeps its text as written. Only a to z are
      // raised, which covers every word in the tables.
      std::string word = item.text;
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (date) {
        // The whole run has to match. "DDMM" without a separator is one run, equals no word, and
        // stays an item with its text and the default operation.
        for (size_t k = 0; k < std::size(kDate); ++k)
          if (word == kDate[k]) item.op = kDateOps[k];
      } else {
        for (size_t k = 0; k < std::size(kTime); ++k)
          if (word == kTime[k]) item.op = kTimeOps[k];
      }
    }
    object->mask_items.push_back(std::move(item));
    at = end;
  }
  return true;
}
