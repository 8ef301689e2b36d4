// The program's start-up and shut-down, as one function the program's main
// calls and the start-up tests run in a process of their own.
#pragma once

#include <functional>

// Starts the units, keeps a second instance of the same program base name
// from running (it ends at once with 0, showing nothing), runs the message
// loop until the session asks the program to close, and stops everything in
// the reverse order. `on_running` is called once the loop is about to run
// (the tests wait for it). Answers the process's exit status.
int larkspur_clock_run(int argc, char** argv, const std::function<void()>& on_running = {});
