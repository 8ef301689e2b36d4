// Running the event loop of a Qt test binary until a state holds: timers,
// delayed calls and queued events come about only while the loop turns.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <chrono>

#include "tests/wait_until.h"

// Runs the event loop until DONE holds or a generous deadline passes (a safety
// net, not a measurement); whether it held.
template <class tDone>
bool run_until(tDone&& done, std::chrono::milliseconds span = std::chrono::milliseconds(5000)) {
  return wait_until(deadline_in(span), done,
                    [] { QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10); });
}
