/*
 * Fetches one http or https address into memory through libcurl, which is loaded at run time and
 * called only through a table of function pointers. The first request to pass the address check
 * fills that table, so no curl call may come before global_ready has returned an empty text. Get
 * then drives a single transfer in a loop that another thread can end through Abort. The two share
 * an atomic flag and, under a lock, the pointer to the running session. Failures come back as a
 * text in the result, not as exceptions of this code.
 */
#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The length test comes first because std::equal reads as many characters of text as start has.
// The casts keep bytes above 127 from reaching tolower as negative values, which it does not
// allow.
bool starts_with_no_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  return std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// libcurl is loaded with the first request, not with the program: with its
// TLS, directory and Kerberos libraries it would cost every start, and most
// skins fetch nothing. Once loaded it stays.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// clang-format off
#define CLOCK_CURL_FUNCTIONS(X) \
  X(curl_global_init)           \
  X(curl_easy_init)             \
  X(curl_easy_cleanup)          \
  X(curl_easy_setopt)           \
  X(curl_easy_getinfo)          \
  X(curl_easy_strerror)         \
  X(curl_multi_init)            \
  X(curl_multi_cleanup)         \
  X(curl_multi_add_handle)      \
  X(curl_multi_remove_handle)   \
  X(curl_multi_perform)         \
  X(curl_multi_info_read)       \
  X(curl_multi_poll)            \
  X(curl_multi_wakeup)
// clang-format on

// The functions we call, looked up once, under the once flag; never changed after.
struct rCurl {
// The header serves only for the types here: decltype does not evaluate its operand, so the
// program needs no link to libcurl.
#define CLOCK_CURL_POINTER(name) decltype(&::name) name = nullptr;
  CLOCK_CURL_FUNCTIONS(CLOCK_CURL_POINTER)
#undef CLOCK_CURL_POINTER
};
rCurl gCurl;

// Loads and starts libcurl once; empty when it is ready, else why not.
const std::string& global_ready() {
  // A failure is kept as well: later calls return the same text and do not try to load again.
  // Threads that arrive during the first call wait for it to end.
  static std::once_flag once;
  static std::string why;
  std::call_once(once, [] {
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* text = dlerror();
      why = std::string("the HTTP library cannot be loaded: ") + (text != nullptr ? text : kCurlLibrary);
      return;
    }
    const char* missing = nullptr;
// The first missing name is kept for the error text, while the lookups after it still run.
#define CLOCK_CURL_LOOKUP(name)                                            \
  gCurl.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (gCurl.name == nullptr && missing == nullptr) missing = #name;
    CLOCK_CURL_FUNCTIONS(CLOCK_CURL_LOOKUP)
#undef CLOCK_CURL_LOOKUP
    if (missing != nullptr)
      why = std::string("the HTTP library ") + kCurlLibrary + " lacks " + missing;
    else if (gCurl.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      why = "the HTTP library could not be initialised";
  });
  return why;
}

struct rBody {
  std::string data;
  size_t cap = 0;
  bool over = false;
};

// libcurl may call this many times for one answer. What is held never exceeds cap, so the
// subtraction cannot wrap. With a cap of 100 and 90 bytes held, a piece of 10 is taken, but one of
// 11 sets over and nothing of it is stored.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<rBody*>(user);
  size_t bytes = size * count;
  if (bytes > body->cap - body->data.size()) {
    body->over = true;
    return 0;  // makes the transfer fail
  }
  body->data.append(data, bytes);
  return bytes;
}

// Goes through gCurl, so a handle may exist only after global_ready has succeeded.
struct rCurlFree {
  void operator()(CURL* handle) const { gCurl.curl_easy_cleanup(handle); }
};

struct rMultiFree {
  void operator()(CURLM* handle) const { gCurl.curl_multi_cleanup(handle); }
};

}  // namespace

// The client is local and no one else can reach it, so a request made this way cannot be aborted.
rHttpResult http_get(std::string_view url, const rHttpOptions& options) {
  cHttpClient client;
  return client.Get(url, options);
}

// The flag is set before the lock is taken. If Get has not yet published its session, there is
// nothing to wake, but Get tests the flag after publishing and so still stops. Holding the lock
// during the wakeup keeps Get from destroying the session meanwhile.
void cHttpClient::Abort() {
  mAborted.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> hold(mLock);
  if (mMulti != nullptr) gCurl.curl_multi_wakeup(static_cast<CURLM*>(mMulti));
}

// Get does not clear the abort flag, so while it is set further requests are refused at once.
// mMulti has room for one session, so calls on the same client must not overlap, or Abort could
// miss one of them.
rHttpResult cHttpClient::Get(std::string_view url, const rHttpOptions& options) {
  rHttpResult result;
  if (Aborted()) {
    result.aborted = true;
    result.error = "the request was aborted";
    return result;
  }
  if (!starts_with_no_case(url, "http://") && !starts_with_no_case(url, "https://")) {
    result.error = "only http and https addresses can be fetched: \"" + std::string(url) + "\"";
    return result;
  }
  if (const std::string& why = global_ready(); !why.empty()) {
    result.error = why;
    return result;
  }
  std::unique_ptr<CURL, rCurlFree> handle(gCurl.curl_easy_init());
  if (!handle) {
    result.error = "no HTTP session could be had";
    return result;
  }
  CURL* curl = handle.get();
  // A string_view need not end in a zero, which libcurl expects, hence the copy.
  std::string address(url);
  std::string proxy = options.proxy_host;
  rBody body;
  body.cap = options.max_body_size;
  char message[CURL_ERROR_SIZE] = {};

  gCurl.curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  gCurl.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  gCurl.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  gCurl.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // A negative limit would mean endless redirects to libcurl, so it becomes 0, which follows none.
  gCurl.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, options.max_redirects)));
  // Signals would reach whatever thread the loader runs on.
  gCurl.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as a request for its default here and as no limit for the total time, so both
  // are raised to at least 1 ms.
  gCurl.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max(1, options.connect_timeout_ms)));
  gCurl.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1, options.total_timeout_ms)));
  // Stops early when the server announces a size that is too large; append_body catches answers
  // that turn out too long without saying so.
  gCurl.curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_size));
  // An empty proxy text switches proxies off, environment variables included.
  gCurl.curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  // Nor may the environment's no_proxy list bypass a proxy that was given.
  gCurl.curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (!proxy.empty() && options.proxy_port != 0)
    gCurl.curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(options.proxy_port));
  gCurl.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  gCurl.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  gCurl.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

  std::unique_ptr<CURLM, rMultiFree> multi(gCurl.curl_multi_init());
  if (!multi || gCurl.curl_multi_add_handle(multi.get(), curl) != CURLM_OK) {
    result.error = "no HTTP session could be had";
    return result;
  }
  {
    // Published only once the handle has been added, and withdrawn under the same lock before
    // multi goes out of scope.
    std::lock_guard<std::mutex> hold(mLock);
    mMulti = multi.get();
  }
  // The multi interface, so that Abort can wake the wait at once.
  CURLcode code = CURLE_OK;
  bool finished = false;
  while (!finished) {
    if (Aborted()) break;
    int running = 0;
    if (gCurl.curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message_info = gCurl.curl_multi_info_read(multi.get(), &queued)) {
      if (message_info->msg == CURLMSG_DONE) {
        code = message_info->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) {
      finished = true;
      break;
    }
    // Sleeps until there is traffic, a wakeup or one second has passed. A wakeup sent just before
    // the wait is not lost: it ends the next poll at once.
    if (gCurl.curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> hold(mLock);
    mMulti = nullptr;
  }
  gCurl.curl_multi_remove_handle(multi.get(), curl);
  // An abort that comes after the transfer has finished is ignored, and the answer is handled as
  // usual.
  if (!finished) {
    if (Aborted()) {
      result.aborted = true;
      result.error = "the request was aborted";
    } else {
      result.error = "the HTTP session failed";
    }
    return result;
  }
  long status = 0;
  gCurl.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int32_t>(status);
  // Tested before the general error, since a refused write would otherwise be reported as a mere
  // write failure.
  if (body.over || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = "the answer is larger than " + std::to_string(options.max_body_size) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    result.error = message[0] != 0 ? std::string(message) : std::string(gCurl.curl_easy_strerror(code));
    return result;
  }
  // Redirects have been followed by now, so this is the status of the last answer. Its body is
  // dropped, but result.status stays set for the caller.
  if (status < 200 || status > 299) {
    result.error = "the server answered with HTTP status " + std::to_string(status);
    return result;
  }
  result.ok = true;
  result.body = std::move(body.data);
  return result;
}
