// Web pictures of image entries, against a scripted server on this machine:
// what arrives and is shown, how often the timer asks, what keeps the old
// picture, which proxy is used, and freeing a skin while its downloads run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"
#include "skins/com_skins_objects.h"
#include "skins/com_web_images.h"
#include "test_skin_document_support.h"
#include "test_ui_loop.h"
#include "tests/render/test_context_support.h"
#include "tests/wait_until.h"

using namespace std::chrono_literals;

namespace {

const char kRed[] = R"("/pic.png": {"png": [8, 8, 255, 0, 0]})";

std::chrono::milliseconds time_of(const std::function<void()>& work) {
  const auto from = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

class WebImages : public testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_ui_loop(); }

  void SetUp() override {
    ASSERT_TRUE(server.Running());
    TURLImageTimer::SetRequestLimits(rHttpOptions{});
  }
  void TearDown() override { TURLImageTimer::SetRequestLimits(rHttpOptions{}); }

  // A skin whose back branch holds one 8 x 8 web image "pic", inside a group
  // so that the walks through groups are part of every test.
  std::unique_ptr<rSkinClock> Skin(const std::string& url, const std::string& keys = "") {
    auto skin = std::make_unique<rSkinClock>();
    const std::string entry =
        "~[foreach <group;type=NONE>]\n~{draw_image <entry;name=\"pic\";x=\"0\";y=\"0\";"
        "width=\"8\";height=\"8\";webimg=yes;link=\"" +
        url + "\"" + keys + ">}\n~]";
    EXPECT_TRUE(read_skin(*skin, skin_with_back(entry))) << testing::PrintToString(skin_errors(*skin));
    image = nullptr;
    rDrawEntry* group =
        cDrawEntries::FindByKind(skin->BranchByCode(rSkinClock::kFirstBranch + 1), opcGroup, etNONE);
    EXPECT_NE(group, nullptr);
    if (group != nullptr)
      if (rDrawEntry* e = cDrawEntries::FindByName(group->List(), "pic"))
        image = dynamic_cast<rObjImage*>(e->Object());
    EXPECT_NE(image, nullptr);
    changes = 0;
    skin->OnChange = [this](cBase*) {
      ++changes;
      change_thread = std::this_thread::get_id();
    };
    skin->origin_x = skin->origin_y = 0;
    skin->rotation = 0;
    return skin;
  }

  bool Shows(rSkinClock& skin, uint8_t r, uint8_t g, uint8_t b, const char* picture = nullptr) {
    // Room around the 8 x 8 box, which the picture must not leave.
    rContextTarget target(12, 12);
    skin.Lock();
    image->Draw(&target.context, &skin);
    skin.Unlock();
    if (picture != nullptr) target.WritePng(picture);
    return target.Alpha(10, 10) == 0 && target.Alpha(4, 4) == 255 && target.Red(4, 4) == r &&
           target.Green(4, 4) == g && target.Blue(4, 4) == b;
  }

  bool Settled() { return image->timer == nullptr || !image->timer->Downloading(); }

  cHttpTestServer server;
  rObjImage* image = nullptr;
  int changes = 0;
  std::thread::id change_thread;
};

TEST_F(WebImages, APictureArrivesOnceOnTheUIThreadAndShowsInItsBox) {
  server.Script(std::string("{") + kRed + "}");
  auto skin = Skin(server.Url("/pic.png"));
  EXPECT_FALSE(Shows(*skin, 255, 0, 0));
  skin->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return changes > 0; }));
  ASSERT_TRUE(pump_until([&] { return Settled(); }));
  pump_for(50ms);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(change_thread, std::this_thread::get_id());
  EXPECT_EQ(server.Count("/pic.png"), 1);
  EXPECT_TRUE(Shows(*skin, 255, 0, 0, "web_image_arrived"));
  EXPECT_EQ(image->ImageCount(), 0) << "a web picture is not the container's";
}

TEST_F(WebImages, RefreshPeriodsAreTheSkinsOwnAndOnlyAskedForImagesDownload) {
  server.Script(std::string("{") + kRed + "}");
  const struct {
    const char* keys;
    uint8_t mode;
    bool has_timer, repeats;
    uint32_t interval_ms;
  } cases[] = {
      {";dorefr=yes;refr=0", 1, true, true, 1000},  // no period: once a second, not a busy loop
      {";dorefr=yes;refr=-5", 1, true, true, 1000},
      {";dorefr=yes;refr=1", 1, true, true, 1000},
      {";dorefr=yes;refr=10", 1, true, true, 10000},
      {";dorefr=yes;refr=90", 1, true, true, 90000},
      {";dorefr=no;refr=90", 1, true, false, 0},
      {";dorefr=yes;refr=90", 0, true, false, 0},  // once, whatever the entry says
      {";dowimg=no;dorefr=yes;refr=90", 1, false, false, 0},
      {";dorefr=yes;refr=90", 2, false, false, 0},
  };
  int32_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" mode ") + std::to_string(c.mode));
    auto skin = Skin(server.Url("/pic.png"), c.keys);
    skin->StartWebImages(c.mode);
    ASSERT_EQ(image->timer != nullptr, c.has_timer);
    if (c.has_timer) {
      ++expected_requests;
      EXPECT_EQ(image->timer->Enabled(), c.repeats);
      if (c.repeats) {
        EXPECT_EQ(image->timer->Interval(), c.interval_ms);
      }
      ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
    }
    pump_for(30ms);
    EXPECT_EQ(server.Count("/pic.png"), expected_requests);
  }
}

TEST_F(WebImages, TicksDuringADownloadAskForOneMoreNotAChain) {
  server.Script(R"({"/pic.png": {"png": [8, 8, 255, 0, 0], "delay": 0.3}})");
  auto skin = Skin(server.Url("/pic.png"));
  skin->StartWebImages(0);
  ASSERT_NE(image->timer, nullptr);
  // Ticks while the answer is on its way.
  ASSERT_TRUE(pump_until([&] { return server.Count("/pic.png") == 1; }));
  for (int tick = 0; tick < 3; ++tick) image->timer->StartDownload();
  ASSERT_TRUE(pump_until([&] { return changes == 2 && Settled(); }));
  pump_for(400ms);
  EXPECT_EQ(server.Count("/pic.png"), 2);
  EXPECT_EQ(changes, 2);
  // A tick once it is done is a new download.
  image->timer->StartDownload();
  ASSERT_TRUE(pump_until([&] { return changes == 3 && Settled(); }));
  EXPECT_EQ(server.Count("/pic.png"), 3);
}

TEST_F(WebImages, AFailedDownloadKeepsTheOldPicture) {
  const std::string port = std::to_string(server.Port());
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/pic.png";
  server.Script(std::string("{") + kRed + R"(,
    "/missing.png": {"status": 404, "png": [8, 8, 0, 0, 255]},
    "/error.png": {"status": 500, "png": [8, 8, 0, 0, 255]},
    "/damaged.png": {"png": [8, 8, 0, 0, 255], "damaged": true},
    "/huge.png": {"size": 16777217},
    "/capped.png": {"png": [64, 64, 0, 0, 255]},
    "/silent.png": {"png": [8, 8, 0, 0, 255], "stall": true},
    "/to-file.png": {"status": 302, "headers": {"Location": "file:///etc/hostname"}},
    "/to-ftp.png": {"status": 302, "headers": {"Location": "ftp://127.0.0.1:)" +
                port + R"(/pic.png"}}})");
  const struct {
    std::string url;
    const char* target;  // what reaches the server, when anything does
    size_t cap;
  } cases[] = {
      {server.Url("/missing.png"), "/missing.png", 0},
      {server.Url("/error.png"), "/error.png", 0},
      {server.Url("/damaged.png"), "/damaged.png", 0},
      {server.Url("/huge.png"), "/huge.png", 0},  // over the 16 MiB cap
      {server.Url("/capped.png"), "/capped.png", 100},
      {server.Url("/silent.png"), "/silent.png", 0},
      {server.Url("/to-file.png"), "/to-file.png", 0},
      {server.Url("/to-ftp.png"), "/to-ftp.png", 0},
      {refused, nullptr, 0},
      {"file:///etc/hostname", nullptr, 0},
      {"ftp://127.0.0.1:" + port + "/pic.png", nullptr, 0},
  };
  int32_t pictures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TURLImageTimer::SetRequestLimits(rHttpOptions{});
    auto skin = Skin(server.Url("/pic.png"));
    skin->StartWebImages(0);
    ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
    ++pictures;
    rHttpOptions limits;
    limits.total_timeout_ms = 500;  // for the silent server
    if (c.cap > 0) limits.max_body_size = c.cap;
    TURLImageTimer::SetRequestLimits(limits);
    const int32_t before = c.target != nullptr ? server.Count(c.target) : 0;
    image->link = c.url;
    skin->StartWebImages(0);
    ASSERT_TRUE(pump_until([&] { return Settled(); }));
    pump_for(20ms);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Shows(*skin, 255, 0, 0));
    if (c.target != nullptr) {
      EXPECT_EQ(server.Count(c.target), before + 1);
    }
    EXPECT_EQ(server.Count("/pic.png"), pictures) << "only the first picture reached the server";
  }
}

// Sets the environment variable for the scope, and puts the old value back.
class rEnvironmentValue {
 public:
  rEnvironmentValue(const char* name, const std::string& value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old, mHad = true;
    setenv(name, value.c_str(), 1);
  }
  ~rEnvironmentValue() {
    if (mHad)
      setenv(mName, mOld.c_str(), 1);
    else
      unsetenv(mName);
  }

 private:
  const char* mName;
  std::string mOld;
  bool mHad = false;
};

struct rArrivals {
  std::atomic<int> count{0};
  static bool Take(void* data, cBitmap* bitmap, TURLImageTimer*) {
    static_cast<rArrivals*>(data)->count.fetch_add(1);
    bitmap->Release();
    return true;
  }
};

TEST_F(WebImages, OnlyTheGivenProxyIsUsed) {
  server.Script(std::string("{") + kRed + "}");
  {
    // The entries pass no proxy: the environment's proxies must not apply.
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
    rEnvironmentValue http("http_proxy", dead), https("HTTPS_PROXY", dead), all("ALL_PROXY", dead);
    auto skin = Skin(server.Url("/pic.png"));
    skin->StartWebImages(0);
    ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
    EXPECT_EQ(server.Count("/pic.png"), 1);
  }
  // Given a proxy, the request goes to it with the whole address, whatever
  // the environment exempts.
  rArrivals arrivals;
  {
    rEnvironmentValue no_proxy("no_proxy", "*"), no_proxy_upper("NO_PROXY", "*");
    TURLImageTimer timer(nullptr, "http://pictures.invalid/pic.png", "127.0.0.1",
                         std::to_string(server.Port()), 0, false, &arrivals, rArrivals::Take);
    ASSERT_TRUE(pump_until([&] { return !timer.Downloading(); }));
  }
  EXPECT_EQ(arrivals.count.load(), 1);
  EXPECT_EQ(server.Count("http://pictures.invalid/pic.png"), 1);
}

TEST_F(WebImages, FreeingTheSkinEndsItsDownloadsAtOnce) {
  server.Script(R"({"/slow.png": {"png": [8, 8, 255, 0, 0], "delay": 30},
                    "/stalled.png": {"png": [64, 64, 255, 0, 0], "stall": true},
                    "/pic.png": {"png": [8, 8, 255, 0, 0]}})");
  // Before the answer comes, and in the middle of a body that stopped coming.
  for (const char* path : {"/slow.png", "/stalled.png"}) {
    SCOPED_TRACE(path);
    const int32_t before = server.Count(path);
    auto skin = Skin(server.Url(path));
    skin->StartWebImages(1);
    ASSERT_TRUE(pump_until([&] { return server.Count(path) == before + 1; }));
    EXPECT_LT(time_of([&] { skin.reset(); }), 5s);
  }
  // Before the request went out.
  auto early = Skin(server.Url("/slow.png"));
  early->StartWebImages(1);
  EXPECT_LT(time_of([&] { early.reset(); }), 5s);

  // During the hand-over: the loader waits for the skin's lock with the
  // picture in hand, and the skin goes the moment it is let in.
  auto handing = Skin(server.Url("/pic.png"));
  handing->Lock();
  handing->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return server.Count("/pic.png") == 1; }));
  std::this_thread::sleep_for(20ms);
  handing->Unlock();
  handing.reset();

  // With the change event queued: it finds its skin gone and does nothing.
  int late_changes = 0;
  auto queued = Skin(server.Url("/pic.png"));
  queued->OnChange = [&](cBase*) { ++late_changes; };
  queued->StartWebImages(0);
  ASSERT_TRUE(wait_until(deadline_in(20s), [&] { return Settled(); }));  // no UI loop: the event waits
  EXPECT_TRUE(Shows(*queued, 255, 0, 0));
  queued.reset();
  pump_for(50ms);
  EXPECT_EQ(late_changes, 0);
}

TEST_F(WebImages, RestartingAbortsTheDownloadAndRefusesTheOldTimersPicture) {
  server.Script(R"({"/slow.png": {"png": [8, 8, 0, 0, 255], "delay": 30},
                    "/pic.png": {"png": [8, 8, 255, 0, 0]}})");
  auto skin = Skin(server.Url("/slow.png"));
  skin->StartWebImages(1);
  ASSERT_TRUE(pump_until([&] { return server.Count("/slow.png") == 1; }));
  image->link = server.Url("/pic.png");
  EXPECT_LT(time_of([&] { skin->StartWebImages(1); }), 5s);
  ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
  EXPECT_TRUE(Shows(*skin, 255, 0, 0));

  // A picture from a timer that is not the image's own is refused, and the
  // skin leaves it to the sender.
  TURLImageTimer stranger(nullptr, "", "", "", 0, false, nullptr, nullptr);
  cBitmap* blue = cBitmap::New(8, 8, cnBitmap32RGBA);
  ASSERT_NE(blue, nullptr);
  EXPECT_FALSE(skin->WebImageArrived(blue, &stranger));
  EXPECT_FALSE(skin->WebImageArrived(blue, nullptr));
  blue->Release();
  pump_for(20ms);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Shows(*skin, 255, 0, 0));
}

// The web pictures of one skin hold at most their budget together: a picture
// that would pass it is refused with the coded error and the one shown stays
// (a large one before it is decoded: 8000 x 8000 pixels in a quarter of a
// megabyte); a new picture may take the room of the one it replaces.
TEST_F(WebImages, PicturesShareTheSkinsBudgetAndAreRefusedBeyondIt) {
  server.Script(R"({"/pic.png": {"png": [8, 8, 255, 0, 0]},
                    "/blue.png": {"png": [8, 8, 0, 0, 255]},
                    "/vast.png": {"png": [8000, 8000, 0, 0, 255]},
                    "/green.png": {"png": [16, 16, 0, 255, 0]}})");
  auto skin = Skin(server.Url("/pic.png"));
  EXPECT_EQ(skin->web_pictures->Limit(), cnWebPictureBudget);
  skin->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
  EXPECT_EQ(skin->web_pictures->Used(), 8 * 8 * 4);
  image->link = server.Url("/vast.png");
  skin->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return Settled(); }));
  EXPECT_EQ(image->timer->RefusalCode(), errRunTime);
  EXPECT_EQ(image->timer->RefusalText(), "{picture budget}");
  EXPECT_EQ(server.Count("/vast.png"), 1);
  EXPECT_TRUE(Shows(*skin, 255, 0, 0));
  EXPECT_EQ(skin->web_pictures->Used(), 8 * 8 * 4);

  // A budget of exactly one small picture: a picture of the same size takes
  // the room of the one it replaces, a larger one is refused.
  auto tight = Skin(server.Url("/pic.png"));
  tight->web_pictures = std::make_shared<cPictureBudget>(8 * 8 * 4);
  tight->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return changes == 1 && Settled(); }));
  image->link = server.Url("/blue.png");
  tight->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return changes == 2 && Settled(); }));
  EXPECT_TRUE(Shows(*tight, 0, 0, 255));
  EXPECT_EQ(tight->web_pictures->Used(), 8 * 8 * 4);
  image->link = server.Url("/green.png");
  tight->StartWebImages(0);
  ASSERT_TRUE(pump_until([&] { return Settled() && image->timer->Refusals() == 1; }));
  EXPECT_EQ(image->timer->RefusalText(), "{picture budget}");
  EXPECT_TRUE(Shows(*tight, 0, 0, 255));
  EXPECT_EQ(tight->web_pictures->Used(), 8 * 8 * 4);
}

// Three web images of 16 x 16 pixels (1 KiB each) under a budget of two and
// a bit: two show, the third is refused, again after every new download.
TEST_F(WebImages, TheBudgetIsTheTotalOfTheSkinsPictures) {
  server.Script(R"({"/green.png": {"png": [16, 16, 0, 255, 0]}})");
  std::string entries;
  for (const char* name : {"a", "b", "c"})
    entries += std::string("~{draw_image <entry;name=\"") + name +
               "\";x=\"0\";y=\"0\";width=\"8\";height=\"8\";webimg=yes;link=\"" + server.Url("/green.png") +
               "\">}\n";
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, skin_with_back(entries)));
  std::atomic<int> arrived{0};
  skin.OnChange = [&](cBase*) { ++arrived; };
  const int64_t picture = 16 * 16 * 4;
  skin.web_pictures = std::make_shared<cPictureBudget>(2 * picture + 100);
  std::vector<rObjImage*> images;
  for (const char* name : {"a", "b", "c"})
    images.push_back(dynamic_cast<rObjImage*>(
        cDrawEntries::FindByName(skin.BranchByCode(rSkinClock::kFirstBranch + 1), name)->Object()));
  const auto settled = [&] {
    for (rObjImage* i : images)
      if (i->timer == nullptr || i->timer->Downloading()) return false;
    return true;
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    skin.StartWebImages(0);
    ASSERT_TRUE(pump_until(settled));
    int shown = 0, refused = 0;
    for (rObjImage* i : images) {
      shown += i->picture != nullptr;
      refused += i->timer->Refusals();
      if (i->picture == nullptr) EXPECT_EQ(i->timer->RefusalText(), "{picture budget}");
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(skin.web_pictures->Used(), 2 * picture);
  }
  EXPECT_EQ(server.Count("/green.png"), 6);
}

// Two pictures that each replace one of their own arrive at once, with the
// budget full of the two they replace: each finds room. The first hand-over
// waits a while (up to a deadline) for the other's, which a budget still
// counting the first one's old picture would refuse meanwhile.
struct rReplacements {
  std::shared_ptr<cPictureBudget> budget;
  int64_t picture = 0;
  std::atomic<TURLImageTimer*> timers[2] = {nullptr, nullptr};
  std::atomic<bool> first{true};
  std::atomic<int> taken{0};
  static bool Take(void* data, cBitmap* bitmap, TURLImageTimer* timer) {
    auto& race = *static_cast<rReplacements*>(data);
    if (race.first.exchange(false)) {
      const auto deadline = std::chrono::steady_clock::now() + 500ms;
      for (;;) {
        TURLImageTimer* other = timer == race.timers[0].load() ? race.timers[1].load() : race.timers[0].load();
        if (std::chrono::steady_clock::now() >= deadline || (other != nullptr && other->Refusals() != 0)) break;
        std::this_thread::sleep_for(2ms);
      }
    }
    // The picture it replaces goes, and its bytes with it.
    race.budget->Give(race.picture);
    bitmap->Release();
    race.taken.fetch_add(1);
    return true;
  }
};

TEST_F(WebImages, TwoReplacementsAtOnceEachFindTheRoomOfThePictureTheyReplace) {
  server.Script(R"({"/a.png": {"png": [16, 16, 0, 255, 0]}, "/b.png": {"png": [16, 16, 0, 0, 255]}})");
  rReplacements race;
  race.picture = 16 * 16 * 4;
  race.budget = std::make_shared<cPictureBudget>(2 * race.picture + 100);
  ASSERT_TRUE(race.budget->Take(2 * race.picture));  // the two old pictures
  {
    // Both are linked before either can hand over: the loaders wait for the
    // server's answers.
    TURLImageTimer a(nullptr, server.Url("/a.png"), "", "", 0, false, &race, rReplacements::Take, race.budget,
                     race.picture);
    race.timers[0] = &a;
    TURLImageTimer b(nullptr, server.Url("/b.png"), "", "", 0, false, &race, rReplacements::Take, race.budget,
                     race.picture);
    race.timers[1] = &b;
    ASSERT_TRUE(pump_until([&] { return !a.Downloading() && !b.Downloading(); }));
    EXPECT_EQ(a.Refusals() + b.Refusals(), 0) << b.RefusalText();
    race.timers[0] = nullptr;
    race.timers[1] = nullptr;
  }
  EXPECT_EQ(race.taken.load(), 2);
  EXPECT_EQ(race.budget->Used(), 2 * race.picture);
}

// Freeing loaders never waits for their threads: 400 loaders whose requests
// stall (a server that takes the connections and never answers) are freed at
// once, none hands anything over, and their threads end on their own.
TEST(WebImageLoaders, FreeingStalledLoadersDoesNotWaitForTheirThreads) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1000), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/pic.png";
  // Connections waiting to be taken: the listening socket's queue.
  const auto queued = [&] {
    tcp_info info{};
    socklen_t size = sizeof info;
    return getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? int(info.tcpi_unacked) : -1;
  };
  int somaxconn = 128;
  std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;

  rArrivals arrivals;
  std::vector<std::unique_ptr<TURLImageLoader>> loaders;
  for (int k = 0; k < 400; ++k) {
    loaders.push_back(
        std::make_unique<TURLImageLoader>(nullptr, &arrivals, rArrivals::Take, "", "", url, rHttpOptions{}));
    loaders.back()->Start();
  }
  ASSERT_TRUE(wait_until(deadline_in(30s), [&] {
    return queued() >= std::min(400, std::min(1000, somaxconn));
  })) << queued();
  for (const auto& loader : loaders) EXPECT_FALSE(loader->Ended());
  // Far more than freeing takes; a join of each stalled thread took seconds.
  EXPECT_LT(time_of([&] { loaders.clear(); }), 2s);
  EXPECT_TRUE(wait_until(deadline_in(60s), [] { return TURLImageLoader::Running() == 0; }))
      << TURLImageLoader::Running();
  EXPECT_EQ(arrivals.count.load(), 0);
  close(listener);
}

TEST(WebImageDecoder, FollowsTheAddressExtension) {
  const struct {
    const char* url;
    uint8_t decoder;
  } cases[] = {
      {"http://a/b.png", 2},
      {"http://a/b.PNG", 2},
      {"http://a/b.jng", 3},
      {"http://a/b.jpeg", 1},
      {"http://a/b.JPG", 1},
      {"http://a/b.PNG?x=1", 1},
      {"http://a/b", 1},
      {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(web_image_decoder(c.url), c.decoder) << c.url;
}

}  // namespace
