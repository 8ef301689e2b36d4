// The session's ways of asking us to close, folded into one callback: a
// signal only writes a byte into a pipe (nothing else is safe inside a
// handler), and the UI thread reads it through a socket notifier.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QSessionManager>
#include <atomic>
#include <cerrno>

#include "platform/win_close_hook.h"

namespace {

constexpr int close_signals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> gCloseWriteEnd{-1};

void close_signal_handler(int) {
  const int saved = errno;
  const int fd = gCloseWriteEnd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a pending close; losing this byte loses nothing.
    [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct cCloseHook::rImpl {
  std::function<void()> on_close;
  int pipe_ends[2] = {-1, -1};
  struct sigaction previous[std::size(close_signals)] = {};
  size_t handlers_set = 0;
  std::unique_ptr<QSocketNotifier> notifier;

  void Drain() {
    char bytes[64];
    while (read(pipe_ends[0], bytes, sizeof bytes) > 0) {
    }
    if (on_close) on_close();
  }
};

cCloseHook::cCloseHook(std::function<void()> on_close) : fImpl(std::make_unique<rImpl>()) {
  fImpl->on_close = std::move(on_close);
  if (gCloseWriteEnd.load() >= 0) return;  // another hook owns the signals
  if (pipe2(fImpl->pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    fImpl->pipe_ends[0] = fImpl->pipe_ends[1] = -1;
    return;
  }
  gCloseWriteEnd.store(fImpl->pipe_ends[1]);
  struct sigaction action = {};
  action.sa_handler = close_signal_handler;
  sigemptyset(&action.sa_mask);
  for (int s : close_signals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (; fImpl->handlers_set < std::size(close_signals); ++fImpl->handlers_set) {
    if (sigaction(close_signals[fImpl->handlers_set], &action, &fImpl->previous[fImpl->handlers_set]) != 0)
      return;
  }
  fImpl->notifier = std::make_unique<QSocketNotifier>(fImpl->pipe_ends[0], QSocketNotifier::Read);
  rImpl* impl = fImpl.get();
  QObject::connect(fImpl->notifier.get(), &QSocketNotifier::activated, fImpl->notifier.get(),
                   [impl] { impl->Drain(); });
#ifndef QT_NO_SESSIONMANAGER
  if (qGuiApp) {
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, fImpl->notifier.get(),
                     [impl](QSessionManager&) {
                       if (impl->on_close) impl->on_close();
                     });
  }
#endif
  fInstalled = true;
}

cCloseHook::~cCloseHook() {
  for (size_t i = fImpl->handlers_set; i-- > 0;) sigaction(close_signals[i], &fImpl->previous[i], nullptr);
  fImpl->notifier.reset();
  if (fImpl->pipe_ends[1] >= 0) {
    gCloseWriteEnd.store(-1);
    close(fImpl->pipe_ends[1]);
    close(fImpl->pipe_ends[0]);
  }
}
