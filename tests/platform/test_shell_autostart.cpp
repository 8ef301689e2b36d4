// Autostart entries: written so the session starts exactly our program, read
// back exactly, removed on request.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/win_shell.h"
#include "tests/platform/platform_test_support.h"

namespace {

// Runs desktop-file-validate on a file; its complaints, or "" when it accepts it.
bool validate_entry(const std::string& path, std::string& output) {
  // The single quotes keep a path with blanks in one piece for the shell. Merging the error stream
  // into the pipe puts complaints from either stream into output, so a failed check can print
  // them.
  std::string command = "desktop-file-validate '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  // A line longer than 511 characters arrives in several pieces, which the loop joins again, so
  // the size limits nothing.
  char buffer[512];
  // Cleared only once the pipe is open: when popen fails, the caller's text stays as it was.
  output.clear();
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose returns the wait status, which is 0 only for a normal exit with code 0. A shell that
  // cannot find the tool exits with 127, so that counts as a refusal too.
  return pclose(pipe) == 0;
}

// command -v only looks the name up and does not run the tool, so the answer says nothing about
// the entry to be checked.
bool have_validator() {
  return system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
}

// Points the configuration folder at a scratch folder, so the tests leave the user's own autostart
// entries alone.
class Autostart : public testing::Test {
 protected:
  // Must stay declared before mHome, which takes its path while it is constructed. Members are
  // destroyed in reverse order, so the override ends before the folder does.
  ScratchFolder mConfig;
  EnvOverride mHome{"XDG_CONFIG_HOME", mConfig.path()};
};

// Every character the Exec quoting rules treat specially, alone and together.
const char* const kAwkwardPaths[] = {
    "/opt/My Clock/clock",
    "/opt/say \"hi\"/clock",
    "/opt/100%/clock %f",
    "/opt/$HOME/clock",
    "/opt/`id`/clock",
    "/opt/back\\slash/clock\\",
    "/opt/a \"b\" %% $c `d` \\e\\\\ '/clock",
    "/opt/Grüße/Uhr",
};

TEST_F(Autostart, OnWritesAValidEntryThatReadsBackExactly) {
  bool validate = have_validator();
  // Fails the test without ending it: the read-back checks below do not need the tool and still
  // run.
  if (!validate) ADD_FAILURE() << "desktop-file-validate is missing (tools/install-deps.sh installs it)";
  for (const char* program : kAwkwardPaths) {
    SCOPED_TRACE(program);
    // The blank in this name becomes an underscore in the file name, while the hyphen, the letter
    // case and the underscore already there stay: "Clock Larkspur-Timer_clock" gives
    // Clock_Larkspur-Timer_clock.desktop.
    const std::string value = "Clock Larkspur-Timer_clock";
    ASSERT_TRUE(autostart_write(value, program, "Larkspur Keepsake"));
    std::string entry = autostart_entry_path(value);
    EXPECT_EQ(entry, mConfig / "autostart/Clock_Larkspur-Timer_clock.desktop");
    std::string complaints;
    if (validate) {
      // The entry's text is printed with the complaints, since the scratch file is hard to look at
      // once the test is over.
      EXPECT_TRUE(validate_entry(entry, complaints)) << complaints << read_file_text(entry);
    }

    std::string back;
    ASSERT_TRUE(autostart_read(value, back)) << read_file_text(entry);
    // Compares the unescaped text with the path given. For "/opt/100%/clock %f" the percent signs
    // must come back single, and "%f" must stay part of the path and not count as a field code.
    EXPECT_EQ(back, program);
    EXPECT_TRUE(autostart_is_registered(value, program));
    EXPECT_TRUE(autostart_is_registered(value, std::string(program) + "  "));  // trailing blanks do not count

    // Each round removes its entry, so the next path starts from an empty folder and cannot pass
    // on a file left by the one before.
    EXPECT_TRUE(autostart_delete(value));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(autostart_is_registered(value, program));
    EXPECT_TRUE(autostart_delete(value));  // already gone is no error
  }
}

TEST_F(Autostart, TheSameNameForAnotherProgramIsNotRegistered) {
  ASSERT_TRUE(autostart_write("Clock", "/opt/Clock/clock", ""));
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/Clock/clock"));
  EXPECT_FALSE(autostart_is_registered("Clock", "/opt/clock/clock"));  // paths differ in letter case
  EXPECT_FALSE(autostart_is_registered("Clock", "/opt/Clock/clock2"));
  EXPECT_FALSE(autostart_is_registered("clock", "/opt/Clock/clock"));  // no entry of that name
  // "On" for the other path replaces the entry.
  ASSERT_TRUE(autostart_write("Clock", "/opt/clock/clock", ""));
  // One name has one entry file, so the second write takes the place of the first and only the
  // newer path counts as registered.
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/clock/clock"));
  EXPECT_FALSE(autostart_is_registered("Clock", "/opt/Clock/clock"));
}

TEST_F(Autostart, ForeignEntriesAreReadByTheDesktopRules) {
  struct Case {
    // The whole text of the entry file, including its line ends; one case uses CR LF.
    const char* content;
    bool found;
    // Expected result, "" when nothing is found. The variable starts empty in each round, so this
    // also checks that a failed read leaves no half-parsed path behind.
    const char* program;
  };
  // Backslashes are undone twice, once as a string value and once as Exec quoting. In the third
  // case the C++ literal puts four into the file, the first pass leaves two and the second leaves
  // one, hence "/opt/\x". In the last case the Exec line belongs to an action's group, so the
  // entry itself has none.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec = /usr/bin/clock\n", true, "/usr/bin/clock"},
      {"[Desktop Entry]\nExec=\"/opt/a b/c\"\r\n", true, "/opt/a b/c"},
      {"[Desktop Entry]\nExec=\"/opt/\\\\\\\\x\"\n", true, "/opt/\\x"},
      {"[Desktop Entry]\nExec=/usr/bin/clock %U\n", false, ""},            // an argument more
      {"[Desktop Entry]\nExec=\"/opt/unterminated\n", false, ""},          // broken quoting
      {"[Desktop Entry]\nExec=/usr/bin/clock\nHidden=true\n", false, ""},  // switched off by the user
      {"[Other]\nExec=/usr/bin/clock\n", false, ""},                       // not the entry's group
      {"[Desktop Entry]\nName=Clock\n[Desktop Action x]\nExec=/x\n", false, ""},
  };
  // These entries are written by hand and not through autostart_write, so the folder has to be
  // made first.
  std::filesystem::create_directories(mConfig / "autostart");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write_file_text(mConfig / "autostart/Foreign.desktop", c.content);
    std::string program;
    EXPECT_EQ(autostart_read("Foreign", program), c.found);
    EXPECT_EQ(program, c.program);
  }
}

TEST_F(Autostart, ALinkedEntryIsReadAndRewrittenThroughItsLink) {
  std::filesystem::create_directories(mConfig / "autostart");
  write_file_text(mConfig / "kept.desktop", "[Desktop Entry]\nExec=/opt/old/clock\n");
  std::filesystem::create_symlink(mConfig / "kept.desktop", mConfig / "autostart/Clock.desktop");
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/old/clock"));
  ASSERT_TRUE(autostart_write("Clock", "/opt/new/clock", ""));
  // The link must survive the write: renaming a new file onto the link's own path would leave a
  // plain file there and kept.desktop with the old program.
  EXPECT_TRUE(std::filesystem::is_symlink(mConfig / "autostart/Clock.desktop"));
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/new/clock"));
}

TEST_F(Autostart, RefusesWhatAnEntryCannotHold) {
  EXPECT_FALSE(autostart_write("Clock", "", ""));
  // \a is the control character 7, which is valid UTF-8, so this is a different refusal from the
  // next one.
  EXPECT_FALSE(autostart_write("Clock", "/opt/bell\a/clock", ""));
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text.
  EXPECT_FALSE(autostart_write("Clock", "/opt/\xff\xfe/clock", ""));  // not UTF-8
  EXPECT_FALSE(autostart_write("", "/opt/clock", ""));
  // A refusal has to come before anything is created; none of the failed writes may leave an empty
  // or partial entry.
  EXPECT_FALSE(std::filesystem::exists(mConfig / "autostart/Clock.desktop"));
  // A name that tries to leave the folder stays inside it.
  EXPECT_EQ(autostart_entry_path("../../evil"), mConfig / "autostart/.._.._evil.desktop");
}

TEST(AutostartHome, CreatesMissingFolders) {
  ScratchFolder scratch;
  EnvOverride config("XDG_CONFIG_HOME", scratch / "not/yet/there");
  ASSERT_TRUE(autostart_write("Clock", "/opt/clock", ""));
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/clock"));
  // Folders made on the way are private to the user: the last one has no rights for group or
  // others.
  EXPECT_EQ(file_mode(scratch / "not/yet/there/autostart"), 0700u);
}

TEST(AutostartHome, FallsBackToTheHomeFolder) {
  ScratchFolder home;
  // A relative value counts as if the variable were not set, which brings the path under HOME into
  // use.
  EnvOverride config("XDG_CONFIG_HOME", "relative/ignored");
  // HOME is a scratch folder as well, because the write below really creates .config/autostart in
  // it.
  EnvOverride user_home("HOME", home.path());
  EXPECT_EQ(autostart_entry_path("Clock"), home / ".config/autostart/Clock.desktop");
  ASSERT_TRUE(autostart_write("Clock", "/opt/clock", ""));
  EXPECT_TRUE(autostart_is_registered("Clock", "/opt/clock"));
}

}  // namespace
