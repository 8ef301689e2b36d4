// The session's ways of asking the program to close. Free of Qt.
#pragma once

#include <functional>
#include <memory>

// One close road for the signals a session sends at its end (SIGTERM,
// SIGINT, SIGHUP) and for the session manager's commit request: each reaches
// the callback on the UI thread. One hook may exist at a time.
class cCloseHook {
 public:
  explicit cCloseHook(std::function<void()> on_close);
  ~cCloseHook();
  cCloseHook(const cCloseHook&) = delete;
  cCloseHook& operator=(const cCloseHook&) = delete;

  // False when the signal handlers could not be set up.
  bool Installed() const { return fInstalled; }

 private:
  struct rImpl;
  std::unique_ptr<rImpl> fImpl;
  bool fInstalled = false;
};
