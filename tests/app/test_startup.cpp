// The program's start-up as separate processes: one instance per program
// base name, started from the real start-up code (the probe).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "tests/wait_until.h"
#include "platform/win_shell.h"
#include "tests/platform/platform_test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// One started program: its process id and the reading end of its output.
struct rInstance {
  pid_t pid = -1;
  int output = -1;
  std::string said;
  bool ended = false;
  int status = 0;
};

class Startup : public testing::Test {
 protected:
  // A runtime folder of this test alone, so parallel tests never share a lock.
  ScratchFolder mRuntime;
  ScratchFolder mCopies;

  ~Startup() override {
    for (rInstance& instance : mInstances) {
      if (!instance.ended) {
        kill(instance.pid, SIGKILL);
        waitpid(instance.pid, nullptr, 0);
      }
      if (instance.output >= 0) close(instance.output);
    }
  }

  // Starts the program file with the test's environment (on the offscreen
  // platform, or on X11 without any display).
  rInstance& Start(const std::string& program, bool x11_without_display = false) {
    rInstance& instance = mInstances.emplace_back();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string text = *e;
      if (text.rfind("XDG_RUNTIME_DIR=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
          text.rfind("DISPLAY=", 0) != 0)
        env_texts.push_back(text);
    }
    env_texts.push_back("XDG_RUNTIME_DIR=" + mRuntime.path());
    if (!x11_without_display) env_texts.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> env;
    for (std::string& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&instance.pid, path.c_str(), &actions, nullptr, argv, env.data()) != 0)
      ADD_FAILURE() << "cannot start " << program;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    instance.output = out[0];
    return instance;
  }

  // Reads the instance's output until it said "running", it ended, or the
  // time is up.
  bool WaitRunning(rInstance& instance, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (instance.said.find("running\n") == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{instance.output, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char bytes[64];
      const ssize_t n = read(instance.output, bytes, sizeof bytes);
      if (n <= 0) return false;  // it ended without saying it
      instance.said.append(bytes, static_cast<size_t>(n));
    }
    return true;
  }

  // Whether the instance ended within the time; its status is kept.
  bool WaitEnded(rInstance& instance, std::chrono::milliseconds limit) {
    const bool ended = wait_until(deadline_in(limit), [&] {
      if (!instance.ended && waitpid(instance.pid, &instance.status, WNOHANG) == instance.pid) instance.ended = true;
      return instance.ended;
    });
    if (!ended) return false;
    char bytes[256];
    ssize_t n;
    while ((n = read(instance.output, bytes, sizeof bytes)) > 0)
      instance.said.append(bytes, static_cast<size_t>(n));
    return true;
  }

  // Asks the instance to close as the session does at its end.
  void Close(rInstance& instance) {
    kill(instance.pid, SIGTERM);
    ASSERT_TRUE(WaitEnded(instance, 30s));
    EXPECT_TRUE(WIFEXITED(instance.status));
    EXPECT_EQ(WEXITSTATUS(instance.status), 0);
  }

  // The probe under another file base name, in a folder of its own.
  std::string CopyUnder(const std::string& base_name) {
    const std::string copy = mCopies / base_name;
    std::filesystem::copy_file(CLOCK_STARTUP_PROBE, copy);
    return copy;
  }

  std::deque<rInstance> mInstances;  // references stay valid as it grows
};

TEST_F(Startup, ASecondStartOfTheSameBaseNameEndsAtOnceAndShowsNothing) {
  rInstance& first = Start(CLOCK_STARTUP_PROBE);
  ASSERT_TRUE(WaitRunning(first));
  rInstance& second = Start(CLOCK_STARTUP_PROBE);
  ASSERT_TRUE(WaitEnded(second, 1s));
  EXPECT_TRUE(WIFEXITED(second.status));
  EXPECT_EQ(WEXITSTATUS(second.status), 0);
  // It never reached the message loop, where windows come to be.
  EXPECT_EQ(second.said, "");
  EXPECT_FALSE(WaitEnded(first, 0ms));
  Close(first);
}

TEST_F(Startup, AnotherBaseNameRunsBesideTheFirst) {
  const std::string other = CopyUnder("larkspur-clock-other");
  rInstance& first = Start(CLOCK_STARTUP_PROBE);
  ASSERT_TRUE(WaitRunning(first));
  rInstance& second = Start(other);
  ASSERT_TRUE(WaitRunning(second));
  EXPECT_FALSE(WaitEnded(first, 0ms));
  // The same base name in another folder is the same program.
  std::filesystem::create_directory(mCopies / "elsewhere");
  const std::string moved = mCopies / "elsewhere/larkspur-clock-other";
  std::filesystem::copy_file(other, moved);
  rInstance& third = Start(moved);
  ASSERT_TRUE(WaitEnded(third, 1s));
  EXPECT_EQ(WEXITSTATUS(third.status), 0);
  EXPECT_EQ(third.said, "");
  Close(second);
  Close(first);
}

TEST_F(Startup, AStartAfterTheFirstWasKilledRuns) {
  rInstance& first = Start(CLOCK_STARTUP_PROBE);
  ASSERT_TRUE(WaitRunning(first));
  kill(first.pid, SIGKILL);
  ASSERT_TRUE(WaitEnded(first, 30s));
  EXPECT_TRUE(WIFSIGNALED(first.status));
  // A sound copy the killed instance left behind, and one of a live process.
  std::string live, left;
  {
    EnvOverride runtime("XDG_RUNTIME_DIR", mRuntime.path());
    live = temporary_file_write(".wav", "live");
    ASSERT_FALSE(live.empty());
    const std::string own = std::to_string(getpid()) + "-";
    left = live;
    left.replace(left.rfind(own), own.size(), std::to_string(first.pid) + "-");
    std::filesystem::copy_file(live, left);
  }
  rInstance& next = Start(CLOCK_STARTUP_PROBE);
  ASSERT_TRUE(WaitRunning(next));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(live));
  Close(next);
}

}  // namespace

TEST_F(Startup, WithoutAnXDisplayItSaysSoAndEndsWithOne) {
  rInstance& lone = Start(CLOCK_STARTUP_PROBE, true);
  ASSERT_TRUE(WaitEnded(lone, 10s));
  ASSERT_TRUE(WIFEXITED(lone.status));
  EXPECT_EQ(WEXITSTATUS(lone.status), 1);
  EXPECT_EQ(lone.said.find("running"), std::string::npos);
}
