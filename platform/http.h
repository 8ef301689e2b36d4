#pragma once
// One blocking HTTP GET for web images, over libcurl. Meant for a loader
// thread: it blocks for at most the total time-out. Only http and https are
// spoken (redirects too), the body is capped, and the proxy is only ever the
// one given: no proxy when the host is empty, whatever the environment says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct rHttpOptions {
  std::string proxy_host;   // empty: no proxy
  uint16_t proxy_port = 0;  // 0: the proxy's default port
  int32_t connect_timeout_ms = 10000;
  int32_t total_timeout_ms = 30000;
  size_t max_body_size = 16 * 1024 * 1024;
  int32_t max_redirects = 5;
};

struct rHttpResult {
  bool ok = false;     // a 2xx answer whose whole body is in `body`
  int32_t status = 0;  // the HTTP status, 0 when none arrived
  std::string body;    // empty unless ok
  std::string error;   // why it failed; empty when ok
};

rHttpResult http_get(std::string_view url, const rHttpOptions& options = {});
