// The single-instance lock, the web-page opener and the close signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/win_shell.h"
#include "tests/platform/platform_test_support.h"

namespace {

// A child process that takes the lock, says so through a pipe, then waits to
// be killed.
pid_t hold_lock_in_child(const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    char answer = static_cast<char>(single_instance_lock(name));
    [[maybe_unused]] ssize_t n = write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  char answer = -1;
  EXPECT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, static_cast<char>(eInstanceLock::acquired));
  close(ready[0]);
  close(ready[1]);
  return pid;
}

// Names of this run alone, so runs that share a runtime folder never meet
// (nor repeated runs in one process, which holds its locks for good).
std::string lock_name(const char* base) {
  static int serial = 0;
  return "Larkspur-Timer_" + std::string(base) + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

TEST(SingleInstance, ASecondHolderFailsUntilTheFirstDies) {
  const std::string name = lock_name("clock"), other = lock_name("clock2");
  pid_t first = hold_lock_in_child(name);
  ASSERT_GT(first, 0);
  EXPECT_EQ(single_instance_lock(name), eInstanceLock::already_running);
  // Another base name runs beside it.
  EXPECT_EQ(single_instance_lock(other), eInstanceLock::acquired);
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  EXPECT_EQ(single_instance_lock(name), eInstanceLock::acquired);
  // Held for the life of this process: asking again still answers acquired,
  // and another process is kept out.
  EXPECT_EQ(single_instance_lock(name), eInstanceLock::acquired);
  std::string lock_file = runtime_folder() + "/" + name + ".lock";
  EXPECT_EQ(system(("flock -n -E 7 '" + lock_file + "' true").c_str()) >> 8, 7);
  EXPECT_EQ(file_mode(lock_file), 0600u);
}

TEST(SingleInstance, NamesStayInTheRuntimeFolder) {
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(single_instance_lock("../../escape/" + pid), eInstanceLock::acquired);
  EXPECT_TRUE(std::filesystem::exists(runtime_folder() + "/.._.._escape_" + pid + ".lock"));
}

class UrlOpener : public testing::Test {
 protected:
  void SetUp() override {
    shell_set_spawner([this](const std::vector<std::string>& argv) {
      mCalls.push_back(argv);
      return mSpawnResult;
    });
  }
  void TearDown() override { shell_set_spawner(nullptr); }
  std::vector<std::vector<std::string>> mCalls;
  bool mSpawnResult = true;
};

TEST_F(UrlOpener, OpensWebAddressesThroughAnArgumentList) {
  const char* const accepted[] = {
      "https://example.org/a",         "http://example.org",        "HTTPS://Example.ORG/x?y=1#z",
      "http://user@example.org:8080/", "http://[2001:db8::1]:80/p", "https://a.example/;$(id)`x`",
  };
  for (const char* url : accepted) {
    SCOPED_TRACE(url);
    mCalls.clear();
    EXPECT_TRUE(shell_open_url(url));
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0], (std::vector<std::string>{"xdg-open", url}));
  }
  mSpawnResult = false;  // the opener could not be started
  EXPECT_FALSE(shell_open_url("https://example.org/a"));
}

TEST_F(UrlOpener, RefusesEverythingElse) {
  const char* const refused[] = {
      "file:///etc/passwd",
      "javascript:x",
      "smb://h/s",
      "x.desktop",
      "https://example.org/a\nb",
      "https://example.org/\r",
      "https://exa mple.org/",
      "https://",
      "http:///path",
      "https://:80/",
      "http://[]/",
      "https://ex%61mple.org/",
      "ftp://example.org/",
      "//example.org/",
      "https:example.org",
      "-https://example.org",
      "http://example.org:8o/",
      "",
  };
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(shell_open_url(url));
  }
  EXPECT_TRUE(mCalls.empty());
}

TEST(CloseSignals, ArriveThroughThePipe) {
  int fd = close_signal_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(close_signal_fd(), fd);
  EXPECT_FALSE(close_signal_take());
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(raise(sig), 0);  // handled, so the test keeps running
    EXPECT_TRUE(close_signal_take());
    EXPECT_FALSE(close_signal_take());
  }
}

}  // namespace
