// The settings record, its file format, where the file lives and how it is
// replaced.
#include "app/installs_settings.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "skins/com_skins_time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "app/installs.h"
#include "core/qsf_colors.h"
#include "core/qsf_encoding.h"
#include "core/qsf_platform_file.h"
#include "markup/qsf_parser_runeform.h"
#include "platform/win_shell.h"

rAppCommons* gAppCommons = nullptr;
uint32_t gSkinTextColour = 0;
uint32_t gSkinShadowColour = 0;

namespace {

// A settings file is a few kilobytes; anything far beyond is not one, and
// reading it whole would only cost memory.
constexpr int64_t kLargestSettingsFile = 1 << 20;

constexpr const char* kClockPosNames[] = {"PINDESK", "NORMAL", "KEEPTOP", "FFRONT"};
constexpr const char* kTimeUnitNames[] = {"HRS", "MIN", "SEC"};

// ---- the 44 keys, in the file's order

using tKeyRead = void (*)(const rRFProperty*, rAppCommons&);
using tKeyWrite = std::string (*)(const rAppCommons&);
struct rSettingsKey {
  const char* name;
  tKeyRead read;
  tKeyWrite write;
};

template <bool rAppCommons::*F>
void read_bool(const rRFProperty* p, rAppCommons& a) {
  bool b = false;
  if (value_text_as_boolean(p, b)) a.*F = b;
}
template <bool rAppCommons::*F>
std::string write_bool(const rAppCommons& a) {
  return bool_to_str(a.*F, 8);
}
template <int32_t rAppCommons::*F>
void read_int(const rRFProperty* p, rAppCommons& a) {
  int32_t n = 0;
  if (value_as_integer(p, n)) a.*F = n;
}
// The overall alphas: a value beyond a byte means "as far as it goes", not
// its low byte (300 would otherwise show as 44).
template <int32_t rAppCommons::*F>
void read_alpha(const rRFProperty* p, rAppCommons& a) {
  int32_t n = 0;
  if (value_as_integer(p, n)) a.*F = std::clamp<int32_t>(n, 0, 255);
}
template <int32_t rAppCommons::*F>
std::string write_int(const rAppCommons& a) {
  return int_to_str(a.*F);
}
// A value of another kind leaves the text as it was, like every other key.
template <std::string rAppCommons::*F>
void read_text(const rRFProperty* p, rAppCommons& a) {
  std::string text;
  if (value_as_string(p, text)) a.*F = std::move(text);
}
template <std::string rAppCommons::*F>
std::string write_text(const rAppCommons& a) {
  return "\"" + str_double_quotes(a.*F) + "\"";
}
template <uint32_t rAppCommons::*F>
void read_color(const rRFProperty* p, rAppCommons& a) {
  uint32_t color = 0;
  if (value_as_color(p, color)) a.*F = color;
}
template <uint32_t rAppCommons::*F>
std::string write_color(const rAppCommons& a) {
  return color_to_text(a.*F);
}

void read_clockpos(const rRFProperty* p, rAppCommons& a) {
  std::string text;
  if (value_as_string(p, text)) a.clockpos = clockpos_from_name(text);
}
std::string write_clockpos(const rAppCommons& a) {
  return clockpos_name(a.clockpos);
}
void read_time_unit(const rRFProperty* p, rAppCommons& a) {
  std::string text;
  if (value_as_string(p, text)) a.alarm_mn = time_unit_from_name(text);
}
std::string write_time_unit(const rAppCommons& a) {
  return time_unit_name(a.alarm_mn);
}

// A time of day that can ring: "H:M:S" with each part in range. A damaged
// text leaves the alarm where it was rather than moving it to midnight.
bool alarm_time_from_text(const std::string& text, rTime& time) {
  rTime read{};
  str_to_time(text, read);
  if (read.hour == 0 && read.minute == 0 && read.second == 0) {
    // Zero is also what a bad text reads as: accept it only when written so.
    if (text.find_first_not_of("0:") != std::string::npos || std::count(text.begin(), text.end(), ':') != 2)
      return false;
  }
  if (read.hour > 23 || read.minute > 59 || read.second > 59) return false;
  time = read;
  return true;
}
void read_alarm_time(const rRFProperty* p, rAppCommons& a) {
  std::string text;
  if (value_as_string(p, text)) alarm_time_from_text(text, a.alarm_tm);
}
std::string write_alarm_time(const rAppCommons& a) {
  return "\"" + time_to_str(a.alarm_tm) + "\"";
}

#define SETTINGS_BOOL(key) \
  { #key, read_bool < &rAppCommons::key>, write_bool < &rAppCommons::key> }
#define SETTINGS_INT(key) \
  { #key, read_int < &rAppCommons::key>, write_int < &rAppCommons::key> }
#define SETTINGS_ALPHA(key) \
  { #key, read_alpha < &rAppCommons::key>, write_int < &rAppCommons::key> }
#define SETTINGS_TEXT(key) \
  { #key, read_text < &rAppCommons::key>, write_text < &rAppCommons::key> }
#define SETTINGS_COLOR(key) \
  { #key, read_color < &rAppCommons::key>, write_color < &rAppCommons::key> }

const rSettingsKey kSettingsKeys[] = {
    {"clockpos", read_clockpos, write_clockpos},
    SETTINGS_BOOL(dont_asq),
    SETTINGS_BOOL(clk_thru),
    SETTINGS_BOOL(isin_win),
    SETTINGS_BOOL(isinflip),
    SETTINGS_BOOL(isontask),
    SETTINGS_BOOL(usectran),
    SETTINGS_BOOL(hid_onmo),
    SETTINGS_BOOL(use_acck),
    SETTINGS_BOOL(is_visib),
    SETTINGS_BOOL(use_cann),
    SETTINGS_BOOL(use_3dsw),
    SETTINGS_BOOL(use_csnd),
    SETTINGS_BOOL(use_eval),
    SETTINGS_ALPHA(trnclock),
    SETTINGS_ALPHA(trn_hide),
    SETTINGS_INT(int_anim),
    SETTINGS_BOOL(start_ww),
    SETTINGS_BOOL(prevbtns),
    SETTINGS_BOOL(smoothal),
    SETTINGS_BOOL(info_btn),
    SETTINGS_BOOL(info_clk),
    SETTINGS_BOOL(sh_date),
    SETTINGS_BOOL(sh_shand),
    SETTINGS_BOOL(sh_ampm),
    SETTINGS_BOOL(sh_d1324),
    SETTINGS_BOOL(sh_dtime),
    SETTINGS_BOOL(sh_24hrs),
    SETTINGS_BOOL(sh_binfo),
    SETTINGS_BOOL(sh_glass),
    SETTINGS_BOOL(sh_climg),
    SETTINGS_BOOL(alarm_is),
    SETTINGS_TEXT(alarm_tx),
    {"alarm_tm", read_alarm_time, write_alarm_time},
    SETTINGS_TEXT(alarm_sf),
    SETTINGS_BOOL(alarm_af),
    SETTINGS_INT(alarm_cd),
    {"alarm_mn", read_time_unit, write_time_unit},
    SETTINGS_BOOL(alarm_go),
    SETTINGS_TEXT(event_sf),
    SETTINGS_BOOL(event_af),
    SETTINGS_TEXT(path_snd),
    SETTINGS_COLOR(color_tx),
    SETTINGS_COLOR(color_sh),
};
static_assert(sizeof kSettingsKeys / sizeof kSettingsKeys[0] == 44);

#undef SETTINGS_BOOL
#undef SETTINGS_INT
#undef SETTINGS_ALPHA
#undef SETTINGS_TEXT
#undef SETTINGS_COLOR

const std::string kIndent = "  ";

// ---- files

// The settings file the last load found but could not read; the next save
// sets it aside first.
std::string gUnreadablePath;
// Whether this run said already that the settings go to the per-user file.
bool gToldWhereSaved = false;

void warn(const std::string& text) {
  std::fprintf(stderr, "larkspur-clock: %s\n", text.c_str());
}

// The settings file's name as the file flows take it, or empty for a path
// their names cannot hold as it is (one with a backslash). Runs of "/" are one
// on this system.
std::string flow_name(const std::string& path) {
  std::string native;
  for (char c : path)
    if (c != '/' || native.empty() || native.back() != '/') native += c;
  try {
    std::string name = file_name_from_native(native);
    if (file_name_to_native(name) == native) return name;
  } catch (const std::exception&) {
  }
  return "";
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Renames the unreadable file out of the way without replacing anything that
// is already there.
bool set_aside(const std::string& path) {
  if (!path_exists(path)) return true;  // gone already: nothing to keep
  for (int n = 1; n < 1000; ++n) {
    const std::string target = path + ".unreadable" + (n == 1 ? "" : "." + std::to_string(n));
    if (path_exists(target)) continue;
    // link + unlink refuses an existing target, which rename would replace.
    if (link(path.c_str(), target.c_str()) == 0) return unlink(path.c_str()) == 0 || errno == ENOENT;
    if (errno == EEXIST) continue;
    return rename(path.c_str(), target.c_str()) == 0;
  }
  return false;
}

}  // namespace

std::string clockpos_name(uint8_t mode) {
  return mode < 4 ? kClockPosNames[mode] : kClockPosNames[cpNORMAL];
}
uint8_t clockpos_from_name(std::string_view name) {
  if (name == "PINDESK") return cpPINDESK;
  if (name == "KEEPTOP") return cpKEEPTOP;
  if (name == "FFRONT") return cpFFRONT;
  return cpNORMAL;
}
std::string time_unit_name(uint8_t unit) {
  return unit < 3 ? kTimeUnitNames[unit] : kTimeUnitNames[tuSEC];
}
uint8_t time_unit_from_name(std::string_view name) {
  if (name == "HRS") return tuHRS;
  if (name == "MIN") return tuMIN;
  return tuSEC;
}

std::string app_settings_document(const rAppCommons& settings) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  rDate date{};
  rTime time{};
  datetime_decode(skin_time_now(), date, time);
  line("~}");
  line("~{#Runeform = 1.00 }");
  line("~{#Content  = \"Larkspur Keepsake application settings\" }");
  line("~{#Author   = \"Larkspur Keepsake\" }");
  line("~{#HTTP     = [\"larkspur-keepsake.example\",\"www.larkspur-keepsake.example\"] }");
  line("~{#LastSave = \"" + date_to_str(date) + ";" + time_to_str(time) + "\" }");
  line("");
  line("~\\config@app_commons\\");
  line("");
  for (const rSettingsKey& key : kSettingsKeys) {
    std::string name = key.name;
    name.resize(std::max<size_t>(name.size(), 8), ' ');
    line(kIndent + "~<" + name + " = " + key.write(settings) + " >");
  }
  out += settings.ClockState.Text(kIndent);
  line("");
  line("~\\\\");
  return out;
}

bool app_settings_parse(const std::string& text, rAppCommons& settings) {
  cParserRuneform parser;
  cEncoding encoding;
  encoding.AttachCharString(&text);
  if (!parser.OpenEncoding(&encoding)) return false;

  // Read into a copy: a document that yields no settings leaves the record
  // as it was.
  rAppCommons read = settings;
  read.ClockState = rClockState{};
  read.ClockStateRead = false;
  bool inside = false;
  bool yielded = false;
  rRFMatch section;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    if (!inside) {
      inside = match_section(t, "config", "app_commons", &section);
      continue;
    }
    if (is_closing_token(t, section)) break;
    if (t->kind == RFT_PROPERTIES && t->Properties() != nullptr) {
      // Every key of a list is read (a hand-edited file may put several on
      // one line); of a key given twice the last one counts.
      for (const rRFProperty* p = t->Properties()->Head(); p != nullptr; p = p->next) {
        const std::string name = str_trim_upper(p->name);
        for (const rSettingsKey& key : kSettingsKeys)
          if (name == str_trim_upper(key.name)) {
            key.read(p, read);
            yielded = true;
          }
      }
    } else if (t->kind == RFT_STRUCTURE) {
      // Moves the walk to the block's closer.
      rClockState state;
      if (state.Read(t)) {
        read.ClockState = state;
        read.ClockStateRead = true;
        yielded = true;
      }
    }
  }
  if (!yielded) return false;
  settings = std::move(read);
  return true;
}

std::string settings_file_beside(const std::string& program_folder, const std::string& base_name) {
  if (base_name.empty() || program_folder.empty()) return "";
  return program_folder + (program_folder.back() == '/' ? "" : "/") + base_name + ".config";
}

std::string settings_file_per_user(const std::string& base_name) {
  if (base_name.empty()) return "";
  const std::string home = user_config_home();
  if (home.empty()) return "";
  const std::string folder = file_name_safe(base_name);
  return home + "/" + folder + "/" + base_name + ".config";
}

std::string settings_file_location(const std::string& program_folder, const std::string& base_name) {
  if (base_name.empty()) return "";
  if (!program_folder.empty() && access(program_folder.c_str(), W_OK | X_OK) == 0)
    return settings_file_beside(program_folder, base_name);
  return settings_file_per_user(base_name);
}

std::string settings_file_to_read(const std::string& program_folder, const std::string& base_name) {
  const std::string beside = settings_file_beside(program_folder, base_name);
  const std::string per_user = settings_file_per_user(base_name);
  struct stat b {
  }, u{};
  const bool has_beside = !beside.empty() && stat(beside.c_str(), &b) == 0;
  const bool has_per_user = !per_user.empty() && stat(per_user.c_str(), &u) == 0;
  if (has_beside && has_per_user) {
    const auto newer = [](const struct timespec& x, const struct timespec& y) {
      return x.tv_sec != y.tv_sec ? x.tv_sec > y.tv_sec : x.tv_nsec > y.tv_nsec;
    };
    if (newer(u.st_mtim, b.st_mtim)) return per_user;
    if (newer(b.st_mtim, u.st_mtim)) return beside;
    // Saved in the same instant: the one the saves go to.
    return settings_file_location(program_folder, base_name);
  }
  if (has_beside) return beside;
  if (has_per_user) return per_user;
  return settings_file_location(program_folder, base_name);
}

std::string app_settings_path() {
  if (gAppFolder.empty()) return "";
  return settings_file_location(file_name_to_native(gAppFolder), gAppBaseName);
}

int settings_remove_leftovers(const std::string& path) {
  const std::string name = flow_name(path);
  if (name.empty()) return 0;
  const cFileName file(name);
  return file_replace_remove_leftovers(&file);
}

bool save_app_settings_to(const std::string& path) {
  if (gAppCommons == nullptr || path.empty()) return false;
  if (gUnreadablePath == path) {
    if (!set_aside(path)) {
      warn(path + ": the unreadable settings file cannot be set aside, so the settings are not saved");
      return false;
    }
    gUnreadablePath.clear();
  }
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !folders_make(path.substr(0, slash))) {
    warn(path + ": the settings folder cannot be made; the settings are not saved");
    return false;
  }
  const std::string document = app_settings_document(*gAppCommons);
  const std::string name = flow_name(path);
  if (!name.empty() && file_replace_whole(name, document)) return true;
  warn(path + ": the settings cannot be saved; the previous file is kept");
  return false;
}

bool load_app_settings_from(const std::string& path) {
  if (gAppCommons == nullptr || path.empty()) return false;
  std::string data, why;
  const std::string name = flow_name(path);
  // A file the flows cannot name is not theirs to set aside either.
  const bool named = !name.empty();
  const eWholeFile found = named ? file_read_whole(name, kLargestSettingsFile, data, why)
                           : path_exists(path) ? eWholeFile::refused
                                               : eWholeFile::missing;
  if (found == eWholeFile::missing) return false;
  if (found == eWholeFile::read && app_settings_parse(data, *gAppCommons)) return true;
  if (found == eWholeFile::read) why = data.empty() ? "it is empty" : "it holds no settings";
  if (!named) why = "its name cannot be used";
  // A file in a folder we cannot write stays where it is; the saves go elsewhere.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const bool movable = named && access(folder.c_str(), W_OK | X_OK) == 0;
  warn(path + ": the settings file cannot be read (" + why + "); the defaults are used and the file is " +
       (movable ? "kept as " + path + ".unreadable" : "left as it is"));
  if (named) gUnreadablePath = path;
  return false;
}

bool save_app_settings() {
  const std::string path = app_settings_path();
  if (gAppCommons == nullptr || path.empty()) return false;
  const std::string beside = settings_file_beside(file_name_to_native(gAppFolder), gAppBaseName);
  // A file beside the program that its folder does not let us replace: the
  // user is told once where the settings go instead.
  if (path != beside && !gToldWhereSaved && path_exists(beside)) {
    gToldWhereSaved = true;
    warn(beside + ": its folder cannot be written; the settings are saved in " + path);
  }
  // An unreadable file read from the other place is set aside too, when its
  // folder allows; it is never written over either way.
  if (!gUnreadablePath.empty() && gUnreadablePath != path && set_aside(gUnreadablePath))
    gUnreadablePath.clear();
  return save_app_settings_to(path);
}

bool load_app_settings() {
  if (gAppFolder.empty()) return false;
  const std::string folder = file_name_to_native(gAppFolder);
  // What killed saves left behind, in both places.
  for (const std::string& place :
       {settings_file_beside(folder, gAppBaseName), settings_file_per_user(gAppBaseName)})
    if (!place.empty()) settings_remove_leftovers(place);
  return load_app_settings_from(settings_file_to_read(folder, gAppBaseName));
}

void app_settings_forget_unreadable() {
  gUnreadablePath.clear();
  gToldWhereSaved = false;
}

namespace {

// The colour entries of the alarm and event texts live in the hands branch.
rDrawEntry* colour_entry(const rSkinClock* skin, std::string_view name, uint8_t opcode) {
  cDrawEntries* hands = skin->branches[2].get();
  if (hands == nullptr) return nullptr;
  rDrawEntry* entry = cDrawEntries::FindByName(hands, name);
  return entry != nullptr && entry->Opcode == opcode ? entry : nullptr;
}

constexpr std::string_view kTextColourNames[] = {"alarm_text_color", "event_text_color"};
constexpr std::string_view kShadowColourNames[] = {"alarm_shadow_color", "event_shadow_color"};

// A stored colour of 0 means "the skin's own".
bool put_colour(const rSkinClock* skin, std::string_view name, uint8_t opcode, uint32_t colour) {
  rDrawEntry* entry = colour_entry(skin, name, opcode);
  if (entry == nullptr || colour == 0 || entry->Color() == colour) return false;
  entry->SetColor(opcode, colour);
  return true;
}

uint32_t first_colour(const rSkinClock* skin, const std::string_view (&names)[2], uint8_t opcode,
                      uint32_t otherwise) {
  for (std::string_view name : names)
    if (rDrawEntry* entry = colour_entry(skin, name, opcode)) return entry->Color();
  return otherwise;
}

}  // namespace

bool push_settings_to_skin(rSkinClock* skin, const rAppCommons& a) {
  if (skin == nullptr) return false;
  skin->Lock();
  bool changed = false;
  auto flag = [&](uint8_t& field, bool value) {
    if ((field != 0) != value) {
      field = value ? 1 : 0;
      changed = true;
    }
  };
  flag(skin->UseBtView, a.prevbtns);
  flag(skin->UseSmoothAlarm, a.smoothal);
  flag(skin->UseInfoButton, a.info_btn);
  flag(skin->UseDate, a.sh_date);
  flag(skin->UseSecond, a.sh_shand);
  flag(skin->UseAMPM, a.sh_ampm);
  flag(skin->Use1324View, a.sh_d1324);
  flag(skin->UseDigits, a.sh_dtime);
  flag(skin->Use24View, a.sh_24hrs);
  flag(skin->UseInfoText, a.sh_binfo);
  flag(skin->UseClockImage, a.sh_climg);
  flag(skin->AlarmUsed, a.alarm_is);
  if (skin->AlarmText != a.alarm_tx) {
    skin->AlarmText = a.alarm_tx;
    changed = true;
  }
  const rTime& t = skin->AlarmTime;
  if (t.hour != a.alarm_tm.hour || t.minute != a.alarm_tm.minute || t.second != a.alarm_tm.second)
    changed = true;
  skin->AlarmTime = a.alarm_tm;
  flag(skin->CDownCAnn, a.use_cann);
  for (std::string_view name : kTextColourNames) changed |= put_colour(skin, name, opcTextColor, a.color_tx);
  for (std::string_view name : kShadowColourNames)
    changed |= put_colour(skin, name, opcShadowColor, a.color_sh);
  skin->Unlock();
  return changed;
}

void pull_settings_from_skin(const rSkinClock* skin, rAppCommons& a) {
  if (skin == nullptr) return;
  a.prevbtns = skin->UseBtView != 0;
  a.smoothal = skin->UseSmoothAlarm != 0;
  a.info_btn = skin->UseInfoButton != 0;
  a.sh_date = skin->UseDate != 0;
  a.sh_shand = skin->UseSecond != 0;
  a.sh_ampm = skin->UseAMPM != 0;
  a.sh_d1324 = skin->Use1324View != 0;
  a.sh_dtime = skin->UseDigits != 0;
  a.sh_24hrs = skin->Use24View != 0;
  a.sh_binfo = skin->UseInfoText != 0;
  a.sh_climg = skin->UseClockImage != 0;
  a.alarm_is = skin->AlarmUsed != 0;
  a.alarm_tx = skin->AlarmText;
  a.alarm_tm = skin->AlarmTime;
  a.use_cann = skin->CDownCAnn != 0;
  a.color_tx = first_colour(skin, kTextColourNames, opcTextColor, a.color_tx);
  a.color_sh = first_colour(skin, kShadowColourNames, opcShadowColor, a.color_sh);
}

void apply_skin_colours(rSkinClock* skin, const rAppCommons& a) {
  if (skin == nullptr) return;
  skin->Lock();
  for (std::string_view name : kTextColourNames) {
    rDrawEntry* entry = colour_entry(skin, name, opcTextColor);
    if (entry == nullptr) continue;
    if (gSkinTextColour == 0) gSkinTextColour = entry->Color();
    if (a.color_tx != 0) entry->SetColor(opcTextColor, a.color_tx);
  }
  for (std::string_view name : kShadowColourNames) {
    rDrawEntry* entry = colour_entry(skin, name, opcShadowColor);
    if (entry == nullptr) continue;
    if (gSkinShadowColour == 0) gSkinShadowColour = entry->Color();
    if (a.color_sh != 0) entry->SetColor(opcShadowColor, a.color_sh);
  }
  skin->Unlock();
}
