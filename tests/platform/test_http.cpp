/*
 * Fetches from a small server running on a thread of the test program and checks the result's
 * status, body and error text. The server notes the first line of each request before it answers,
 * so a test can tell which of two servers a request went to. The last test needs no server: it
 * starts children in which libcurl is unreadable or lacks its functions, and expects plain
 * failures.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "tests/platform/platform_test_support.h"

namespace {

// A tiny HTTP server on 127.0.0.1 and a free port: /ok answers "hello",
// /big 100,000 bytes, /redirect sends to a file address, /hang never answers, anything else 404. It records
// every request line, so that it can also stand as a proxy.
class cTinyServer {
 public:
  cTinyServer() {
    mListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one, so servers
    // in the same test never collide.
    address.sin_port = 0;
    EXPECT_EQ(bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(mListen, 8), 0);
    socklen_t size = sizeof address;
    getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &size);
    mPort = ntohs(address.sin_port);
    // Started last, since the loop uses the listening socket at once. A request sent before the
    // loop runs waits in the socket's queue.
    mThread = std::thread([this] { Loop(); });
  }
  ~cTinyServer() {
    mQuit = true;
    // The join comes before any close: afterwards the server thread no longer uses the listening
    // socket or adds to the held ones, so they need no lock.
    mThread.join();
    for (int fd : mHeld) close(fd);
    close(mListen);
  }
  uint16_t Port() const { return mPort; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
  }
  // Returns a copy made under the lock, because the server thread may add a line while the caller
  // reads.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(mLock);
    return mRequests;
  }

 private:
  void Loop() {
    while (!mQuit) {
      // Waits at most 10 ms at a time, so the loop soon sees the quit flag; a bare accept would
      // block until another client came.
      pollfd waiting{mListen, POLLIN, 0};
      if (poll(&waiting, 1, 10) <= 0) continue;
      int fd = accept(mListen, nullptr, nullptr);
      if (fd >= 0) Serve(fd);
    }
  }
  void Serve(int fd) {
    std::string request;
    char chunk[1024];
    // A request may arrive in pieces, so reading goes on until the blank line that ends the
    // headers. A GET has no body to wait for.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    std::string line = request.substr(0, request.find("\r\n"));
    {
      std::lock_guard<std::mutex> hold(mLock);
      // Recorded before the answer goes out, so once http_get returns an answer its request is
      // already in the list.
      mRequests.push_back(line);
    }
    if (line.find("/hang") != std::string::npos) {
      // The connection stays open without an answer. Closing it here would end the client's wait
      // as a broken connection instead of a timeout.
      mHeld.push_back(fd);
      return;
    }
    std::string body = "hello";
    std::string status = "200 OK";
    if (line.find("/redirect") != std::string::npos)
      status = "302 Found\r\nLocation: file:///etc/hostname";
    else if (line.find("/big") != std::string::npos)
      body.assign(100000, 'x');
    else if (line.find("/ok") == std::string::npos) {
      status = "404 Not Found";
      body = "missing";
    }
    std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < answer.size();) {
      // send may take only part of a large answer, hence the loop. MSG_NOSIGNAL matters when the
      // client gives up early, as with the size cap: the write then fails instead of ending the
      // whole test program with SIGPIPE.
      ssize_t put = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    close(fd);
  }

  int mListen = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mQuit{false};
  std::mutex mLock;
  std::vector<std::string> mRequests;
  std::vector<int> mHeld;
  std::thread mThread;
};

TEST(Http, AnswersAndFailures) {
  cTinyServer server;
  rHttpResult ok = http_get(server.Url("/ok"));
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello");
  EXPECT_EQ(ok.error, "");

  rHttpResult missing = http_get(server.Url("/nothing"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  // The server did send a body with the 404, but a failed result does not pass it on.
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(missing.error, "the server answered with HTTP status 404");

  rHttpOptions small;
  // The answer to /big is 100,000 bytes, a hundred times this cap.
  small.max_body_size = 1000;
  rHttpResult big = http_get(server.Url("/big"), small);
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.body, "");
  EXPECT_EQ(big.error, "the answer is larger than 1000 bytes");
  EXPECT_TRUE(http_get(server.Url("/big")).ok) << "the default cap takes ordinary images";

  rHttpOptions quick;
  quick.total_timeout_ms = 200;
  rHttpResult hang = http_get(server.Url("/hang"), quick);
  EXPECT_FALSE(hang.ok);
  // The first letter is left out so that both Timed out and timed out match.
  EXPECT_NE(hang.error.find("imed out"), std::string::npos) << hang.error;
}

TEST(Http, OnlyHttpAndHttpsAddresses) {
  for (const char* url :
       {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/ok", ""}) {
    rHttpResult refused = http_get(url);
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.error, "only http and https addresses can be fetched: \"" + std::string(url) + "\"");
  }
  cTinyServer server;
  rHttpResult redirected = http_get(server.Url("/redirect"));
  EXPECT_FALSE(redirected.ok);
  EXPECT_EQ(redirected.body, "");
  // Only the word file is looked for, as the redirect must be refused for its scheme; the exact
  // wording is left open.
  EXPECT_NE(redirected.error.find("file"), std::string::npos) << redirected.error;
}

TEST(Http, ProxyOnlyWhenGiven) {
  cTinyServer target;
  cTinyServer proxy;
  std::string via = "http://127.0.0.1:" + std::to_string(proxy.Port());
  const char* saved = std::getenv("http_proxy");
  // Copied at once, because the setenv that follows may invalidate the pointer getenv returned.
  std::string kept = saved != nullptr ? saved : "";
  setenv("http_proxy", via.c_str(), 1);

  // No host: straight to the server, whatever the environment says.
  EXPECT_TRUE(http_get(target.Url("/ok")).ok);
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(target.Requests().size(), 1u);

  rHttpOptions options;
  options.proxy_host = "127.0.0.1";
  options.proxy_port = proxy.Port();
  rHttpResult through = http_get(target.Url("/ok"), options);
  EXPECT_TRUE(through.ok) << through.error;
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // A proxy is sent the whole address in the request line, where a server asked directly gets only
  // the path. The proxy here answers by itself, so the target's count stays at 1.
  EXPECT_EQ(proxy.Requests()[0], "GET " + target.Url("/ok") + " HTTP/1.1");
  EXPECT_EQ(target.Requests().size(), 1u);

  // A variable that was unset is removed again rather than left empty.
  if (saved != nullptr)
    setenv("http_proxy", kept.c_str(), 1);
  else
    unsetenv("http_proxy");
}

}  // namespace

// Without libcurl every request fails with the reason, as a failed download
// does, and later ones the same way. Each case runs in a child started with
// the library path set (the loader reads it only at a program's start).
TEST(HttpDeathTest, WithoutTheLibraryRequestsFailClearly) {
  // This style starts the program anew for the child instead of only forking, which is what makes
  // the loader read the changed library path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder folder;
  struct Case {
    bool library;
    const char* says;
  };
  const Case cases[] = {
      {false, "^the HTTP library cannot be loaded: .*libcurl\\.so\\.4.*$"},
      {true, "^the HTTP library libcurl\\.so\\.4 lacks curl_global_init$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    put_stand_in_library(folder.path(), "libcurl.so.4", c.library);
    // Must be in place before the child starts. The child repeats the test from its top and makes
    // a folder of its own, but its loader searches the parent's folder, named in the environment
    // it inherited.
    EnvOverride path("LD_LIBRARY_PATH", folder.path());
    // The child exits with 0 only if both requests fail with the same text and the first is not
    // marked as aborted; the text on stderr must match the case's pattern too.
    EXPECT_EXIT(
        {
          cHttpClient client;
          const rHttpResult first = client.Get("http://127.0.0.1:9/image.png");
          const rHttpResult again = http_get("https://127.0.0.1:9/image.png");
          client.Abort();  // nothing under way, nothing loaded: no harm
          std::fprintf(stderr, "%s", first.error.c_str());
          std::filesystem::remove_all(folder.path());  // the child's own; _Exit skips its destructor
          std::_Exit(!first.ok && !again.ok && !first.aborted && again.error == first.error ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.says);
  }
}
