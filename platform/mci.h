// The multimedia control interface the sound actions drive (open, play,
// status of length and position, pause, resume, stop, close) and the wave-out
// volume, over SDL2_mixer: WAV and MP3 files, and MIDI files through
// FluidSynth with the system's General MIDI sound font.
//
// Times are milliseconds. Every call may come from any thread; one lock
// serialises them. The mixer has one music channel, so one device plays at a
// time: playing a device ends the one that played before (it reports its
// position at its length from then on, so a poll loop on it finishes).
//
// The mixer's library is loaded when the first device opens, not with the
// program. Without an audio output, or without that library, opening fails
// with MCIERR_HARDWARE and mci_last_error_text() says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using MCIDEVICEID = uint32_t;
using MCIERROR = uint32_t;
using MMRESULT = uint32_t;
using HWAVEOUT = void*;

// Commands.
constexpr uint32_t MCI_OPEN = 0x0803;
constexpr uint32_t MCI_CLOSE = 0x0804;
constexpr uint32_t MCI_PLAY = 0x0806;
constexpr uint32_t MCI_STOP = 0x0808;
constexpr uint32_t MCI_PAUSE = 0x0809;
constexpr uint32_t MCI_STATUS = 0x0814;
constexpr uint32_t MCI_RESUME = 0x0855;

// Flags. Every command but MCI_PLAY completes before it returns, with or
// without MCI_WAIT; MCI_PLAY returns at once and refuses MCI_WAIT. MCI_NOTIFY
// is not supported.
constexpr uint32_t MCI_NOTIFY = 0x00000001;
constexpr uint32_t MCI_WAIT = 0x00000002;
constexpr uint32_t MCI_OPEN_ELEMENT = 0x00000200;
constexpr uint32_t MCI_OPEN_TYPE = 0x00002000;
constexpr uint32_t MCI_STATUS_ITEM = 0x00000100;

// Status items.
constexpr uint32_t MCI_STATUS_LENGTH = 0x00000001;
constexpr uint32_t MCI_STATUS_POSITION = 0x00000002;

// Errors (0 is success).
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_HARDWARE = 262;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_INVALID_FILE = 296;
constexpr MCIERROR MCIERR_NULL_PARAMETER_BLOCK = 297;

struct MCI_GENERIC_PARMS {
  uintptr_t dwCallback = 0;
};

struct MCI_OPEN_PARMS {
  uintptr_t dwCallback = 0;
  MCIDEVICEID wDeviceID = 0;              // set by a successful open
  const char* lpstrDeviceType = nullptr;  // ignored: the device follows the file's contents
  const char* lpstrElementName = nullptr;
  const char* lpstrAlias = nullptr;
};

struct MCI_PLAY_PARMS {
  uintptr_t dwCallback = 0;
  uint32_t dwFrom = 0;  // not supported: play starts at the current position
  uint32_t dwTo = 0;
};

struct MCI_STATUS_PARMS {
  uintptr_t dwCallback = 0;
  uintptr_t dwReturn = 0;
  uint32_t dwItem = 0;
  uint32_t dwTrack = 0;
};

// Sends one command to a device (0 for MCI_OPEN); 0 or an MCIERR_ code.
MCIERROR mciSendCommand(MCIDEVICEID device, uint32_t message, uintptr_t flags, void* params);

// A short English text for an error code.
std::string mciGetErrorString(MCIERROR error);

// What went wrong in this thread's last failed command, with the mixer's or
// the system's own words (for example which audio output could not be opened).
std::string mci_last_error_text();

// The volume of our own output (not the system's): low word left, high word
// right, 0xFFFF each at full volume; the device handle is ignored.
MMRESULT waveOutGetVolume(HWAVEOUT device, uint32_t* volume);
MMRESULT waveOutSetVolume(HWAVEOUT device, uint32_t volume);

// The playing time of a Standard MIDI File, from its tempo map (or its SMPTE
// time base): the time of the last event of the longest track. False for data
// that is not a MIDI file or whose tracks break the format.
bool midi_file_length_ms(const uint8_t* data, size_t size, int64_t& length_ms);
