// Atomic writes, the private runtime folder and temporary copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/win_shell.h"
#include "tests/platform/platform_test_support.h"

namespace {

// Runs a write in a child process that may not write the folder: as root the
// child drops to nobody, since root writes read-only folders anyway.
bool write_without_folder_rights(const std::string& path, const std::string& data) {
  // The rights are dropped in a child because a process that gives up root this way cannot take it
  // back, and later tests run in the parent.
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. Exit
    // code 2 keeps a failed drop apart from a failed write, which exits with 1.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // _exit skips exit handlers and the flushing of copied stdio buffers, so the child prints none
    // of the parent's pending test output.
    _exit(file_write_atomic(path, data) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop root rights";
  // Anything but a normal exit with 0 counts as a failed write, including a child ended by a
  // signal.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicWrite, ReplacesTheContentsAndKeepsThePermissions) {
  ScratchFolder folder;
  std::string path = folder / "clock.config";
  ASSERT_TRUE(file_write_atomic(path, "first"));
  EXPECT_EQ(read_file_text(path), "first");
  // Set between the two writes, so the second has to carry the mode over to the new contents and
  // not fall back to its default for new files.
  chmod(path.c_str(), 0640);
  std::string big(300000, 'x');
  ASSERT_TRUE(file_write_atomic(path, big));
  EXPECT_EQ(read_file_text(path), big);
  EXPECT_EQ(file_mode(path), 0640u);
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  // A directory entry's path is not empty, so each adds one. A temporary file left beside
  // clock.config would make the count 2.
  for (auto& entry : std::filesystem::directory_iterator(folder.path())) entries += !entry.path().empty();
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, WritesThroughALink) {
  ScratchFolder folder;
  write_file_text(folder / "real.config", "old");
  std::filesystem::create_symlink(folder / "real.config", folder / "link.config");
  ASSERT_TRUE(file_write_atomic(folder / "link.config", "new"));
  // Both halves matter: the link is still a link, and the new bytes are in the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.config"));
  EXPECT_EQ(read_file_text(folder / "real.config"), "new");
}

TEST(AtomicWrite, AFailureKeepsTheOldBytes) {
  ScratchFolder folder;
  std::string locked = folder / "locked";
  std::filesystem::create_directory(locked);
  std::string path = locked + "/clock.config";
  write_file_text(path, "old settings");
  // The file itself may be written by anyone while its folder may not. A write that opened the
  // file in place would therefore succeed and fail this test; one that needs a new file in the
  // folder cannot start.
  chmod(path.c_str(), 0666);
  chmod(locked.c_str(), 0555);
  // Lets the child, running as another user, pass through the scratch folder. Without it the write
  // would fail on the way to the locked folder and prove nothing.
  chmod(folder.path().c_str(), 0755);
  EXPECT_FALSE(write_without_folder_rights(path, "new settings"));
  EXPECT_EQ(read_file_text(path), "old settings");
  // Gives the owner the write right back, without which the file inside could not be removed by an
  // ordinary user.
  chmod(locked.c_str(), 0755);

  // Missing parent folders are not created by an atomic write, unlike the folders of an autostart
  // entry.
  EXPECT_FALSE(file_write_atomic(folder / "missing/clock.config", "x"));
  EXPECT_FALSE(file_write_atomic(folder.path(), "x"));  // a folder is not replaced
  EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

TEST(RuntimeFolder, RefusesAFolderOthersMayWrite) {
  ScratchFolder folder;
  std::string own = folder / "runtime";
  std::filesystem::create_directory(own);
  chmod(own.c_str(), 0700);
  {
    // The block ends this override before the folder's mode changes and the next overrides begin.
    EnvOverride runtime("XDG_RUNTIME_DIR", own);
    EXPECT_EQ(runtime_folder(), own);
  }
  chmod(own.c_str(), 0777);
  // The user id in the name gives each user a fallback folder of their own in the shared /tmp.
  std::string fallback = "/tmp/Larkspur-Timer-" + std::to_string(getuid());
  // The first value is the same folder that was accepted above, now with mode 0777, so only its
  // rights can be the reason for refusing it.
  for (const std::string& value : {own, std::string("relative"), std::string("")}) {
    SCOPED_TRACE(value);
    EnvOverride runtime("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(runtime_folder(), fallback);
    EXPECT_EQ(file_mode(fallback), 0700u);
  }
}

TEST(TemporaryFiles, SuffixesComeFromAShortList) {
  // One leading dot and the letter case are ignored, then the whole text must match. ".MP3" gives
  // ".mp3", but ".wav.sh", "midi" and "wav" with a line end match nothing and get ".bin".
  const std::pair<const char*, const char*> cases[] = {
      {"wav", ".wav"},     {".MP3", ".mp3"},     {"Mid", ".mid"},   {"", ".bin"},
      {"../../x", ".bin"}, {"wav/evil", ".bin"}, {"ogg", ".bin"},   {".wav.sh", ".bin"},
      {"midi", ".bin"},    {"..", ".bin"},       {"wav\n", ".bin"},
  };
  for (auto& [extension, suffix] : cases) EXPECT_EQ(temporary_suffix(extension), suffix) << extension;
}

TEST(TemporaryFiles, ArePrivateAndInTheRuntimeFolder) {
  std::string folder = runtime_folder();
  ASSERT_FALSE(folder.empty());
  // Two of the three extensions hold slashes, which would move the file to another folder if they
  // went into its name unchanged.
  for (const char* extension : {"wav", "../../x", "wav/evil"}) {
    SCOPED_TRACE(extension);
    std::string path = temporary_file_write(extension, "RIFF....");
    ASSERT_FALSE(path.empty());
    // A search from the end that starts at position 0 can only match at position 0, so this is a
    // test for the prefix.
    EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
    // The search starts just after the folder and its slash; a further slash would mean the copy
    // lies in a subfolder.
    EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos) << path;
    // Works because each suffix in use here, ".wav" and ".bin", is four characters long.
    EXPECT_EQ(path.substr(path.size() - 4), temporary_suffix(extension));
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(read_file_text(path), "RIFF....");
    EXPECT_TRUE(temporary_file_is_ours(path));
    EXPECT_TRUE(temporary_file_erase(path));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // Two copies never share a name.
  std::string a = temporary_file_write("mp3", "a"), b = temporary_file_write("mp3", "b");
  EXPECT_NE(a, b);
  temporary_file_erase(a);
  temporary_file_erase(b);
}

TEST(TemporaryFiles, OnlyOurOwnCopiesAreErased) {
  ScratchFolder user;
  std::string song = user / "song.mp3";
  write_file_text(song, "music");
  std::string folder = runtime_folder();
  std::string copy = temporary_file_write("mp3", "x");
  // The name of a real copy without its folder. Used in the wrong places below, it shows that a
  // fitting name alone is not enough.
  std::string name = copy.substr(folder.size() + 1);
  // The third path climbs out of the folder with ".." although it begins with the folder's name,
  // and the fourth lies one level deeper. The fifth is in the right folder, but its suffix is not
  // on the list.
  for (const std::string& path : {song, user / name, folder + "/../" + name, folder + "/x/" + name,
                                  folder + "/Larkspur-Timer-snd-1-abcdef.exe", std::string("")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(temporary_file_is_ours(path));
    EXPECT_FALSE(temporary_file_erase(path));
  }
  EXPECT_TRUE(std::filesystem::exists(song));
  EXPECT_TRUE(temporary_file_erase(copy));
}

TEST(TemporaryFiles, LeftoversOfAKilledProcessAreRemoved) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    std::string path = temporary_file_write("wav", "playing");
    char ok = path.empty() ? 0 : 1;
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    // Keeps the child alive, so its copy still has a living owner when the first clean-up runs.
    pause();
    _exit(0);
  }
  char ok = 0;
  // Blocks until the child has written its byte, which it does only after its copy is made.
  // Without this wait the count could run before the file exists.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  std::string mine = temporary_file_write("wav", "mine");
  // The dash after the process id keeps a longer number that begins with the same digits from
  // matching.
  std::string prefix = "Larkspur-Timer-snd-" + std::to_string(pid) + "-";
  auto count_child_files = [&] {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(runtime_folder()))
      n += entry.path().filename().string().rfind(prefix, 0) == 0;
    return n;
  };
  // While the owner lives its copy stays.
  temporary_files_remove_leftovers();
  EXPECT_EQ(count_child_files(), 1);
  // SIGKILL cannot be caught, so the child has no chance to remove its copy itself.
  kill(pid, SIGKILL);
  // Until it is waited for, a killed child stays in the process table as a zombie, and its process
  // id would still look alive.
  waitpid(pid, nullptr, 0);
  // At least one and not exactly one: the runtime folder is shared, and copies of other dead
  // processes may go in the same pass.
  EXPECT_GE(temporary_files_remove_leftovers(), 1);
  EXPECT_EQ(count_child_files(), 0);
  EXPECT_TRUE(std::filesystem::exists(mine));  // this process's own copies are in use
  temporary_file_erase(mine);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
