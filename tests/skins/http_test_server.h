// The scripted HTTP server of the web-image tests, run as a child process on
// 127.0.0.1 at a port the system picks (http_test_server.py).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

class cHttpTestServer {
 public:
  // Starts the server with no routes (every path answers 404).
  cHttpTestServer();
  // Ends the process it started.
  ~cHttpTestServer();
  cHttpTestServer(const cHttpTestServer&) = delete;
  cHttpTestServer& operator=(const cHttpTestServer&) = delete;

  bool Running() const { return mPort != 0; }
  uint16_t Port() const { return mPort; }
  std::string Url(std::string_view path) const;
  // The routes, as the JSON object the server reads for each request.
  void Script(const std::string& json);
  // Requests whose target was this (a path, or the whole address when the
  // server was asked as a proxy).
  int32_t Count(std::string_view target) const;

 private:
  pid_t mPid = -1;
  uint16_t mPort = 0;
  std::string mFolder;
  std::string mScript;
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t closed_port();
