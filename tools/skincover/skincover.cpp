// Paints a skin in every clock state and tells what the painting reached:
// for each opcode, group type, object type and template field, how many of
// the document's entries hold it and how many of them were interpreted.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/qsf_base_units.h"
#include "core/qsf_platform.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_paint.h"
#include "tools/common/skin_tool.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "skincover", "<skin>",
    "Paints the skin (a \".qm\" container, or a bare skin document) in all seven clock states at\n"
    "2026-12-19 10:08:30, the controls also with a hovered and a pressed button, and prints one line\n"
    "per item: KIND NAME PRESENT REACHED. KIND is opcode, group, object or field; NAME the opcode's\n"
    "number, the type keyword or the field name; PRESENT the entries of the document that hold it;\n"
    "REACHED those the painting interpreted (a group: whose body it painted), \"-\" where the\n"
    "interpreter passes them over by design.\n"
    "The resources branch is never painted: what it holds counts as present only."};

// Opcodes 0 to 45 get a line each. It is also the size of the count array in Print, which
// therefore tests an entry's opcode before using it as an index.
constexpr int kOpcodes = 46;

// The groups and objects a clock never paints, whatever the document says.
constexpr tEntryTypeSet kUnreachableGroups =
    entry_type_set({etTEXTSHAPE, etNUMBERING, etROUTER, etSAMPLER, etDISPLAY, etSKIPSECTION});
constexpr tEntryTypeSet kUnreachableObjects = entry_type_set({etTEXTBOX, etNUMBBOX, etROUTER, etTHUMBBOX});

// Listed even where the document holds none, so that a gap shows.
const uint8_t kGroupTypes[] = {etH360,      etN360,    etM360,    etDATE,    etTZONE,      etDIGITS,
                               etAMPM,      etHHR,     etHMN,     etHSC,     etSPOT,       etALARM,
                               etCOUNTDOWN, etCONTENT, etISSHOW,  etISOVER,  etISPUSH,     etTEXTSHAPE,
                               etNUMBERING, etROUTER,  etSAMPLER, etDISPLAY, etSKIPSECTION};
const uint8_t kObjectTypes[] = {etHOUR,         etDATE,         etDIGITS,        etTZONE,
                                etAM,           etPM,           etALARM,         etBUTTON_BACK,
                                etBUTTON_ICON,  etBUTTON_CLOSE, etBUTTON_ROTATE, etBUTTON_RESIZE,
                                etBUTTON_PERSP, etBUTTON_STOP,  etBUTTON_INFO,   etTEXTBOX,
                                etNUMBBOX,      etROUTER,       etTHUMBBOX};

// Field names are folded on both the present and the reached side, so that spelling differences in
// case do not split a count. The cast is needed because tolower is undefined for negative char
// values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct rCount {
  int present = 0, reached = 0;
};

// Compares what a skin holds with what its painting touches. The constructor lists the entries,
// Observe installs the hooks, the caller paints, Forget removes the hooks and Print joins both
// sides. Entries are identified by address, so the skin must stay alive and its lists unchanged
// from construction to Print.
class cCoverage {
 public:
  explicit cCoverage(rSkinClock* skin) : mSkin(skin) {
    // Kept apart from the walk below because named texts are also looked up in this branch.
    mResources = skin->BranchByCode(rSkinClock::kFirstBranch);
    for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
      Walk(skin->BranchByCode(code), 0);
  }

  // Before painting: what the passes report goes into the reached sets.
  void Observe() {
    mSkin->on_paint_entry = [this](const cDrawEntries* list, const rDrawEntry* entry) {
      // Remembered for the field hook, which is told only the field's name and not the entry using
      // it.
      mCurrent = entry;
      // A group counts once its body is painted, not where the interpreter
      // passes it over (an option off, another state); the controls looks
      // are painted without their group entry being interpreted at all.
      if (entry->Opcode != opcGroup) mReached.insert(entry);
      // Climbs from the painted list to the entry owning it, then to that entry's list, and so on.
      // A string inside a group inside another group thus marks both groups. A branch's own list
      // has no owner, which ends the climb.
      for (auto owner = mOwners.find(list); owner != mOwners.end();
           owner = mOwners.find(owner->second.list)) {
        // An owner already marked had its own owners marked in the same climb, so there is nothing
        // left to do above it.
        if (!mReached.insert(owner->second.entry).second) break;
      }
    };
    // The set holds entries, so a field that one entry uses in all seven states counts once. A
    // field reported before any entry has no user to be credited to and is dropped.
    mSkin->on_template_field = [this](std::string_view field) {
      if (mCurrent != nullptr) mFieldsReached[lower(std::string(field))].insert(mCurrent);
    };
  }

  // The hooks capture this object, so they must be gone before it is destroyed.
  void Forget() {
    mSkin->on_paint_entry = nullptr;
    mSkin->on_template_field = nullptr;
  }

  void Print() const {
    rCount opcodes[kOpcodes];
    std::map<uint8_t, rCount> groups, objects;
    // Indexing creates a zero count, which gives the type its line. The maps sort by type code, so
    // the order of the arrays does not matter, and a type missing from them still gets a line once
    // an entry has it.
    for (uint8_t t : kGroupTypes) groups[t];
    for (uint8_t t : kObjectTypes) objects[t];
    for (const rDrawEntry* e : mEntries) {
      const bool reached = mReached.count(e) != 0;
      if (e->Opcode < kOpcodes) {
        ++opcodes[e->Opcode].present;
        opcodes[e->Opcode].reached += reached;
      }
      if (e->Opcode == opcGroup || e->Opcode == opcObject) {
        // Groups and objects share type codes, such as etALARM, so the opcode picks the map and
        // the two are counted apart.
        rCount& c = (e->Opcode == opcGroup ? groups : objects)[e->EntryType];
        ++c.present;
        c.reached += reached;
      }
    }
    for (int op = 0; op < kOpcodes; ++op) {
      const bool skipped = op == opcNone || op == opcEmbedded || op == opcMagnifier;
      Line("opcode", std::to_string(op), opcodes[op], skipped);
    }
    for (const auto& [type, c] : groups)
      Line("group", std::string(entry_type_to_keyword(type)), c, entry_type_in(kUnreachableGroups, type));
    for (const auto& [type, c] : objects)
      Line("object", std::string(entry_type_to_keyword(type)), c, entry_type_in(kUnreachableObjects, type));
    // Every field the templates know, in their order, 0 where the skin has none.
    for (const std::string& name : template_field_names()) {
      rCount c;
      // Both counts are numbers of entries, not of uses. They come from separate sets, and nothing
      // forces reached to stay within present.
      if (auto found = mFieldsPresent.find(name); found != mFieldsPresent.end()) c.present = int(found->second.size());
      if (auto found = mFieldsReached.find(name); found != mFieldsReached.end()) c.reached = int(found->second.size());
      Line("field", name, c, false);
    }
  }

 private:
  // The way up from a body: the entry that holds it and the list in which that entry stands.
  struct rOwner {
    const cDrawEntries* list;
    const rDrawEntry* entry;
  };

  static void Line(const char* kind, const std::string& name, const rCount& c, bool skipped) {
    if (skipped)
      std::printf("%s %s %d -\n", kind, name.c_str(), c.present);
    else
      std::printf("%s %s %d %d\n", kind, name.c_str(), c.present, c.reached);
  }

  // Visits an entry before its body and records the body's owner on the way down. The depth limit
  // bounds the recursion; entries nested deeper are not counted.
  void Walk(cDrawEntries* list, int depth) {
    if (list == nullptr || depth > 256) return;
    for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
      mEntries.push_back(e);
      if (cDrawEntries* body = e->List()) {
        mOwners[body] = rOwner{list, e};
        Walk(body, depth + 1);
      }
      // Only strings and alarm objects supply a template here, the latter from their mask. If the
      // object has another type, the cast gives null and the entry adds no fields.
      std::string text;
      if (e->Opcode == opcString) {
        if (const rObjString* s = dynamic_cast<const rObjString*>(e->Object())) text = s->text;
      } else if (e->Opcode == opcObject && e->EntryType == etALARM) {
        if (const rObject* o = dynamic_cast<const rObject*>(e->Object())) text = o->mask;
      }
      if (!has_template_mark(text)) continue;
      // A set, so a field written twice in one text, or reached again through a reference, is
      // noted once for the entry.
      std::set<std::string> names;
      Fields(text, list, names, 0);
      for (const std::string& name : names) mFieldsPresent[name].insert(e);
    }
  }

  // The fields of a template, and of the named texts its references name.
  void Fields(const std::string& text, cDrawEntries* list, std::set<std::string>& names, int depth) {
    // Named texts can refer to each other in a circle, such as A to B and back to A. The limit
    // ends that descent.
    if (depth > 8) return;
    cStringChunks chunks;
    parse_string_template(&chunks, text, 0);
    for (const rStringChunk* c = chunks.Head(); c != nullptr; c = c->next) {
      if (c->kind == ckReference) Referred(c->text, list, names, depth);
      // Relies on the order of the chunk kinds: those after ckReference are fields, and those
      // before it add nothing.
      if (c->kind > ckReference) names.insert(lower(c->text));
      // A parameter can refer to a named text too; the fields of that text count for the same
      // entry.
      if (c->params)
        for (const rChunkParam* p = c->params->Head(); p != nullptr; p = p->next)
          if (p->kind == cpReference) Referred(p->value, list, names, depth);
    }
  }

  // Looks from the using entry's list first and in the resources second, so a nearer definition
  // wins over a resource of the same name. References inside the found text are resolved from that
  // same starting list, not from where the text is defined.
  void Referred(const std::string& name, cDrawEntries* list, std::set<std::string>& names, int depth) {
    rDrawEntry* e = cDrawEntries::FindByName(list, name);
    if (e == nullptr) e = cDrawEntries::FindByName(mResources, name);
    // An unknown name, or one that belongs to another kind of entry, adds no fields and is not an
    // error.
    if (e == nullptr || e->Opcode != opcNamedValue) return;
    const rObjText* value = dynamic_cast<const rObjText*>(e->Object());
    if (value != nullptr && value->kind == nvText) Fields(value->GetText(), list, names, depth + 1);
  }

  rSkinClock* mSkin;
  cDrawEntries* mResources = nullptr;
  std::vector<const rDrawEntry*> mEntries;
  std::map<const cDrawEntries*, rOwner> mOwners;
  std::set<const rDrawEntry*> mReached;
  const rDrawEntry* mCurrent = nullptr;
  std::map<std::string, std::set<const rDrawEntry*>> mFieldsPresent, mFieldsReached;
};

// Each member refers to the one before it. Members are destroyed in reverse order, so none
// outlives what it draws into.
struct rCanvas {
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
};

// One round of the four passes in the skin's present state.
bool paint_all(rSkinClock& skin, rCanvas& canvas, cFontWinTT& font, const rDate& date, const rTime& time,
               bool controls_only, std::string& reason) {
  // The surface is cleared for each pass and the picture is never kept: only the calls to the
  // hooks matter. PreparePaint has to run each time because the surface pointer is taken away
  // again after the pass.
  const auto pass = [&](int p) {
    canvas.surface.FillSurface(0);
    skin.PreparePaint(&canvas.surface, &font, &date, &time, nullptr, nullptr, 0, 0, true, false);
    const bool ok = p == 0   ? skin.PaintBackground(true, false)
                    : p == 1 ? skin.PaintHands(true, false)
                    : p == 2 ? skin.PaintControls(true, false)
                             : skin.PaintGlass(true, false);
    skin.surface = nullptr;
    if (!ok) reason = "the skin does not paint: " + skin.paint_error;
    return ok;
  };
  // The short round for a hovered or pressed button: controls first, then hands, the reverse of
  // their order in the full round.
  if (controls_only) return pass(2) && pass(1);
  for (int p = 0; p < 4; ++p)
    if (!pass(p)) return false;
  return true;
}

int cover(const std::string& path) {
  std::string reason;
  std::unique_ptr<rSkinClock> skin = tool_load_skin(path, reason);
  if (!skin) {
    // Turns the "~)" marks in the cause into spaces for a one-line message, so "a~)b" prints as "a
    // b".
    for (size_t at = reason.find("~)"); at != std::string::npos; at = reason.find("~)", at))
      reason.replace(at, 2, " ");
    std::fprintf(stderr, "skincover: %s\n", reason.c_str());
    return kToolFailed;
  }
  // A fixed moment, so that what depends on date and time does not change with the day of the run.
  rDate date{};
  rTime time{};
  datetime_decode(datetime_encode_date(2026, 12, 19) + datetime_encode_time(10, 8, 30, 0), date, time);

  // The fraction is cut before clamping: 600.5 gives 600 pixels, 5 gives 16 and 3000 gives 1024.
  const int32_t n = std::clamp<int32_t>(int32_t(skin->scdx), 16, 1024);
  rCanvas canvas;
  if (!canvas.buffer.Resize(n, n) || !canvas.target.Attach(&canvas.buffer) ||
      !canvas.surface.AttachSurface(&canvas.target)) {
    std::fprintf(stderr, "skincover: the picture cannot be made\n");
    return kToolFailed;
  }
  rAffineMatrix matrix;
  matrix_identity(matrix);
  // Relates the skin's whole square to the whole bitmap, so a clamped size scales the skin instead
  // of cropping it. At scdx 2048 the picture has 1024 pixels a side, a scale of one half.
  matrix_viewport(matrix, 5, 0, 0, skin->scdx, skin->scdx, 0, 0, n, n);
  canvas.surface.SetBaseMatrix(matrix, true);
  cFontWinTT font;
  tool_pin_fonts(font);

  cCoverage coverage(skin.get());
  coverage.Observe();
  static const uint8_t kStates[7] = {csNONE,  csALARM,       csBEFORE, csHOURS_BEFORE,
                                     csEVENT, csHOURS_AFTER, csAFTER};
  bool painted = true;
  for (uint8_t state : kStates) {
    // The state is set before the flags and the animation are renewed, so the passes below do not
    // run on what the previous state left.
    skin->ClockState = state;
    skin->UpdateSkinFlags();
    skin->RestartAnimation();
    // The cursor over the clock, then over a button, then pressing it: the
    // looks of the controls and the hover texts of each.
    skin->ClearHover();
    skin->ClearPressed();
    skin->over_clock = 1;
    painted = painted && paint_all(*skin, canvas, font, date, time, false, reason);
    skin->over_clock = 0;
    // Each button is painted hovered, then hovered and pressed, with two passes a round. With the
    // four passes of the full round that makes 4 + 6 * 2 * 2 = 28 passes a state and 196 in all.
    for (int button = 0; button < 6 && painted; ++button) {
      skin->ClearHover();
      // Both sets of marks are cleared first, so that exactly one button is marked in a round.
      skin->ClearPressed();
      skin->hover_marks[button] = 1;
      painted = paint_all(*skin, canvas, font, date, time, true, reason);
      skin->pressed_marks[button] = 1;
      painted = painted && paint_all(*skin, canvas, font, date, time, true, reason);
    }
    // Leaves the loop instead of the function, so the hooks are removed on failure too.
    if (!painted) break;
  }
  coverage.Forget();
  if (!painted) {
    std::fprintf(stderr, "skincover: %s\n", reason.c_str());
    return kToolFailed;
  }
  // Reached only when every state painted, so the counts on stdout are never those of a partial
  // run.
  coverage.Print();
  return tool_finish(kTool, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 1, {});
  framework_start(argc, argv);
  int result = 0;
  {
    // Lives around the whole of cover and ends before framework_stop, as do the skin and the
    // canvas, which are local to cover.
    const cToolGlyphs glyphs;
    result = cover(arguments[0]);
  }
  framework_stop();
  // Returned as it is: on success cover has already passed its result through tool_finish.
  return result;
}
