// wavgen: the built-in skin's sounds, synthesised from a small text
// description into a RIFF WAV (PCM, 22,050 Hz, 16-bit, mono).
//
// A description holds one statement per line; "#" starts a comment that runs
// to the end of the line, and blank lines are skipped:
//
//   length SECONDS
//       The length of the sound (0.01 to 10 s). Without it the sound ends
//       where its last tone ends. At most one length line.
//   tone HZ START DURATION LEVEL [attack=S] [decay=S] [release=S] [partial=RATIO:LEVEL]...
//       A sine tone of HZ (20 Hz up to, not including, 11,025 Hz) from START
//       for DURATION seconds at LEVEL (above 0, at most 1: a fraction of full
//       scale). Its envelope rises linearly over attack (default 0.005 s),
//       then falls exponentially with the time constant decay (default 0: it
//       holds its level), and ends with a linear fade over release (default
//       0.02 s, or the tone's duration when shorter). A partial adds a sine at
//       RATIO times HZ at LEVEL times the tone's level; its time constant is
//       decay / RATIO, so higher partials fade sooner, as on a struck bar. At
//       most 8 partials a tone and 64 tones.
//
// Numbers are plain decimals with at most three decimals ("0.25", "880",
// "2.756"): no sign, exponent or unit. Tones add up; a sum beyond full scale
// is refused rather than clipped. Everything is computed in integers, so one
// description always gives the same bytes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace wavgen {

constexpr uint32_t kSampleRate = 22050;
constexpr int64_t kMaxLengthMs = 10000;
constexpr size_t kMaxTones = 64;
constexpr size_t kMaxPartials = 8;

struct rPartial {
  int64_t ratio_milli;  // times the tone's frequency, in thousandths
  int64_t level_milli;  // times the tone's level, in thousandths
};

struct rTone {
  int64_t frequency_milli;  // millihertz
  int64_t start_ms;
  int64_t duration_ms;
  int64_t level_milli;
  int64_t attack_ms = 5;
  int64_t decay_ms = 0;  // 0: no decay
  int64_t release_ms = 20;
  std::vector<rPartial> partials;
  int line = 0;  // where it was described, for messages
};

struct rSound {
  int64_t length_ms = 0;  // 0 until a length line or the tones set it
  std::vector<rTone> tones;
};

// Reads a description; false with the cause in error and its line (counting
// from 1; 0 for the description as a whole).
bool parse_description(std::string_view text, rSound& sound, std::string& error, int& line);

// The samples of the sound; false with the cause in error when the tones add
// up beyond full scale.
bool synthesise(const rSound& sound, std::vector<int16_t>& samples, std::string& error);

// A complete RIFF WAV file of the samples.
std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples);

// The command line "wavgen SPEC OUT.wav": 0 when the file was written, 1 with
// one line on err when the description or a file fails, 2 on a usage error;
// --help prints the usage on out and answers 0.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace wavgen
