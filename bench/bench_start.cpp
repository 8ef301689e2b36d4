// Exec to first window mapped: starts a program, watches the X server for a
// window of that process (_NET_WM_PID) that becomes viewable, and kills the
// program when it is. The time runs from just before the fork until the
// window is seen; the server is watched through its creation events with a
// 1 ms re-check, so the figure has no polling interval of whole processes in
// it (xdotool's --sync waits half a second between looks).
//
//   bench_start [--rounds N] -- COMMAND [ARG ...]
//     N rounds (default 20) of COMMAND and of "xclock -render -update 1" in
//     turn; each start on its own line, then the medians in ms and the ratio
//     of ours to xclock's last.
//   bench_start --once -- COMMAND [ARG ...]
//     one start of COMMAND: its time in ms.
// Needs DISPLAY (bench/start_x.sh runs it on a private desktop). Exits 2 on
// a usage error, 1 when a program shows no window within 20 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tClock = std::chrono::steady_clock;

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: bench_start [--rounds N | --once] -- COMMAND [ARG ...]\n");
  std::exit(2);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_start: %s\n", what.c_str());
  std::exit(1);
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (r == nullptr) fail(std::string("cannot intern ") + name);
  const xcb_atom_t atom = r->atom;
  std::free(r);
  return atom;
}

struct rWatch {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t pid_atom = 0;

  rWatch() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) fail("cannot open the display");
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    pid_atom = intern(c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
  }
  ~rWatch() { xcb_disconnect(c); }

  // Whether one of the windows is viewable and belongs to the process; windows
  // of other processes are dropped from the list.
  bool Shown(std::vector<xcb_window_t>& windows, pid_t pid) {
    std::vector<xcb_get_property_cookie_t> props;
    std::vector<xcb_get_window_attributes_cookie_t> attrs;
    for (xcb_window_t w : windows) {
      props.push_back(xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1));
      attrs.push_back(xcb_get_window_attributes(c, w));
    }
    bool shown = false;
    std::vector<xcb_window_t> kept;
    for (size_t i = 0; i < windows.size(); ++i) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(c, props[i], nullptr);
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attrs[i], nullptr);
      bool keep = p != nullptr && a != nullptr;  // gone windows answer errors
      if (keep && xcb_get_property_value_length(p) == 4) {
        const uint32_t owner = *static_cast<uint32_t*>(xcb_get_property_value(p));
        keep = owner == static_cast<uint32_t>(pid);
        if (keep && a->map_state == XCB_MAP_STATE_VIEWABLE) shown = true;
      }
      if (keep) kept.push_back(windows[i]);
      std::free(p);
      std::free(a);
    }
    windows.swap(kept);
    return shown;
  }

  // Starts the command; the milliseconds until a window of it is viewable.
  double Start(char** command) {
    // Whatever was created before belongs to someone else.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    const tClock::time_point t0 = tClock::now();
    const pid_t pid = fork();
    if (pid < 0) fail("cannot fork");
    if (pid == 0) {
      // What the program says is not ours to show.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1), dup2(null, 2);
      execvp(command[0], command);
      _exit(127);
    }
    std::vector<xcb_window_t> windows;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    double ms = -1;
    while (ms < 0) {
      bool changed = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7F) == XCB_CREATE_NOTIFY) {
          const xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
          xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
          windows.push_back(w);
        }
        changed = true;
        std::free(e);
      }
      if (xcb_connection_has_error(c)) fail("the X connection broke");
      if (!windows.empty() && Shown(windows, pid)) {
        ms = std::chrono::duration<double, std::milli>(tClock::now() - t0).count();
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) fail(std::string(command[0]) + " ended without a window");
      if (tClock::now() - t0 > std::chrono::seconds(20)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        fail(std::string(command[0]) + " showed no window within 20 s");
      }
      if (!changed) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 1);
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  bool once = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > 1000) usage();
      rounds = static_cast<int>(n);
    } else {
      usage();
    }
  }
  if (i + 1 >= argc) usage();
  char** command = argv + i + 1;
  rWatch watch;
  if (once) {
    std::printf("%.1f\n", watch.Start(command));
    return 0;
  }
  char xclock_name[] = "xclock", render[] = "-render", update[] = "-update", one[] = "1";
  char* xclock[] = {xclock_name, render, update, one, nullptr};
  std::vector<double> ours, theirs;
  for (int r = 1; r <= rounds; ++r) {
    ours.push_back(watch.Start(command));
    theirs.push_back(watch.Start(xclock));
    std::printf("round %d: ours %.1f ms, xclock %.1f ms\n", r, ours.back(), theirs.back());
    std::fflush(stdout);
  }
  std::printf("ours: exec to window mapped, ms: %.1f\n", median(ours));
  std::printf("xclock: exec to window mapped, ms: %.1f\n", median(theirs));
  std::printf("start ours/xclock time ratio: %.2f\n", median(ours) / median(theirs));
  return 0;
}
