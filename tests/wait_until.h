// Waiting, with a deadline, for a state that another thread, another process
// or the event loop brings about. A test asserts the state after the wait,
// never at an instant it happens to look.
#pragma once

#include <chrono>
#include <thread>

using tTestClock = std::chrono::steady_clock;

// The moment SPAN from now; generous spans keep a loaded machine from failing
// a test that would pass, and cost nothing when the state comes at once.
inline tTestClock::time_point deadline_in(std::chrono::milliseconds span) { return tTestClock::now() + span; }

// Asks HOLDS until it answers true or the deadline passes, running BETWEEN
// (an event-loop pump, say) between two asks; answers the last answer.
template <class tHolds, class tBetween>
bool wait_until(tTestClock::time_point deadline, tHolds&& holds, tBetween&& between) {
  while (!holds()) {
    if (tTestClock::now() >= deadline) return holds();
    between();
  }
  return true;
}

// The same, sleeping a millisecond between two asks.
template <class tHolds>
bool wait_until(tTestClock::time_point deadline, tHolds&& holds) {
  return wait_until(deadline, holds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}
