// The UI loop of the skin tests: refresh timers and the change events that
// download threads queue to the UI thread need one.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/wait_until.h"

// Creates the application object once; it lives as long as the test binary.
inline void ensure_ui_loop() {
  static int argc = 1;
  static char name[] = "test_skins";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Runs the UI loop until done, for at most 20 s.
inline bool pump_until(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  return wait_until(deadline_in(20s), done, [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  });
}

inline void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
