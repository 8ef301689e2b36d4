#pragma once
// HTTP GET for web images, over libcurl. Meant for a loader thread: a request
// blocks for at most the total time-out, and another thread may abort it at
// any moment. Only http and https are spoken (redirects too), only a 2xx
// answer succeeds, the body is capped, and the proxy is only ever the one
// given: no proxy when the host is empty, whatever the environment says.
// libcurl is loaded with the first request, not with the program; without
// it every request fails with the reason, as a failed download does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct rHttpOptions {
  std::string proxy_host;   // empty: no proxy
  uint16_t proxy_port = 0;  // 0: the proxy's default port
  int32_t connect_timeout_ms = 10000;
  int32_t total_timeout_ms = 60000;
  size_t max_body_size = 16 * 1024 * 1024;
  int32_t max_redirects = 5;
};

struct rHttpResult {
  bool ok = false;       // a 2xx answer whose whole body is in `body`
  bool aborted = false;  // Abort ended it
  int32_t status = 0;    // the HTTP status, 0 when none arrived
  std::string body;      // empty unless ok
  std::string error;     // why it failed; empty when ok
};

// One client, one request at a time; Abort may come from any thread.
class cHttpClient {
 public:
  cHttpClient() = default;
  cHttpClient(const cHttpClient&) = delete;
  cHttpClient& operator=(const cHttpClient&) = delete;

  rHttpResult Get(std::string_view url, const rHttpOptions& options = {});
  // The request under way returns at once, and every later one fails.
  void Abort();
  bool Aborted() const { return mAborted.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> mAborted{false};
  std::mutex mLock;  // guards mMulti against a wake-up while it goes
  void* mMulti = nullptr;
};

rHttpResult http_get(std::string_view url, const rHttpOptions& options = {});
