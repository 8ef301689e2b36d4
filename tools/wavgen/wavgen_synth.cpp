// wavgen: description reader, integer synthesiser, WAV writer and the
// command line (see wavgen_synth.h for the description format).
#include "tools/wavgen/wavgen_synth.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

namespace wavgen {

namespace {

// Turns a text description of tones into a WAV file, with integer arithmetic for all of the sound.
// run checks the arguments and read_spec loads the text; parse_description feeds it line by line
// to a cLineReader, which fills an rSound. synthesise lets add_tone add each tone into one 64-bit
// mix, which it then scales to 16 bits; wav_file adds the header and write_file puts the result in
// place. Parsing has to succeed first, because the synthesis relies on the ranges checked there.
// The steps return false with a cause in a string, and run prints it.
constexpr int64_t kOne = int64_t{1} << 30;  // 1.0 in the synthesiser's fixed point (Q30)
// Used for both signs, so the samples run from -32767 to 32767 and -32768 does not occur.
constexpr int64_t kFullScale = 32767;
constexpr int64_t kMinFrequencyMilli = 20'000;
constexpr int64_t kNyquistMilli = int64_t{kSampleRate} * 500;  // half the rate, in millihertz

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// A plain decimal with at most three decimals, in thousandths.
bool parse_milli(std::string_view text, int64_t& value) {
  // Takes digits, then optionally a point with one to three digits; signs, exponents, ".5" and
  // "5." are refused. On failure value is left alone.
  int64_t whole = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (i >= 9) return false;  // beyond any range this format allows
    whole = whole * 10 + (text[i] - '0');
  }
  if (i == 0) return false;
  int64_t fraction = 0;
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++decimals > 3) return false;
      fraction = fraction * 10 + (text[i] - '0');
    }
    if (decimals == 0) return false;
  }
  if (i != text.size()) return false;
  // Pads the decimals to thousandths: "1.5" has fraction 5 with one decimal, which becomes 500, so
  // the value is 1500. "0.05" becomes 50.
  for (int d = decimals; d < 3; ++d) fraction *= 10;
  value = whole * 1000 + fraction;
  return true;
}

// Expects a time that is not negative: 1250 gives "1.250 s".
std::string seconds_text(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  // The carriage return counts as blank, so text with CRLF line ends reads the same as text with
  // LF.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // The words are views into the line, not copies, so they are valid as long as the description
    // text is.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Reads one statement; false with the cause in error.
class cLineReader {
 public:
  // Keeps references, so the sound and the error string have to outlive the reader. One reader
  // serves the whole text, since it remembers whether a length was seen.
  cLineReader(rSound& sound, std::string& error) : mSound(sound), mError(error) {}

  // Needs at least one word; parse_description skips blank lines for this reason.
  bool Statement(const std::vector<std::string_view>& words, int line) {
    if (words[0] == "length") return Length(words);
    if (words[0] == "tone") return Tone(words, line);
    return Fail("unknown statement \"" + std::string(words[0]) + "\" (expected length or tone)");
  }

 private:
  // The false result lets a check report and leave in one return.
  bool Fail(std::string text) {
    mError = std::move(text);
    return false;
  }

  // The result is in thousandths of the unit written: seconds become milliseconds and hertz become
  // millihertz.
  bool Number(std::string_view text, const char* what, int64_t& value) {
    if (parse_milli(text, value)) return true;
    return Fail("bad " + std::string(what) + " \"" + std::string(text) +
                "\" (a plain decimal number with at most three decimals)");
  }

  bool Length(const std::vector<std::string_view>& words) {
    if (words.size() != 2) return Fail("length takes one number: length SECONDS");
    if (mLengthSeen) return Fail("a second length line");
    int64_t ms = 0;
    if (!Number(words[1], "length", ms)) return false;
    if (ms < 10 || ms > kMaxLengthMs)
      return Fail("the length " + seconds_text(ms) + " is not within 0.01 to 10 s");
    // The smallest length accepted is 10 ms, so a length_ms of 0 can later stand for "no length
    // line".
    mSound.length_ms = ms;
    mLengthSeen = true;
    return true;
  }

  // The tone is built aside and joins the sound once every check has passed. Its line number is
  // kept because the check against the total length comes after the last line is read.
  bool Tone(const std::vector<std::string_view>& words, int line) {
    if (mSound.tones.size() >= kMaxTones) return Fail("more than 64 tones");
    if (words.size() < 5) return Fail("a tone takes HZ START DURATION LEVEL and options");
    rTone tone{};
    tone.line = line;
    if (!Number(words[1], "frequency", tone.frequency_milli) || !Number(words[2], "start", tone.start_ms) ||
        !Number(words[3], "duration", tone.duration_ms) || !Number(words[4], "level", tone.level_milli))
      return false;
    // The upper limit is excluded: at exactly half the sample rate each sample would fall on a
    // zero of the sine and the tone would be silent.
    if (tone.frequency_milli < kMinFrequencyMilli || tone.frequency_milli >= kNyquistMilli)
      return Fail("the frequency " + std::string(words[1]) + " Hz is not within 20 Hz to 11025 Hz");
    if (tone.duration_ms == 0) return Fail("the tone has no duration");
    if (tone.start_ms + tone.duration_ms > kMaxLengthMs) return Fail("the tone ends after 10 s");
    if (tone.level_milli == 0 || tone.level_milli > 1000)
      return Fail("the level " + std::string(words[4]) + " is not above 0 and at most 1");
    bool attack = false, decay = false, release = false;
    for (size_t i = 5; i < words.size(); ++i) {
      const std::string_view word = words[i];
      const size_t equals = word.find('=');
      const std::string_view key = word.substr(0, equals);
      // Without "=" the find result plus one would wrap round to 0 and make the whole word the
      // value, hence the separate case.
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
      if (equals == std::string_view::npos)
        return Fail("unexpected \"" + std::string(word) +
                    "\" (options are attack=, decay=, release=, partial=)");
      if (key == "attack" || key == "decay" || key == "release") {
        // References pick the flag and, below, the field that belong to the key. A repeated
        // envelope option is refused, whereas partial= may be repeated.
        bool& seen = key == "attack" ? attack : key == "decay" ? decay : release;
        if (seen) return Fail(std::string(key) + " given twice");
        seen = true;
        int64_t& field = key == "attack" ? tone.attack_ms : key == "decay" ? tone.decay_ms : tone.release_ms;
        // The key is a view without a terminating zero, so a string is made for the call; it lives
        // until the call is over.
        if (!Number(value, std::string(key).c_str(), field)) return false;
      } else if (key == "partial") {
        if (!Partial(tone, value)) return false;
      } else {
        return Fail("unknown option \"" + std::string(key) +
                    "\" (options are attack=, decay=, release=, partial=)");
      }
    }
    // Checked after the loop, because the options may come in any order.
    if (tone.attack_ms > tone.duration_ms) return Fail("the attack is longer than the tone");
    // A release the description did not ask for is cut to the length of the tone; one that was
    // written and is too long is an error.
    if (!release && tone.release_ms > tone.duration_ms) tone.release_ms = tone.duration_ms;
    if (tone.release_ms > tone.duration_ms) return Fail("the release is longer than the tone");
    mSound.tones.push_back(std::move(tone));
    return true;
  }

  // "2:0.5" becomes ratio_milli 2000 and level_milli 500, the level being relative to that of the
  // tone.
  bool Partial(rTone& tone, std::string_view value) {
    if (tone.partials.size() >= kMaxPartials) return Fail("more than 8 partials");
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return Fail("a partial is written partial=RATIO:LEVEL");
    rPartial partial{};
    if (!Number(value.substr(0, colon), "partial ratio", partial.ratio_milli) ||
        !Number(value.substr(colon + 1), "partial level", partial.level_milli))
      return false;
    if (partial.ratio_milli == 0) return Fail("a partial ratio of 0");
    if (partial.level_milli == 0 || partial.level_milli > 1000)
      return Fail("the partial level " + std::string(value.substr(colon + 1)) +
                  " is not above 0 and at most 1");
    // The same truncating division as in add_tone, so the frequency checked is the one played: 440
    // Hz with ratio 2.5 is 440000 * 2500 / 1000 = 1100000 millihertz. Ratios below 1 are fine
    // while the result stays at 20 Hz or more.
    if (tone.frequency_milli * partial.ratio_milli / 1000 >= kNyquistMilli ||
        tone.frequency_milli * partial.ratio_milli / 1000 < kMinFrequencyMilli)
      return Fail("the partial " + std::string(value.substr(0, colon)) +
                  " puts its frequency outside 20 Hz to 11025 Hz");
    tone.partials.push_back(partial);
    return true;
  }

  rSound& mSound;
  std::string& mError;
  bool mLengthSeen = false;
};

// ---------------------------------------------------------------------------
// Integer synthesis
// ---------------------------------------------------------------------------

int64_t samples_of(int64_t ms) {
  // Rounds to the nearest sample: 10 ms is 220.5 samples and gives 221.
  return (ms * kSampleRate + 500) / 1000;
}

// sin(2 pi phase / 2^32) in Q30, from the odd Taylor polynomial of the
// quarter wave (error below 1e-7).
int64_t sine(uint32_t phase) {
  // The top two bits choose the quarter of the cycle, the other 30 the position in it.
  const uint32_t quadrant = phase >> 30;
  int64_t u = phase & (kOne - 1);  // position in the quarter, Q30
  // The second and fourth quarters run backwards, so the position is mirrored. It can then be kOne
  // itself: phase 2^30 is the peak of the wave.
  if (quadrant & 1) u = kOne - u;
  const int64_t u2 = (u * u) >> 30;
  // Evaluated from the highest power down: each step multiplies by u squared and adds the next
  // coefficient. The factors stay within about 2^31 and 2^30, so the products fit in 64 bits.
  int64_t acc = -3864;                    // -(pi/2)^11 / 11!
  acc = 172272 + ((acc * u2) >> 30);      // (pi/2)^9 / 9!
  acc = -5026995 + ((acc * u2) >> 30);    // -(pi/2)^7 / 7!
  acc = 85569306 + ((acc * u2) >> 30);    // (pi/2)^5 / 5!
  acc = -693598668 + ((acc * u2) >> 30);  // -(pi/2)^3 / 3!
  acc = 1686629713 + ((acc * u2) >> 30);  // pi/2
  const int64_t value = (acc * u) >> 30;
  return quadrant & 2 ? -value : value;
}

// e^-x in Q30 for x >= 0 in Q24, as 2^-k e^-y with y below ln 2.
int64_t exp_neg(int64_t x_q24) {
  // e^-30 is far below the smallest Q30 step, so 0 is exact enough; the limit also keeps the
  // product on the next line within 64 bits.
  if (x_q24 >= int64_t{30} << 24) return 0;
  // The whole part of z becomes the shift k and the fraction goes to the series. For x = 1, z is
  // about 1.4427: k is 1, y is 0.4427 * ln 2 = 0.3069, and e^-0.3069 / 2 = 0.3679.
  const int64_t z = (x_q24 * 1549082005) >> 30;  // x log2(e), Q24
  const int64_t k = z >> 24;
  const int64_t y = (((z & ((int64_t{1} << 24) - 1)) << 6) * 744261118) >> 30;  // fraction ln 2, Q30
  int64_t term = kOne, sum = kOne;
  // Each term is the one before times -y / n. With y below 0.7, twelve terms leave an error
  // smaller than a Q30 step.
  for (int n = 1; n <= 12; ++n) {
    term = -((term * y) >> 30) / n;
    sum += term;
  }
  return k >= 31 ? 0 : sum >> k;
}

// One sine of a tone, in Q30 of full scale.
struct rVoice {
  uint64_t increment;  // phase step per sample, 2^32 per cycle
  int64_t level;       // thousandths of full scale times a million
  int64_t decay;       // samples times 1000 / ratio in thousandths, 0 for none
  int64_t ratio_milli;
};

void add_tone(const rTone& tone, std::vector<int64_t>& mix) {
  const int64_t first = samples_of(tone.start_ms);
  const int64_t total = static_cast<int64_t>(mix.size());
  // Start and duration are rounded separately and can together pass the end of the mix. In a sound
  // of 20 ms (441 samples), a start and a duration of 10 ms are 221 samples each, so the tone is
  // cut to 220.
  const int64_t length = std::min(samples_of(tone.duration_ms), total - first);
  const int64_t attack = samples_of(tone.attack_ms);
  const int64_t release = samples_of(tone.release_ms);
  const int64_t decay = samples_of(tone.decay_ms);
  std::vector<rVoice> voices;
  // The tone itself is the first voice, with ratio 1. The factor 1000 puts its level in
  // millionths, the same scale as the product of two levels used for the partials.
  voices.push_back({0, tone.level_milli * 1000, decay, 1000});
  for (const rPartial& p : tone.partials)
    voices.push_back({0, tone.level_milli * p.level_milli, decay, p.ratio_milli});
  for (rVoice& v : voices) {
    const int64_t frequency = tone.frequency_milli * v.ratio_milli / 1000;
    // 2^32 is one full cycle, so 440 Hz at 22050 samples a second steps by 85704562. Frequencies
    // here are below 2^24 millihertz, so the shift fits.
    v.increment = (static_cast<uint64_t>(frequency) << 32) / (uint64_t{kSampleRate} * 1000);
  }
  for (int64_t t = 0; t < length; ++t) {
    int64_t envelope = kOne;
    // Rises from 0 at the first sample. An attack of 0 does not get here, so there is no division
    // by zero.
    if (t < attack) envelope = (t << 30) / attack;
    // Counted from the end of the cut tone, so the fade ends with it: the last sample gets 1 /
    // release. Where attack and release overlap, the two factors multiply.
    if (t >= length - release && release > 0) envelope = envelope * (length - t) / release;
    int64_t sum = 0;
    for (const rVoice& v : voices) {
      int64_t level = envelope;
      // A decay of 0 holds the level. With 0.1 s (2205 samples), the tone itself has fallen to
      // e^-1 = 0.37 at t = 2205, and a partial of ratio 2 to e^-2 = 0.14.
      if (v.decay > 0) {
        // t / (decay / ratio): higher partials fade sooner.
        const int64_t scaled = t * v.ratio_milli, span = v.decay * 1000;
        level = scaled >= 30 * span ? 0 : (level * exp_neg((scaled << 24) / span)) >> 30;
      }
      // The cast to 32 bits drops the whole cycles and leaves the phase within the current one.
      const int64_t wave =
          (sine(static_cast<uint32_t>(static_cast<uint64_t>(t) * v.increment)) * level) >> 30;
      sum += wave * v.level / 1'000'000;
    }
    // Adds to what earlier tones left, so overlapping tones mix and their order does not matter.
    mix[static_cast<size_t>(first + t)] += sum;
  }
}

// Low byte first, as RIFF files want it: 22050 is 0x5622 and is written 22 56.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
// Takes exactly four characters and writes neither a length nor an end mark.
void put_id(std::vector<uint8_t>& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

const char* const kUsage =
    "usage: wavgen SPEC OUT.wav\n"
    "Synthesises a RIFF WAV (PCM, 22050 Hz, 16-bit, mono) from the tones SPEC describes.\n"
    "SPEC holds one statement a line; \"#\" starts a comment:\n"
    "  length SECONDS\n"
    "  tone HZ START DURATION LEVEL [attack=S] [decay=S] [release=S] [partial=RATIO:LEVEL]...\n";

std::string reason_of(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool read_spec(const std::string& path, std::string& text, std::string& error) {
  std::error_code code;
  // A folder is told apart first, to give it a message of its own. The form with an error code
  // does not throw; a path it cannot examine goes on to the open below.
  if (std::filesystem::is_directory(path, code)) {
    error = "is a folder, not a sound description";
    return false;
  }
  // A stream need not set errno when it fails to open, so it is cleared first and a zero
  // afterwards falls back to ENOENT.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read: " + reason_of(errno != 0 ? errno : ENOENT);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    error = "cannot be read: " + reason_of(errno != 0 ? errno : EIO);
    return false;
  }
  text = content.str();
  if (text.empty()) {
    error = "is empty";
    return false;
  }
  return true;
}

// Every byte into the open file; the cause of a failure in cause.
bool write_all(int file, const std::vector<uint8_t>& bytes, int& cause) {
  // write may take fewer bytes than offered: of 100 it may take 60, and the next call offers the
  // other 40. An interrupted call is repeated; a result of 0 counts as an I/O error, so the loop
  // cannot spin.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      cause = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A regular file is written beside its place and renamed over it, so a failed
// write leaves any earlier file as it was and never a truncated one that a
// build would take for made; through a symbolic link the file it names is
// replaced, not the link. Anything else that exists (a device, a pipe) is
// written into as it is.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code code;
  // Follows symbolic links, so a link to a folder or a device is treated as what it points to.
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (std::filesystem::is_directory(status)) {
    error = "is a folder";
    return false;
  }
  int cause = 0;
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // Opened without creating or truncating, since the target exists and is not a regular file.
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = file >= 0 ? write_all(file, bytes, cause) : (cause = errno, false);
    // An error from close counts as a failed write, but does not replace an earlier cause.
    if (file >= 0 && ::close(file) != 0 && ok) {
      ok = false;
      cause = errno;
    }
    if (!ok) error = "cannot be written: " + reason_of(cause);
    return ok;
  }
  // Renaming onto the link's own path would replace the link, so the resolved path becomes the
  // target. If it cannot be resolved, the path stays as given.
  std::string target = path;
  if (std::filesystem::exists(status) &&
      std::filesystem::is_symlink(std::filesystem::symlink_status(path, code))) {
    const std::filesystem::path resolved = std::filesystem::canonical(path, code);
    if (!code) target = resolved.string();
  }
  std::string part;
  int file = -1;
  for (int attempt = 0; file < 0 && attempt < 100; ++attempt) {
    // The part file sits in the target's folder, so the rename stays within one file system.
    // O_EXCL refuses a name that exists; that moves on to the next number, up to 100 tries, while
    // any other error ends the loop.
    part = target + ".part" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    file = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0 && errno != EEXIST) break;
  }
  if (file < 0) {
    error = "cannot be written: " + reason_of(errno);
    return false;
  }
  bool ok = write_all(file, bytes, cause);
  // Closed before the rename, so that a write error reported this late still leaves the earlier
  // file in place.
  if (::close(file) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  if (ok && std::rename(part.c_str(), target.c_str()) != 0) {
    ok = false;
    cause = errno;
  }
  if (!ok) {
    ::unlink(part.c_str());
    error = "cannot be written: " + reason_of(cause);
  }
  return ok;
}

}  // namespace

// On failure line holds the number of the offending line, or 0 when the cause concerns the whole
// text. On success it is 0 as well, and run depends on that for errors from synthesise.
bool parse_description(std::string_view text, rSound& sound, std::string& error, int& line) {
  sound = rSound{};
  cLineReader reader(sound, error);
  line = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(at, end - at);
    // Steps past the newline, so one at the very end of the text does not start another line.
    at = end + 1;
    ++line;
    // The comment is cut off first, so the NUL test and the split into words see what is left of
    // the line. Blank and comment lines still count in the numbering.
    if (const size_t hash = content.find('#'); hash != std::string_view::npos)
      content = content.substr(0, hash);
    if (content.find('\0') != std::string_view::npos) {
      error = "holds a NUL byte: not a text file";
      return false;
    }
    const std::vector<std::string_view> words = words_of(content);
    if (!words.empty() && !reader.Statement(words, line)) return false;
  }
  line = 0;
  if (sound.tones.empty()) {
    error = "describes no tone";
    return false;
  }
  int64_t end = 0;
  for (const rTone& tone : sound.tones) end = std::max(end, tone.start_ms + tone.duration_ms);
  // Without a length line the sound ends with its last tone: tones ending at 400 and 900 ms give
  // 900. This waits until all lines are read, as length may follow the tones.
  if (sound.length_ms == 0) {
    sound.length_ms = end;
  } else {
    for (const rTone& tone : sound.tones) {
      if (tone.start_ms + tone.duration_ms > sound.length_ms) {
        line = tone.line;
        error = "the tone ends at " + seconds_text(tone.start_ms + tone.duration_ms) +
                ", after the length of " + seconds_text(sound.length_ms);
        return false;
      }
    }
  }
  return true;
}

bool synthesise(const rSound& sound, std::vector<int16_t>& samples, std::string& error) {
  std::vector<int64_t> mix(static_cast<size_t>(samples_of(sound.length_ms)), 0);
  // All tones are summed before the range is checked, so the sum has to fit, not each partial
  // result.
  for (const rTone& tone : sound.tones) add_tone(tone, mix);
  samples.assign(mix.size(), 0);
  for (size_t i = 0; i < mix.size(); ++i) {
    const int64_t scaled = mix[i] * kFullScale;
    // Division truncates toward zero, so half a unit is added with the sign of the value to round
    // to nearest: a mix of 0.5 is 16383.5 and gives 16384, and -0.5 gives -16384.
    const int64_t value = (scaled + (scaled < 0 ? -(kOne / 2) : kOne / 2)) / kOne;
    // A sum out of range fails with the time where it happens instead of being clipped. The
    // samples are then partly filled and not for use.
    if (value > kFullScale || value < -kFullScale) {
      const int64_t ms = static_cast<int64_t>(i) * 1000 / kSampleRate;
      error = "the tones add up beyond full scale at " + seconds_text(ms) + ": lower their levels";
      return false;
    }
    samples[i] = static_cast<int16_t>(value);
  }
  return true;
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + data);
  put_id(out, "RIFF");
  // The size counts what follows these first eight bytes: 44 + data - 8.
  put32(out, 36 + data);
  put_id(out, "WAVE");
  put_id(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kSampleRate);
  put32(out, kSampleRate * 2);  // bytes a second
  put16(out, 2);                // bytes a frame
  put16(out, 16);               // bits a sample
  put_id(out, "data");
  put32(out, data);
  // The cast keeps the two's complement bits, so -1 is written FF FF.
  for (int16_t sample : samples) put16(out, static_cast<uint16_t>(sample));
  return out;
}

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  for (const std::string& argument : arguments) {
    // The whole list is searched before anything else is checked, so a request for help wins over
    // other mistakes.
    if (argument == "--help" || argument == "-h") {
      out << kUsage;
      return 0;
    }
  }
  for (const std::string& argument : arguments) {
    // A lone "-" is not taken for an option and passes as a file name.
    if (argument.size() > 1 && argument[0] == '-') {
      err << "wavgen: unknown option " << argument << "\n" << kUsage;
      return 2;
    }
  }
  if (arguments.size() != 2) {
    err << kUsage;
    return 2;
  }
  const std::string& spec = arguments[0];
  const std::string& target = arguments[1];
  std::string text, error;
  if (!read_spec(spec, text, error)) {
    err << "wavgen: " << spec << ": " << error << "\n";
    return 1;
  }
  rSound sound;
  int line = 0;
  std::vector<int16_t> samples;
  if (!parse_description(text, sound, error, line) || !synthesise(sound, samples, error)) {
    err << "wavgen: " << spec << (line > 0 ? ":" + std::to_string(line) : std::string()) << ": " << error
        << "\n";
    return 1;
  }
  // The target is first touched here, with the whole sound ready in memory, so a faulty
  // description leaves an earlier file as it was.
  if (!write_file(target, wav_file(samples), error)) {
    err << "wavgen: " << target << ": " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace wavgen
