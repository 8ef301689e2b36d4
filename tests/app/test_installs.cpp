// The names the shell derives from its program file, and the autostart entry
// kept under them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/installs.h"
#include "platform/win_shell.h"
#include "tests/platform/platform_test_support.h"

namespace {

// Takes a program path for the test and gives the names back afterwards.
class ProgramNames {
 public:
  explicit ProgramNames(const std::string& native_path) { installs_take_program_path(native_path); }
  ~ProgramNames() { installs_take_program_path(""); }
};

struct rNamesCase {
  const char* path;
  const char* folder;
  const char* base_name;
  const char* folder_name;
  const char* value_name;
};

TEST(InstallsNames, ComeFromTheProgramFile) {
  const rNamesCase cases[] = {
      {"/opt/Clock/clock", "\\opt\\Clock\\", "clock", "Clock", "ClockLarkspur-Timer_clock"},
      {"/home/ann/My Tools/larkspur-clock.bin", "\\home\\ann\\My Tools\\", "larkspur-clock", "My Tools",
       "My ToolsLarkspur-Timer_larkspur-clock"},
      // At the root no folder name leads the value name.
      {"/clock", "\\", "clock", "", "Larkspur-Timer_clock"},
  };
  for (const rNamesCase& c : cases) {
    SCOPED_TRACE(c.path);
    ProgramNames names(c.path);
    EXPECT_EQ(gAppFolder, c.folder);
    EXPECT_EQ(gAppBaseName, c.base_name);
    EXPECT_EQ(gAppFolderName, c.folder_name);
    EXPECT_EQ(gMutexName, std::string("Larkspur-Timer_") + c.base_name);
    EXPECT_EQ(gRunValueSuffix, gMutexName);
    EXPECT_EQ(autostart_value_name(), c.value_name);
  }
}

class Autostart : public testing::Test {
 protected:
  ScratchFolder mConfig;
  EnvOverride mHome{"XDG_CONFIG_HOME", mConfig.path()};

  std::string EntryOf(const std::string& value_name) { return autostart_entry_path(value_name); }
};

TEST_F(Autostart, OnAndOffFollowTheProgramFile) {
  const std::string program = "/opt/Clock Tools/larkspur-clock";
  ProgramNames names(program);
  EXPECT_FALSE(is_autostart_registered(program, true));

  ASSERT_TRUE(register_autostart(program, true));
  const std::string entry = mConfig / "autostart/Clock_ToolsLarkspur-Timer_larkspur-clock.desktop";
  EXPECT_EQ(EntryOf(autostart_value_name()), entry);
  ASSERT_TRUE(std::filesystem::exists(entry));
  std::string started;
  ASSERT_TRUE(autostart_read(autostart_value_name(), started));
  EXPECT_EQ(started, program);
  EXPECT_TRUE(is_autostart_registered(program, true));

  EXPECT_TRUE(unregister_autostart(true));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(is_autostart_registered(program, true));
  // A missing entry is no error.
  EXPECT_TRUE(unregister_autostart(true));
}

TEST_F(Autostart, TheSameNameForAnotherPathIsNotOurs) {
  // Both live in folders named "Clock" and share the base name, so they share
  // the value name.
  const std::string first = "/opt/Clock/clock", second = "/home/ann/Clock/clock";
  ProgramNames names(first);
  ASSERT_TRUE(register_autostart(first, true));
  EXPECT_FALSE(is_autostart_registered(second, true));
  // Paths differ by letter case on this system.
  EXPECT_FALSE(is_autostart_registered("/opt/clock/clock", true));

  // Turning it on for the second takes the entry over.
  ASSERT_TRUE(register_autostart(second, true));
  EXPECT_TRUE(is_autostart_registered(second, true));
  EXPECT_FALSE(is_autostart_registered(first, true));
}

TEST_F(Autostart, EachFolderAndBaseNameKeepsItsOwnEntry) {
  const std::string programs[] = {"/opt/One/clock", "/opt/Two/clock", "/opt/One/clock2"};
  for (const std::string& program : programs) {
    ProgramNames names(program);
    ASSERT_TRUE(register_autostart(program, true));
  }
  // Moving the program to another folder leaves the old entry where it was.
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    ProgramNames names(program);
    EXPECT_TRUE(is_autostart_registered(program, true));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mConfig / "autostart"),
                          std::filesystem::directory_iterator()),
            3);
}

TEST_F(Autostart, MachineWideEntriesAreNeverKept) {
  const std::string program = "/opt/Clock/clock";
  ProgramNames names(program);
  EXPECT_FALSE(register_autostart(program, false));
  EXPECT_FALSE(std::filesystem::exists(mConfig / "autostart"));
  ASSERT_TRUE(register_autostart(program, true));
  EXPECT_FALSE(is_autostart_registered(program, false));
  EXPECT_FALSE(unregister_autostart(false));
  EXPECT_TRUE(is_autostart_registered(program, true));
}

TEST_F(Autostart, AnEntryThatCannotBeWrittenAnswersFalse) {
  const std::string program = "/opt/Clock/clock";
  ProgramNames names(program);
  // A file where the folder should be.
  write_file_text(mConfig / "autostart", "");
  EXPECT_FALSE(register_autostart(program, true));
  EXPECT_FALSE(is_autostart_registered(program, true));
}

}  // namespace
