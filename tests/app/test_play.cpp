// Sound playback on the action's thread, over the "dummy" audio driver.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <filesystem>

#include "app/com_actions.h"
#include "core/qsf_base_exception_log.h"
#include "platform/mci.h"
#include "platform/win_shell.h"
#include "tests/app/app_test_support.h"

namespace {

using namespace std::chrono_literals;
using app_test::make_midi;
using app_test::make_wav;
using app_test::wait_until;
using tClock = std::chrono::steady_clock;

// Plays real sounds through cActionPlay on the action's own thread, while the test thread watches
// the state, the status text, the log and the files on disk. A test writes a sound, configures the
// action, calls Run(false) and polls with wait_until, which gives up after a time limit. Results
// such as the log and the CPU time are read once ended() is true. Data that a status callback
// shares with the test is atomic or kept under a mutex.
std::string last_log_text(const cAction& action) {
  cExceptionLog* log = action.ExceptionLog();
  // Records are numbered from 1, so the one at Count() is the newest.
  return log != nullptr && log->Count() > 0 ? log->Record(log->Count())->text : "";
}

bool ended(const cAction& action) {
  // Relies on the order of the states: asFailed lies beyond asFinished, so a failed action counts
  // as ended too.
  return action.State() >= asFinished;
}

// The shell's way of playing one file: no folder walk, the volume left alone.
void configure(cActionPlay& action, const std::string& path) {
  action.SetPath(path);
  action.Random = false;
  action.SetNext(false);
  action.XOnEnd = false;
  action.SetVol = false;
  // Comes last, once the path and the folder options are in place.
  action.UpdatePlayState();
}

// A skin's sound as the shell plays it: a temporary copy, erased afterwards.
std::string temporary_copy(cActionPlay& action, const std::string& extension, const std::string& data) {
  std::string path = temporary_file_write(extension, data);
  // An ASSERT returns without a value and so cannot stand in a function that returns a string; a
  // failed write is reported and the test goes on.
  EXPECT_FALSE(path.empty());
  configure(action, path);
  // Erasing takes both settings: the path names the copy and the flag allows it. With the flag
  // alone the played file stays.
  action.TemporaryPath = path;
  action.DeleteAfter = true;
  return path;
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

class Play : public testing::Test {
 protected:
  ScratchFolder mFolder;
};

TEST_F(Play, EachKindPlaysToItsEndInAboutItsLength) {
  write_file_text(mFolder / "tone.wav", make_wav(600));
  write_file_text(mFolder / "song.mid", make_midi());
  struct Case {
    std::string path;
    int64_t length_ms;
  };
  const Case cases[] = {
      {mFolder / "tone.wav", 600},
      {std::string(CLOCK_MCI_FIXTURES) + "/tone-500ms.mp3", 500},
      {mFolder / "song.mid", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    cActionPlay action;
    configure(action, c.path);
    // Taken before Run, so the time measured includes opening the device and cannot come out
    // shorter than the playback.
    auto start = tClock::now();
    ASSERT_TRUE(action.Run(false));
    EXPECT_EQ(action.State(), asRunning);
    ASSERT_TRUE(wait_until([&] { return ended(action); }, 10s));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
    EXPECT_EQ(action.State(), asFinished) << last_log_text(action);
    EXPECT_EQ(action.StateText(), "Action finished OK");
    EXPECT_EQ(action.ExceptionLog() == nullptr ? 0u : action.ExceptionLog()->Count(), 0u);
    EXPECT_EQ(action.StatusText(),
              "Playing \"" + std::filesystem::path(c.path).filename().string() + "\" ...");
    // Real-time playback: not sooner than the sound lasts, and not stuck.
    EXPECT_GE(took, c.length_ms * 8 / 10);
    // For the 600 ms tone the accepted range is 480 ms up to, but not including, 3600 ms; the wide
    // upper end allows for a slow machine.
    EXPECT_LT(took, c.length_ms + 3000);
    EXPECT_TRUE(exists(c.path));  // a user's file stays
  }
}

TEST_F(Play, AFileThatCannotBeOpenedFailsWithItsPathInTheLog) {
  const std::string path = mFolder / "broken.wav";
  write_file_text(path, "this is not a sound at all");
  // The lambda gives the lock back before the action runs, because the action adds to the same log
  // from its own thread.
  const uint32_t before = [] {
    std::lock_guard<std::mutex> hold(actions_log_lock());
    return gActionsLog->Count();
  }();
  cActionPlay action;
  configure(action, path);
  action.FRec = true;
  action.DeleteAfter = true;  // no temporary copy named: the user's file stays
  ASSERT_TRUE(action.Run(false));
  ASSERT_TRUE(wait_until([&] { return ended(action); }));
  EXPECT_EQ(action.State(), asFailed);
  EXPECT_EQ(action.StateText(), "Failed to finish Action");
  ASSERT_NE(action.ExceptionLog(), nullptr);
  EXPECT_EQ(action.ExceptionLog()->Count(), 1u);
  EXPECT_EQ(last_log_text(action), "Can't open multimedia device. \"" + path + "\"");
  EXPECT_EQ(action.ExceptionLog()->Record(1)->code, errRunTime);
  EXPECT_TRUE(exists(path));

  // With FRec, the failure reaches the actions log under the kind's description.
  std::lock_guard<std::mutex> hold(actions_log_lock());
  // The new entry is the last one, and numbering from 1 puts it at before + 1.
  ASSERT_EQ(gActionsLog->Count(), before + 1);
  EXPECT_EQ(gActionsLog->Object(before + 1)->message, last_log_text(action));
  EXPECT_EQ(gActionsLog->Object(before + 1)->name, "Play Music or Sound");
}

TEST_F(Play, PauseAndResumeSwitchTheStatusText) {
  write_file_text(mFolder / "long.wav", make_wav(3000));
  cActionPlay action;
  configure(action, mFolder / "long.wav");
  const std::string playing = "Playing \"long.wav\" ...";
  const std::string paused = "\"long.wav\" paused ...";
  // Atomic because the callback runs on the action's thread while the test reads the count.
  std::atomic<int> statuses{0};
  action.OnStatus = [&](const void* sender) {
    EXPECT_EQ(sender, &action);
    ++statuses;
  };
  ASSERT_TRUE(action.Run(false));
  ASSERT_TRUE(wait_until([&] { return action.StatusText() == playing; }));
  EXPECT_TRUE(action.IsRunning());
  action.Pause();
  // The state changes as soon as Pause returns, whereas the status text follows when the play
  // thread notices, so only the text is waited for.
  EXPECT_FALSE(action.IsRunning());
  ASSERT_TRUE(wait_until([&] { return action.StatusText() == paused; }));
  action.Resume();
  EXPECT_TRUE(action.IsRunning());
  ASSERT_TRUE(wait_until([&] { return action.StatusText() == playing; }));
  // Playing, paused and playing again make three; the count is read before the stop.
  EXPECT_EQ(statuses.load(), 3);
  action.Stop();
  ASSERT_TRUE(wait_until([&] { return ended(action); }));
  EXPECT_EQ(action.State(), asFinished);

  // A pause asked for before the device is open is not lost.
  cActionPlay early;
  configure(early, mFolder / "long.wav");
  // Asked for before the thread exists, so the action has to keep the request until the sound is
  // open.
  early.Pause();
  ASSERT_TRUE(early.Run(false));
  ASSERT_TRUE(wait_until([&] { return early.StatusText() == paused; }));
  EXPECT_FALSE(early.IsRunning());
  early.Resume();
  ASSERT_TRUE(wait_until([&] { return early.StatusText() == playing; }));
}

TEST_F(Play, AStopEndsTheSoundAtTheNextPollAndErasesTheCopy) {
  cActionPlay action;
  // Five seconds of sound against a wait of three: the action can end in time only because of the
  // stop.
  const std::string copy = temporary_copy(action, "wav", make_wav(5000));
  ASSERT_TRUE(exists(copy));
  // Only the owner may read or write the copy.
  EXPECT_EQ(file_mode(copy), 0600u);
  ASSERT_TRUE(action.Run(false));
  // A status text shows that the thread has got as far as the sound, so the stop meets a playing
  // action and not one still starting.
  ASSERT_TRUE(wait_until([&] { return !action.StatusText().empty(); }));
  auto asked = tClock::now();
  EXPECT_TRUE(action.Stop());
  ASSERT_TRUE(wait_until([&] { return ended(action); }, 3s));
  // Well before the sound's own end.
  EXPECT_LT(tClock::now() - asked, 3s);
  // The shell counts it finished; the log tells it was stopped.
  EXPECT_EQ(action.State(), asFinished);
  EXPECT_NE(last_log_text(action).find("stopped"), std::string::npos) << last_log_text(action);
  // Checked without waiting, so the copy must be erased before the state says the action has
  // ended.
  EXPECT_FALSE(exists(copy));
  EXPECT_TRUE(action.JoinEnded());
}

TEST_F(Play, ATemporaryCopyIsErasedOnEveryRoad) {
  {
    SCOPED_TRACE("played to its end");
    cActionPlay action;
    // The extension is given with its dot here and without it elsewhere; both forms are accepted.
    const std::string copy = temporary_copy(action, ".wav", make_wav(100));
    ASSERT_TRUE(action.Run(false));
    ASSERT_TRUE(wait_until([&] { return ended(action); }));
    EXPECT_EQ(action.State(), asFinished) << last_log_text(action);
    EXPECT_FALSE(exists(copy));
  }
  {
    SCOPED_TRACE("failed to open");
    cActionPlay action;
    const std::string copy = temporary_copy(action, "../../x", "not a sound");
    // An extension that holds path characters is not used; the copy gets ".bin" and cannot land in
    // another folder.
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".bin");
    ASSERT_TRUE(action.Run(false));
    ASSERT_TRUE(wait_until([&] { return ended(action); }));
    EXPECT_EQ(action.State(), asFailed);
    EXPECT_EQ(last_log_text(action), "Can't open multimedia device. \"" + copy + "\"");
    EXPECT_FALSE(exists(copy));
  }
  {
    SCOPED_TRACE("freed while playing");
    // Kept outside the inner block, because the file is looked for after the action is destroyed.
    std::string copy;
    {
      cActionPlay action;
      copy = temporary_copy(action, "wav", make_wav(5000));
      ASSERT_TRUE(action.Run(false));
    }
    // No wait is needed: the destructor ends the thread and erases the copy before the block is
    // left.
    EXPECT_FALSE(exists(copy));
  }
  {
    SCOPED_TRACE("never played");
    std::string copy;
    {
      cActionPlay action;
      copy = temporary_copy(action, "wav", make_wav(100));
    }
    // Run was never called, so here the destructor alone has to erase the file.
    EXPECT_FALSE(exists(copy));
  }
}

TEST_F(Play, FilesOfTheFolderPlayInTurnAndAreNeverErased) {
  // Written out of order on purpose: playing b, c, a, b, c then shows that the walk goes by name
  // and starts again after the last file.
  for (const char* name : {"b.wav", "a.wav", "c.wav"}) write_file_text(mFolder / name, make_wav(60));
  cActionPlay action;
  action.SetPath(mFolder / "b.wav");
  action.SetVol = false;
  action.XOnEnd = true;
  action.SetNext(true);
  // Even when told to erase, and even named as the copy: a user's file is not ours.
  action.DeleteAfter = true;
  action.TemporaryPath = action.ExPath;
  // Guards the list, which the callback fills on the action's thread while the test looks at its
  // size.
  std::mutex lock;
  std::vector<std::string> order;
  action.OnStatus = [&](const void*) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(action.StatusText());
  };
  action.UpdatePlayState();
  ASSERT_TRUE(action.Run(false));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> hold(lock);
    // Five entries cover the three files and two more, enough to see the walk pass its end and go
    // on.
    return order.size() >= 5;
  }));
  action.Stop();
  ASSERT_TRUE(wait_until([&] { return ended(action); }));
  EXPECT_EQ(action.State(), asFinished) << last_log_text(action);
  std::lock_guard<std::mutex> hold(lock);
  const std::vector<std::string> expected = {"Playing \"b.wav\" ...", "Playing \"c.wav\" ...",
                                             "Playing \"a.wav\" ...", "Playing \"b.wav\" ...",
                                             "Playing \"c.wav\" ..."};
  // Another file may have started before the stop took hold, so only the first five entries are
  // compared.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), expected);
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_TRUE(exists(mFolder / name)) << name;
}

// Measures the CPU time its own body takes on the action's thread.
class cMeteredPlay : public cActionPlay {
 public:
  // The thread has to end here. In the base destructor the Body override and cpu_seconds would
  // already be gone while the thread might still use them.
  ~cMeteredPlay() override { EndThread(); }
  void Body(TActionThread* thread) override {
    timespec start{}, end{};
    // This clock counts the calling thread alone, so both readings must be taken inside Body.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    cActionPlay::Body(thread);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s it is 1 - 0.8 =
    // 0.2.
    cpu_seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  }
  // Stays at -1 until Body has run through, which is what the test for at least 0.0 looks for.
  double cpu_seconds = -1;  // read once the state has ended
};

TEST_F(Play, ThePlayThreadSleepsBetweenItsPolls) {
  write_file_text(mFolder / "second.wav", make_wav(1000));
  cMeteredPlay action;
  configure(action, mFolder / "second.wav");
  ASSERT_TRUE(action.Run(false));
  ASSERT_TRUE(wait_until([&] { return ended(action); }, 10s));
  ASSERT_EQ(action.State(), asFinished) << last_log_text(action);
  EXPECT_GE(action.cpu_seconds, 0.0);
  // A thread that spun through the one-second sound would use close to a second of CPU time.
  EXPECT_LT(action.cpu_seconds, 0.3);
}

TEST_F(Play, TheVolumeGoesToOurOwnOutput) {
  // The output's volume outlasts the test, so the value found is kept and put back at the end.
  uint32_t saved = 0;
  ASSERT_EQ(waveOutGetVolume(nullptr, &saved), 0u);
  ASSERT_EQ(waveOutSetVolume(nullptr, 0x80008000u), 0u);
  write_file_text(mFolder / "short.wav", make_wav(50));
  struct Case {
    int32_t volume;
    bool set;
    uint32_t word;
  };
  // Each half of the word is one channel. 25 percent gives 0x4000, a quarter of the range; 150 is
  // held at full and -5 at silence. The last case does not set the volume, so the starting 0x8000
  // remains.
  const Case cases[] = {
      {25, true, 0x40004000u}, {150, true, 0xFFFFFFFFu}, {-5, true, 0u}, {25, false, 0x80008000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    // Undoes the case before, and gives the new action the half volume that it should read as 50.
    waveOutSetVolume(nullptr, 0x80008000u);
    cActionPlay action;
    EXPECT_EQ(action.Volume, 50);  // the output's volume when made
    configure(action, mFolder / "short.wav");
    action.Volume = c.volume;
    // Has to follow configure, which turns SetVol off.
    action.SetVol = c.set;
    ASSERT_TRUE(action.Run(false));
    ASSERT_TRUE(wait_until([&] { return ended(action); }));
    uint32_t word = 0;
    waveOutGetVolume(nullptr, &word);
    EXPECT_EQ(word, c.word);
  }
  waveOutSetVolume(nullptr, saved);
}

}  // namespace
