// The user's settings: the one record every part of the shell reads, and the
// settings file it is kept in between runs.
//
// The file is a Runeform document named after the program ("<base>.config").
// It lives beside the program when that folder is writable (a portable copy),
// else in the per-user configuration folder; a start reads the newer of the
// two. It is always replaced as a whole, so a failed save leaves the previous
// file as it was, and a file that cannot be read or yields no settings is set
// aside rather than overwritten, so a hand edit is never lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_platform.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_object.h"

// Position modes of the window.
enum : uint8_t { cpPINDESK = 0, cpNORMAL = 1, cpKEEPTOP = 2, cpFFRONT = 3 };
// Units of the alarm's "Now Plus" count.
enum : uint8_t { tuHRS = 0, tuMIN = 1, tuSEC = 2 };

struct rAppCommons {
  uint8_t clockpos = cpNORMAL;
  bool dont_asq = false;
  bool clk_thru = false;
  bool isin_win = false;
  bool isinflip = false;
  bool isontask = false;
  bool usectran = false;
  bool hid_onmo = false;
  bool use_acck = false;
  bool is_visib = true;
  bool use_cann = false;
  bool use_3dsw = false;
  bool use_csnd = true;
  bool use_eval = false;
  int32_t trnclock = 125;  // 0..255 once read
  int32_t trn_hide = 10;   // 0..255 once read
  int32_t int_anim = 85;
  bool start_ww = false;
  bool prevbtns = true;
  bool smoothal = true;
  bool info_btn = true;
  bool info_clk = true;
  bool sh_date = true;
  bool sh_shand = true;
  bool sh_ampm = true;
  bool sh_d1324 = false;
  bool sh_dtime = true;
  bool sh_24hrs = true;
  bool sh_binfo = true;
  bool sh_glass = true;
  bool sh_climg = true;
  rClockState ClockState;
  bool alarm_is = false;
  std::string alarm_tx;
  rTime alarm_tm{};
  std::string alarm_sf;
  bool alarm_af = false;
  int32_t alarm_cd = 0;
  uint8_t alarm_mn = tuMIN;
  bool alarm_go = false;
  std::string event_sf;
  bool event_af = false;
  std::string path_snd;
  uint32_t color_tx = 0;  // 0: the skin's own colour
  uint32_t color_sh = 0;

  // Not stored: whether the last read found a ClockState block. Only then
  // does the placement read replace the one the skin brings.
  bool ClockStateRead = false;
};

// The one record; nil until the shell creates it, and the load and save below
// do nothing while it is nil.
extern rAppCommons* gAppCommons;

// The skin's own alarm and event text and shadow colours, remembered the
// first time the stored colours are applied to a skin (0 until then).
extern uint32_t gSkinTextColour;
extern uint32_t gSkinShadowColour;

std::string clockpos_name(uint8_t mode);
// Exact names; anything else is NORMAL.
uint8_t clockpos_from_name(std::string_view name);
std::string time_unit_name(uint8_t unit);
// Exact names; anything other than "HRS" and "MIN" is SEC.
uint8_t time_unit_from_name(std::string_view name);

// The whole settings file for the record, lines ending in CR LF; the save
// time comes from the skin model's time source.
std::string app_settings_document(const rAppCommons& settings);
// Reads a settings document into the record. False when the text does not
// parse or yields no settings (no settings section, or one without a single
// key or placement); the record is then untouched.
bool app_settings_parse(const std::string& text, rAppCommons& settings);

// Where the settings file of a program may live: "<program folder>/<base>.config"
// beside the program (a native path), and "<config home>/<base>/<base>.config"
// per user, the config home $XDG_CONFIG_HOME or ~/.config. Empty when it
// cannot be named.
std::string settings_file_beside(const std::string& program_folder, const std::string& base_name);
std::string settings_file_per_user(const std::string& base_name);
// Where a save goes: beside the program when its folder is writable, else
// per user.
std::string settings_file_location(const std::string& program_folder, const std::string& base_name);
// What a start reads: the newer of the two files that exist (the one saves go
// to when both are as new), else the one that exists, else the save location.
std::string settings_file_to_read(const std::string& program_folder, const std::string& base_name);
// The save location for the running program (gAppFolder, gAppBaseName).
std::string app_settings_path();
// Removes what killed saves of the file at `path` left in its folder (their
// temporary files, ".<name>.XXXXXX"); answers how many.
int settings_remove_leftovers(const std::string& path);

// Writes gAppCommons to the settings file, replacing it as a whole; true on
// success. A file found unreadable by the last load is first renamed to
// "<file>.unreadable" (or the first free "<file>.unreadable.N"); when that
// fails nothing is written. When a file beside the program exists but its
// folder is not writable, the save goes to the per-user file and one line on
// standard error says so, once a run.
bool save_app_settings();
// Removes the leftovers of killed saves in both places, then reads the file
// settings_file_to_read names into gAppCommons; true when a file was found
// and yielded settings. A file that exists but does not read or yields none
// writes one warning line to standard error, leaves the record as it was and
// is set aside by the next save to it.
bool load_app_settings();
// Both at an explicit path (the two above choose the path).
bool save_app_settings_to(const std::string& path);
bool load_app_settings_from(const std::string& path);
// Forgets that a file was found unreadable and that the save location was
// told (for a new start in tests).
void app_settings_forget_unreadable();

// Puts the settings the skin shows into its values, under the skin's lock;
// true when anything changed (the caller redraws then). False without a skin.
bool push_settings_to_skin(rSkinClock* skin, const rAppCommons& settings);
// Takes the same values from the skin (used when there is no settings file).
void pull_settings_from_skin(const rSkinClock* skin, rAppCommons& settings);
// Remembers the skin's own alarm and event colours (once) and gives its
// colour entries the stored colours that are set.
void apply_skin_colours(rSkinClock* skin, const rAppCommons& settings);
