// The skin document: the section with the geometry header, the settings, the
// window placement and the five branches, read from Runeform and written back;
// and the clone, which is a write followed by a read.
#include <charconv>
#include <cmath>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_pictures.h"

// The warning of an element the document holds outside its branches.
constexpr const char kOutsideBranches[] = "{outside the branches}";

namespace {

// The form tells which type stands behind a setting's untyped pointer: uint8_t for sfBool, sfState
// and sfSound, int32_t for sfInt, and std::string, rTime or rDate for the rest. A form that does
// not match its field would read and write foreign memory, and a new form needs a case in both
// read_setting and setting_text.
enum eSettingForm : uint8_t { sfBool, sfInt, sfText, sfTime, sfDate, sfState, sfSound };

// The field points into one particular skin, so a row is usable only while that skin lives.
struct rSetting {
  const char* key;
  uint8_t form;
  void* field;
};

// The 48 settings keys in the order they are written.
std::vector<rSetting> settings_of(rSkinClock& s) {
  // A row's position is also its bit in settings_seen: ClockState, at index 16, is bit 16. Reading
  // and listing build the same table, so the order must not depend on the skin's state, and more
  // than 64 rows would not fit the mask.
  return {{"IsElements", sfBool, &s.IsElements},
          {"IsInWindow", sfBool, &s.IsInWindow},
          {"IsOnTop", sfBool, &s.IsOnTop},
          {"UseDate", sfBool, &s.UseDate},
          {"UseTZone", sfBool, &s.UseTZone},
          {"UseDigits", sfBool, &s.UseDigits},
          {"UseAMPM", sfBool, &s.UseAMPM},
          {"UseSecond", sfBool, &s.UseSecond},
          {"UseSmoothHands", sfBool, &s.UseSmoothHands},
          {"UseSmoothAlarm", sfBool, &s.UseSmoothAlarm},
          {"Use24View", sfBool, &s.Use24View},
          {"Use1324View", sfBool, &s.Use1324View},
          {"UseBtView", sfBool, &s.UseBtView},
          {"UseInfoText", sfBool, &s.UseInfoText},
          {"UseInfoButton", sfBool, &s.UseInfoButton},
          {"UseClockImage", sfBool, &s.UseClockImage},
          {"ClockState", sfState, &s.ClockState},
          {"ClockTUse", sfBool, &s.ClockTUse},
          {"ClockTime", sfTime, &s.ClockTime},
          {"ClockDate", sfDate, &s.ClockDate},
          {"CDownMore", sfBool, &s.CDownMore},
          {"CDownUsed", sfBool, &s.CDownUsed},
          {"CDownCAnn", sfBool, &s.CDownCAnn},
          {"CDownTime", sfTime, &s.CDownTime},
          {"CDownDate", sfDate, &s.CDownDate},
          {"CDownName", sfText, &s.CDownName},
          {"ClockName", sfText, &s.ClockName},
          {"CDownBefore", sfText, &s.CDownBefore},
          {"CDownHrBefore", sfText, &s.CDownHrBefore},
          {"CDownEvent", sfText, &s.CDownEvent},
          {"CDownHrAfter", sfText, &s.CDownHrAfter},
          {"CDownAfter", sfText, &s.CDownAfter},
          {"UseCDBefore", sfBool, &s.UseCDBefore},
          {"UseCBHrBefore", sfBool, &s.UseCBHrBefore},
          {"UseCDEvent", sfBool, &s.UseCDEvent},
          {"UseCDEventDur", sfBool, &s.UseCDEventDur},
          {"UseCDHrAfter", sfBool, &s.UseCDHrAfter},
          {"UseCDAfter", sfBool, &s.UseCDAfter},
          {"UseCDCustomOK", sfBool, &s.UseCDCustomOK},
          {"CDownHoursBf", sfInt, &s.CDownHoursBf},
          {"CDownHoursAf", sfInt, &s.CDownHoursAf},
          {"CDownDuraHrs", sfInt, &s.CDownDuraHrs},
          {"CDownDuraMns", sfInt, &s.CDownDuraMns},
          {"CDownDuraScs", sfInt, &s.CDownDuraScs},
          {"CDownEvSound", sfSound, &s.CDownEvSound},
          {"AlarmUsed", sfBool, &s.AlarmUsed},
          {"AlarmText", sfText, &s.AlarmText},
          {"AlarmTime", sfTime, &s.AlarmTime}};
}

// A boolean or number that does not convert leaves the field at its previous value and raises
// nothing.
void read_setting(const rSetting& setting, const rRFProperty* p) {
  std::string text;
  bool b = false;
  int32_t n = 0;
  switch (setting.form) {
    case sfBool:
      if (value_text_as_boolean(p, b)) *static_cast<uint8_t*>(setting.field) = b ? 1 : 0;
      break;
    case sfInt:
      if (value_as_integer(p, n)) *static_cast<int32_t*>(setting.field) = n;
      break;
    case sfText:
      value_as_string(p, *static_cast<std::string*>(setting.field));
      break;
    case sfTime:
      if (value_as_string(p, text)) str_to_time(text, *static_cast<rTime*>(setting.field));
      break;
    case sfDate:
      if (value_as_string(p, text)) str_to_date(text, *static_cast<rDate*>(setting.field));
      break;
    case sfState:
      if (value_as_string(p, text)) *static_cast<uint8_t*>(setting.field) = clock_state_from_keyword(text);
      break;
    case sfSound:
      if (value_as_string(p, text)) *static_cast<uint8_t*>(setting.field) = sound_kind_from_keyword(text);
      break;
  }
}

// The counterpart of read_setting: what is produced here must be readable there. Texts, times and
// dates are quoted, with quotes inside a text handled by str_double_quotes; states and sounds go
// out as bare keywords.
std::string setting_text(const rSetting& setting) {
  const auto quoted = [](std::string_view text) { return "\"" + str_double_quotes(text) + "\""; };
  switch (setting.form) {
    case sfBool:
      return *static_cast<uint8_t*>(setting.field) ? "yes" : "no";
    case sfInt:
      return int_to_str(*static_cast<int32_t*>(setting.field));
    case sfText:
      return quoted(*static_cast<std::string*>(setting.field));
    case sfTime:
      return quoted(time_to_str(*static_cast<rTime*>(setting.field)));
    case sfDate:
      return quoted(date_to_str(*static_cast<rDate*>(setting.field)));
    case sfState:
      return std::string(clock_state_to_keyword(*static_cast<uint8_t*>(setting.field)));
    default:
      return std::string(sound_kind_to_keyword(*static_cast<uint8_t*>(setting.field)));
  }
}

// The shortest text that reads back as the same double.
std::string exact(double x) {
  // The shortest form of a double takes at most 24 characters, so 40 are enough and the error code
  // needs no test. to_chars writes no terminating zero, hence the end pointer.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

std::string four(double x) {
  return float_to_str(x, 4);
}

// The index is that of the branches array, and the reader and the writer both use these names, so
// the order and the spelling are part of the document format.
const char* const kBranchNames[5] = {"resources", "back", "time", "glass", "controls"};

// Header marks: minver 0x002, scdx 0x004, cofs 0x010, crad 0x020, zlen 0x040,
// spot x 0x080, spot y 0x100, initialize 0x200.
constexpr uint32_t kBeforeInitialize = 0x1F6;
// The marks before initialize plus 0x200 for initialize itself.
constexpr uint32_t kWholeHeader = 0x3F6;

}  // namespace

// ---------------------------------------------------------------------------
// Window placement
// ---------------------------------------------------------------------------

std::string rClockState::Text(std::string_view indent) const {
  const std::string i(indent);
  std::string out;
  auto line = [&](const std::string& text) { out += i + text + "\r\n"; };
  line("~[ClockState]");
  line("  ~<x=" + int_to_str(x) + ">");
  line("  ~<y=" + int_to_str(y) + ">");
  line("  ~<dx=" + int_to_str(dx) + ">");
  line("  ~<dy=" + int_to_str(dy) + ">");
  line("  ~<angle=" + four(angle) + ">");
  std::string points;
  // All eight numbers are written, which is also the most that Read takes back.
  for (int k = 0; k < 8; ++k) points += (k ? "," : "") + four(arr3d[k]);
  line("  ~<arr3d=[" + points + "]>");
  line("  ~<use3d=" + std::string(use3d ? "yes" : "no") + ">");
  line("~]");
  return out;
}

void rClockState::Write(cWriteFlow* flow, std::string_view indent) const {
  flow->WriteText(Text(indent));
}

// Returns false, with the cursor unmoved, only when it does not stand on a ClockState structure.
// Otherwise the cursor ends on the closer, from where the caller goes on. Missing or unreadable
// keys are no failure: their fields keep the values they had.
bool rClockState::Read(const rRFToken*& cursor) {
  rRFMatch match;
  if (cursor == nullptr || !match_structure(cursor, "ClockState", "", &match)) return false;
  for (const rRFToken* t = cursor->next; t != nullptr; t = t->next) {
    cursor = t;
    if (is_closing_token(t, match)) break;
    if (t->kind != RFT_PROPERTIES || t->Properties() == nullptr) continue;
    for (const rRFProperty* p = t->Properties()->Head(); p != nullptr; p = p->next) {
      const std::string key = str_trim_upper(p->name);
      bool b = false;
      if (key == "X") value_as_integer(p, x);
      if (key == "Y") value_as_integer(p, y);
      if (key == "DX") value_as_integer(p, dx);
      if (key == "DY") value_as_integer(p, dy);
      if (key == "ANGLE") value_as_float(p, angle);
      if (key == "USE3D" && value_text_as_boolean(p, b)) use3d = b;
      if (key == "ARR3D" && p->value.kind == ET_ARRAY && p->value.Array() != nullptr) {
        // Takes whole pairs only, and at most four of them: 7 items give 3 * 2 = 6, and 10 items
        // give 8, the size of arr3d.
        const uint32_t wanted = std::min<uint32_t>(p->value.Array()->Count() / 2, 4) * 2;
        uint32_t filled = 0;
        for (const rRFEntry* item = p->value.Array()->Head(); item != nullptr && filled < wanted;
             item = item->next) {
          double v = 0;
          // An item that is not a number is skipped without using up a place, so the numbers after
          // it move forward.
          if (entry_as_float(item, v)) arr3d[filled++] = v;
        }
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool rSkinClock::ReadSkinSettings(const rRFToken*& cursor) {
  // Runs in a fixed order: clear what an earlier document left, walk the section's tokens, check
  // that the header was complete, then call AfterLoad. An error raised on the way makes the result
  // false, and whatever was read by then stays in the skin.
  return guard(this, false, [&] {
    std::string format, type;
    FormatWord(format);
    TypeWord(type);
    rRFMatch match;
    if (cursor == nullptr || !match_section(cursor, format, type, &match)) return false;

    // ReadSkinEntries appends, so without fresh branches a second read would add to the first. The
    // plain pointers cleared next do not own their targets and must not outlive the entries of the
    // old branches.
    for (uint8_t code = kFirstBranch; code <= kLastBranch; ++code) NewBranch(code);
    face_hit_entry = clock_image_entry = nullptr;
    hour_object = nullptr;
    button_entry = nullptr;
    for (auto& e : button_entries) e = nullptr;
    for (auto& l : button_looks) l = nullptr;
    // The header sets the whole geometry again, so a skin read twice lays out anew.
    laid_out = false;

    std::vector<rSetting> settings = settings_of(*this);
    // Only the record of given keys is cleared. The setting fields are not reset, so a key absent
    // from this document keeps the value it had.
    settings_seen = 0;
    uint32_t marks = 0;
    // Sets the mark only for a value that converts. A header number that does not read therefore
    // shows up later as an incomplete header, not as a zero.
    const auto header_number = [&](const rRFProperty* p, double& field, uint32_t mark) {
      if (marks & 0x200) raise_error(errRunTime, "{skin header}", "an item after ~{initialize}");
      double x = 0;
      if (!value_as_float(p, x)) return;
      field = x;
      marks |= mark;
    };

    for (const rRFToken* t = cursor->next; t != nullptr; t = t->next) {
      // Keeps the caller's cursor in step, so that it stands on the section's closer when the loop
      // ends.
      cursor = t;
      if (is_closing_token(t, match)) break;
      if (t->kind == RFT_PROPERTIES && t->Properties() != nullptr) {
        // Every key of a list is read, not only the first.
        for (const rRFProperty* p = t->Properties()->Head(); p != nullptr; p = p->next) {
          const std::string key = str_trim_upper(p->name);
          int32_t n = 0;
          if (key == "MINVER") {
            if (marks & 0x200) raise_error(errRunTime, "{skin header}", "an item after ~{initialize}");
            // The comma joins both assignments under the condition, so the mark is set only
            // together with the value.
            if (value_as_integer(p, n)) minver = n, marks |= 0x002;
          } else if (key == "SCDX") {
            header_number(p, scdx, 0x004);
          } else if (key == "COFS") {
            header_number(p, cofs, 0x010);
          } else if (key == "CRAD") {
            header_number(p, crad, 0x020);
          } else if (key == "ZLEN") {
            header_number(p, zlen, 0x040);
          } else {
            // Unknown keys pass silently. When a key comes twice, the later readable value
            // overwrites the earlier one.
            for (size_t k = 0; k < settings.size(); ++k)
              if (key == str_trim_upper(settings[k].key)) {
                read_setting(settings[k], p);
                // The bit says that the key was present, not that its value converted. The 64-bit
                // one is needed because indexes go up to 47.
                settings_seen |= uint64_t{1} << k;
              }
          }
        }
        continue;
      }
      if (match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), "spot", "", nullptr)) {
        for (const rRFProperty* p = t->Metadata()->properties->Head(); p != nullptr; p = p->next) {
          const std::string key = str_trim_upper(p->name);
          if (key == "X") header_number(p, spot_x, 0x080);
          if (key == "Y") header_number(p, spot_y, 0x100);
        }
        continue;
      }
      if (match_metadata(t, rf_meta_kinds({RF_META_NONE}), "initialize", "", nullptr)) {
        // The layout multiplies the fractions in place: it needs all of them,
        // and only once.
        if (marks & 0x200) raise_error(errRunTime, "{skin header}", "a second ~{initialize}");
        // Other marks may be present, but none of these may be missing: without zlen the marks are
        // 0x1B6 and the test fails.
        if ((marks & kBeforeInitialize) != kBeforeInitialize)
          raise_error(errRunTime, "{skin header}", "~{initialize} before the whole header");
        // Has to come before ComputeSceneLayout, which turns these fields into scene units in
        // place. WriteSkinDocument writes the copies; if it wrote the scaled values, each save and
        // load would multiply them again.
        header_fractions[0] = cofs;
        header_fractions[1] = crad;
        header_fractions[2] = zlen;
        header_fractions[3] = spot_x;
        header_fractions[4] = spot_y;
        ComputeSceneLayout();
        marks |= 0x200;
        continue;
      }
      if (match_structure(t, "ClockState", "", nullptr)) {
        // Read into a separate object, so a failure leaves the current placement alone. A second
        // ClockState structure replaces the first.
        auto state = std::make_unique<rClockState>();
        if (!state->Read(cursor)) raise_error(errRunTime, "{ClockState}", "does not read");
        placement = std::move(state);
        t = cursor;
        continue;
      }
      bool branch = false;
      for (int b = 0; b < 5 && !branch; ++b) {
        if (!match_structure(t, kBranchNames[b], "", nullptr)) continue;
        // The reasons are the entries' "PE" texts, already in the log.
        if (!ReadSkinEntries(cursor, kBranchNames[b], branches[b].get())) return false;
        // Goes on from where the entry reader left the cursor; otherwise the loop would walk
        // through the branch's entries again and report them as standing outside.
        t = cursor;
        branch = true;
      }
      // An element outside every branch draws nothing: say so, once for a
      // structure with all it holds. Texts between the items are comments.
      if (!branch && (t->kind == RFT_METADATA || t->kind == RFT_STRUCTURE)) {
        // A token without its payload still gets a name, so the log line can be written without
        // following a null pointer.
        const std::string name = t->kind == RFT_METADATA
                                     ? (t->Metadata() != nullptr ? "~{" + t->Metadata()->name1 + "}" : "~{}")
                                     : (t->Structure() != nullptr ? "~[" + t->Structure()->name1 + "]" : "~[]");
        // Logged and not raised, so the rest of the document is still read. The text has to begin
        // with kOutsideBranches, because skin_log_record_is_warning knows it by that prefix.
        log_exception(exError(errRunTime, nullptr, std::string(kOutsideBranches) + " " + name +
                                                       " stands outside the branches and reads as nothing",
                              rCodePlace::Here()),
                      this);
        // Jumps to the closer, so that the elements inside are not reported one by one.
        if (t->kind == RFT_STRUCTURE && t->partner != nullptr) cursor = t = t->partner;
      }
    }
    // Also catches a document without ~{initialize}: its marks end at 0x1F6 instead of 0x3F6.
    // AfterLoad therefore never sees a skin whose layout was not computed.
    if (marks != kWholeHeader) raise_error(errRunTime, "{skin header}", "not complete");
    AfterLoad();
    return true;
  });
}

bool load_skin_from_flow(cFlow* flow, rSkinObject* skin, std::string_view format_word,
                         std::string_view type_word) {
  // Parses the whole flow and reads the first section with the wanted words. The result of that
  // section is final, and later sections are not tried. Null arguments give false with nothing
  // logged.
  if (flow == nullptr || skin == nullptr) return false;
  return guard(skin, false, [&] {
    cParserRuneform parser;
    if (!parser.Open(flow)) {
      std::string text;
      // Log records count from 1, so the record at Count() is the latest one.
      if (parser.ExceptionLog() != nullptr && parser.ExceptionLog()->Count() > 0)
        text = parser.ExceptionLog()->Record(parser.ExceptionLog()->Count())->text;
      raise_error(errRunTime, "{skin document does not parse}", text);
    }
    for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
      if (!match_section(t, format_word, type_word, nullptr)) continue;
      // A separate cursor, because ReadSkinSettings moves the pointer it is given. The tokens come
      // from the parser, which has to stay alive until the read returns.
      const rRFToken* cursor = t;
      return skin->ReadSkinSettings(cursor);
    }
    raise_error(errRunTime, "{skin document}",
                "no " + std::string(format_word) + "@" + std::string(type_word) + " section");
  });
}

bool rSkinClock::LoadFromFlow(cFlow* flow) {
  std::string format, type;
  FormatWord(format);
  TypeWord(type);
  return load_skin_from_flow(flow, this, format, type);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

bool rSkinClock::WriteSkinDocument(cWriteFlow* flow, std::string_view indent, bool with_placement) {
  if (flow == nullptr) return false;
  // The order matters for reading back: all header lines, then ~{initialize}, then the rest, since
  // a header item after ~{initialize} is refused. The words behind the closing brackets are plain
  // text between items, which the reader passes over.
  return guard(this, false, [&] {
    const std::string i(indent);
    // The header carries the fractions the skin was read with, not fixed ones.
    flow->WriteLine(i + "~<minver = " + int_to_str(minver) + " >    2010 (R1)");
    flow->WriteLine(i + "~<scdx = " + exact(scdx) + " >    Base Scene Width");
    flow->WriteLine(i + "~<cofs = " + exact(header_fractions[0]) + " >   Controls Offset");
    flow->WriteLine(i + "~<crad = " + exact(header_fractions[1]) + " >  Controls Radius");
    flow->WriteLine(i + "~<zlen = " + exact(header_fractions[2]) + " >   Controls HitZone Width");
    flow->WriteLine(i + "~{spot <x=" + exact(header_fractions[3]) + ";y=" + exact(header_fractions[4]) +
                    ">} Hands Rotation Center");
    flow->WriteLine(i + "~{initialize}");
    // Every setting is written, including those the last document did not give, so a reread skin
    // has all of them marked in settings_seen.
    for (const rSetting& s : settings_of(*this))
      flow->WriteLine(i + "~<" + s.key + " = " + setting_text(s) + ">");
    if (with_placement && placement) placement->Write(flow, indent);
    for (int b = 0; b < 5; ++b) {
      cDrawEntries* list = branches[b].get();
      // Hidden branches are written only along with the placement. A clone asks for that and so
      // keeps them; a document written without placement loses them and reads back with those
      // branches empty.
      if (list == nullptr || (!with_placement && !list->shown)) continue;
      write_entry_list(list, flow, nullptr, with_placement, indent, kBranchNames[b]);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// Cloning
// ---------------------------------------------------------------------------

rSkinObject* clone_skin(rSkinObject* skin, std::string& error) {
  error.clear();
  if (skin == nullptr) return nullptr;
  std::string format, type;
  skin->FormatWord(format);
  skin->TypeWord(type);
  cWriteFlow flow;
  // On this return, as on some later ones, error stays empty, so callers must test the pointer and
  // not the text.
  if (!flow.Open()) return nullptr;
  const std::string section = "~\\" + format + "@" + type + "\\";
  // Pictures and data live outside the document: copied out now, handed to
  // the copy once it is read.
  cClonePictures carried;
  const bool collected = carried.Collect(skin);
  // Opening line, document and closing line form one section that load_skin_from_flow can find by
  // the same two words. Nothing is written if the pictures could not be collected.
  const bool written = guard(skin, false, [&] {
    if (!collected) return false;
    flow.WriteLine(section);
    if (!skin->WriteSkinDocument(&flow, "  ", true)) return false;
    flow.WriteLine("~\\\\");
    return true;
  });
  // Stands before the test of written, so the source skin gets its links back after a failed write
  // too.
  carried.RestoreLinks();
  if (!written) {
    skin->LogTexts(0, error);
    return nullptr;
  }
  // The copy is owned here until release, so each early return below destroys a half-read skin.
  std::unique_ptr<rSkinObject> copy(skin->CreateSame());
  if (!copy) return nullptr;
  // The writer's flow holds Total() bytes of text; read exactly those.
  std::string text(static_cast<size_t>(flow.Total()), '\0');
  flow.Seek(0);
  if (!text.empty() && !flow.Read(text.data(), static_cast<int32_t>(text.size()))) return nullptr;
  auto source = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  // The flow may come already opened, so Open is called only if it is not.
  if (!source || (!source->IsOpened() && !source->Open()) ||
      !load_skin_from_flow(source.get(), copy.get(), format, type)) {
    copy->LogTexts(errRunTime, error);
    return nullptr;
  }
  if (!carried.Attach(copy.get())) return nullptr;
  return copy.release();
}

rSkinObject* rSkinClock::Clone(std::string& error) {
  rSkinObject* copy = clone_skin(this, error);
  // After a failed clone the pointer is null, the cast gives null as well, and the null goes on to
  // the caller with the error text. Both fields are also settings keys; they are set here once
  // more from this skin, whatever the load left in them.
  if (auto* clock = dynamic_cast<rSkinClock*>(copy)) {
    clock->IsInWindow = IsInWindow;
    clock->IsOnTop = IsOnTop;
  }
  return copy;
}

// Picks the rows whose bit is set in settings_seen, but shows the values the fields hold now,
// which may have changed since the document was read.
void skin_settings_lines(rSkinClock& skin, std::vector<std::string>& lines) {
  lines.clear();
  const std::vector<rSetting> settings = settings_of(skin);
  for (size_t k = 0; k < settings.size(); ++k)
    if (skin.settings_seen & (uint64_t{1} << k))
      lines.push_back(std::string(settings[k].key) + " = " + setting_text(settings[k]));
}

// ---------------------------------------------------------------------------
// The log
// ---------------------------------------------------------------------------

bool skin_log_record_is_warning(const rExceptionLog& record) {
  // A warning is known by its code together with a prefix at the very start of the text. Rewording
  // one of these messages where it is logged, without changing it here, would turn it into an
  // error for skin_log_errors.
  if (record.code != errRunTime) return false;
  for (const char* prefix : {"{expression does not read}", "{expression reads itself}",
                             "{expression nests too deep}", kOutsideBranches})
    if (record.text.rfind(prefix, 0) == 0) return true;
  return false;
}

// Collects the texts of the records that are not warnings, in log order. An empty list results
// both from a log without errors and from a null skin or a missing log.
void skin_log_errors(const rSkinObject* skin, std::vector<std::string>& texts) {
  texts.clear();
  const cExceptionLog* log = skin ? skin->ExceptionLog() : nullptr;
  if (log == nullptr) return;
  // Records are numbered from 1, so the last index is Count() itself.
  for (uint32_t i = 1; i <= log->Count(); ++i) {
    const rExceptionLog* record = log->Record(i);
    if (record != nullptr && !skin_log_record_is_warning(*record)) texts.push_back(record->text);
  }
}
