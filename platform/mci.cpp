#include "platform/mci.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

using tClock = std::chrono::steady_clock;

// MIDI files are small; anything larger is not one we would play.
constexpr size_t kMidiSizeLimit = 16u << 20;

// General MIDI sound fonts in the order we prefer them; the first that exists
// is handed to the synthesiser, so MIDI never depends on the mixer's
// compiled-in default (which names a font Debian may not have).
constexpr const char* kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// The mixer is loaded with the first sound opened, not with the program: it
// brings the audio servers' clients, the synthesiser and the codecs, which a
// clock that never rings need not wait for at its start. Once loaded it stays.
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

// clang-format off
#define CLOCK_MIXER_FUNCTIONS(X) \
  X(SDL_GetError)                \
  X(SDL_InitSubSystem)           \
  X(SDL_QuitSubSystem)           \
  X(SDL_TLSCleanup)              \
  X(Mix_Init)                    \
  X(Mix_Quit)                    \
  X(Mix_OpenAudio)               \
  X(Mix_CloseAudio)              \
  X(Mix_SetSoundFonts)           \
  X(Mix_LoadMUS)                 \
  X(Mix_FreeMusic)               \
  X(Mix_GetMusicType)            \
  X(Mix_MusicDuration)           \
  X(Mix_GetMusicPosition)        \
  X(Mix_SetMusicPosition)        \
  X(Mix_PlayMusic)               \
  X(Mix_PlayingMusic)            \
  X(Mix_PauseMusic)              \
  X(Mix_ResumeMusic)             \
  X(Mix_HaltMusic)               \
  X(Mix_VolumeMusic)
// clang-format on

// The functions we call, looked up once (SDL's own through the mixer, which
// depends on it).
struct rMixer {
#define CLOCK_MIXER_POINTER(name) decltype(&::name) name = nullptr;
  CLOCK_MIXER_FUNCTIONS(CLOCK_MIXER_POINTER)
#undef CLOCK_MIXER_POINTER
  bool loaded = false;
};
rMixer gMixer;  // guarded by gLock until loaded, read-only after

// Loads the mixer if it is not yet; false with the reason in `why`.
bool mixer_load(std::string& why) {
  if (gMixer.loaded) return true;
  void* library = dlopen(kMixerLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    why = std::string("the sound library cannot be loaded: ") + (text != nullptr ? text : kMixerLibrary);
    return false;
  }
  rMixer mixer;
  const char* missing = nullptr;
#define CLOCK_MIXER_LOOKUP(name)                                           \
  mixer.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (mixer.name == nullptr && missing == nullptr) missing = #name;
  CLOCK_MIXER_FUNCTIONS(CLOCK_MIXER_LOOKUP)
#undef CLOCK_MIXER_LOOKUP
  if (missing != nullptr) {
    // Not one we can drive; it stays loaded, harmless, and is asked again next time.
    why = std::string("the sound library ") + kMixerLibrary + " lacks " + missing;
    return false;
  }
  mixer.loaded = true;
  gMixer = mixer;
  return true;
}

struct rDevice {
  Mix_Music* music = nullptr;
  int64_t length_ms = 0;
  bool started = false;  // handed to the music channel since the last stop
  bool paused = false;
  bool ended = false;        // played out, or another device took the channel
  int64_t played_ms = 0;     // position up to the last pause or stop
  tClock::time_point since;  // when it last started or resumed
};

std::mutex gLock;
std::map<MCIDEVICEID, rDevice> gDevices;
MCIDEVICEID gNextId = 1;
MCIDEVICEID gOnChannel = 0;  // the device the music channel belongs to
bool gAudioOpen = false;
// Read without gLock: asking the volume must never wait behind a device that
// is still opening (the first open starts the whole audio output).
std::atomic<uint32_t> gVolume{0xFFFFFFFFu};
thread_local std::string tLastError;

// SDL keeps its error text per thread and frees it only for threads it made
// itself; the sound actions' threads are ours, so each frees its own on exit
// (set only once the mixer is loaded: gMixer does not change after that).
struct rThreadCleanup {
  bool used = false;
  ~rThreadCleanup() {
    if (used) gMixer.SDL_TLSCleanup();
  }
};
thread_local rThreadCleanup tThreadCleanup;

MCIERROR fail(MCIERROR code, const std::string& text) {
  tLastError = text;
  return code;
}

std::string sdl_error() {
  const char* text = gMixer.SDL_GetError();
  return text && *text ? text : "unknown reason";
}

int mixer_volume() {
  const uint32_t volume = gVolume.load(std::memory_order_relaxed);
  uint32_t left = volume & 0xFFFF, right = volume >> 16;
  return static_cast<int>(((left + right) / 2 * MIX_MAX_VOLUME + 0x7FFF) / 0xFFFF);
}

// The output opens with the first device and closes with the last, so a
// session with nothing to play holds no audio device.
MCIERROR audio_acquire() {
  if (gAudioOpen) return 0;
  if (std::string why; !mixer_load(why)) return fail(MCIERR_HARDWARE, "no audio output: " + why);
  tThreadCleanup.used = true;
  if (gMixer.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return fail(MCIERR_HARDWARE, "no audio output: " + sdl_error());
  gMixer.Mix_Init(MIX_INIT_MP3 | MIX_INIT_MID);
  if (gMixer.Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    std::string reason = sdl_error();
    gMixer.Mix_Quit();
    gMixer.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(MCIERR_HARDWARE, "no audio output: " + reason);
  }
  for (const char* font : kSoundFonts) {
    struct stat st;
    if (stat(font, &st) == 0 && S_ISREG(st.st_mode)) {
      gMixer.Mix_SetSoundFonts(font);
      break;
    }
  }
  gAudioOpen = true;
  return 0;
}

void audio_release() {
  if (!gAudioOpen || !gDevices.empty()) return;
  gMixer.Mix_CloseAudio();
  gMixer.Mix_Quit();
  gMixer.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gAudioOpen = false;
}

bool read_file(const char* path, std::vector<uint8_t>& data, size_t limit) {
  FILE* file = fopen(path, "rbe");
  if (!file) return false;
  data.clear();
  uint8_t buffer[8192];
  size_t n;
  bool ok = true;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > limit) {
      ok = false;
      break;
    }
  }
  ok = ok && !ferror(file);
  fclose(file);
  return ok;
}

// Whether the music channel still plays this device's music.
bool on_channel(MCIDEVICEID id, const rDevice& device) {
  return device.started && gOnChannel == id && gMixer.Mix_PlayingMusic() != 0;
}

int64_t position_of(MCIDEVICEID id, rDevice& device) {
  if (device.started && !device.ended && !on_channel(id, device)) device.ended = true;
  if (device.ended) return device.length_ms;
  int64_t ms = device.played_ms;
  if (device.started && !device.paused) {
    // The decoder's own position where it has one; the wall clock (without
    // the pauses) for the synthesiser, which has none.
    double decoded = gMixer.Mix_GetMusicPosition(device.music);
    if (decoded >= 0)
      ms = static_cast<int64_t>(std::llround(decoded * 1000.0));
    else
      ms += std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - device.since).count();
  }
  return std::min(ms, device.length_ms);
}

// Takes the music channel away from whichever device has it.
void channel_release() {
  if (gOnChannel == 0) return;
  auto it = gDevices.find(gOnChannel);
  gOnChannel = 0;
  gMixer.Mix_HaltMusic();
  if (it != gDevices.end() && it->second.started) it->second.ended = true;
}

MCIERROR open_device(uintptr_t flags, MCI_OPEN_PARMS* params) {
  if (!(flags & MCI_OPEN_ELEMENT) || !params->lpstrElementName || !*params->lpstrElementName)
    return fail(MCIERR_MISSING_PARAMETER, "no file name given");
  const char* path = params->lpstrElementName;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return fail(MCIERR_FILE_NOT_FOUND, "no such file");
  if (MCIERROR error = audio_acquire()) return error;
  rDevice device;
  device.music = gMixer.Mix_LoadMUS(path);
  if (!device.music) {
    std::string reason = sdl_error();
    audio_release();
    return fail(MCIERR_INVALID_FILE, "cannot decode the file: " + reason);
  }
  bool known = false;
  if (gMixer.Mix_GetMusicType(device.music) == MUS_MID) {
    // The synthesiser cannot tell how long a song is; the file can.
    std::vector<uint8_t> data;
    known = read_file(path, data, kMidiSizeLimit) &&
            midi_file_length_ms(data.data(), data.size(), device.length_ms);
  } else {
    double seconds = gMixer.Mix_MusicDuration(device.music);
    known = seconds >= 0;
    if (known)
      device.length_ms = static_cast<int64_t>(std::llround(std::min(seconds * 1000.0, double(INT32_MAX))));
  }
  if (!known) {
    gMixer.Mix_FreeMusic(device.music);
    audio_release();
    return fail(MCIERR_INVALID_FILE, "the file's playing time cannot be read");
  }
  MCIDEVICEID id = gNextId++;
  if (gNextId == 0) gNextId = 1;
  gDevices[id] = device;
  params->wDeviceID = id;
  return 0;
}

MCIERROR play_device(MCIDEVICEID id, rDevice& device, uintptr_t flags) {
  // Playing never blocks: the sound actions poll the position instead.
  if (flags & MCI_WAIT) return fail(MCIERR_UNSUPPORTED_FUNCTION, "play does not wait for the end");
  if (device.started && !device.ended && on_channel(id, device)) {
    if (device.paused) {
      gMixer.Mix_ResumeMusic();
      device.paused = false;
      device.since = tClock::now();
    }
    return 0;
  }
  if (device.ended) device.played_ms = 0;  // played out: play again from the start
  channel_release();
  gMixer.Mix_VolumeMusic(mixer_volume());
  if (gMixer.Mix_PlayMusic(device.music, 1) != 0)
    return fail(MCIERR_HARDWARE, "cannot start playing: " + sdl_error());
  if (device.played_ms > 0) gMixer.Mix_SetMusicPosition(device.played_ms / 1000.0);
  gOnChannel = id;
  device.started = true;
  device.ended = false;
  device.paused = false;
  device.since = tClock::now();
  return 0;
}

MCIERROR pause_device(MCIDEVICEID id, rDevice& device) {
  if (!on_channel(id, device) || device.paused) return 0;
  device.played_ms = position_of(id, device);
  gMixer.Mix_PauseMusic();
  device.paused = true;
  return 0;
}

MCIERROR resume_device(MCIDEVICEID id, rDevice& device) {
  if (!on_channel(id, device) || !device.paused) return 0;
  gMixer.Mix_ResumeMusic();
  device.paused = false;
  device.since = tClock::now();
  return 0;
}

MCIERROR stop_device(MCIDEVICEID id, rDevice& device) {
  if (!device.started) return 0;
  int64_t position = position_of(id, device);
  if (gOnChannel == id) {
    gOnChannel = 0;
    gMixer.Mix_HaltMusic();
  }
  device.played_ms = device.ended ? 0 : position;
  device.started = false;
  device.paused = false;
  device.ended = false;
  return 0;
}

MCIERROR status_device(MCIDEVICEID id, rDevice& device, uintptr_t flags, MCI_STATUS_PARMS* params) {
  if (!(flags & MCI_STATUS_ITEM)) return fail(MCIERR_MISSING_PARAMETER, "no status item given");
  switch (params->dwItem) {
    case MCI_STATUS_LENGTH:
      params->dwReturn = static_cast<uintptr_t>(device.length_ms);
      return 0;
    case MCI_STATUS_POSITION:
      params->dwReturn = static_cast<uintptr_t>(position_of(id, device));
      return 0;
    default:
      return fail(MCIERR_UNSUPPORTED_FUNCTION, "status item not supported");
  }
}

// ---- Standard MIDI File reading

struct rMidiReader {
  const uint8_t* at;
  const uint8_t* end;

  bool byte(uint8_t& value) {
    if (at >= end) return false;
    value = *at++;
    return true;
  }
  bool varlen(uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t b;
      if (!byte(b)) return false;
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;  // longer than the format allows
  }
  bool skip(uint32_t count) {
    if (static_cast<size_t>(end - at) < count) return false;
    at += count;
    return true;
  }
};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

struct rTempo {
  uint64_t tick;
  uint32_t us_per_quarter;
};

// Walks one track: its last tick, and the tempo changes it holds.
bool read_track(rMidiReader track, uint64_t& end_tick, std::vector<rTempo>& tempi) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (track.at < track.end) {
    uint32_t delta;
    uint8_t status;
    if (!track.varlen(delta) || !track.byte(status)) return false;
    tick += delta;
    if (status < 0x80) {
      if (!running) return false;  // data byte without a status to run on
      --track.at;
      status = running;
    }
    uint8_t kind = status >> 4;
    if (kind >= 0x8 && kind <= 0xE) {
      running = status;
      if (!track.skip(kind == 0xC || kind == 0xD ? 1 : 2)) return false;
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      uint32_t length;
      if (!track.varlen(length) || !track.skip(length)) return false;
    } else if (status == 0xFF) {
      running = 0;
      uint8_t type;
      uint32_t length;
      if (!track.byte(type) || !track.varlen(length)) return false;
      const uint8_t* data = track.at;
      if (!track.skip(length)) return false;
      if (type == 0x51 && length == 3) {
        uint32_t tempo = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
        if (tempo > 0) tempi.push_back({tick, tempo});
      }
      if (type == 0x2F) break;  // end of track
    } else {
      return false;  // system messages have no place in a file
    }
  }
  end_tick = tick;
  return true;
}

}  // namespace

bool midi_file_length_ms(const uint8_t* data, size_t size, int64_t& length_ms) {
  length_ms = 0;
  if (!data || size < 14 || be32(data) != 0x4D546864u) return false;  // "MThd"
  uint32_t header = be32(data + 4);
  if (header < 6 || header > size - 8) return false;
  uint16_t division = be16(data + 12);
  const uint8_t* at = data + 8 + header;
  const uint8_t* end = data + size;
  uint64_t end_tick = 0;
  int tracks = 0;
  std::vector<rTempo> tempi;
  while (end - at >= 8) {
    uint32_t length = be32(at + 4);
    bool is_track = be32(at) == 0x4D54726Bu;  // "MTrk"
    at += 8;
    // A chunk running past the end is read as far as it goes, as players do.
    size_t available = std::min<size_t>(length, static_cast<size_t>(end - at));
    if (is_track) {
      uint64_t track_end = 0;
      if (!read_track({at, at + available}, track_end, tempi)) return false;
      end_tick = std::max(end_tick, track_end);
      ++tracks;
    }
    at += available;
  }
  if (tracks == 0) return false;
  double us = 0;
  if (division & 0x8000) {
    // SMPTE time: frames per second (29 stands for 29.97) and ticks per frame.
    int fps = -static_cast<int8_t>(division >> 8);
    int per_frame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0) return false;
    double rate = (fps == 29 ? 29.97 : fps) * per_frame;
    us = static_cast<double>(end_tick) * 1e6 / rate;
  } else {
    if (division == 0) return false;
    // One tempo map for all tracks, as sequencers play them; a tempo change
    // takes effect from its own tick.
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](const rTempo& a, const rTempo& b) { return a.tick < b.tick; });
    uint64_t tick = 0;
    double tempo = 500000;  // 120 beats per minute until told otherwise
    for (const rTempo& change : tempi) {
      if (change.tick >= end_tick) break;
      us += static_cast<double>(change.tick - tick) * tempo / division;
      tick = change.tick;
      tempo = change.us_per_quarter;
    }
    us += static_cast<double>(end_tick - tick) * tempo / division;
  }
  length_ms = static_cast<int64_t>(std::llround(std::min(us / 1000.0, double(INT32_MAX))));
  return true;
}

MCIERROR mciSendCommand(MCIDEVICEID id, uint32_t message, uintptr_t flags, void* params) {
  std::lock_guard<std::mutex> guard(gLock);
  // A thread that has spoken to the mixer has SDL's error text to free.
  if (gMixer.loaded) tThreadCleanup.used = true;
  tLastError.clear();
  if (flags & MCI_NOTIFY) return fail(MCIERR_UNSUPPORTED_FUNCTION, "notifications are not supported");
  if (message == MCI_OPEN) {
    if (!params) return fail(MCIERR_NULL_PARAMETER_BLOCK, "no open parameters");
    return open_device(flags, static_cast<MCI_OPEN_PARMS*>(params));
  }
  auto it = gDevices.find(id);
  if (it == gDevices.end()) return fail(MCIERR_INVALID_DEVICE_ID, "no such device");
  rDevice& device = it->second;
  switch (message) {
    case MCI_PLAY:
      return play_device(id, device, flags);
    case MCI_PAUSE:
      return pause_device(id, device);
    case MCI_RESUME:
      return resume_device(id, device);
    case MCI_STOP:
      return stop_device(id, device);
    case MCI_STATUS:
      if (!params) return fail(MCIERR_NULL_PARAMETER_BLOCK, "no status parameters");
      return status_device(id, device, flags, static_cast<MCI_STATUS_PARMS*>(params));
    case MCI_CLOSE:
      if (gOnChannel == id) {
        gOnChannel = 0;
        gMixer.Mix_HaltMusic();
      }
      gMixer.Mix_FreeMusic(device.music);
      gDevices.erase(it);
      audio_release();
      return 0;
    default:
      return fail(MCIERR_UNRECOGNIZED_COMMAND, "command not supported");
  }
}

std::string mciGetErrorString(MCIERROR error) {
  switch (error) {
    case 0:
      return "The specified command was carried out.";
    case MCIERR_INVALID_DEVICE_ID:
      return "Invalid device identifier.";
    case MCIERR_UNRECOGNIZED_COMMAND:
      return "The driver cannot recognize the specified command.";
    case MCIERR_HARDWARE:
      return "There is a problem with the audio output.";
    case MCIERR_MISSING_PARAMETER:
      return "The specified command requires a parameter.";
    case MCIERR_UNSUPPORTED_FUNCTION:
      return "The device cannot carry out the specified command.";
    case MCIERR_FILE_NOT_FOUND:
      return "Cannot find the specified file.";
    case MCIERR_INVALID_FILE:
      return "The file cannot be played: its format is not recognised or it is damaged.";
    case MCIERR_NULL_PARAMETER_BLOCK:
      return "A null parameter block was passed.";
    default:
      return "Unknown multimedia error.";
  }
}

std::string mci_last_error_text() {
  return tLastError;
}

MMRESULT waveOutGetVolume(HWAVEOUT, uint32_t* volume) {
  if (!volume) return 11;  // MMSYSERR_INVALPARAM
  *volume = gVolume.load(std::memory_order_relaxed);
  return 0;
}

MMRESULT waveOutSetVolume(HWAVEOUT, uint32_t volume) {
  gVolume.store(volume, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(gLock);
  if (gAudioOpen) gMixer.Mix_VolumeMusic(mixer_volume());
  return 0;
}
