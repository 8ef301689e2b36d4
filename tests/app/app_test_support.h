// Sounds made by the tests and waiting for what another thread does.
#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "tests/wait_until.h"
#include "tests/platform/platform_test_support.h"

namespace app_test {

// The WAV maker is the platform tests' own.
using ::make_wav;
using ::put16;
using ::put32;

// A format-0 Standard MIDI File at 120 beats a minute, 96 ticks a quarter:
// two notes of half a second each, so it lasts one second.
inline std::string make_midi() {
  const unsigned char header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  const unsigned char track[] = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // 500000 us a quarter
                                 0x00, 0xC0, 0x00,                             // piano
                                 0x00, 0x90, 60,   100,  0x60, 0x80, 60,   0,  // one beat of C
                                 0x00, 0x90, 64,   100,  0x60, 0x80, 64,   0,  // one beat of E
                                 0x00, 0xFF, 0x2F, 0x00};
  std::string midi(reinterpret_cast<const char*>(header), sizeof header);
  midi += "MTrk";
  for (int shift : {24, 16, 8, 0}) midi += static_cast<char>((sizeof track >> shift) & 0xFF);
  midi.append(reinterpret_cast<const char*>(track), sizeof track);
  return midi;
}

// Polls until the condition holds or the time is up; whether it held.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  return ::wait_until(deadline_in(limit), condition);
}

}  // namespace app_test
