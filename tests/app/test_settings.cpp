// The settings record and its file: the exact bytes written, how damaged and
// hand-edited files read, where the file lives and that a save never loses
// what was there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/installs.h"
#include "app/installs_settings.h"
#include "core/qsf_colors.h"
#include "tests/platform/platform_test_support.h"
#include "tests/skins/test_skin_support.h"

namespace {

std::string data_path(const std::string& name) {
  return std::filesystem::path(CLOCK_SOURCE_DIR) / "tests" / "app" / "data" / name;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A settings section holding the given key lines.
std::string section(const std::string& body) {
  return "~}\r\n~\\config@app_commons\\\r\n" + body + "\r\n~\\\\\r\n";
}

// gAppCommons for one test, with the fixed clock and no unreadable file
// remembered from another test.
class SettingsFile : public testing::Test {
 protected:
  SettingsFile() {
    app_settings_forget_unreadable();
    gAppCommons = &record;
  }
  ~SettingsFile() override {
    gAppCommons = nullptr;
    app_settings_forget_unreadable();
  }
  cFixedSkinTime fixed_time;
  rAppCommons record;
  ScratchFolder folder;
};

TEST_F(SettingsFile, DefaultsWriteTheGoldenFile) {
  const std::string golden = read_file_text(data_path("default_settings.config"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(app_settings_document(rAppCommons()), golden);

  const std::string path = folder / "clock.config";
  ASSERT_TRUE(save_app_settings_to(path));
  EXPECT_EQ(read_file_text(path), golden);
}

TEST_F(SettingsFile, EveryKeyRoundTrips) {
  rAppCommons a;
  a.clockpos = cpFFRONT;
  for (bool* b : {&a.dont_asq, &a.clk_thru, &a.isin_win, &a.isinflip, &a.isontask, &a.usectran, &a.hid_onmo,
                  &a.use_acck, &a.use_cann, &a.use_3dsw, &a.use_eval, &a.start_ww, &a.sh_d1324, &a.alarm_is,
                  &a.alarm_af, &a.alarm_go, &a.event_af})
    *b = true;
  for (bool* b : {&a.is_visib, &a.use_csnd, &a.prevbtns, &a.smoothal, &a.info_btn, &a.info_clk, &a.sh_date,
                  &a.sh_shand, &a.sh_ampm, &a.sh_dtime, &a.sh_24hrs, &a.sh_binfo, &a.sh_glass, &a.sh_climg})
    *b = false;
  a.trnclock = 200;
  a.trn_hide = 0;
  a.int_anim = -5;
  a.alarm_tx = "Wake \"now\" ~ Grüße";
  a.alarm_tm = rTime{7, 30, 15, 0};
  a.alarm_sf = "/home/me/Sound files/ring.wav";
  a.alarm_cd = 90;
  a.alarm_mn = tuHRS;
  a.event_sf = "C:\\odd\\path.mp3";
  a.path_snd = "/home/me/Sound files";
  a.color_tx = color_rgba(255, 0, 0, 255);
  a.color_sh = color_rgba(1, 2, 3, 128);
  a.ClockState.x = -20;
  a.ClockState.y = 40;
  a.ClockState.dx = 250;
  a.ClockState.dy = 251;
  a.ClockState.angle = 30.5;
  for (int k = 0; k < 8; ++k) a.ClockState.arr3d[k] = k - 3.25;
  a.ClockState.use3d = true;

  const std::string document = app_settings_document(a);
  EXPECT_NE(document.find("  ~<alarm_tx = \"Wake \"\"now\"\" ~ Grüße\" >\r\n"), std::string::npos);
  rAppCommons b;
  ASSERT_TRUE(app_settings_parse(document, b));
  // Every field is in the document, so a key the reader missed shows here.
  EXPECT_EQ(app_settings_document(b), document);
  EXPECT_EQ(b.alarm_tx, a.alarm_tx);
  EXPECT_TRUE(b.ClockStateRead);
  EXPECT_EQ(b.ClockState.dx, 250);
  EXPECT_DOUBLE_EQ(b.ClockState.arr3d[7], 3.75);
}

struct rMalformedCase {
  const char* what;
  const char* body;
  std::function<void(rAppCommons&)> before;
  std::function<void(const rAppCommons&)> check;
};

TEST_F(SettingsFile, MalformedValuesTable) {
  const rMalformedCase cases[] = {
      {"clockpos names are exact", "~<clockpos = pindesk >", [](rAppCommons& a) { a.clockpos = cpFFRONT; },
       [](const rAppCommons& a) { EXPECT_EQ(a.clockpos, cpNORMAL); }},
      {"clockpos PINDESK", "~<clockpos = PINDESK >", nullptr,
       [](const rAppCommons& a) { EXPECT_EQ(a.clockpos, cpPINDESK); }},
      {"unknown unit is SEC", "~<alarm_mn = DAYS >", nullptr,
       [](const rAppCommons& a) { EXPECT_EQ(a.alarm_mn, tuSEC); }},
      {"quoted integer ignored", "~<trnclock = \"200\" >", nullptr,
       [](const rAppCommons& a) { EXPECT_EQ(a.trnclock, 125); }},
      {"alphas clamped", "~<trnclock = 300 >~<trn_hide = -7 >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_EQ(a.trnclock, 255);
         EXPECT_EQ(a.trn_hide, 0);
       }},
      {"every key of one list", "~<dont_asq = yes; clk_thru = yes; int_anim = 250 >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_TRUE(a.dont_asq);
         EXPECT_TRUE(a.clk_thru);
         EXPECT_EQ(a.int_anim, 250);
       }},
      {"names in any case, last one counts", "~<DONT_ASQ = On >~<Alarm_CD = 5 >~<alarm_cd = 6 >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_TRUE(a.dont_asq);
         EXPECT_EQ(a.alarm_cd, 6);
       }},
      {"other boolean texts are false", "~<is_visib = maybe >~<use_eval = TRUE >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_FALSE(a.is_visib);
         EXPECT_TRUE(a.use_eval);
       }},
      {"three-value colour is opaque", "~<color_tx = [255,0,0] >", nullptr,
       [](const rAppCommons& a) { EXPECT_EQ(color_to_text(a.color_tx), "[255,0,0,255]"); }},
      {"colour none", "~<color_sh = none >", [](rAppCommons& a) { a.color_sh = 0x12345678; },
       [](const rAppCommons& a) { EXPECT_EQ(a.color_sh, 0u); }},
      {"bad colour keeps the old one", "~<color_tx = [300,0] >",
       [](rAppCommons& a) { a.color_tx = 0x12345678; },
       [](const rAppCommons& a) { EXPECT_EQ(a.color_tx, 0x12345678u); }},
      {"alarm time read", "~<alarm_tm = \"7:30:15\" >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_EQ(a.alarm_tm.hour, 7);
         EXPECT_EQ(a.alarm_tm.minute, 30);
         EXPECT_EQ(a.alarm_tm.second, 15);
       }},
      {"damaged alarm time keeps the old one", "~<alarm_tm = \"7:3O:15\" >~<alarm_tm = \"25:00:00\" >",
       [](rAppCommons& a) {
         a.alarm_tm = rTime{6, 45, 0, 0};
       },
       [](const rAppCommons& a) {
         EXPECT_EQ(a.alarm_tm.hour, 6);
         EXPECT_EQ(a.alarm_tm.minute, 45);
       }},
      {"midnight written as such", "~<alarm_tm = \"00:00:00\" >",
       [](rAppCommons& a) {
         a.alarm_tm = rTime{6, 45, 0, 0};
       },
       [](const rAppCommons& a) { EXPECT_EQ(a.alarm_tm.hour, 0); }},
      {"number for a text keeps the text", "~<alarm_tx = 5 >", [](rAppCommons& a) { a.alarm_tx = "keep"; },
       [](const rAppCommons& a) { EXPECT_EQ(a.alarm_tx, "keep"); }},
      {"keys outside the section ignored", "~\\\\\r\n~<dont_asq = yes >", nullptr,
       [](const rAppCommons& a) { EXPECT_FALSE(a.dont_asq); }},
      {"placement block", "~[ClockState]~<x=5>~<arr3d=[1,x,2,3]>~<use3d=yes>~]~<sh_glass = no >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_TRUE(a.ClockStateRead);
         EXPECT_EQ(a.ClockState.x, 5);
         EXPECT_EQ(a.ClockState.y, -1);
         EXPECT_DOUBLE_EQ(a.ClockState.arr3d[0], 1);
         EXPECT_DOUBLE_EQ(a.ClockState.arr3d[1], 2);
         EXPECT_DOUBLE_EQ(a.ClockState.arr3d[2], 3);
         EXPECT_DOUBLE_EQ(a.ClockState.arr3d[3], 0);
         EXPECT_TRUE(a.ClockState.use3d);
         EXPECT_FALSE(a.sh_glass);
       }},
  };
  for (const rMalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    rAppCommons a;
    if (c.before) c.before(a);
    ASSERT_TRUE(app_settings_parse(section(c.body), a));
    c.check(a);
  }
}

TEST_F(SettingsFile, SectionAndParseFailures) {
  rAppCommons a;
  a.ClockState.x = 10;
  a.ClockStateRead = true;
  a.trnclock = 77;
  // Parsed, but no settings section: the values stay, the placement is reset
  // and marked as not read, so the skin's own placement is kept.
  EXPECT_TRUE(app_settings_parse("~<trnclock = 5 >\r\nplain text", a));
  EXPECT_EQ(a.trnclock, 77);
  EXPECT_EQ(a.ClockState.x, -1);
  EXPECT_FALSE(a.ClockStateRead);

  // Not parsable: untouched.
  a.ClockState.x = 10;
  EXPECT_FALSE(app_settings_parse(section("~<trnclock = 5 >~<dont_asq = "), a));
  EXPECT_EQ(a.trnclock, 77);
  EXPECT_EQ(a.ClockState.x, 10);
}

TEST_F(SettingsFile, LoadReadsTheFile) {
  const std::string path = folder / "clock.config";
  EXPECT_FALSE(load_app_settings_from(path));  // missing
  write_file(path, section("~<alarm_is = yes >"));
  EXPECT_TRUE(load_app_settings_from(path));
  EXPECT_TRUE(record.alarm_is);
  // Something other than a file in its place is refused at once.
  const std::string pipe = folder / "pipe.config";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_app_settings_from(pipe));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a file"), std::string::npos);
  gAppCommons = nullptr;
  EXPECT_FALSE(load_app_settings_from(path));
  EXPECT_FALSE(save_app_settings_to(path));
}

TEST_F(SettingsFile, UnreadableFileIsSetAsideBeforeTheFirstSave) {
  const std::string path = folder / "clock.config";
  const std::string hand_edit = section("~<dont_asq = yes ~<");
  write_file(path, hand_edit);
  write_file(path + ".unreadable", "an older one");
  record.trnclock = 99;

  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_app_settings_from(path));
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_NE(warning.find(path), std::string::npos);
  EXPECT_EQ(record.trnclock, 99);
  EXPECT_FALSE(record.dont_asq);
  EXPECT_EQ(read_file_text(path), hand_edit);  // nothing moves before a save

  ASSERT_TRUE(save_app_settings_to(path));
  EXPECT_EQ(read_file_text(path + ".unreadable"), "an older one");
  EXPECT_EQ(read_file_text(path + ".unreadable.2"), hand_edit);
  EXPECT_EQ(read_file_text(path), app_settings_document(record));

  // Set aside once: the next save just replaces the good file.
  ASSERT_TRUE(save_app_settings_to(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable.3"));
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFile) {
  const std::string path = folder / "clock.config";
  const std::string old = section("~<trnclock = 44 >");
  write_file(path, old);
  // A file size limit makes the write fail part way, as a full disk would;
  // the process runs as any user, so a read-only folder would not do.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // (Standard error is not captured: the limit would cut it too.)
  const bool saved_ok = save_app_settings_to(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(read_file_text(path), old);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no half-written temporary left behind
}

TEST_F(SettingsFile, LocationFollowsTheProgramFolder) {
  EnvOverride config("XDG_CONFIG_HOME", folder / "config");
  const std::string program = folder / "opt";
  std::filesystem::create_directory(program);
  EXPECT_EQ(settings_file_location(program, "larkspur-clock", "opt"), program + "/larkspur-clock.config");

  // A folder the program cannot write (here: one that is not there).
  const std::string elsewhere = settings_file_location(folder / "no-such", "larkspur-clock", "my clock");
  EXPECT_EQ(elsewhere, folder / "config/my_clock/larkspur-clock.config");
  EXPECT_EQ(settings_file_location(program, "", "opt"), "");

  // The running program's names lead to the same rule.
  std::string* const names[] = {&gAppFolder, &gAppBaseName, &gAppFolderName, &gMutexName, &gRunValueSuffix};
  std::vector<std::string> kept;
  for (std::string* name : names) kept.push_back(*name);
  installs_take_program_path(program + "/larkspur-clock");
  EXPECT_EQ(app_settings_path(), program + "/larkspur-clock.config");
  for (size_t k = 0; k < kept.size(); ++k) *names[k] = kept[k];

  // The first save makes the per-user folder.
  ASSERT_TRUE(save_app_settings_to(elsewhere));
  EXPECT_EQ(read_file_text(elsewhere), app_settings_document(record));
  EXPECT_TRUE(load_app_settings_from(elsewhere));
}

TEST_F(SettingsFile, PushAndPullTheSkinsValues) {
  rSkinClock skin;
  EXPECT_FALSE(push_settings_to_skin(nullptr, record));
  record.sh_d1324 = true;
  record.alarm_tx = "Tea";
  record.alarm_tm = rTime{16, 0, 0, 0};
  push_settings_to_skin(&skin, record);
  EXPECT_EQ(skin.Use1324View, 1);
  EXPECT_EQ(skin.AlarmText, "Tea");
  EXPECT_EQ(skin.AlarmTime.hour, 16);
  EXPECT_FALSE(push_settings_to_skin(&skin, record));  // nothing differs now
  skin.UseDate = 0;
  EXPECT_TRUE(push_settings_to_skin(&skin, record));

  rAppCommons pulled;
  skin.UseSecond = 0;
  pull_settings_from_skin(&skin, pulled);
  EXPECT_FALSE(pulled.sh_shand);
  EXPECT_TRUE(pulled.sh_d1324);
  EXPECT_EQ(pulled.alarm_tx, "Tea");
}

}  // namespace
