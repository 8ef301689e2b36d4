// The multimedia verbs over the mixer, played on the "dummy" audio driver,
// which consumes sound in real time without a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "tests/wait_until.h"
#include "platform/mci.h"
#include "tests/platform/platform_test_support.h"

namespace {

using namespace std::chrono_literals;
using tClock = std::chrono::steady_clock;

// The fixtures of the platform tests.
std::string data_folder() {
  return std::string(CLOCK_SOURCE_DIR) + "/tests/platform/data";
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string chunk(const char* id, const std::string& body) {
  std::string s = id;
  s += static_cast<char>(body.size() >> 24);
  s += static_cast<char>(body.size() >> 16);
  s += static_cast<char>(body.size() >> 8);
  s += static_cast<char>(body.size());
  return s + body;
}

std::string midi_header(int format, int tracks, int division) {
  return chunk("MThd", bytes({0, format, 0, tracks, division >> 8, division & 0xFF}));
}

// Two notes: half a second at 120 beats per minute, then a quarter second
// after the tempo doubles: 750 ms.
std::string make_midi() {
  std::string track = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per quarter
                             0x00, 0xC0, 0x00,                          // piano
                             0x00, 0x90, 60,   100,                     // note on
                             0x60, 0x80, 60,   0,                       // 96 ticks later: off
                             0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 us per quarter
                             0x00, 0x90, 64,   100,                     //
                             0x60, 64,   0,                             // running status: off
                             0x00, 0xFF, 0x2F, 0x00});
  return midi_header(0, 1, 96) + chunk("MTrk", track);
}

class Mci : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

  MCIDEVICEID open(const std::string& path, MCIERROR* error = nullptr) {
    MCI_OPEN_PARMS params;
    params.lpstrDeviceType = "";
    params.lpstrElementName = path.c_str();
    MCIERROR result = mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &params);
    if (error) *error = result;
    return result == 0 ? params.wDeviceID : 0;
  }
  static int64_t status(MCIDEVICEID id, uint32_t item) {
    MCI_STATUS_PARMS params;
    params.dwItem = item;
    MCIERROR error = mciSendCommand(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, &params);
    EXPECT_EQ(error, 0u) << mci_last_error_text();
    return static_cast<int64_t>(params.dwReturn);
  }
  static MCIERROR command(MCIDEVICEID id, uint32_t message) {
    MCI_GENERIC_PARMS params;
    return mciSendCommand(id, message, message == MCI_PLAY ? 0 : MCI_WAIT, &params);
  }

  // Plays a file to its end the way the sound actions do, on a thread of its
  // own polling every 10 ms; the wall time it took.
  int64_t play_through(const std::string& path, int64_t& length) {
    int64_t took = -1;
    std::thread player([&] {
      MCIDEVICEID id = open(path);
      ASSERT_NE(id, 0u) << mci_last_error_text();
      length = status(id, MCI_STATUS_LENGTH);
      auto start = tClock::now();
      ASSERT_EQ(command(id, MCI_PLAY), 0u);
      // The sound actions poll every 10 ms; a sound that never ends fails the wait.
      EXPECT_TRUE(wait_until(deadline_in(std::chrono::milliseconds(length) + 60s),
                             [&] { return status(id, MCI_STATUS_POSITION) >= length; },
                             [] { std::this_thread::sleep_for(10ms); }));
      took = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
      EXPECT_EQ(command(id, MCI_CLOSE), 0u);
    });
    player.join();
    return took;
  }

  ScratchFolder mFolder;
};

TEST_F(Mci, EachKindPlaysForAboutItsLength) {
  write_file_text(mFolder / "tone.wav", make_wav(600));
  write_file_text(mFolder / "song.mid", make_midi());
  struct Case {
    std::string path;
    int64_t expected_ms, tolerance_ms;
  };
  const Case cases[] = {
      {mFolder / "tone.wav", 600, 2},
      {data_folder() + "/tone-500ms.mp3", 500, 80},  // the encoder pads a frame or two
      {mFolder / "song.mid", 750, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int64_t length = 0;
    int64_t took = play_through(c.path, length);
    EXPECT_NEAR(length, c.expected_ms, c.tolerance_ms);
    // Real-time playback: no sooner than the sound lasts, and not stuck.
    EXPECT_GE(took, length * 8 / 10);
    EXPECT_LT(took, length + 30000) << "playback does not run at a fraction of its speed";
  }
}

TEST_F(Mci, AFileThatCannotBePlayedFailsToOpen) {
  write_file_text(mFolder / "text.wav", "this is not a sound at all");
  write_file_text(mFolder / "cut.mid", make_midi().substr(0, 30));
  write_file_text(mFolder / "empty.mp3", "");
  for (const char* name : {"text.wav", "cut.mid", "empty.mp3"}) {
    SCOPED_TRACE(name);
    MCIERROR error = 0;
    EXPECT_EQ(open(mFolder / name, &error), 0u);
    EXPECT_EQ(error, MCIERR_INVALID_FILE);
    EXPECT_FALSE(mci_last_error_text().empty());
  }
  MCIERROR error = 0;
  EXPECT_EQ(open(mFolder / "missing.wav", &error), 0u);
  EXPECT_EQ(error, MCIERR_FILE_NOT_FOUND);
  EXPECT_EQ(open(mFolder.path(), &error), 0u);  // a folder is no sound
  EXPECT_EQ(command(12345, MCI_PLAY), MCIERR_INVALID_DEVICE_ID);
  write_file_text(mFolder / "tone.wav", make_wav(100));
  MCIDEVICEID id = open(mFolder / "tone.wav");
  MCI_PLAY_PARMS play;
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_WAIT, &play), MCIERR_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_NOTIFY, &play), MCIERR_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(command(id, MCI_CLOSE), 0u);
}

TEST_F(Mci, WithoutAnAudioOutputOpenFailsClearly) {
  write_file_text(mFolder / "tone.wav", make_wav(100));
  EnvOverride driver("SDL_AUDIODRIVER", "no-such-driver");
  MCIERROR error = 0;
  EXPECT_EQ(open(mFolder / "tone.wav", &error), 0u);
  EXPECT_EQ(error, MCIERR_HARDWARE);
  EXPECT_NE(mci_last_error_text().find("no audio output"), std::string::npos) << mci_last_error_text();
  EXPECT_FALSE(mciGetErrorString(error).empty());
}

// The first sound to open starts the audio output, which can take its time
// (a sound server waking up). Meanwhile the window's thread still asks the
// volume for every new sound and must not wait for that start. The "disk"
// driver writing to a pipe nobody reads yet holds the start as long as the
// test wants.
TEST_F(Mci, AskingTheVolumeNeverWaitsForTheOutputToStart) {
  write_file_text(mFolder / "tone.wav", make_wav(100));
  const std::string pipe = mFolder / "output.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EnvOverride driver("SDL_AUDIODRIVER", "disk");
  EnvOverride output("SDL_DISKAUDIOFILE", pipe);
  std::atomic<pid_t> opener_tid{0};
  MCIDEVICEID id = 0;
  std::thread opener([&] {
    opener_tid = static_cast<pid_t>(syscall(SYS_gettid));
    id = open(mFolder / "tone.wav");
  });
  // The opener waits in the pipe's open (openat, 257) once the output starts.
  auto opening = [&] {
    if (opener_tid == 0) return false;
    std::ifstream call("/proc/self/task/" + std::to_string(opener_tid.load()) + "/syscall");
    std::string number;
    return call >> number && number == "257";
  };
  const bool held = wait_until(deadline_in(30s), opening);
  auto asked = std::async(std::launch::async, [] {
    uint32_t volume = 0;
    return waveOutGetVolume(nullptr, &volume) == 0 && volume == 0xFFFFFFFFu;
  });
  const bool answered = asked.wait_for(10s) == std::future_status::ready;
  // The output may start now: the pipe is read until the output closes it.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::atomic<bool> closed{false};
  std::thread drain([&] {
    char buffer[4096];
    while (reader >= 0) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) continue;
      if (n == 0 && closed) break;  // no writer any more
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      std::this_thread::sleep_for(1ms);
    }
  });
  opener.join();
  EXPECT_TRUE(held) << "the output's start never waited for its pipe";
  EXPECT_TRUE(answered) << "the volume waited for the output to start";
  EXPECT_TRUE(asked.get());
  // The last device closes the output and with it the pipe's writing end.
  if (id != 0) {
    EXPECT_EQ(command(id, MCI_CLOSE), 0u);
  }
  closed = true;
  drain.join();
  if (reader >= 0) close(reader);
  EXPECT_NE(id, 0u) << mci_last_error_text();
}

// Without the mixer's library the sound fails to open as it does without an
// audio output, and nothing else breaks. Each case runs in a child started
// with the library path set (the loader reads it only at a program's start).
using MciDeathTest = Mci;
TEST_F(MciDeathTest, WithoutTheMixerLibraryOpenFailsClearly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_file_text(mFolder / "tone.wav", make_wav(100));
  struct Case {
    bool library;
    const char* says;
  };
  const Case cases[] = {
      {false, "no audio output: the sound library cannot be loaded: .*libSDL2_mixer-2\\.0\\.so\\.0"},
      {true, "no audio output: the sound library libSDL2_mixer-2\\.0\\.so\\.0 lacks SDL_GetError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    put_stand_in_library(mFolder.path(), "libSDL2_mixer-2.0.so.0", c.library);
    EnvOverride path("LD_LIBRARY_PATH", mFolder.path());
    EXPECT_EXIT(
        {
          MCIERROR first = 0;
          MCIERROR again = 0;
          open(mFolder / "tone.wav", &first);
          const std::string text = mci_last_error_text();
          open(mFolder / "tone.wav", &again);
          uint32_t volume = 0;
          const bool volume_kept = waveOutSetVolume(nullptr, 0x80008000u) == 0 &&
                                   waveOutGetVolume(nullptr, &volume) == 0 && volume == 0x80008000u;
          std::fprintf(stderr, "%u %u %s\n", first, again, text.c_str());
          std::filesystem::remove_all(mFolder.path());  // the child's own; _Exit skips its destructor
          std::_Exit(first == MCIERR_HARDWARE && again == MCIERR_HARDWARE && volume_kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.says);
  }
}

TEST_F(Mci, PauseHoldsThePositionAndResumeGoesOn) {
  write_file_text(mFolder / "tone.wav", make_wav(1500));
  MCIDEVICEID id = open(mFolder / "tone.wav");
  ASSERT_NE(id, 0u) << mci_last_error_text();
  ASSERT_EQ(command(id, MCI_PLAY), 0u);
  ASSERT_TRUE(wait_until(deadline_in(30s), [&] { return status(id, MCI_STATUS_POSITION) >= 200; }));
  ASSERT_EQ(command(id, MCI_PAUSE), 0u);
  int64_t held = status(id, MCI_STATUS_POSITION);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(status(id, MCI_STATUS_POSITION), held);
  EXPECT_LT(held, 1500);
  ASSERT_EQ(command(id, MCI_RESUME), 0u);
  EXPECT_TRUE(wait_until(deadline_in(30s), [&] { return status(id, MCI_STATUS_POSITION) > held; }));
  EXPECT_EQ(command(id, MCI_CLOSE), 0u);
}

TEST_F(Mci, StopEndsPlaybackAtOnce) {
  // A minute of sound: a stop that waited for its end could not pass.
  write_file_text(mFolder / "long.wav", make_wav(60000));
  MCIDEVICEID id = open(mFolder / "long.wav");
  ASSERT_NE(id, 0u) << mci_last_error_text();
  EXPECT_EQ(status(id, MCI_STATUS_LENGTH), 60000);
  ASSERT_EQ(command(id, MCI_PLAY), 0u);
  ASSERT_TRUE(wait_until(deadline_in(30s), [&] { return status(id, MCI_STATUS_POSITION) >= 100; }));
  auto before = tClock::now();
  EXPECT_EQ(command(id, MCI_STOP), 0u);
  EXPECT_EQ(command(id, MCI_CLOSE), 0u);
  EXPECT_LT(tClock::now() - before, 30s);
  EXPECT_EQ(command(id, MCI_STATUS), MCIERR_INVALID_DEVICE_ID);  // closed
}

TEST_F(Mci, ANewSoundEndsTheOneBefore) {
  write_file_text(mFolder / "a.wav", make_wav(5000));
  write_file_text(mFolder / "b.wav", make_wav(200));
  MCIDEVICEID a = open(mFolder / "a.wav"), b = open(mFolder / "b.wav");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(command(a, MCI_PLAY), 0u);
  ASSERT_EQ(command(b, MCI_PLAY), 0u);
  // A poll loop on the first device finishes instead of waiting forever.
  EXPECT_EQ(status(a, MCI_STATUS_POSITION), 5000);
  EXPECT_EQ(command(a, MCI_CLOSE), 0u);
  EXPECT_LT(status(b, MCI_STATUS_POSITION), 200);
  EXPECT_EQ(command(b, MCI_CLOSE), 0u);
}

TEST(MciVolume, IsOursAlone) {
  uint32_t volume = 0;
  ASSERT_EQ(waveOutGetVolume(nullptr, &volume), 0u);
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  EXPECT_EQ(waveOutSetVolume(nullptr, 0x80008000u), 0u);
  waveOutGetVolume(nullptr, &volume);
  EXPECT_EQ(volume, 0x80008000u);
  waveOutSetVolume(nullptr, 0xFFFFFFFFu);
  EXPECT_NE(waveOutGetVolume(nullptr, nullptr), 0u);
}

TEST(MidiLength, FollowsTheTempoMapAndTheTimeBase) {
  auto track = [](std::initializer_list<int> events) { return chunk("MTrk", bytes(events)); };
  const std::string end_of_track = bytes({0x00, 0xFF, 0x2F, 0x00});
  struct Case {
    const char* what;
    std::string file;
    bool ok;
    int64_t ms;
  };
  const Case cases[] = {
      {"tempo change mid-song", make_midi(), true, 750},
      {"default tempo", midi_header(0, 1, 480) + track({0x83, 0x60, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00}),
       true, 500},  // 480 ticks at 120 bpm
      {"format 1: tempo in one track, notes in another",
       midi_header(1, 2, 100) + track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00}) +
           track({0x81, 0x48, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00}),
       true, 2000},  // 200 ticks of a one-second quarter, 100 ticks each
      {"SMPTE 25 fps, 40 ticks a frame", midi_header(0, 1, 0xE728) + track({0x83, 0x74, 0xFF, 0x2F, 0x00}),
       true, 500},
      {"unknown chunks are passed over",
       midi_header(0, 1, 96) + chunk("XFIH", "abc") + track({0x60, 0xFF, 0x2F, 0x00}), true, 500},
      {"sysex and meta text",
       midi_header(0, 1, 96) +
           track({0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x60, 0xFF, 0x2F, 0x00}),
       true, 500},
      {"not a MIDI file", "RIFF0000WAVEfmt ", false, 0},
      {"no tracks", midi_header(0, 0, 96), false, 0},
      {"division zero", midi_header(0, 1, 0) + track({0x00, 0xFF, 0x2F, 0x00}), false, 0},
      {"data byte with nothing to run on", midi_header(0, 1, 96) + track({0x00, 60, 100}), false, 0},
      {"delta time longer than four bytes", midi_header(0, 1, 96) + track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
       false, 0},
      {"event cut short", midi_header(0, 1, 96) + track({0x00, 0x90, 60}), false, 0},
      {"system message in a track", midi_header(0, 1, 96) + track({0x00, 0xF2, 0, 0}), false, 0},
      {"bad SMPTE rate", midi_header(0, 1, 0xEC28) + chunk("MTrk", end_of_track), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t ms = -1;
    EXPECT_EQ(midi_file_length_ms(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), ms), c.ok);
    if (c.ok) {
      EXPECT_EQ(ms, c.ms);
    }
  }
}

}  // namespace
