// The skin object: construction and reset, the branches and part types, the
// exception-log texts, web pictures arriving from download threads, and the
// order in which a skin is torn down.
#include "core/qsf_base_exception_log.h"
#include "markup/qsf_parser_runeform.h"
#include "platform/vcl_app.h"
#include "render/qsf_renderer_hittest.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_time.h"
#include "skins/com_web_images.h"

// ---------------------------------------------------------------------------
// Time source
// ---------------------------------------------------------------------------

namespace {

// Null means the system clock. The pointer is atomic, so it can be swapped while another thread
// reads the time.
std::atomic<tSkinTimeSource> gSkinTimeSource{nullptr};

struct rBranchInfo {
  const char* name;
  const char* title;
  const char* hint;
};
const rBranchInfo kBranches[5] = {
    {"Resources", "Clock Resources", " Add to the end of Clock Resources Branch "},
    {"Background", "Clock Background Branch", " Add to the end of Clock Background Branch "},
    {"Hands", "Clock Hands Branch", " Add to the end of Clock Hands Branch "},
    {"Glass", "Clock Glass Branch", " Add to the end of Clock Glass Branch "},
    {"Controls", "Clock Controls Branch", " Add to the end of Clock Controls Branch "},
};

// One row per part type. PartTypeInfo indexes the rows by position and NextPartType computes that
// position from the code, so the codes must stay consecutive and in this order.
struct rPartType {
  uint8_t code;
  const char* name;
  const char* header;
  const char* extension;
};
const rPartType kPartTypes[4] = {
    {47, "Backgrounds", "~{Runeform <format=\"Quillkit\";type=\"Clock Background\";version=1.0>}",
     ".Quillkit-ClockBackground"},
    {48, "Hands", "~{Runeform <format=\"Quillkit\";type=\"Clock Hands\";version=1.0>}",
     ".Quillkit-ClockHands"},
    {49, "Glasses", "~{Runeform <format=\"Quillkit\";type=\"Clock Glass\";version=1.0>}",
     ".Quillkit-ClockGlass"},
    {50, "Controls", "~{Runeform <format=\"Quillkit\";type=\"Clock Controls\";version=1.0>}",
     ".Quillkit-ClockControls"},
};

// Guards the subtraction code - kFirstBranch that turns a code into an index; code 0, which ends a
// branch walk, must fail this test.
bool branch_code_valid(uint8_t code) {
  return code >= rSkinClock::kFirstBranch && code <= rSkinClock::kLastBranch;
}

// Every entry of the list and of the groups inside it, depth-first.
template <class F>
void for_each_entry(cDrawEntries* list, const F& visit, int depth = 0) {
  // A list nested deeper than 256 levels is skipped, which bounds the recursion.
  if (list == nullptr || depth > 256) return;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    // A false from visit ends this list only; the walk of the enclosing list carries on after the
    // group.
    if (!visit(*e)) return;
    if (e->Opcode == opcGroup) for_each_entry(e->List(), visit, depth + 1);
  }
}

}  // namespace

// Returns the previous source so that a caller can put it back later; passing null returns to
// datetime_now.
tSkinTimeSource skin_time_source_set(tSkinTimeSource source) {
  return gSkinTimeSource.exchange(source);
}

TDateTime skin_time_now() {
  // The pointer is read once into a local, so a change made between the test and the call cannot
  // lead to a call through null.
  const tSkinTimeSource source = gSkinTimeSource.load();
  return source != nullptr ? source() : datetime_now();
}

// ---------------------------------------------------------------------------
// rSkinObject
// ---------------------------------------------------------------------------

rSkinObject::rSkinObject() : web_pictures(std::make_shared<cPictureBudget>(cnWebPictureBudget)) {
  // Naming the class fixes which Reset runs; the rSkinClock part does not exist yet at this point
  // and gets its own Reset from its own constructor.
  rSkinObject::Reset();
}
rSkinObject::~rSkinObject() = default;

// The state common to both Reset methods. It leaves web_pictures and item_cursor as they are.
void rSkinObject::ResetBase() {
  shadow_levels[0] = shadow_levels[1] = 0;
  transform_state = 0;
  spot_x = spot_y = 0;
  center_x = center_y = 0;
  ringing = countdown_window = state_copy = 0;
}

void rSkinObject::Reset() {
  ResetBase();
}

// Starts a walk over the items ItemAt supplies, numbered from 1, with 0 meaning no item. The
// object holds a single cursor for all kinds, so starting a second walk before the first is done
// loses the first one's place.
uint64_t rSkinObject::FirstItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c) {
  item_cursor = 1;
  const uint64_t item = ItemAt(kind, 1, a, b, c);
  if (item == 0) item_cursor = -1;
  return item;
}

// Asks for the item after the last one returned. With two items, FirstItem leaves the cursor at 1,
// the next call moves it to 2, and the call after that asks for item 3, gets 0 and sets the cursor
// to -1. From then on the answer is 0 without asking ItemAt, until FirstItem runs again.
uint64_t rSkinObject::NextItem(uint8_t kind, intptr_t a, intptr_t b, intptr_t c) {
  if (item_cursor < 1) return 0;
  ++item_cursor;
  const uint64_t item = ItemAt(kind, item_cursor, a, b, c);
  if (item == 0) item_cursor = -1;
  return item;
}

// Joins the texts of the records with the given code, separated by commas; code 0 takes them all.
// Earlier content of text is dropped even when there is no log.
void rSkinObject::LogTexts(int32_t code, std::string& text) const {
  text.clear();
  const cExceptionLog* log = ExceptionLog();
  if (log == nullptr) return;
  for (uint32_t i = 1; i <= log->Count(); ++i) {
    const rExceptionLog* record = log->Record(i);
    if (record == nullptr || (code != 0 && record->code != code)) continue;
    if (!text.empty()) text += ",";
    text += record->text;
  }
}

// ---------------------------------------------------------------------------
// rSkinClock
// ---------------------------------------------------------------------------

rSkinClock::rSkinClock() {
  rSkinClock::Reset();
}

rSkinClock::~rSkinClock() {
  // Download threads hand their pictures to the branches under the lock; stop
  // and join them first (without the lock, which they may be waiting for),
  // then free the branches, and let the lock go last.
  StartWebImages(2);
  for (auto& branch : branches) branch.reset();
  placement.reset();
}

// Returns the header, settings and run-time state to their defaults but leaves the branch lists in
// place; NewSkin replaces those itself. Cached entry and object pointers are cleared here without
// being freed.
void rSkinClock::Reset() {
  ResetBase();
  minver = 1;
  scdx = blen = cofs = crad = zlen = perspective_inset = 0;
  // ComputeSceneLayout raises an error while this is set, so it must be cleared before a new
  // layout can be made.
  laid_out = false;
  for (double& v : control_rect) v = 0;
  for (double& v : face_square) v = 0;
  face_hit_entry = clock_image_entry = nullptr;
  hour_object = nullptr;
  button_entry = nullptr;
  for (auto& e : button_entries) e = nullptr;
  for (auto& l : button_looks) l = nullptr;

  rDate today{};
  rTime now{};
  datetime_decode(skin_time_now(), today, now);
  // ClockTime and CDownTime are copied from this value below, so they start on a whole second.
  now.millisecond = 0;
  date = today;
  // The displayed time starts at a fixed 16:00:40, while the date is today's. Both are set before
  // ComputeHandAngles runs.
  time = rTime{16, 0, 40, 0};
  ComputeHandAngles();
  target_span.Init();
  effective_span.Init();
  last_countdown = 0;

  UseSmoothHands = Use1324View = 0;
  UseSmoothAlarm = UseDate = UseSecond = UseTZone = UseAMPM = UseDigits = Use24View = UseBtView =
      UseInfoText = UseInfoButton = UseClockImage = 1;
  ClockState = csNONE;
  ClockTUse = 0;
  ClockTime = now;
  ClockDate = today;
  CDownMore = CDownUsed = CDownCAnn = 0;
  // The countdown target starts equal to the clock's own time and date, so these copies must
  // follow the assignments above.
  CDownTime = ClockTime;
  CDownDate = ClockDate;
  CDownName.clear();
  ClockName.clear();
  CDownBefore.clear();
  CDownHrBefore.clear();
  CDownEvent.clear();
  CDownHrAfter.clear();
  CDownAfter.clear();
  AlarmText.clear();
  UseCDBefore = UseCBHrBefore = UseCDEvent = UseCDEventDur = UseCDHrAfter = UseCDAfter = 0;
  UseCDCustomOK = 1;
  CDownHoursBf = CDownHoursAf = 1;
  CDownDuraHrs = CDownDuraScs = 0;
  CDownDuraMns = 1;
  CDownEvSound = 0;
  AlarmUsed = 0;
  AlarmTime = rTime{0, 0, 0, 0};
  time_zone_name = "Local Time";
  ring_text_flag = has_alarm_group = has_countdown_group = 0;
  IsInWindow = IsOnTop = 0;
  ClearHover();
  ClearPressed();
  animation_phase = 1;
  animation_angle = animation_angle_norm = animation_elapsed = 0;
}

// Builds an empty skin: defaults first, then a fresh list for each branch, then the header values,
// and the layout last.
bool rSkinClock::NewSkin() {
  return guard(this, false, [&] {
    Reset();
    for (uint8_t code = kFirstBranch; code <= kLastBranch; ++code) NewBranch(code);
    // All but scdx are fractions that ComputeSceneLayout multiplies in place. With a width of 380
    // the face side blen is 380 / √2, about 268.7, so cofs becomes about 32.2, crad 20.2 and zlen
    // 64.5, while the spot lands at 190, 190.
    scdx = 380;
    cofs = 0.12;
    crad = 0.075;
    zlen = 0.24;
    spot_x = spot_y = 0.5;
    ComputeSceneLayout();
    return true;
  });
}

// Offers the picture to the image entries in branch order, groups included, until one accepts it;
// the result tells whether any did.
bool rSkinClock::WebImageArrived(cBitmap* bitmap, TURLImageTimer* timer) {
  bool taken = false;
  {
    // The lock covers only the search and is released at the end of this block, before the repaint
    // call is queued.
    std::lock_guard<TMutexLock> hold(mLock);
    for (auto& branch : branches) {
      for_each_entry(branch.get(), [&](rDrawEntry& e) {
        // A group's walk goes on after a find inside it; keep the find.
        if (!taken && e.Opcode == opcImage && e.Object() != nullptr)
          taken = e.Object()->TakeWebImage(bitmap, timer);
        return !taken;
      });
      if (taken) break;
    }
  }
  // The shell's handler repaints, which belongs on the UI thread; a skin
  // freed before the call gets there is not touched.
  if (taken)
    QueueMainThreadCall([this, life = std::weak_ptr<char>(alive)] {
      if (life.lock() && OnChange) OnChange(nullptr);
    });
  return taken;
}

void rSkinClock::RestartAnimation() {
  animation_phase = 1;
  animation_angle = 0;
  animation_elapsed = 0;
}

void rSkinClock::ClearHover() {
  over_clock = 0;
  for (auto& mark : hover_marks) mark = 0;
}

void rSkinClock::ClearPressed() {
  for (auto& mark : pressed_marks) mark = 0;
}

// ---------------------------------------------------------------------------
// Branches and part types
// ---------------------------------------------------------------------------

cDrawEntries* rSkinClock::BranchByCode(uint8_t code) {
  return branch_code_valid(code) ? branches[code - kFirstBranch].get() : nullptr;
}

cDrawEntries* rSkinClock::BranchByIndex(int32_t index) {
  return index >= 1 && index <= 5 ? branches[index - 1].get() : nullptr;
}

// Starts a walk that NextBranch continues. The position is kept in branch_code, so all four
// walking methods share one place.
cDrawEntries* rSkinClock::FirstBranch() {
  branch_code = kFirstBranch;
  return branch_cursor = BranchByCode(branch_code);
}

cDrawEntries* rSkinClock::LastBranch() {
  branch_code = kLastBranch;
  return branch_cursor = BranchByCode(branch_code);
}

// After the last branch the code becomes 0, which BranchByCode answers with null; further calls
// stay at 0 until FirstBranch or LastBranch starts again. A branch that holds no list also gives
// null, but the code still advances past it.
cDrawEntries* rSkinClock::NextBranch() {
  branch_code = branch_code_valid(branch_code) && branch_code < kLastBranch ? branch_code + 1 : 0;
  return branch_cursor = BranchByCode(branch_code);
}

cDrawEntries* rSkinClock::PrevBranch() {
  branch_code = branch_code_valid(branch_code) && branch_code > kFirstBranch ? branch_code - 1 : 0;
  return branch_cursor = BranchByCode(branch_code);
}

// An invalid code leaves the three strings as they were.
void rSkinClock::BranchInfo(uint8_t code, std::string& name, std::string& title, std::string& hint) {
  if (!branch_code_valid(code)) return;
  const rBranchInfo& info = kBranches[code - kFirstBranch];
  name = info.name;
  title = info.title;
  hint = info.hint;
}

// Takes ownership and frees the list held before, so pointers into that list end here. On failure
// the branch is unchanged, and the list passed in is destroyed with the parameter.
bool rSkinClock::ReplaceBranch(uint8_t code, std::unique_ptr<cDrawEntries> list) {
  if (!branch_code_valid(code) || !list) return false;
  branches[code - kFirstBranch] = std::move(list);
  return true;
}

// Also frees the previous list of that branch; its entries go with it.
bool rSkinClock::NewBranch(uint8_t code) {
  if (!branch_code_valid(code)) return false;
  branches[code - kFirstBranch] = std::make_unique<cDrawEntries>(nullptr, 0, code);
  return true;
}

// Answers the part type's code for an index from 1 to 4, or 0 with the strings untouched for any
// other index.
uint8_t rSkinClock::PartTypeInfo(int32_t index, std::string& name, std::string& extension,
                                 std::string& header) {
  if (index < 1 || index > 4) return 0;
  const rPartType& type = kPartTypes[index - 1];
  name = type.name;
  extension = type.extension;
  header = type.header;
  return type.code;
}

uint8_t rSkinClock::FirstPartType(std::string& name, std::string& extension, std::string& header) {
  return part_type_cursor = PartTypeInfo(1, name, extension, header);
}

// The cursor holds the code last returned, not an index: 47 gives 47 - 46 + 1 = 2, the second row.
// After 50 the index is 5, which PartTypeInfo refuses, so the cursor becomes 0 and the walk stays
// ended until FirstPartType.
uint8_t rSkinClock::NextPartType(std::string& name, std::string& extension, std::string& header) {
  if (part_type_cursor == 0) return 0;
  // Part-type codes run 47..50 for the indices 1..4.
  return part_type_cursor = PartTypeInfo(part_type_cursor - 46 + 1, name, extension, header);
}

// Searches only the branch with code 47. Null means that no such entry was found, or that its
// object is absent or not an rObject. The entry keeps the object; the caller gets a plain pointer.
rObject* rSkinClock::GetThumbBox() {
  rDrawEntry* entry = cDrawEntries::FindObjectByType(BranchByCode(47), etTHUMBBOX);
  return entry != nullptr ? dynamic_cast<rObject*>(entry->Object()) : nullptr;
}
