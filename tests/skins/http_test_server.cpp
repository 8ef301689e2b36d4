/*
 * Runs a Python server as a child process and reaches it by a JSON file holding the routes and a
 * pipe on which it prints its port. The constructor writes an empty route object before the child
 * starts, then waits for the first line of output. A failure on the way leaves the port 0, which
 * is how callers see that it is not running. Request counts are asked of the server itself over
 * HTTP.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/http.h"

extern char** environ;

cHttpTestServer::cHttpTestServer() {
  std::string pattern = testing::TempDir() + "http-server-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  mFolder = pattern;
  mScript = mFolder + "/script.json";
  Script("{}");
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::string program = "python3";
  std::string server = CLOCK_HTTP_TEST_SERVER;
  char* arguments[] = {program.data(), server.data(), mScript.data(), nullptr};
  const int spawned = posix_spawnp(&mPid, "python3", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or fgets would wait forever if the child ended without
  // printing.
  close(pipe_ends[1]);
  if (spawned != 0) {
    mPid = -1;
    close(pipe_ends[0]);
    return;
  }
  FILE* out = fdopen(pipe_ends[0], "r");
  char line[32] = {};
  if (out != nullptr && fgets(line, sizeof line, out) != nullptr)
    mPort = static_cast<uint16_t>(std::atoi(line));
  if (out != nullptr) fclose(out);
}

cHttpTestServer::~cHttpTestServer() {
  if (mPid > 0) {
    kill(mPid, SIGKILL);
    // Reaps the child, so no zombie stays and it is gone before its folder is removed.
    waitpid(mPid, nullptr, 0);
  }
  if (!mFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
}

std::string cHttpTestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(mPort) + std::string(path);
}

void cHttpTestServer::Script(const std::string& json) {
  // Whole or not at all: the server may read it at any moment.
  const std::string written = mScript + ".new";
  {
    std::ofstream file(written, std::ios::binary | std::ios::trunc);
    file << json;
  }
  std::filesystem::rename(written, mScript);
}

int32_t cHttpTestServer::Count(std::string_view target) const {
  const rHttpResult answer = http_get(Url("/__count?" + std::string(target)));
  // -1 tells a failed request from a count of 0.
  return answer.ok ? std::atoi(answer.body.c_str()) : -1;
}

uint16_t closed_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose. The socket is bound but never listens, and 0 is returned if
  // that fails.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}
