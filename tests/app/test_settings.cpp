// The settings record and its file: the exact bytes written, how damaged and
// hand-edited files read, where the file lives and that a save never loses
// what was there.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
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
      {"keys outside the section ignored", "~<trnclock = 7 >~\\\\\r\n~<dont_asq = yes >", nullptr,
       [](const rAppCommons& a) {
         EXPECT_EQ(a.trnclock, 7);
         EXPECT_FALSE(a.dont_asq);
       }},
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
  // Parsed, but no settings in it: untouched, placement included.
  EXPECT_FALSE(app_settings_parse("~<trnclock = 5 >\r\nplain text", a));
  EXPECT_FALSE(app_settings_parse(section("~<no_such_key = 5 >"), a));
  EXPECT_EQ(a.trnclock, 77);
  EXPECT_EQ(a.ClockState.x, 10);
  EXPECT_TRUE(a.ClockStateRead);

  // Not parsable: untouched.
  EXPECT_FALSE(app_settings_parse(section("~<trnclock = 5 >~<dont_asq = "), a));
  EXPECT_EQ(a.trnclock, 77);
  EXPECT_EQ(a.ClockState.x, 10);

  // A section with one key: that key, and the placement reset and not read.
  EXPECT_TRUE(app_settings_parse(section("~<trnclock = 5 >"), a));
  EXPECT_EQ(a.trnclock, 5);
  EXPECT_EQ(a.ClockState.x, -1);
  EXPECT_FALSE(a.ClockStateRead);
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

// What stands in the settings file's place but is no settings file is told in
// one line, and the start goes on at once.
TEST_F(SettingsFile, WhatIsNoFileIsRefusedInOneLine) {
  const std::string fifo = folder / "pipe.config";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = folder / "folder.config";
  std::filesystem::create_directory(directory);
  const std::string large = folder / "large.config";
  write_file(large, section("~<trnclock = 5 >") + std::string(1 << 20, ' '));
  const std::string below_a_file = folder / "large.config/clock.config";
  const struct {
    std::string path;
    std::string why;
    std::string end;  // what becomes of it
  } cases[] = {
      {fifo, "not a file", "kept as " + fifo + ".unreadable"},
      {directory, "not a file", "kept as " + directory + ".unreadable"},
      {large, "too large", "kept as " + large + ".unreadable"},
      {below_a_file, std::strerror(ENOTDIR), "left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    app_settings_forget_unreadable();
    record.trnclock = 99;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_app_settings_from(c.path));
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning, "larkspur-clock: " + c.path + ": the settings file cannot be read (" + c.why +
                           "); the defaults are used and the file is " + c.end + "\n");
    EXPECT_EQ(record.trnclock, 99);
  }

  // A path the file flows cannot name as it is (a backslash in a folder's
  // name) is neither read nor written, nor set aside.
  const std::string odd = folder / "back\\slash";
  std::filesystem::create_directory(odd);
  const std::string path = odd + "/clock.config";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_app_settings_from(path));  // nothing there: nothing said
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  write_file(path, section("~<trnclock = 5 >"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_app_settings_from(path));
  EXPECT_FALSE(save_app_settings_to(path));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "larkspur-clock: " + path +
                      ": the settings file cannot be read (its name cannot be used); the defaults are used and "
                      "the file is left as it is\nlarkspur-clock: " +
                      path + ": the settings cannot be saved; the previous file is kept\n");
  EXPECT_EQ(read_file_text(path), section("~<trnclock = 5 >"));
  EXPECT_FALSE(std::filesystem::exists(folder / "back/slash"));
  EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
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
  EXPECT_EQ(settings_file_location(program, "larkspur-clock"), program + "/larkspur-clock.config");

  // A folder the program cannot write (here: one that is not there): the
  // per-user folder is named after the program, not after its folder.
  const std::string elsewhere = settings_file_location(folder / "no-such", "larkspur-clock");
  EXPECT_EQ(elsewhere, folder / "config/larkspur-clock/larkspur-clock.config");
  EXPECT_EQ(settings_file_per_user("my clock"), folder / "config/my_clock/my clock.config");
  EXPECT_EQ(settings_file_location(program, ""), "");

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

// The program's names for one test, given back afterwards.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) {
    for (std::string* name : kNames) mKept.push_back(*name);
    installs_take_program_path(path);
  }
  ~RunningProgram() {
    for (size_t k = 0; k < mKept.size(); ++k) *kNames[k] = mKept[k];
  }

 private:
  static inline std::string* const kNames[] = {&gAppFolder, &gAppBaseName, &gAppFolderName, &gMutexName,
                                               &gRunValueSuffix};
  std::vector<std::string> mKept;
};

// Files that exist but yield no settings: each is reported in one line, read
// as nothing (so the clock starts as on a first start), kept as it was and
// set aside by the save, which writes a new file in its place.
TEST_F(SettingsFile, AFileThatYieldsNoSettingsIsSetAsideNotOverwritten) {
  std::string garbage(4096, '\0');
  uint32_t state = 12345;
  for (char& c : garbage) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string good = app_settings_document(rAppCommons());
  std::string utf16 = "\xFF\xFE";
  for (char c : good) utf16 += std::string{c, '\0'};
  std::string renamed = good;
  renamed.replace(renamed.find("config@app_commons"), 18, "config@app_common2");
  const struct {
    const char* what;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"4 KB of garbage", garbage, "holds no settings"},
      {"UTF-16", utf16, "holds no settings"},
      {"no settings section", "~}\r\n~<trnclock = 5 >\r\n", "holds no settings"},
      {"a renamed section", renamed, "holds no settings"},
      {"an empty section", section(""), "holds no settings"},
      {"cut short", good.substr(0, good.size() / 2), "holds no settings"},
  };
  const std::string program = folder / "bin";
  std::filesystem::create_directory(program);
  RunningProgram names(program + "/larkspur-clock");
  EnvOverride config("XDG_CONFIG_HOME", folder / "config");
  const std::string path = program + "/larkspur-clock.config";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_settings_forget_unreadable();
    std::filesystem::remove(path + ".unreadable");
    write_file(path, c.bytes);
    record = rAppCommons();
    record.sh_24hrs = false;  // as the skin gives it: the load must not change it

    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_app_settings());
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(path + ": the settings file cannot be read ("), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.why), std::string::npos) << warning;
    EXPECT_NE(warning.find("kept as " + path + ".unreadable"), std::string::npos) << warning;
    rAppCommons expected;
    expected.sh_24hrs = false;
    EXPECT_EQ(app_settings_document(record), app_settings_document(expected));
    EXPECT_FALSE(record.ClockStateRead);
    EXPECT_EQ(read_file_text(path), c.bytes);

    ASSERT_TRUE(save_app_settings());
    EXPECT_EQ(read_file_text(path + ".unreadable"), c.bytes);
    EXPECT_EQ(read_file_text(path), app_settings_document(record));
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "saved beside the program";
  }
}

// A save killed part way (here by the file size limit, whose signal ends the
// process) leaves its temporary file; the next start removes it, and only
// what a save of this program's file leaves.
TEST_F(SettingsFile, TheNextStartRemovesWhatAKilledSaveLeft) {
  const std::string program = folder / "bin";
  std::filesystem::create_directory(program);
  RunningProgram names(program + "/larkspur-clock");
  EnvOverride config("XDG_CONFIG_HOME", folder / "config");
  const std::string path = program + "/larkspur-clock.config";
  const std::string old = section("~<trnclock = 44 >");
  write_file(path, old);
  record.alarm_tx = std::string(4096, 'x');

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small = {256, 256}, no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    save_app_settings();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(program))
    if (entry.path().filename() != "larkspur-clock.config") left.push_back(entry.path().filename());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".larkspur-clock.config.", 0), 0u) << left[0];
  EXPECT_EQ(read_file_text(path), old);

  // Neighbours that only look alike stay, and so do the leftovers of another
  // program's file; one in the per-user folder goes too.
  const std::string per_user = folder / "config/larkspur-clock";
  std::filesystem::create_directories(per_user);
  const std::vector<std::string> kept = {".larkspur-clock.config.abc",    ".larkspur-clock.config.abcdefg",
                                         ".other-clock.config.Ab12Cd",    "larkspur-clock.config.Ab12Cd",
                                         ".larkspur-clock.config.Ab-2Cd", ".larkspur-clock.config.Folder"};
  for (const std::string& name : kept)
    if (name != kept.back()) write_file(program + "/" + name, "x");
  std::filesystem::create_directory(program + "/" + kept.back());
  std::filesystem::create_symlink(path, program + "/.larkspur-clock.config.LinkAB");
  write_file(per_user + "/.larkspur-clock.config.Zz9Yy8", "x");

  EXPECT_TRUE(load_app_settings());
  EXPECT_EQ(record.trnclock, 44);
  EXPECT_FALSE(std::filesystem::exists(program + "/" + left[0]));
  EXPECT_FALSE(std::filesystem::exists(per_user + "/.larkspur-clock.config.Zz9Yy8"));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(program + "/" + name)) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(program + "/.larkspur-clock.config.LinkAB"));
  EXPECT_EQ(read_file_text(path), old);
}

// Both files exist: a start reads the newer one (the one the saves go to when
// they are as new); with one only, that one.
TEST_F(SettingsFile, AStartReadsTheNewerOfTheTwoFiles) {
  EnvOverride config("XDG_CONFIG_HOME", folder / "config");
  const std::string program = folder / "bin";
  std::filesystem::create_directory(program);
  const std::string beside = settings_file_beside(program, "larkspur-clock");
  const std::string per_user = settings_file_per_user("larkspur-clock");
  EXPECT_EQ(settings_file_to_read(program, "larkspur-clock"), beside) << "neither: where the save goes";
  std::filesystem::create_directories(folder / "config/larkspur-clock");
  write_file(per_user, section("~<trnclock = 1 >"));
  EXPECT_EQ(settings_file_to_read(program, "larkspur-clock"), per_user);
  write_file(beside, section("~<trnclock = 2 >"));
  const auto set_time = [](const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_time(beside, 1000), set_time(per_user, 2000);
  EXPECT_EQ(settings_file_to_read(program, "larkspur-clock"), per_user);
  set_time(beside, 3000);
  EXPECT_EQ(settings_file_to_read(program, "larkspur-clock"), beside);
  set_time(per_user, 3000);
  EXPECT_EQ(settings_file_to_read(program, "larkspur-clock"), beside);
  EXPECT_EQ(settings_file_to_read(folder / "no-such", "larkspur-clock"), per_user);
}

// Runs `body` in a child process as a user who may not write the folders the
// test made (root writes everywhere, so it changes to nobody first); answers
// what the body reported, empty for success.
std::string as_another_user(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(out[0]);
    std::string report;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      report = "cannot become another user";
    if (report.empty()) report = body();
    (void)!write(out[1], report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) report += " (the child did not end normally)";
  return report;
}

// The file beside a program whose folder cannot be written is read; the saves
// go to the per-user folder named after the program, said once on standard
// error, and a later start reads that newer file. Nothing beside the program
// changes.
TEST_F(SettingsFile, AProgramFolderThatCannotBeWrittenKeepsTheSettings) {
  const std::string program = folder / "bin";
  const std::string config = folder / "config";
  std::filesystem::create_directory(program);
  std::filesystem::create_directory(config);
  const std::string beside = program + "/larkspur-clock.config";
  const std::string hand_made = section("~<trnclock = 44 >~<sh_24hrs = no >");
  write_file(beside, hand_made);
  // Everyone may look; only the config home may be written by the child.
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(program, std::filesystem::perms(0555));
  std::filesystem::permissions(beside, std::filesystem::perms(0644));
  std::filesystem::permissions(config, std::filesystem::perms(0777));
  RunningProgram names(program + "/larkspur-clock");
  EnvOverride home("XDG_CONFIG_HOME", config);
  const std::string per_user = config + "/larkspur-clock/larkspur-clock.config";
  const std::string errors = folder / "stderr.txt";

  const std::string report = as_another_user([&] {
    std::string problems;
    const auto expect = [&](bool holds, const std::string& what) {
      if (!holds) problems += what + "; ";
    };
    // Standard error into a file of the child's own.
    const int fd = open((config + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) return std::string("no stderr file");
    rAppCommons first;
    gAppCommons = &first;
    expect(load_app_settings(), "the file beside the program is read");
    expect(first.trnclock == 44 && !first.sh_24hrs, "its values");
    expect(app_settings_path() == per_user, "the saves go per user, not " + app_settings_path());
    first.trnclock = 45;
    expect(save_app_settings(), "the first save");
    first.trnclock = 46;
    expect(save_app_settings(), "the second save");
    expect(read_file_text(per_user) == app_settings_document(first), "the per-user file holds the last save");
    expect(read_file_text(beside) == hand_made, "the file beside the program is kept");

    // A later start: the per-user file is newer.
    app_settings_forget_unreadable();
    rAppCommons second;
    gAppCommons = &second;
    expect(load_app_settings(), "a later start reads");
    expect(second.trnclock == 46, "the newer file, not " + std::to_string(second.trnclock));
    fflush(stderr);
    const std::string said = read_file_text(config + "/stderr.txt");
    const std::string line = beside + ": its folder cannot be written; the settings are saved in " + per_user;
    expect(said == "larkspur-clock: " + line + "\n", "said once: \"" + said + "\"");
    gAppCommons = nullptr;
    return problems;
  });
  gAppCommons = &record;
  EXPECT_EQ(report, "");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  std::filesystem::permissions(config, std::filesystem::perms(0755));

  // A writable folder: the saves stay beside the program, and nothing is said.
  const std::string other = folder / "other";
  std::filesystem::create_directory(other);
  RunningProgram again(other + "/larkspur-clock");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_app_settings());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::exists(other + "/larkspur-clock.config"));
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
