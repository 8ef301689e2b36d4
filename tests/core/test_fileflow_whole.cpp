// File flows that open only regular files without waiting, whole reads of
// small files, and flows that replace a file as a whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "core/qsf_base_error.h"
#include "core/qsf_platform_file.h"
#include "tests/core/test_files_folder.h"
#include "tests/wait_until.h"

namespace {

using namespace std::chrono_literals;

class WholeFiles : public FileFolderTest {
 protected:
  void PutText(const std::string& entry, const std::string& text) const {
    Put(entry, tBytes(text.begin(), text.end()));
  }
  std::string GetText(const std::string& entry) const {
    const tBytes bytes = Get(entry);
    return std::string(bytes.begin(), bytes.end());
  }
  // The folder's entries.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder))
      names.insert(entry.path().filename().string());
    return names;
  }
  // Runs body on a thread and answers whether it ended within the deadline.
  // A body stuck opening the pipe `fifo` is let go by a writer, so the test
  // fails rather than hangs.
  static bool EndsWithoutWaiting(const std::string& fifo, const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      body();
      done = true;
    });
    const bool in_time = wait_until(deadline_in(5s), [&] { return done.load(); });
    if (!in_time) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      worker.join();
      if (writer >= 0) close(writer);
    } else {
      worker.join();
    }
    return in_time;
  }
};

TEST_F(WholeFiles, RegularOnlyRefusesAPipeAFolderAndADeviceWithoutWaiting) {
  const std::string fifo = Native("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(Native("folder"));
  for (const std::string& name : {Name("pipe"), Name("folder"), std::string("\\dev\\null")}) {
    SCOPED_TRACE(name);
    for (uint32_t access : {fmRead, fmReadWrite}) {
      rFile f;
      file_init(f);
      const cFileName file_name(name);
      bool opened = true;
      // /dev/null is not opened for writing: nothing is written to it anyway.
      if (name == "\\dev\\null" && access != fmRead) continue;
      ASSERT_TRUE(EndsWithoutWaiting(fifo, [&] { opened = file_open(f, &file_name, access | fmRegularOnly); }));
      EXPECT_FALSE(opened);
      EXPECT_EQ(f.last_error, errEInOutError);
      // (The system itself refuses to open a folder for writing.)
      EXPECT_EQ(f.os_error, access == fmReadWrite && name == Name("folder") ? EISDIR : 0);
      EXPECT_EQ(f.mode, fmClosed);
    }
  }

  // A regular file opens as without the flag, and reads and writes.
  Put("f", {1, 2, 3});
  cFileFlow flow(Name("f"), fmReadWrite | fmRegularOnly);
  EXPECT_EQ(flow.OpenMode(), uint32_t{fmReadWrite});
  EXPECT_EQ(flow.ModeFlags(), uint32_t{fmRegularOnly});
  ASSERT_TRUE(flow.IsReadable() && flow.IsWritable());
  ASSERT_TRUE(flow.Open());
  EXPECT_EQ(fcntl(flow.File().handle, F_GETFL) & O_NONBLOCK, 0);
  uint8_t buffer[3] = {};
  EXPECT_TRUE(flow.Read(buffer, 3));
  EXPECT_EQ(buffer[2], 3);
  EXPECT_TRUE(flow.Write(buffer, 3));
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3, 1, 2, 3}));

  // A missing file tells the system's error.
  rFile f;
  file_init(f);
  const cFileName missing(Name("missing"));
  EXPECT_FALSE(file_open(f, &missing, fmRead | fmRegularOnly));
  EXPECT_EQ(f.os_error, ENOENT);
}

TEST_F(WholeFiles, ReadWholeAnswersWhatItFound) {
  constexpr int64_t kLimit = 20000;
  const std::string fifo = Native("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(Native("folder"));
  PutText("text", "~<trnclock = 5 >");
  PutText("empty", "");
  const tBytes at_limit = Pattern(kLimit);
  Put("at-limit", at_limit);
  Put("over-limit", Pattern(kLimit + 1));
  std::filesystem::create_symlink(Native("text"), Native("link"));
  std::filesystem::create_symlink(Native("nowhere"), Native("dangling"));
  const struct {
    std::string name;
    eWholeFile answer;
    std::string data;
    std::string why;
  } cases[] = {
      {Name("text"), eWholeFile::read, "~<trnclock = 5 >", ""},
      {Name("link"), eWholeFile::read, "~<trnclock = 5 >", ""},
      {Name("empty"), eWholeFile::read, "", ""},
      {Name("at-limit"), eWholeFile::read, std::string(at_limit.begin(), at_limit.end()), ""},
      {Name("missing"), eWholeFile::missing, "", ""},
      {Name("dangling"), eWholeFile::missing, "", ""},
      {Name("over-limit"), eWholeFile::refused, "", "too large"},
      {Name("pipe"), eWholeFile::refused, "", "not a file"},
      {Name("folder"), eWholeFile::refused, "", "not a file"},
      {"\\dev\\null", eWholeFile::refused, "", "not a file"},
      {Name("text") + "\\inside", eWholeFile::refused, "", std::strerror(ENOTDIR)},
      {"C:\\clock.config", eWholeFile::refused, "", "its name cannot be used"},
      {"", eWholeFile::refused, "", "its name cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "before", why;
    eWholeFile answer = eWholeFile::read;
    ASSERT_TRUE(EndsWithoutWaiting(fifo, [&] { answer = file_read_whole(c.name, kLimit, data, why); }));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(why, c.why);
    if (c.answer == eWholeFile::read) {
      EXPECT_EQ(data, c.data);
    }
  }

  // A file no one may read tells the system's words (root reads it anyway).
  if (geteuid() != 0) {
    chmod(Native("text").c_str(), 0);
    std::string data, why;
    EXPECT_EQ(file_read_whole(Name("text"), kLimit, data, why), eWholeFile::refused);
    EXPECT_EQ(why, std::strerror(EACCES));
  }

  // A file that claims no size (as the system's own files do) is read to its
  // end all the same.
  std::string data, why;
  ASSERT_EQ(file_read_whole("\\proc\\self\\status", kLimit, data, why), eWholeFile::read) << why;
  EXPECT_NE(data.find("\nUmask:"), std::string::npos);
}

// A flow over one file, replacing it.
struct rReplacing {
  explicit rReplacing(const std::string& name, uint32_t access = fmWrite) : flow(name, access | fmReplace) {}
  bool Write(const std::string& text) { return flow.Write(text.data(), static_cast<int32_t>(text.size())); }
  cFileFlow flow;
};

TEST_F(WholeFiles, AReplacementTakesTheFilesPlaceOnlyAtClose) {
  PutText("clock.config", "old settings");
  chmod(Native("clock.config").c_str(), 0640);
  {
    rReplacing r(Name("clock.config"));
    ASSERT_TRUE(r.flow.OpenNew());
    ASSERT_TRUE(r.Write("new "));
    ASSERT_TRUE(r.Write("settings"));
    EXPECT_EQ(GetText("clock.config"), "old settings");
    const std::set<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string temporary = *entries.begin();  // "." sorts first
    EXPECT_EQ(temporary.rfind(".clock.config.", 0), 0u) << temporary;
    EXPECT_EQ(temporary.size(), std::string(".clock.config.").size() + 6) << temporary;
    ASSERT_TRUE(r.flow.Close());
  }
  EXPECT_EQ(GetText("clock.config"), "new settings");
  EXPECT_EQ(Entries(), std::set<std::string>{"clock.config"});
  struct stat st {};
  ASSERT_EQ(stat(Native("clock.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the bits the umask leaves.
  const mode_t saved = umask(027);
  EXPECT_TRUE(file_replace_whole(Name("new.config"), std::string(200000, 'x')));
  umask(saved);
  EXPECT_EQ(GetText("new.config"), std::string(200000, 'x'));
  ASSERT_EQ(stat(Native("new.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Through a link: the link stays, the file it names changes.
  std::filesystem::create_directory(Native("real"));
  PutText("real/clock.config", "old");
  std::filesystem::create_symlink(Native("real/clock.config"), Native("link.config"));
  EXPECT_TRUE(file_replace_whole(Name("link.config"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(Native("link.config")));
  EXPECT_EQ(GetText("real/clock.config"), "new");

  // A replacement that also reads reads what it wrote.
  rReplacing both(Name("clock.config"), fmReadWrite);
  ASSERT_TRUE(both.flow.OpenNew());
  EXPECT_EQ(both.flow.Size(), 0);
  ASSERT_TRUE(both.Write("abc"));
  ASSERT_TRUE(both.flow.Seek(0));
  char read[3] = {};
  ASSERT_TRUE(both.flow.Read(read, 3));
  EXPECT_EQ(std::string(read, 3), "abc");
  ASSERT_TRUE(both.flow.Close());
  EXPECT_EQ(GetText("clock.config"), "abc");
}

TEST_F(WholeFiles, AFailedReplacementLeavesTheFileAndNoTrace) {
  PutText("clock.config", "old settings");
  const std::set<std::string> before = Entries();

  // A change that fails spoils the replacement: Close fails and removes it.
  {
    rReplacing r(Name("clock.config"));
    ASSERT_TRUE(r.flow.OpenNew());
    ASSERT_TRUE(r.Write("half"));
    EXPECT_FALSE(r.flow.Insert(-1, 0));
    EXPECT_FALSE(r.flow.Close());
    EXPECT_FALSE(r.flow.IsOpened());
  }
  EXPECT_EQ(GetText("clock.config"), "old settings");
  EXPECT_EQ(Entries(), before);

  // A write the disk refuses (here: the file size limit) does the same.
  {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rReplacing r(Name("clock.config"));
    ASSERT_TRUE(r.flow.OpenNew());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = r.Write(std::string(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(r.flow.File().os_error, EFBIG);
    EXPECT_FALSE(r.flow.Close());
  }
  EXPECT_EQ(GetText("clock.config"), "old settings");
  EXPECT_EQ(Entries(), before);

  // A flow destroyed while open puts nothing in place.
  {
    rReplacing r(Name("clock.config"));
    ASSERT_TRUE(r.flow.OpenNew());
    ASSERT_TRUE(r.Write("never closed"));
  }
  EXPECT_EQ(GetText("clock.config"), "old settings");
  EXPECT_EQ(Entries(), before);

  // What cannot be replaced is refused at OpenNew; a replacing flow neither
  // opens nor appends to the file itself.
  std::filesystem::create_directory(Native("folder"));
  for (const std::string& name : {Name("folder"), Name("missing\\clock.config"), Name("folder") + "\\"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(rReplacing(name).flow.OpenNew());
  }
  rReplacing r(Name("clock.config"));
  EXPECT_FALSE(r.flow.Open());
  EXPECT_FALSE(r.flow.OpenAppend());
  EXPECT_FALSE(rReplacing(Name("clock.config"), fmRead).flow.OpenNew());
  EXPECT_EQ(GetText("clock.config"), "old settings");
  EXPECT_TRUE(std::filesystem::is_directory(Native("folder")));
}

// A process killed while it writes a replacement leaves it behind; the
// leftovers' removal takes exactly such files, beside the name and beside the
// file its link names.
TEST_F(WholeFiles, LeftoversOfAKilledReplacementAreRemoved) {
  std::filesystem::create_directory(Native("real"));
  PutText("real/clock.config", "old");
  std::filesystem::create_symlink(Native("real/clock.config"), Native("clock.config"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rReplacing r(Name("clock.config"));
    _exit(r.flow.OpenNew() && r.Write("killed") ? 0 : 1);  // no destructor runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Native("real")))
    left.insert(entry.path().filename().string());
  ASSERT_EQ(left.size(), 2u);
  const std::string leftover = *left.begin();
  EXPECT_EQ(leftover.rfind(".clock.config.", 0), 0u) << leftover;

  const std::vector<std::string> kept = {".clock.config.abc", ".clock.config.abcdefg", ".other.config.Ab12Cd",
                                         "clock.config.Ab12Cd", ".clock.config.Ab-2Cd"};
  for (const std::string& name : kept) PutText(name, "x");
  std::filesystem::create_directory(Native(".clock.config.Folder"));
  std::filesystem::create_symlink(Native("real/clock.config"), Native(".clock.config.LinkAB"));
  PutText(".clock.config.Zz9Yy8", "x");

  const cFileName name(Name("clock.config"));
  EXPECT_EQ(file_replace_remove_leftovers(&name), 2);
  EXPECT_FALSE(std::filesystem::exists(Native("real/" + leftover)));
  EXPECT_FALSE(std::filesystem::exists(Native(".clock.config.Zz9Yy8")));
  for (const std::string& entry : kept) EXPECT_TRUE(std::filesystem::exists(Native(entry))) << entry;
  EXPECT_TRUE(std::filesystem::is_directory(Native(".clock.config.Folder")));
  EXPECT_TRUE(std::filesystem::is_symlink(Native(".clock.config.LinkAB")));
  EXPECT_EQ(GetText("real/clock.config"), "old");
  EXPECT_EQ(file_replace_remove_leftovers(&name), 0);
}

}  // namespace
