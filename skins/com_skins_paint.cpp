// The entry interpreter and the four painting passes: each pass prepares the
// renderer and walks one branch, setting drawing state or having an entry's
// object draw itself; groups repeat their children round the dial, turn them
// with the hands or show them only in some clock states. The controls pass
// also lays out the hot zones of the buttons and their looks.
#include "core/qsf_base_strings.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_paint.h"
#include "skins/com_skins_replays.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_texts.h"

#include <cmath>
#include <exception>
#include <numbers>

#include "render/qsf_renderer_context.h"
#include "render/qsf_pixel_record.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"

namespace {

// Each pass finds its entry list by one of these codes through BranchByCode; AfterLoad uses the
// back and controls codes to find the entries it keeps pointers to.
constexpr uint8_t kBackBranch = 47, kHandsBranch = 48, kGlassBranch = 49, kControlsBranch = 50;

// Button indexes follow the entry types BUTTON_CLOSE .. BUTTON_INFO.
constexpr int kClose = 0, kRotate = 1, kResize = 2, kPersp = 3, kStop = 4, kInfo = 5;

// The kinds of a face hit entry that enclose an area.
bool encloses_area(uint8_t opcode) {
  // Lines and polygons are not in this list, so a face hit entry of either kind is not drawn into
  // the zone: PaintBackground has then just cleared face_hit_zone and leaves it empty.
  switch (opcode) {
    case opcCircle:
    case opcRectangle:
    case opcPath:
    case opcString:
    case opcImage:
    case opcSVG:
      return true;
    default:
      return false;
  }
}

// Makes the hit test on first use and leaves it with the caller's pointer. The passes clear a hit
// test rather than delete it, so the address handed out stays good from one pass to the next.
cHitTest* ensure_hit(std::unique_ptr<cHitTest>& hit) {
  if (!hit) hit = std::make_unique<cHitTest>();
  return hit.get();
}

// Empties the recorded hits of a whole branch before they are recorded again. Entries that have
// never been recorded carry no hit test and are passed over; groups are followed down, and the
// depth limit ends the recursion.
void clear_entry_hits(cDrawEntries* list, int depth = 0) {
  if (list == nullptr || depth > 256) return;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (e->HitTest) e->HitTest->Clear();
    if (e->Opcode == opcGroup) clear_entry_hits(e->List(), depth + 1);
  }
}

// Holds the skin's lock for a scope when asked to.
class cHeldSkin {
 public:
  // Without the lock request the pointer stays null, and that null is also what tells the
  // destructor to unlock nothing, so Lock and Unlock stay paired.
  cHeldSkin(rSkinObject& skin, bool lock) : mSkin(lock ? &skin : nullptr) {
    if (mSkin != nullptr) mSkin->Lock();
  }
  ~cHeldSkin() {
    if (mSkin != nullptr) mSkin->Unlock();
  }
  // A copy would call Unlock a second time for a single Lock.
  cHeldSkin(const cHeldSkin&) = delete;
  cHeldSkin& operator=(const cHeldSkin&) = delete;

 private:
  rSkinObject* mSkin;
};

// A painting failure ends the pass quietly: the scene shows what was drawn so
// far. The reason of the last one is kept (not logged: a fault repeats every
// frame).
// The surface and font are borrowed for one pass only: forgetting them at its
// end keeps a later origin change from reaching a surface that is gone.
template <class F>
bool paint_guarded(rSkinClock& skin, bool lock, F&& body) {
  bool painted = true;
  // The lock holder lives inside the try block, so unwinding has released the lock by the time the
  // handler stores the reason. The body must not count on the surface after it returns, since both
  // borrowed pointers are dropped below.
  try {
    cHeldSkin held(skin, lock);
    body();
  } catch (const std::exception& e) {
    skin.paint_error = e.what();
    painted = false;
  }
  skin.surface = nullptr;
  skin.font = nullptr;
  return painted;
}

}  // namespace

// Gives the entry types that PaintSkinEntries interprets inside a group; entries of other types in
// the group are skipped. etNONE is in every set. Hands, minute marks and countdown groups take the
// default, so an etHOUR object placed in a minute group is not drawn, while the same object in an
// etH360 group is.
tEntryTypeSet group_entry_types(uint8_t group_type) {
  switch (group_type) {
    case etH360:
      return entry_type_set({etNONE, etHOUR});
    case etDATE:
      return entry_type_set({etNONE, etDATE});
    case etTZONE:
      return entry_type_set({etNONE, etTZONE});
    case etDIGITS:
      return entry_type_set({etNONE, etDIGITS});
    case etAMPM:
      return entry_type_set({etNONE, etAM, etPM});
    case etALARM:
      return entry_type_set({etNONE, etALARM});
    case etTEXTSHAPE:
      return entry_type_set({etNONE, etSHAPE, etSHAPEBOX, etTEXTBOX});
    case etNUMBERING:
      return entry_type_set({etNONE, etSHAPE, etSHAPEBOX, etNUMBBOX});
    case etROUTER:
      return entry_type_set({etNONE, etSHAPE, etROUTER, etROUTING});
    default:
      return entry_type_set({etNONE});
  }
}

void apply_skin_transform(const rSkinObject* skin, cRendererSurface* surface) {
  if (skin == nullptr || surface == nullptr) return;
  // Always from an empty list: a surface kept from an earlier pass may still
  // hold that pass's steps, and the shell's own matrix is the base matrix.
  surface->ResetTransformations();
  // The order of the steps matters, as a rotation before a translation lands elsewhere than one
  // after it. transform_step_count must stay within the kMaxTransformSteps slots of the array,
  // because the loop does not check it.
  for (int32_t i = 0; i < skin->transform_step_count; ++i) {
    const rTransformStep& step = skin->transform_steps[i];
    switch (step.kind) {
      case tsTranslate:
        surface->Translate(step.a, step.b);
        break;
      case tsScale:
        surface->Scale(step.a, step.b);
        break;
      case tsRotate:
        surface->Rotate(step.a);
        break;
      // This step carries nothing in a and b: the corners come from the skin itself, where
      // PreparePaint puts them, so they must be in place before the step is applied.
      case tsPerspective: {
        const double* q = skin->perspective_quad;
        const rPointDouble quad[4] = {{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
        const double* box = skin->perspective_box;  // top, left, right, bottom
        // The box is stored as top, left, right, bottom but passed on as left, top, right, bottom,
        // hence the swapped first two indexes.
        surface->AddPerspective(quad, box[1], box[0], box[2], box[3]);
        break;
      }
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Button shapes and dial numbers
// ---------------------------------------------------------------------------

void draw_button_back(rObject*, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit, double x,
                      double y) {
  if (surface == nullptr || skin == nullptr) return;
  surface->DrawCircle(x, y, skin->ControlRadius(), hit);
}

void draw_button_icon(rObject*, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit,
                      uint8_t button_kind, double x, double y) {
  if (surface == nullptr || skin == nullptr) return;
  // The icons are laid out by fixed insets from the control radius. With r = 20 the closing cross
  // reaches 8 units from the centre (20 - 12) and the resize arrows 11 (20 - 9). At r = 12 the
  // cross shrinks to a point, and below that its ends change sides.
  const double r = skin->ControlRadius();
  switch (button_kind) {
    case etBUTTON_CLOSE:
      surface->DrawLine(x + r - 12, y - r + 12, x - r + 12, y + r - 12, hit);
      surface->DrawLine(x - r + 12, y - r + 12, x + r - 12, y + r - 12, hit);
      break;
    case etBUTTON_ROTATE:
      // Markers are a state of the surface: resetting them first keeps arrow heads set by earlier
      // entries out of the icon, and switching them off afterwards keeps the icon's own heads off
      // later lines.
      surface->ResetMarkers();
      surface->MarkersOn();
      surface->DrawArc(x, y, r - 8, r - 8, 160, 290, hit);
      surface->MarkersOff();
      break;
    case etBUTTON_RESIZE:
      surface->ResetMarkers();
      surface->MarkersOn();
      surface->DrawLine(x, y - r + 9, x, y + r - 9, hit);
      surface->DrawLine(x - r + 9, y, x + r - 9, y, hit);
      surface->MarkersOff();
      break;
    case etBUTTON_PERSP:
      surface->ResetMarkers();
      surface->UseStartMarker();
      surface->DrawLine(x, y, x, y - r + 8, hit);
      surface->DrawLine(x, y, x + r - 9, y + r - 13, hit);
      surface->DrawLine(x, y, x - r + 9, y + r - 13, hit);
      surface->MarkersOff();
      break;
    case etBUTTON_STOP: {
      // An exclamation mark made of a tapering bar and a dot. With r = 24, a is 3 and b is 16: the
      // bar is 12 wide at y - 16 and 6 wide at y + 3, and the dot sits at y + 12 with a radius of
      // about 3.4.
      const double a = r / 8, b = r / 6 * 4;
      const rPointDouble points[4] = {{x - a, y + a}, {x - 2 * a, y - b}, {x + 2 * a, y - b}, {x + a, y + a}};
      surface->DrawPolygon(points, 4, hit);
      surface->DrawCircle(x, y + r / 2, r / 7, hit);
      break;
    }
    case etBUTTON_INFO: {
      // A letter i made of a dot and a bar. With r = 24 the dot has radius 6 at y - 12, and the
      // bar runs from x - 6 to x + 6 and from y - 1.5 to y + 16.
      const double a = r / 8, b = r / 6 * 4;
      surface->DrawCircle(x, y - r / 2, r / 4, hit);
      surface->DrawRectangle(x - 2 * a, y - a / 2, x + 2 * a, y + b, hit);
      break;
    }
    default:
      break;
  }
}

namespace {

// The eight raw bytes are appended instead of a printed number, so two keys agree only when the
// values are identical bit for bit, and the fixed width keeps neighbouring numbers from running
// into each other.
void key_number(std::string& key, double value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes the values as they evaluate now, so a coordinate given by an expression changes the key in
// the frame in which its result changes.
void key_values(std::string& key, std::initializer_list<const rAValue*> values) {
  for (const rAValue* value : values) key_number(key, value->Value());
}

template <class Animations>
bool animated(const Animations& animations) {
  for (const auto& animation : animations)
    if (animation != nullptr) return true;
  return false;
}

// What an entry's drawing depends on besides the renderer's state and the
// painter's place, appended to the key; false for a drawing that may change
// with neither (a text with a template, an animation of its own, a picture).
bool entry_paint_key(const rDrawEntry* entry, rSkinClock& skin, std::string& key) {
  // The casts are tried one after another, and a kind that none of them matches ends at the final
  // false. The caller has already put the painter's place in the key, so a kind that appends
  // nothing of its own still gets a key that follows origin and rotation.
  rDrawObject* object = entry->Object();
  if (object == nullptr) return false;
  if (const auto* line = dynamic_cast<const rObjLine*>(object)) {
    key_values(key, {&line->x1, &line->y1, &line->x2, &line->y2});
    return true;
  }
  if (const auto* circle = dynamic_cast<const rObjCircle*>(object)) {
    key_values(key, {&circle->x, &circle->y, &circle->r, &circle->rh, &circle->angle, &circle->start,
                     &circle->sweep});
    return true;
  }
  if (const auto* box = dynamic_cast<const rObjRectangle*>(object)) {
    key_values(key, {&box->x, &box->y, &box->dx, &box->dy, &box->cr, &box->angle});
    for (const rAValue& corner : box->corners) key_number(key, corner.Value());
    return true;
  }
  // Their points and paths are worked out once, at the first drawing.
  if (dynamic_cast<const rObjPolygon*>(object) != nullptr) return true;
  if (dynamic_cast<const rObjPath*>(object) != nullptr) return true;
  if (const auto* svg = dynamic_cast<const rObjSVG*>(object)) {
    if (animated(svg->animations)) return false;
    key_values(key, {&svg->x, &svg->y, &svg->width, &svg->height, &svg->angle});
    return true;
  }
  if (const auto* text = dynamic_cast<const rObjString*>(object)) {
    // Text laid along a path depends on that path as well, which the key does not carry, so it
    // gets no key.
    if (animated(text->animations) || text->onpath) return false;
    std::string shown;
    if (has_template_mark(text->text)) {
      // The text its template gives now (the template is read at the first
      // drawing).
      if (text->chunks == nullptr || !string_template_text(&skin, &skin, text->chunks.get(), shown)) return false;
    } else {
      shown = text->text;
    }
    // The numbers come first at a fixed width and the text of varying length last, so the text
    // cannot be mistaken for part of a number.
    key_values(key, {&text->x, &text->y, &text->angle, &text->length});
    key += shown;
    return true;
  }
  if (auto* clock_text = dynamic_cast<rObject*>(object)) {
    if (clock_text->onpath) return false;
    std::string shown;
    // Clock texts are keyed by the text they show, not by the time itself. A mask that shows only
    // hours and minutes yields the same text for all sixty seconds of a minute, and so the same
    // key.
    switch (clock_text->role) {
      case etDIGITS: {
        const rTime* time = skin.GetTime();
        if (time == nullptr) return false;
        format_time_mask(clock_text, skin.Is24HourView(), time->hour, time->minute, time->second, shown);
        break;
      }
      case etDATE: {
        const rDate* date = skin.GetDate();
        if (date == nullptr) return false;
        format_clock_mask(clock_text, date->day, date->month, date->year, date->weekday, shown);
        break;
      }
      case etTZONE:
        skin.GetTimeZoneName(shown);
        break;
      case etAM:
      case etPM: {
        const rTime* time = skin.GetTime();
        if (time == nullptr) return false;
        // The word only marks the half of the day: hours 0 to 11 give one key and 12 to 23 the
        // other.
        shown = time->hour < 12 ? "am" : "pm";
        break;
      }
      default:
        return false;
    }
    key_values(key, {&clock_text->x, &clock_text->y, &clock_text->angle});
    key += shown;
    return true;
  }
  return false;
}

// Finds entries whose effect is not confined to their own drawing; an endpoint, for instance,
// stores its result in two named values that other entries may read. One of them at any level that
// is searched is enough for PaintHands to give up its replays for the branch.
bool reaches_beyond(const cDrawEntries* list, int depth) {
  if (list == nullptr || depth > 64) return false;
  for (const rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (e->Opcode == opcEndpoint || e->Opcode == opcShapeMerge || e->Opcode == opcMagnifier) return true;
    if (e->Opcode == opcGroup && reaches_beyond(e->List(), depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool rSkinClock::BranchKeeps(const cDrawEntries* branch) const {
  return !reaches_beyond(branch, 0);
}

template <class F>
void rSkinClock::DrawKept(rDrawEntry* entry, F&& draw) {
  // PaintSkinEntries sends shapes here only when no hits are recorded, but clock objects in either
  // case; the hit_recording test is what makes those objects really draw, so that their hit tests
  // are filled.
  if (entry_replays == nullptr || !entry_replays->InPass() || hit_recording) {
    draw();
    return;
  }
  // A ringing group moves its gradients' distortion from frame to frame.
  std::string key;
  bool keyed = current_list == nullptr || current_list->group_type != etALARM;
  if (keyed) {
    // The painter's place goes in ahead of the entry's own values: the same line under a hand that
    // has turned gets another rotation and therefore another key.
    for (double place : {rotation, origin_x, origin_y, center_x, center_y}) key_number(key, place);
    // When this returns false the key may hold only the place, so it is not passed on: Next then
    // gets a null key.
    keyed = entry_paint_key(entry, *this, key);
  }
  pixel_call_record* record = entry_replays->Next(entry, keyed ? &key : nullptr);
  if (record == nullptr) return;  // as it was: laid again from its record
  // Where the surface records once this entry is done: in plan mode the stray record, which takes
  // the calls made between entries, otherwise no record at all.
  pixel_call_record* between =
      entry_replays->Mode() == cEntryReplays::eMode::plan ? &entry_replays->Stray() : nullptr;
  surface->RecordCalls(record);
  try {
    draw();
  } catch (...) {
    // The surface is turned away from the entry's record first, as that record is only partly
    // filled. The replays are then spoiled, and the exception goes on to paint_guarded, which ends
    // the pass.
    surface->RecordCalls(between);
    entry_replays->Spoil();
    throw;
  }
  surface->RecordCalls(between);
}

void draw_hour_number(rObject*, cRendererSurface* surface, rSkinObject*, cHitTest* hit, int32_t number,
                      double x, double y) {
  // The position may come from expressions; a result that is infinite or not a number drops this
  // one numeral and lets the pass go on.
  if (surface == nullptr || !std::isfinite(x) || !std::isfinite(y)) return;
  surface->DrawText(int_to_str(number), x, y, hit);
}

// ---------------------------------------------------------------------------
// Preparing a pass
// ---------------------------------------------------------------------------

void rSkinClock::PreparePaint(cRendererSurface* surface_in, cFontWinTT* font_in, const rDate* shown_date,
                              const rTime* shown_time, const double* corner_offsets, const bool* use3d,
                              int32_t shadow_level1, int32_t shadow_level2, bool lock,
                              bool hit_recording_in) {
  // Sets up one pass and has to be called before each of them: every pass drops the surface when
  // it ends, and a Paint call without a new preparation finds none, draws nothing and still
  // returns true.
  try {
    cHeldSkin held(*this, lock);
    surface = surface_in;
    font = font_in;
    transform_state = 0;
    transform_step_count = 0;
    // The centre starts at the spot; origin entries move it during a pass, and the controls pass
    // sets it to each button in turn.
    center_x = spot_x;
    center_y = spot_y;
    hit_recording = hit_recording_in ? 1 : 0;
    // A starting font, so that text met before the first font entry has one to use; ResetPassState
    // hands it to the surface.
    if (font != nullptr) font->Select("Arial", 0, 20);
    ShowMoment(shown_date, shown_time);
    shadow_levels[0] = shadow_level1;
    shadow_levels[1] = shadow_level2;
    current_list = nullptr;
    perspective_on = 0;
    if (corner_offsets != nullptr && use3d != nullptr && *use3d) {
      // The offsets come as the placement keeps them: top-left, bottom-left,
      // bottom-right, top-right; the quad runs top-left, top-right,
      // bottom-right, bottom-left.
      const double* o = corner_offsets;
      // The first offset pair moves the top-left corner and the last pair the top-right one. For a
      // box from 0 to 400 both ways with o[0] = 10, o[1] = 5 and the rest 0, the quad is (10, 5),
      // (400, 0), (400, 400), (0, 400).
      const double top = perspective_box[0], left = perspective_box[1];
      const double right = perspective_box[2], bottom = perspective_box[3];
      const double quad[8] = {left + o[0],  top + o[1],    right + o[6], top + o[7],
                              right + o[4], bottom + o[5], left + o[2],  bottom + o[3]};
      for (int i = 0; i < 8; ++i) perspective_quad[i] = quad[i];
      perspective_on = 1;
    }
    // These three are read once per preparation. Groups and buttons test the copies, so a change
    // of state in the middle of a pass cannot show half of one state and half of another.
    ringing = GetFlag(3) ? 1 : 0;
    countdown_window = GetFlag(4) ? 1 : 0;
    state_copy = GetClockState();
  } catch (const std::exception& e) {
    paint_error = e.what();
  }
}

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

bool rSkinClock::BeginPass(cDrawEntries* branch, bool force) {
  // Hits are cleared before the branch is tested for being shown, so a hidden branch does not keep
  // the zones of its last visible frame.
  if (hit_recording) clear_entry_hits(branch);
  if (branch != nullptr && surface != nullptr && (force || branch->shown)) return true;
  // The pass will not reach paint_guarded, so the borrowed surface and font are forgotten here
  // instead. The callers turn this false into true: having nothing to draw is no failure.
  surface = nullptr;
  font = nullptr;
  return false;
}

void rSkinClock::ResetPassState() {
  // Transformations survive this reset because they hold the current origin. The surface must not
  // be null here, which BeginPass has checked.
  surface->ResetStateKeepTransformations();
  surface->SetDownscaleCheck(1);
  if (font != nullptr) surface->SetFont(font);
}

bool rSkinClock::PaintBackground(bool lock, bool force) {
  cDrawEntries* branch = BranchByCode(kBackBranch);
  if (!BeginPass(branch, force)) return true;
  return paint_guarded(*this, lock, [&] {
    UseFaceOrigin();
    // Cleared even if no face entry follows, so that a zone from an earlier document or frame does
    // not linger.
    if (face_hit_zone) face_hit_zone->Clear();
    if (face_hit_entry != nullptr && encloses_area(face_hit_entry->Opcode) &&
        face_hit_entry->Object() != nullptr) {
      surface->NoShadow();
      surface->NoPen();
      surface->FillOn();
      // White with alpha 1 of 255: practically invisible, yet still a fill, so the whole area of
      // the shape is drawn into the hit zone. ResetPassState below removes this fill and the
      // missing pen before the real entries are painted.
      surface->SetFillColorARGB(0x01FFFFFFu);
      face_hit_entry->Object()->DrawRecorded(surface, this, ensure_hit(face_hit_zone));
      // The face entry is drawn outside PaintSkinEntries and so has to be reported to the observer
      // separately.
      if (on_paint_entry) on_paint_entry(branch, face_hit_entry);
    }
    ResetPassState();
    PaintSkinEntries(branch, kBackgroundTypes, force);
  });
}

bool rSkinClock::PaintHands(bool lock, bool force) {
  cDrawEntries* branch = BranchByCode(kHandsBranch);
  if (!BeginPass(branch, force)) return true;
  // This has to happen before the first entry is drawn: with entry_replays null, DrawKept paints
  // everything directly for the whole pass.
  if (entry_replays != nullptr && !BranchKeeps(branch)) {
    entry_replays->Spoil();
    entry_replays = nullptr;
  }
  return paint_guarded(*this, lock, [&] {
    ResetPassState();
    PaintSkinEntries(branch, kHandsTypes, force);
  });
}

bool rSkinClock::PaintGlass(bool lock, bool force) {
  cDrawEntries* branch = BranchByCode(kGlassBranch);
  if (!BeginPass(branch, force)) return true;
  return paint_guarded(*this, lock, [&] {
    ResetPassState();
    PaintSkinEntries(branch, kGlassTypes, force);
  });
}

bool rSkinClock::ButtonPresent(int index) const {
  if (button_entries[index] == nullptr) return false;
  // The stop button needs a ringing skin and the info button one that is not ringing, so the two
  // are never present together.
  if (index == kStop) return ringing != 0;
  if (index == kInfo) return !ringing && (has_alarm_group || has_countdown_group) && UseInfoButton;
  return true;
}

bool rSkinClock::ButtonPoint(int index, double& x, double& y) const {
  const rDrawEntry* entry = button_entries[index];
  // The control point is the button's base position, and the x and y of its object are offsets
  // added to it. Call ButtonPresent first, because the entry is used without a null test. The type
  // is found by adding the index to etBUTTON_CLOSE.
  if (!GetControlPoint(static_cast<uint8_t>(etBUTTON_CLOSE + index), x, y)) return false;
  if (const rObject* object = dynamic_cast<const rObject*>(entry->Object())) {
    x += object->x.Value();
    y += object->y.Value();
  }
  return std::isfinite(x) && std::isfinite(y);
}

bool rSkinClock::PaintControls(bool lock, bool force) {
  cDrawEntries* branch = BranchByCode(kControlsBranch);
  if (!BeginPass(branch, force)) return true;
  return paint_guarded(*this, lock, [&] {
    // Both sets are emptied before any button is tested, so a button that is no longer present,
    // such as the stop button after the ringing ends, leaves no zone behind.
    for (auto& hit : button_look_hits)
      if (hit) hit->Clear();
    for (auto& hit : button_zones)
      if (hit) hit->Clear();
    ResetPassState();
    UseFaceOrigin();
    surface->NoPen();
    surface->FillOn();
    surface->SetFillColorARGB(0x01FFFFFFu);

    static constexpr int kZoneOrder[6] = {kClose, kRotate, kPersp, kResize, kStop, kInfo};
    // Every button that is present gets its zone, whether its look is visible or not, so the
    // pointer can find a button that only appears when hovered.
    for (int index : kZoneOrder) {
      double x = 0, y = 0;
      if (!ButtonPresent(index) || !ButtonPoint(index, x, y)) continue;
      // zlen is the full side of the square: with 30, a button at (100, 50) covers x from 85 to
      // 115 and y from 35 to 65.
      const double half = zlen / 2;
      surface->DrawRectangle(x - half, y - half, x + half, y + half, ensure_hit(button_zones[index]));
      if (on_paint_entry) on_paint_entry(branch, button_entries[index]);
    }
    // Without these two resets the looks would start out with the nearly transparent fill and no
    // pen.
    surface->ResetPen();
    surface->ResetFill();

    static constexpr int kLookOrder[6] = {kRotate, kClose, kPersp, kResize, kStop, kInfo};
    for (int index : kLookOrder) {
      const bool hovered = hover_marks[index] != 0;
      // A button shows its look when it is hovered itself, or when the pointer is over the clock
      // and UseBtView is on.
      if (!hovered && !(over_clock && UseBtView)) continue;
      double x = 0, y = 0;
      if (!ButtonPresent(index) || !ButtonPoint(index, x, y)) continue;
      // Index 0 is the resting look, 1 the hovered and 2 the pressed one, as AfterLoad stores
      // them. A pressed mark counts only while the button is hovered; once the pointer leaves, the
      // resting look is chosen.
      cDrawEntries* look = button_looks[!hovered ? 0 : pressed_marks[index] ? 2 : 1];
      if (look == nullptr) continue;
      // The looks are shared by all buttons, so the current button is passed through these
      // members: PaintObject takes the hit test, the icon's kind and the centre from them.
      button_hit_test = ensure_hit(button_look_hits[index]);
      button_entry = button_entries[index];
      center_x = x;
      center_y = y;
      PaintSkinEntries(look, kButtonLookTypes, force);
    }
  });
}

// ---------------------------------------------------------------------------
// The interpreter
// ---------------------------------------------------------------------------

bool rSkinClock::GroupStateAllows(uint8_t type, const cDrawEntries* group) const {
  // An alarm group needs a ringing skin and a countdown group an open countdown window. A group
  // tied to no state then shows throughout, and a tied one only while its tie equals the copied
  // clock state; a tie that does not belong to the kind of group hides it.
  if (type == etALARM) {
    if (!ringing) return false;
    if (group->state_tie == csNONE) return true;
    return (group->state_tie == csALARM || group->state_tie == csEVENT) && group->state_tie == state_copy;
  }
  if (!countdown_window) return false;
  switch (group->state_tie) {
    case csNONE:
      return true;
    case csBEFORE:
    case csHOURS_BEFORE:
    case csHOURS_AFTER:
    case csAFTER:
      return group->state_tie == state_copy;
    default:
      return false;
  }
}

void rSkinClock::MarkLoop(cDrawEntries* group, bool force, int32_t first_index, double step, bool minutes) {
  const tEntryTypeSet types = group_entry_types(minutes ? etM360 : etH360);
  rotation = 0;
  // The index counts down while the rotation grows by a negative step. For hours, 12 stands at 0
  // degrees, 11 at -30, 3 at -270 and 0 at -360, so marks 0 and 12 share one place; for minutes,
  // 60 and 0 do.
  for (int32_t index = first_index; index >= 0; --index) {
    const bool included =
        minutes ? (group->minute_set >> index & 1) != 0 : (group->hour_set >> index & 1) != 0;
    if (included) {
      ApplyOrigin();
      mark_index = index;
      // With Use1324View from noon on, 12 is added to the number: mark 3 reads 15 and mark 12
      // reads 24. mark_index keeps the plain position.
      mark_number = index + (Use1324View && time.hour >= 12 ? 12 : 0);
      PaintSkinEntries(group, types, force);
    }
    // The rotation advances for left-out marks too, otherwise the ones after them would move round
    // the dial.
    rotation += step;
  }
  rotation = 0;
  ApplyOrigin();
}

void rSkinClock::HourNumbers(rDrawEntry* entry, cDrawEntries* group) {
  if (hour_object == nullptr || !group->radius) return;
  const double r = group->radius->Value();
  if (!std::isfinite(r)) return;
  // Only the position moves round the circle and no rotation is applied, so the numerals stay
  // upright. The group's origin is turned into an offset from the face origin and put back at the
  // end.
  const double kept_x = origin_x, kept_y = origin_y;
  UseFaceOrigin();
  // Starting at 2 makes the first round number 3, at angle 0 on the right. Number 6 follows at 90
  // degrees, where y grows by r, so it stands below; 12 comes at 270 degrees, and the last two
  // rounds give 1 and 2.
  int32_t index = 2;
  for (int round = 0; round < 12; ++round) {
    index = index + 1 > 12 ? 1 : index + 1;
    if ((group->hour_set >> index & 1) == 0) continue;
    mark_number = index + (Use1324View && time.hour >= 12 ? 12 : 0);
    const double a = round * 30.0 * std::numbers::pi / 180.0;
    const double x = kept_x - face_x + r * std::cos(a), y = kept_y - face_y + r * std::sin(a);
    // All the numerals of the group record into the hit test of the group's entry, not into one
    // each.
    cHitTest* hit = hit_recording ? ensure_hit(entry->HitTest) : nullptr;
    draw_hour_number(hour_object, surface, this, hit, mark_number, x, y);
  }
  // The numbers draw the hour object without interpreting its entry.
  if (on_paint_entry)
    for (const rDrawEntry* e = group->Head(); e != nullptr; e = e->next)
      if (e->Object() == hour_object) on_paint_entry(group, e);
  SetOrigin(kept_x, kept_y);
}

void rSkinClock::PaintGroup(rDrawEntry* entry, bool force) {
  cDrawEntries* group = entry->List();
  if (group == nullptr) return;
  const uint8_t type = entry->EntryType;
  const tEntryTypeSet types = group_entry_types(type);
  // PaintSkinEntries makes the nested list current. The outer one has to return afterwards, since
  // the entries that follow the group are judged by its type, for keys in DrawKept and for moving
  // gradients in StepDistortion.
  cDrawEntries* outer = current_list;
  switch (type) {
    case etH360:
      MarkLoop(group, force, 12, -30, false);
      break;
    case etM360:
      MarkLoop(group, force, 60, -6, true);
      break;
    case etN360:
      HourNumbers(entry, group);
      break;
    case etDATE:
    case etTZONE:
    case etDIGITS:
    case etAMPM: {
      const uint8_t on = type == etDATE     ? UseDate
                         : type == etTZONE  ? UseTZone
                         : type == etDIGITS ? UseDigits
                                            : UseAMPM;
      if (on) PaintSkinEntries(group, types, force);
      break;
    }
    case etHHR:
    case etHMN:
    case etHSC: {
      if (type == etHSC && !UseSecond) break;
      // An origin entry inside the hand's group may move the origin, so the one in force before
      // the group is kept here and set again after its children.
      const double x = origin_x, y = origin_y;
      rotation = -(type == etHHR ? hour_angle : type == etHMN ? minute_angle : second_angle);
      ApplyOrigin();
      PaintSkinEntries(group, types, force);
      SetOrigin(x, y);
      break;
    }
    case etALARM:
    case etCOUNTDOWN:
      if (GroupStateAllows(type, group)) PaintSkinEntries(group, types, force);
      break;
    case etSPOT:
    case etCONTENT:
    case etSAMPLER:
    case etDISPLAY:
    case etSKIPSECTION:
    case etTEXTSHAPE:
      PaintSkinEntries(group, types, force);
      break;
    case etNUMBERING:
    case etROUTER:
      // Only a skin that answers these flags draws them; a clock never does.
      if (GetFlag(type == etNUMBERING ? 12 : 13)) PaintSkinEntries(group, types, force);
      break;
    default:
      break;
  }
  current_list = outer;
}

void rSkinClock::PaintObject(rDrawEntry* entry) {
  rDrawObject* object = entry->Object();
  if (object == nullptr) return;
  cHitTest* recorded = hit_recording ? ensure_hit(entry->HitTest) : nullptr;
  switch (entry->EntryType) {
    case etHOUR:
      if (rObject* o = dynamic_cast<rObject*>(object))
        draw_hour_number(o, surface, this, recorded, mark_number, o->x.Value(), o->y.Value());
      break;
    case etBUTTON_BACK:
      // When hits are not being recorded, the back still records into the current button's look
      // hit test, so an ordinary controls pass keeps that area up to date. The icon has no such
      // fallback.
      if (rObject* o = dynamic_cast<rObject*>(object))
        draw_button_back(o, surface, this, recorded != nullptr ? recorded : button_hit_test, center_x,
                         center_y);
      break;
    case etBUTTON_ICON:
      if (rObject* o = dynamic_cast<rObject*>(object))
        draw_button_icon(o, surface, this, recorded, button_entry != nullptr ? button_entry->EntryType : 0,
                         center_x, center_y);
      break;
    case etDATE:
    case etDIGITS:
    case etTZONE:
    case etAM:
    case etPM:
    case etALARM:
    case etTEXTBOX:
    case etNUMBBOX:
    case etROUTER:
      if (recorded != nullptr)
        object->DrawRecorded(surface, this, recorded);
      else
        object->Draw(surface, this);
      break;
    default:
      break;
  }
}

void rSkinClock::StepDistortion(rDrawEntry* gradient_entry) {
  // The distortion moves only in a ringing ALARM group, and only for a
  // gradient entry that asks to be animated.
  if (!ringing || current_list == nullptr || current_list->group_type != etALARM) return;
  rObjGradient* g = dynamic_cast<rObjGradient*>(gradient_entry->Object());
  if (g == nullptr || !g->animate) return;
  // An elapsed time of zero marks a restart: the distortion is set up afresh from the gradient and
  // applied without a step. Later frames advance it by the elapsed time before it is applied.
  if (animation_elapsed <= 0 || !g->distortion.on) g->distortion.Reset(g->gradient);
  if (animation_elapsed > 0) g->distortion.Step(animation_elapsed);
  g->distortion.Apply(surface);
}

void rSkinClock::PaintSkinEntries(cDrawEntries* list, uint64_t types, bool force) {
  // Entries work in list order on one surface: a pen or fill entry governs the shapes after it
  // until another entry changes it. This walk restores nothing at its end, so settings made inside
  // a group also carry on behind it.
  if (list == nullptr || surface == nullptr) return;
  current_list = list;
  cRendererSurface* s = surface;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    // The forced mode shows hidden entries too, but does not widen the set of types below.
    if (!e->Show && !force) continue;
    if (!entry_type_in(types, e->EntryType)) continue;
    if (on_paint_entry) on_paint_entry(list, e);
    switch (e->Opcode) {
      case opcLine:
      case opcCircle:
      case opcRectangle:
      case opcPolygon:
      case opcPath:
      case opcString:
      case opcImage:
      case opcSVG:
        if (rDrawObject* o = e->Object()) {
          if (hit_recording)
            o->DrawRecorded(s, this, ensure_hit(e->HitTest));
          else
            DrawKept(e, [&] { o->Draw(s, this); });
        }
        break;
      case opcPenColor:
        s->SetPenColorARGB(e->Color());
        break;
      case opcPenOff:
        s->NoPen();
        break;
      case opcPenGradient:
      case opcFillGradient: {
        // The entry only names a gradient. If the name leads to no entry, or to one that holds no
        // gradient, the pen or fill stays as it was.
        rDrawEntry* target = e->Reference() != nullptr ? e->Reference()->Target() : nullptr;
        rObjGradient* g = target != nullptr ? dynamic_cast<rObjGradient*>(target->Object()) : nullptr;
        if (g == nullptr) break;
        if (e->Opcode == opcPenGradient)
          g->gradient.ApplyPen(s);
        else
          g->gradient.ApplyEntryFill(s);
        StepDistortion(target);
        break;
      }
      case opcPenWidth:
        // A width that is not finite is ignored and the former one stays in force; line spacing,
        // alpha and font size are guarded in the same way.
        if (std::isfinite(e->Double())) s->SetPenWidth(e->Double());
        break;
      case opcPenJoin:
        s->SetLineJoin(e->Byte(0));
        break;
      case opcPenCap:
        s->SetLineCap(e->Byte(0));
        break;
      case opcPenDash:
      case opcPenArrows:
      case opcGradient:
      case opcMatrix:
        // These entries set drawing state instead of drawing a shape, so they are called the same
        // way whether or not hits are being recorded, and they are not kept for replay.
        if (rDrawObject* o = e->Object()) o->Draw(s, this);
        break;
      case opcPenDashOff:
        s->ClearDashes(true);
        break;
      case opcPenArrowOff:
        s->MarkersOff();
        break;
      case opcFillRule:
        s->SetFillRule(e->Byte(0));
        break;
      case opcFillColor:
        s->SetFillColorARGB(e->Color());
        break;
      case opcFillOff:
        s->NoFill();
        break;
      case opcShadowOn:
        s->RestoreShadow();
        break;
      case opcShadowOff:
        s->NoShadow();
        break;
      case opcShadowColor:
        s->SetShadowColorARGB(e->Color());
        break;
      case opcTextColor:
        s->SetTextColorARGB(e->Color());
        break;
      case opcTextAlign:
        s->SetTextAlignment(e->Byte(0), e->Byte(1));
        break;
      case opcTextSpacing:
        if (std::isfinite(e->Double())) s->SetLineSpacing(e->Double());
        break;
      case opcTextMode:
        s->SetTextOutlined(e->Byte(0));
        s->SetTextGradientFit(e->Byte(1));
        break;
      case opcSVGColor:
        s->SetSVGColorARGB(e->Color());
        break;
      case opcMasterComposition:
        s->SetCompositionMode(e->Byte(0));
        break;
      case opcMasterAlpha:
        if (std::isfinite(e->Double())) s->SetAlphaFloat(0, e->Double());
        break;
      case opcDistortionOff:
        s->ResetDistortion();
        break;
      case opcFont:
        if (const rObjFont* f = dynamic_cast<const rObjFont*>(e->Object());
            f != nullptr && font != nullptr && std::isfinite(f->size)) {
          font->Select(f->face, f->style, f->size);
          s->SetFont(font);
        }
        break;
      case opcShadow:
        // The shadow is set only while the first level does not exceed the second: levels 1 and 2
        // set it, 3 and 2 skip the entry and leave the shadow state alone.
        if (shadow_levels[0] <= shadow_levels[1])
          if (rDrawObject* o = e->Object()) o->Draw(s, this);
        break;
      case opcOrigin:
        if (const rObjOrigin* o = dynamic_cast<const rObjOrigin*>(e->Object())) ApplyOriginEntry(o);
        break;
      case opcNamedValue:
        // Stores whether the even-odd fill rule is in force at this place in the list; a fill rule
        // entry further down does not alter the stored flag.
        if (rObjText* v = dynamic_cast<rObjText*>(e->Object()); v != nullptr && v->Kind() == nvFlag)
          v->SetFlag(s->IsEvenOdd() ? 1 : 0);
        break;
      case opcEndpoint:
        // The end point goes into named values, so this entry has to stand before the shapes that
        // use them, or their first drawing would still see the old numbers.
        if (rObjEndpoint* o = dynamic_cast<rObjEndpoint*>(e->Object())) o->Compute();
        break;
      case opcGroup:
        PaintGroup(e, force);
        break;
      case opcObject:
        DrawKept(e, [&] { PaintObject(e); });
        break;
      case opcShapeMerge:
        if (rDrawObject* o = e->Object()) o->Draw(s, this);
        break;
      default:
        break;
    }
  }
}

void rSkinClock::ApplyOriginEntry(const rObjOrigin* origin) {
  switch (origin->kind) {
    case 1:  // SPOT
      center_x = spot_x;
      center_y = spot_y;
      SetOrigin(spot_x, spot_y);
      break;
    case 2: {  // CUSTOM
      double x = 0, y = 0;
      // A custom coordinate counts from the face, so sx = 20 with face_x = 50 gives 70. An axis
      // without a custom value takes the spot's coordinate, which is used as it stands.
      x = origin->CustomX(x) ? x + face_x : spot_x;
      y = origin->CustomY(y) ? y + face_y : spot_y;
      // One bad coordinate drops the whole change: centre and origin both stay where they were,
      // never moved along one axis only.
      if (!std::isfinite(x) || !std::isfinite(y)) break;
      center_x = x;
      center_y = y;
      SetOrigin(x, y);
      break;
    }
    default:
      UseFaceOrigin();
      break;
  }
}

// ---------------------------------------------------------------------------
// After a document is read
// ---------------------------------------------------------------------------

void rSkinClock::AfterLoad() {
  // These are borrowed pointers into the entry lists of the document. They are cleared first so
  // that a new document lacking such an entry does not leave one pointing at an entry of the old
  // document.
  face_hit_entry = clock_image_entry = nullptr;
  hour_object = nullptr;
  button_entry = nullptr;
  for (auto& e : button_entries) e = nullptr;
  for (auto& l : button_looks) l = nullptr;

  if (cDrawEntries* back = BranchByCode(kBackBranch)) {
    for (rDrawEntry* e = back->Head(); e != nullptr; e = e->next) {
      // When several entries carry the same type, the last in the list wins; this holds for the
      // clock image, the hour object, the looks and the buttons as well.
      if (e->EntryType == etMHIT) face_hit_entry = e;
      if (e->EntryType == etBIMG) clock_image_entry = e;
      if (e->Opcode != opcGroup || e->List() == nullptr) continue;
      // Only the direct children of the background's groups are searched, so an hour object nested
      // deeper is not found, and without one HourNumbers draws nothing.
      for (rDrawEntry* c = e->List()->Head(); c != nullptr; c = c->next)
        if (c->Opcode == opcObject && c->EntryType == etHOUR)
          if (rObject* o = dynamic_cast<rObject*>(c->Object())) hour_object = o;
    }
  }
  if (cDrawEntries* controls = BranchByCode(kControlsBranch)) {
    for (rDrawEntry* e = controls->Head(); e != nullptr; e = e->next) {
      if (e->Opcode == opcGroup && e->List() != nullptr) {
        if (e->EntryType == etISSHOW) button_looks[0] = e->List();
        if (e->EntryType == etISOVER) button_looks[1] = e->List();
        if (e->EntryType == etISPUSH) button_looks[2] = e->List();
      }
      // The button types must stay consecutive from etBUTTON_CLOSE to etBUTTON_INFO, because their
      // distance from the first is the index into button_entries, 0 to 5, that the controls pass
      // uses throughout.
      if (e->Opcode == opcObject && e->EntryType >= etBUTTON_CLOSE && e->EntryType <= etBUTTON_INFO)
        button_entries[e->EntryType - etBUTTON_CLOSE] = e;
    }
  }
}
