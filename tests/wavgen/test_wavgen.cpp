// wavgen: reading descriptions and refusing bad ones by line, the samples and
// the WAV file it makes, the command line's exits and messages, and the two
// sounds of the built-in skin as the build made them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/wavgen/wavgen_synth.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error, so callers notice it only through a later comparison or parse.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces existing content. The stream closes on return, so the tool run afterwards sees the
// whole text.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Each byte is widened before its shift, so a top byte of 128 or more does not run into the sign
// bit of an int. The vector must hold four bytes from the given position.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// Low byte first: 0x22 followed by 0x56 gives 0x5622, which is 22050.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The samples of a description, or a failure with its message.
struct rMade {
  bool ok = false;
  std::string error;
  int line = 0;
  wavgen::rSound sound;
  std::vector<int16_t> samples;

  // A description that fails to parse is never synthesised, so the samples stay empty and the
  // error is the parser's. Otherwise the error, if there is one, comes from synthesis, which is
  // not handed the line.
  explicit rMade(const std::string& text) {
    ok = wavgen::parse_description(text, sound, error, line) && wavgen::synthesise(sound, samples, error);
  }
  // The greatest absolute sample in the range, with the end excluded and cut to the sample count.
  // An empty range gives 0. The samples are widened to int first, so even -32768 has an absolute
  // value.
  int peak(size_t from = 0, size_t to = SIZE_MAX) const {
    int result = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
      result = std::max(result, std::abs(samples[i]));
    return result;
  }
};

// A fresh folder per test, removed afterwards.
class WavgenFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    folder = fs::temp_directory_path() / ("wavgen-" + std::to_string(getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run with the same process id may have left its folder behind.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Both texts are replaced on each call, so a check sees the output of the latest run only.
  int Run(std::vector<std::string> arguments) {
    std::ostringstream out_stream, err_stream;
    const int code = wavgen::run(arguments, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return code;
  }

  fs::path folder;
  std::string out, err;
};

}  // namespace

TEST(WavgenDescription, ReadsStatementsWithDefaultsCommentsAndBlanks) {
  rMade made(
      "# a comment line\r\n"
      "\n"
      "length 1.5   # trailing comment\r\n"
      "\ttone 440 0 1 0.5\n"
      "tone 1000.125 0.25 0.01 0.4 attack=0 decay=0.3 partial=2.756:0.2 partial=3:0.05");
  ASSERT_TRUE(made.ok) << made.error;
  ASSERT_EQ(made.sound.tones.size(), 2u);
  // Values are kept as whole thousandths: 1.5 s becomes 1500 and 1000.125 Hz becomes 1000125,
  // which is why three decimals are the limit in the input.
  EXPECT_EQ(made.sound.length_ms, 1500);
  const wavgen::rTone& a = made.sound.tones[0];
  EXPECT_EQ(a.frequency_milli, 440000);
  EXPECT_EQ(a.duration_ms, 1000);
  EXPECT_EQ(a.level_milli, 500);
  // The first tone gives no options, so this and the next two values are the defaults.
  EXPECT_EQ(a.attack_ms, 5);
  EXPECT_EQ(a.decay_ms, 0);
  EXPECT_EQ(a.release_ms, 20);
  EXPECT_EQ(a.line, 4);
  const wavgen::rTone& b = made.sound.tones[1];
  EXPECT_EQ(b.frequency_milli, 1000125);
  EXPECT_EQ(b.start_ms, 250);
  EXPECT_EQ(b.attack_ms, 0);
  // A decay may outlast its tone, here 300 ms against 10 ms, whereas an attack or release given
  // that long is refused in the next test.
  EXPECT_EQ(b.decay_ms, 300);
  EXPECT_EQ(b.release_ms, 10);  // the default fade is cut to the tone
  ASSERT_EQ(b.partials.size(), 2u);
  EXPECT_EQ(b.partials[0].ratio_milli, 2756);
  EXPECT_EQ(b.partials[0].level_milli, 200);
  // Without a length line the sound ends with its last tone.
  EXPECT_EQ(rMade("tone 440 0.5 0.75 0.5\ntone 440 0 0.2 0.5").sound.length_ms, 1250);
}

TEST(WavgenDescription, RefusesBadLinesNamingTheLine) {
  struct rCase {
    std::string text;
    int line;
    const char* message;
  };
  const rCase cases[] = {
      {"tone 440 0 1 0.5\nbeep 1", 2, "unknown statement \"beep\" (expected length or tone)"},
      {"tone 440 0 1", 1, "a tone takes HZ START DURATION LEVEL and options"},
      {"tone 4x0 0 1 0.5", 1, "bad frequency \"4x0\" (a plain decimal number with at most three decimals)"},
      {"tone 440 -1 1 0.5", 1, "bad start \"-1\" (a plain decimal number with at most three decimals)"},
      {"tone 440 0 1 0.1234", 1, "bad level \"0.1234\" (a plain decimal number with at most three decimals)"},
      {"tone 440 0 1 1e3", 1, "bad level \"1e3\" (a plain decimal number with at most three decimals)"},
      {"tone 440 0 1 .5", 1, "bad level \".5\" (a plain decimal number with at most three decimals)"},
      {"tone 19.999 0 1 0.5", 1, "the frequency 19.999 Hz is not within 20 Hz to 11025 Hz"},
      {"tone 11025 0 1 0.5", 1, "the frequency 11025 Hz is not within 20 Hz to 11025 Hz"},
      {"tone 440 0 0 0.5", 1, "the tone has no duration"},
      {"tone 440 9.5 0.6 0.5", 1, "the tone ends after 10 s"},
      {"tone 440 0 1 0", 1, "the level 0 is not above 0 and at most 1"},
      {"tone 440 0 1 1.001", 1, "the level 1.001 is not above 0 and at most 1"},
      {"tone 440 0 1 0.5 attack", 1,
       "unexpected \"attack\" (options are attack=, decay=, release=, partial=)"},
      {"tone 440 0 1 0.5 sustain=1", 1,
       "unknown option \"sustain\" (options are attack=, decay=, release=, partial=)"},
      {"tone 440 0 1 0.5 decay=1 decay=2", 1, "decay given twice"},
      {"tone 440 0 1 0.5 attack=", 1, "bad attack \"\" (a plain decimal number with at most three decimals)"},
      {"tone 440 0 1 0.5 attack=1.5", 1, "the attack is longer than the tone"},
      {"tone 440 0 1 0.5 release=2", 1, "the release is longer than the tone"},
      {"tone 440 0 1 0.5 partial=2", 1, "a partial is written partial=RATIO:LEVEL"},
      {"tone 440 0 1 0.5 partial=0:0.5", 1, "a partial ratio of 0"},
      {"tone 440 0 1 0.5 partial=2:0", 1, "the partial level 0 is not above 0 and at most 1"},
      {"tone 4000 0 1 0.5 partial=3:0.1", 1, "the partial 3 puts its frequency outside 20 Hz to 11025 Hz"},
      {"length 1\nlength 2\ntone 440 0 1 0.5", 2, "a second length line"},
      {"length 0.005\ntone 440 0 1 0.5", 1, "the length 0.005 s is not within 0.01 to 10 s"},
      {"length 10.001", 1, "the length 10.001 s is not within 0.01 to 10 s"},
      {"length", 1, "length takes one number: length SECONDS"},
      {"length 1\n\ntone 440 0.5 0.6 0.5", 3, "the tone ends at 1.100 s, after the length of 1.000 s"},
      {"# only a comment\n\n", 0, "describes no tone"},
      {std::string("tone 440 0 1 0.5\n\0", 18), 2, "holds a NUL byte: not a text file"},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.text);
    wavgen::rSound sound;
    std::string error;
    // Starting at -1 shows that the parser sets the line even where 0 is expected.
    int line = -1;
    EXPECT_FALSE(wavgen::parse_description(c.text, sound, error, line));
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(error, c.message);
  }
  // More than the limits allow.
  std::string many;
  // One tone over the limit. The levels add up to 0.65 only, so clipping cannot be what refuses
  // the text.
  for (int i = 0; i < 65; ++i) many += "tone 440 0 0.1 0.01\n";
  EXPECT_EQ(rMade(many).error, "more than 64 tones");
  EXPECT_EQ(rMade(many).line, 65);
  std::string partials = "tone 440 0 1 0.1";
  // Nine partials, one over the limit, each at 880 Hz and so within the frequency range.
  for (int i = 0; i < 9; ++i) partials += " partial=2:0.1";
  EXPECT_EQ(rMade(partials).error, "more than 8 partials");
}

TEST(WavgenSynthesis, ToneHasItsPitchLevelAndEnvelope) {
  // 1000 Hz at half scale for one second, held: 2000 zero crossings, a peak
  // of half scale, silence at both ends.
  rMade held("tone 1000 0 1 0.5");
  ASSERT_TRUE(held.ok) << held.error;
  ASSERT_EQ(held.samples.size(), 22050u);
  int crossings = 0;
  // Each of the 1000 cycles changes sign twice. A sample of exactly 0 counts as positive, so
  // touching zero is not counted twice.
  for (size_t i = 1; i < held.samples.size(); ++i)
    if ((held.samples[i - 1] < 0) != (held.samples[i] < 0)) ++crossings;
  EXPECT_NEAR(crossings, 2000, 2);
  EXPECT_NEAR(held.peak(), 16384, 4);
  EXPECT_EQ(held.samples.front(), 0);
  EXPECT_LT(held.peak(0, 20), 16384 / 2);  // 5 ms attack
  EXPECT_LT(std::abs(held.samples.back()), 20);
  // The default release of 20 ms is 441 samples, so its middle lies about 220 from the end. The
  // window of 21 samples is nearly one period of 22.05, enough to catch a crest.
  EXPECT_NEAR(held.peak(22050 - 221, 22050 - 200), 16384 / 2, 16384 / 10);  // midway through the fade

  // With decay 0.1, the level after 0.1 s is 1/e of the level at the start.
  rMade decaying("tone 1000 0 1 0.8 attack=0 decay=0.1");
  ASSERT_TRUE(decaying.ok) << decaying.error;
  // Sample 2205 is 0.1 s in, after exactly 100 cycles, so both windows of 23 samples see the same
  // phases and their ratio is the decay alone.
  const double ratio = double(decaying.peak(2205, 2205 + 23)) / decaying.peak(0, 23);
  EXPECT_NEAR(ratio, 0.3679, 0.01);
  // A partial adds its sine: the octave at a quarter of the level peaks at
  // 1.101 times the tone's level (sin x + sin 2x / 4 at cos x = 0.366).
  rMade octave("tone 500 0 1 0.4 partial=2:0.25");
  ASSERT_TRUE(octave.ok);
  // The window runs from about 90 to 181 ms, clear of both attack and release. The expected peak
  // is about 14431, give or take 39.
  EXPECT_NEAR(octave.peak(2000, 4000), 0.4 * 32767 * 1.101, 0.4 * 32767 * 0.003);
}

TEST(WavgenSynthesis, RefusesToClipAndKeepsTheRangeSymmetric) {
  rMade loud("tone 100 0 1 0.6\ntone 100 0 1 0.6 attack=0.001");
  EXPECT_FALSE(loud.ok);
  // After 5 ms both attacks are over and the sum is 1.2 times a sine of 10 ms period. It passes
  // full scale at about 6.57 ms, which the message shows as 0.006.
  EXPECT_EQ(loud.error, "the tones add up beyond full scale at 0.006 s: lower their levels");
  // Full scale itself is allowed and never wraps.
  rMade full("tone 100 0 1 1");
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_LE(full.peak(), 32767);
  EXPECT_GE(full.peak(), 32760);
  // The lowest value stays at -32767, so -32768 is not used and both half waves have the same
  // limit.
  EXPECT_GE(*std::min_element(full.samples.begin(), full.samples.end()), -32767);
}

TEST(WavgenSynthesis, WavFileHasThePcmHeaderAndSamples) {
  // The values cover both signs and both extremes, and 256 would read as 1 if its two bytes were
  // swapped.
  const std::vector<int16_t> samples{0, 1, -1, 32767, -32767, 256};
  const std::vector<uint8_t> wav = wavgen::wav_file(samples);
  ASSERT_EQ(wav.size(), 44u + 12u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out the first eight bytes of the file: 56 - 8 = 48.
  EXPECT_EQ(le32(wav, 4), 36u + 12u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1u);  // PCM
  EXPECT_EQ(le16(wav, 22), 1u);  // mono
  EXPECT_EQ(le32(wav, 24), 22050u);
  // Bytes per second: 22050 samples of two bytes each.
  EXPECT_EQ(le32(wav, 28), 44100u);
  EXPECT_EQ(le16(wav, 32), 2u);
  EXPECT_EQ(le16(wav, 34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(le32(wav, 40), 12u);
  // The cast brings the sign back: bytes 01 80 read as 32769 and become -32767.
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(static_cast<int16_t>(le16(wav, 44 + 2 * i)), samples[i]) << i;
}

// The two sounds the build made with the tool: the same bytes as the
// description gives here, of the length and loudness an alarm needs, without
// clipping or clicks, and not alike.
TEST(WavgenSounds, BuiltSoundsAreTheirDescriptions) {
  std::vector<std::vector<int16_t>> sounds;
  for (const char* name : {"alarm", "event"}) {
    SCOPED_TRACE(name);
    const std::string built = read_file(fs::path(CLOCK_SOUNDS_DIR) / (std::string(name) + ".wav"));
    rMade made(read_file(fs::path(CLOCK_SOUNDS_SOURCE) / (std::string(name) + ".spec")));
    // Stops the whole test, so the comparison of the two sounds at the end is reached only when
    // both entries exist. A missing description reads as empty text and ends here too.
    ASSERT_TRUE(made.ok) << made.error;
    const std::vector<uint8_t> wav = wavgen::wav_file(made.samples);
    // Comparing inside EXPECT_TRUE keeps the binary content out of the failure message.
    EXPECT_TRUE(built == std::string(wav.begin(), wav.end())) << "the build's file differs";
    // Parsing and synthesising the same description a second time must give identical bytes, or
    // the build's file could not be compared at all.
    EXPECT_TRUE(wav ==
                wavgen::wav_file(
                    rMade(read_file(fs::path(CLOCK_SOUNDS_SOURCE) / (std::string(name) + ".spec"))).samples));
    const double seconds = double(made.samples.size()) / wavgen::kSampleRate;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.0);
    EXPECT_GT(made.peak(), 32767 / 2);       // loud enough to wake
    EXPECT_LT(made.peak(), 32767 * 9 / 10);  // with headroom
    EXPECT_EQ(made.samples.front(), 0);      // starts and ends in silence, without a click
    // The last sample has to stay below 163, about half a percent of full scale.
    EXPECT_LT(std::abs(made.samples.back()), 32767 / 200);
    sounds.push_back(made.samples);
  }
  EXPECT_NE(sounds[0], sounds[1]);
}

TEST_F(WavgenFiles, CommandLineExitsAndMessages) {
  const fs::path spec = folder / "ok.spec";
  write_file(spec, "tone 880 0 0.1 0.5\n");
  const fs::path target = folder / "out.wav";

  EXPECT_EQ(Run({"--help"}), 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("usage: wavgen SPEC OUT.wav\n", 0), 0u);
  EXPECT_EQ(err, "");
  // No argument, one, three, and three that begin with an unknown option. Wrong usage exits with
  // 2, failures with files further down with 1.
  for (const std::vector<std::string>& usage : {std::vector<std::string>{},
                                                {spec.string()},
                                                {spec.string(), target.string(), "more"},
                                                {"-x", "a", "b"}}) {
    EXPECT_EQ(Run(usage), 2);
    EXPECT_NE(err.find("usage: wavgen SPEC OUT.wav"), std::string::npos);
    // Holds only because these runs come before the one that writes the target.
    EXPECT_FALSE(fs::exists(target));
  }

  EXPECT_EQ(Run({spec.string(), target.string()}), 0) << err;
  EXPECT_EQ(err, "");
  // 0.1 s is 2205 samples of two bytes; with the header of 44 bytes that makes 4454.
  EXPECT_EQ(fs::file_size(target), 44u + 2u * 2205u);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));

  const fs::path empty = folder / "empty.spec", bad = folder / "bad.spec";
  write_file(empty, "");
  // The third line is the bad one, which the expected message names as ":3:".
  write_file(bad, "# fine\ntone 880 0 0.1 0.5\ntone 880 0 0.1 loud\n");
  struct rCase {
    std::string spec, target, message;
  };
  const std::string out_wav = target.string();
  const rCase cases[] = {
      {folder.string(), out_wav, "wavgen: " + folder.string() + ": is a folder, not a sound description\n"},
      {(folder / "none.spec").string(), out_wav,
       "wavgen: " + (folder / "none.spec").string() + ": cannot be read: No such file or directory\n"},
      {empty.string(), out_wav, "wavgen: " + empty.string() + ": is empty\n"},
      {bad.string(), out_wav,
       "wavgen: " + bad.string() +
           ":3: bad level \"loud\" (a plain decimal number with at most three decimals)\n"},
      {spec.string(), folder.string(), "wavgen: " + folder.string() + ": is a folder\n"},
      {spec.string(), (folder / "no" / "out.wav").string(),
       "wavgen: " + (folder / "no" / "out.wav").string() +
           ": cannot be written: No such file or directory\n"},
  };
  // The target exists by now, so the failing runs below have a file they could damage.
  const std::string before = read_file(target);
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.spec + " " + c.target);
    EXPECT_EQ(Run({c.spec, c.target}), 1);
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(out, "");
  }
  // A failed run leaves the earlier file alone.
  EXPECT_EQ(read_file(target), before);
}

TEST_F(WavgenFiles, OutputThroughLinksAndIntoSpecialFiles) {
  const fs::path spec = folder / "ok.spec";
  write_file(spec, "tone 880 0 0.1 0.5\n");
  // A link keeps pointing at the file, which gets the sound.
  const fs::path real = folder / "real.wav", link = folder / "link.wav";
  // Three bytes of old content, so the size checked below proves that the file behind the link was
  // rewritten.
  write_file(real, "old");
  fs::create_symlink(real, link);
  EXPECT_EQ(Run({spec.string(), link.string()}), 0) << err;
  // Renaming a new file over the link would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(real), 44u + 2u * 2205u);

  // A device is written into, never replaced: a full one fails with its
  // cause. The nodes are the test's own (made when the test may make them).
  const fs::path full = folder / "full", null = folder / "null";
  // On Linux these numbers are the full device, where writes fail for lack of space, and the null
  // device, which accepts and drops them. Making nodes usually needs privileges; without them the
  // test is skipped from here, after the link checks have run.
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
      mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make device nodes here";
  EXPECT_EQ(Run({spec.string(), full.string()}), 1);
  EXPECT_EQ(err, "wavgen: " + full.string() + ": cannot be written: No space left on device\n");
  // Still a character device, so the failed run neither replaced nor removed the node.
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(Run({spec.string(), null.string()}), 0) << err;
  EXPECT_TRUE(fs::is_character_file(null));
  // Nothing half-written is left behind.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}
