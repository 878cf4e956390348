// The libcurl transport's platform cache, on a clock the test moves.
#include "curl/cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "raw_server.hpp"
#include "server_fixture.hpp"
#include "temp_dir.hpp"

namespace qiv_part_http::test {
namespace {

// Each test gets a shared cache over its own temporary directory and a clock that moves only when
// the test changes `now`, so expiry needs no sleeping.
class CacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    curl::Cache::reset_shared(dir.path(), [this] { return now.load(); });
  }
  // The clock callback captures the fixture, so the shared cache must let go of it before the
  // fixture's members are destroyed.
  void TearDown() override { curl::Cache::reset_shared(std::nullopt, nullptr); }

  TempDir dir;
  // Atomic because the cache also works off the test's thread and may read the clock there.
  std::atomic<std::int64_t> now{1'700'000'000};
};

// Two counters tell the cases apart: hits() counts requests that reached the server, while the
// "generated N" text advances only when a full body is produced. A 304 raises the first and not
// the second.
TEST_F(CacheTest, FreshAnswersComeFromTheCacheAndStaleOnesAreRevalidated) {
  ServerFixture f;
  auto client = f.client();
  const std::string url = f.url("/cache/30");
  EXPECT_EQ(client.fetch(Request::get(url))->text(), "generated 1");
  auto cached = client.fetch(Request::get(url));
  EXPECT_EQ(cached->text(), "generated 1");
  EXPECT_EQ(cached->status, 200);
  EXPECT_EQ(f.server->hits("/cache/30"), 1u);
  // One second past the 30 in the path, so the stored answer is stale and has to be checked with
  // the server.
  now += 31;
  auto revalidated = client.fetch(Request::get(url));
  ASSERT_TRUE(revalidated);
  EXPECT_EQ(revalidated->status, 200);  // the server's 304 answered our own validators
  EXPECT_EQ(revalidated->text(), "generated 1");
  EXPECT_EQ(f.server->hits("/cache/30"), 2u);
  // Fresh again after the 304.
  EXPECT_EQ(client.fetch(Request::get(url))->text(), "generated 1");
  EXPECT_EQ(f.server->hits("/cache/30"), 2u);
  // The application's own validators get the server's 304 as it is.
  auto own = client.fetch(Request::get(url).header("If-None-Match", "\"qiv-cache-30\""));
  EXPECT_EQ(own->status, 304);
  EXPECT_TRUE(own->body.empty());
  // no-cache asks; no-store neither reads nor keeps; a client without a cache goes out.
  EXPECT_EQ(client.fetch(Request::get(url).header("Cache-Control", "no-cache"))->text(), "generated 1");
  // The four are the first load, the revalidation, the request with its own If-None-Match and the
  // no-cache one. The last still shows "generated 1", as the server had only confirmed the stored
  // body.
  EXPECT_EQ(f.server->hits("/cache/30"), 4u);
  EXPECT_EQ(client.fetch(Request::get(url).header("Cache-Control", "no-store"))->text(), "generated 2");
  EXPECT_EQ(f.builder().cache(std::nullopt).build().fetch(Request::get(url))->text(), "generated 3");
  // The no-store answer and the one for the cacheless client left the stored entry alone, so the
  // old text is still served.
  EXPECT_EQ(client.fetch(Request::get(url))->text(), "generated 1");
  client.clear_cache();
  // Number 4 because 2 and 3 went to the two requests that bypassed the cache; clearing forces a
  // new full body.
  EXPECT_EQ(client.fetch(Request::get(url))->text(), "generated 4");
}

// With max-age=0 every stored answer is stale at once, so each fetch reaches the server and the
// recorded requests show which validator the cache sent.
TEST_F(CacheTest, AChangedResourceReplacesBodyAndValidators) {
  std::vector<std::string> seen;
  std::mutex mutex;
  int version = 1;
  RawServer raw([&](int fd, const std::string& request) {
    std::string tag;
    {
      std::lock_guard lock(mutex);
      seen.push_back(request);
      const auto at = request.find("If-None-Match: ");
      // 15 is the length of "If-None-Match: ", so `tag` is the value up to the line end, quotes
      // included, and can be compared directly with `current`.
      if (at != std::string::npos) tag = request.substr(at + 15, request.find("\r\n", at) - at - 15);
    }
    const std::string current = "\"v" + std::to_string(version) + "\"";
    if (tag == current) {
      RawServer::send_all(fd, "HTTP/1.1 304 Not Modified\r\nETag: " + current + "\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::string body = "body " + std::to_string(version);
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nCache-Control: max-age=0\r\nETag: " + current + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  });
  auto client = Client::builder().session(Session::make()).build();
  EXPECT_EQ(client.fetch(Request::get(raw.url()))->text(), "body 1");
  EXPECT_EQ(client.fetch(Request::get(raw.url()))->text(), "body 1");  // revalidated
  version = 2;
  EXPECT_EQ(client.fetch(Request::get(raw.url()))->text(), "body 2");  // changed: a full 200
  EXPECT_EQ(client.fetch(Request::get(raw.url()))->text(), "body 2");  // revalidated against v2
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].find("If-None-Match"), std::string::npos);
  EXPECT_NE(seen[1].find("If-None-Match: \"v1\""), std::string::npos);
  // The third request still carries v1, as the client cannot know of the change before asking. The
  // full 200 it gets must replace the stored tag as well as the body, which the fourth request
  // proves by sending v2.
  EXPECT_NE(seen[2].find("If-None-Match: \"v1\""), std::string::npos);
  EXPECT_NE(seen[3].find("If-None-Match: \"v2\""), std::string::npos);
}

// Drives a cache object directly, without a client or server, so the request headers that Vary
// depends on can be given by hand.
TEST_F(CacheTest, VaryAndNoStoreAndFiles) {
  curl::Cache cache(dir.path(), CacheCapacity{}, [this] { return now.load(); });
  ResponseHead head{200, {{"Cache-Control", "max-age=60"}, {"Vary", "Accept-Language"}, {"Content-Encoding", "gzip"}}, "u"};
  ASSERT_TRUE(cache.store("https://v.example/", {{"Accept-Language", "fr"}}, head, to_bytes("bonjour")));
  EXPECT_TRUE(cache.lookup("https://v.example/", {{"accept-language", "fr"}}));
  EXPECT_FALSE(cache.lookup("https://v.example/", {{"Accept-Language", "de"}}));
  // A request without the header differs from one that sent "fr", so an absent value must not
  // match either.
  EXPECT_FALSE(cache.lookup("https://v.example/", {}));
  auto entry = cache.lookup("https://v.example/", {{"Accept-Language", "fr"}});
  EXPECT_FALSE(find_header(entry->headers, "content-encoding"));  // the body is kept decoded
  // Three answers that must be refused although max-age=60 would allow them: no-store forbids
  // keeping, "Vary: *" can match no later request, and a 206 is only part of a body.
  EXPECT_FALSE(cache.store("https://n.example/", {}, ResponseHead{200, {{"Cache-Control", "no-store, max-age=60"}}, "u"}, {}));
  EXPECT_FALSE(cache.store("https://n.example/", {}, ResponseHead{200, {{"Vary", "*"}, {"Cache-Control", "max-age=60"}}, "u"}, {}));
  EXPECT_FALSE(cache.store("https://n.example/", {}, ResponseHead{206, {{"Cache-Control", "max-age=60"}}, "u"}, {}));
  // The file is written off the calling thread, 0600, and read back by a cache that starts later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::filesystem::path file;
  // The write happens in the background, so the test polls for up to ten seconds of real time, not
  // the fixture's clock. Names ending in ".partial" are skipped as unfinished files.
  while (file.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
      if (f.path().extension() != ".partial") file = f.path();
    std::this_thread::yield();
  }
  ASSERT_FALSE(file.empty());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new object over the same directory has nothing in memory, so a hit here must come from the
  // file. The clock has not moved, so the entry is still within its 60 seconds.
  curl::Cache later(dir.path(), CacheCapacity{}, [this] { return now.load(); });
  auto read = later.lookup("https://v.example/", {{"Accept-Language", "fr"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(as_text(read->body), "bonjour");
}

}  // namespace
}  // namespace qiv_part_http::test
