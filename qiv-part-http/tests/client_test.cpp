// The client on libcurl against the loopback test server.
#include <gtest/gtest.h>

#include <thread>

#include "qiv_process/sha256.hpp"
#include "server_fixture.hpp"

namespace qiv_part_http::test {
namespace {

// Redirects are off, so every status in the table is the one the route itself sent, never that of
// a page it points to.
TEST(Client, RoutesAnswerAsTheTableSays) {
  ServerFixture f;
  auto client = f.builder().redirects(Redirects::never()).build();
  struct Case {
    Method method;
    std::string path;
    std::uint16_t status;
    std::string body;
  };
  // 99 and 600 sit just outside the three-digit range 100 to 599: both come back as 400, while the
  // body still names the number asked for. The upload row sends no body, so its answer is the
  // length 0 followed by the SHA-256 of empty input.
  const std::vector<Case> cases = {
      {Method::Get, "/", 200, "qiv-http-ok"},
      {Method::Delete, "/", 200, "qiv-http-ok:DELETE"},
      {Method::Get, "/nope", 404, "not found"},
      {Method::Get, "/status/418", 418, "status 418"},
      {Method::Get, "/status/99", 400, "status 99"},
      {Method::Get, "/status/600", 400, "status 600"},
      {Method::Get, "/redirect/x", 400, "bad count"},
      {Method::Get, "/redirect/0", 200, "redirected"},
      {Method::Get, "/cookies", 200, "none"},
      {Method::Get, "/delay/5", 200, "waited 5"},
      {Method::Get, "/bearer/t", 401, "token required"},
      {Method::Get, "/basic-auth/u/p", 401, "credentials required"},
      {Method::Get, "/bytes/4/sha256", 200, qiv_process::sha256::to_hex(qiv_process::sha256::digest(testing::pattern(0, 4)))},
      {Method::Post, "/upload", 200, "0 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    auto r = client.fetch(Request(c.method, f.url(c.path)));
    // A 404 or 401 is still a result here. Only an exchange that brought no response at all makes
    // `r` an error, so the status has to be checked separately.
    ASSERT_TRUE(r) << c.path << ": " << r.error().text();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->text(), c.body) << c.path;
  }
  // Two rows ask for "/", one with GET and one with DELETE. The count goes by path and not by
  // method, hence 2.
  EXPECT_EQ(f.server->hits("/"), 2u);
  EXPECT_EQ(f.server->hits("status/418"), 1u);
}

TEST(Client, HeadGetsTheLengthWithoutABody) {
  ServerFixture f;
  auto r = f.client().fetch(Request(Method::Head, f.url("/")));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  // "qiv-http-ok" is 11 bytes long. A HEAD answer announces the length the GET would have, and the
  // client must not wait for those bytes.
  EXPECT_EQ(r->header("content-length"), "11");
  EXPECT_TRUE(r->body.empty());
}

TEST(Client, RedirectsAcrossTheServer) {
  ServerFixture f;
  auto client = f.client();
  // The path counts down: 3 leads to 2, 1 and 0, and the last one answers. The result carries the
  // URL of that final hop, not the one requested.
  auto three = client.fetch(Request::get(f.url("/redirect/3")));
  ASSERT_TRUE(three) << three.error().text();
  EXPECT_EQ(three->text(), "redirected");
  EXPECT_EQ(three->url, f.url("/redirect/0"));
  EXPECT_EQ(f.server->hits("/redirect/2"), 1u);
  // Eleven hops are one more than the client follows by default. Going over the limit is an error,
  // not a result holding the last redirect response.
  auto eleven = client.fetch(Request::get(f.url("/redirect/11")));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().text(), "too many redirects");

  // 302 turns a POST into a GET without its body; 307 keeps both.
  auto to = [&](int status) {
    // The target is a query value, so its slash is written as %2F. The /echo route sends back the
    // body and content type it received and names the method in x-qiv-method, which shows what the
    // second request looked like.
    return f.url("/redirect-to?status=" + std::to_string(status) + "&url=%2Fecho");
  };
  auto found = client.fetch(Request::post(to(302)).header("Content-Type", "application/json").body(std::string_view("{\"a\":1}")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->header("x-qiv-method"), "GET");
  EXPECT_EQ(found->text(), "");
  // Content-Type described the body that was dropped, so it must go too.
  EXPECT_FALSE(found->header("content-type"));
  auto temporary = client.fetch(Request::post(to(307)).header("Content-Type", "application/json").body(std::string_view("{\"a\":1}")));
  ASSERT_TRUE(temporary);
  EXPECT_EQ(temporary->header("x-qiv-method"), "POST");
  EXPECT_EQ(temporary->text(), "{\"a\":1}");
  EXPECT_EQ(temporary->header("content-type"), "application/json");
}

TEST(Client, AHopToAnotherHostDropsAuthorizationAndCookies) {
  ServerFixture f;
  auto jar = CookieJar::in_memory();
  auto client = f.builder().cookies(Cookies::in(jar)).build();
  // This fills the jar for the host in the fixture's URL, so there is a stored cookie that could
  // leak on the hop below.
  ASSERT_TRUE(client.fetch(Request::get(f.url("/cookies/set?flavour=oat"))));
  // The same server and port under the name localhost. The hop counts as another host, though one
  // server receives both requests and can report on the second.
  const std::string other = "http://localhost:" + std::to_string(f.server->port()) + "/headers";
  auto r = client.fetch(Request::get(f.url("/redirect-to?url=" + other)).bearer("secret").header("Cookie", "mine=1"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->url, other);
  // /headers answers with the request headers it got, one "Name: value" per line, so a name
  // missing from the text was not sent. Searching for "Cookie" covers both the request's own
  // header and the jar's cookie.
  const std::string seen = r->text();
  EXPECT_EQ(seen.find("Authorization"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Cookie"), std::string::npos) << seen;
  // On the same origin both go along, the jar's cookie joined to the request's own.
  auto same = client.fetch(Request::get(f.url("/redirect-to?url=%2Fheaders")).bearer("secret").header("Cookie", "mine=1"));
  ASSERT_TRUE(same);
  EXPECT_NE(same->text().find("Authorization: Bearer secret\n"), std::string::npos);
  // There is one Cookie header with the request's own pair first and the jar's after it, not two
  // headers.
  EXPECT_NE(same->text().find("Cookie: mine=1; flavour=oat\n"), std::string::npos) << same->text();
}

TEST(Client, CookiesSetAndDeletedAcrossRedirects) {
  ServerFixture f;
  auto jar = CookieJar::in_memory();
  auto client = f.builder().cookies(Cookies::in(jar)).build();
  auto set = client.fetch(Request::get(f.url("/cookies/set?a=1&b=two")));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->text(), "a=1; b=two");
  auto deleted = client.fetch(Request::get(f.url("/cookies/delete?a")));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->text(), "b=two");
  // Deleting "a" takes it out of the client's jar as well as out of the server's answer, so only
  // "b" is left.
  EXPECT_EQ(client.cookies().size(), 1u);
  client.clear_cookies();
  // "none" is what /cookies answers when no cookie was sent, so the emptied jar added nothing to
  // this request.
  EXPECT_EQ(client.fetch(Request::get(f.url("/cookies")))->text(), "none");
}

TEST(Client, ControlCharactersInRouteHeadersAreRefused) {
  ServerFixture f;
  auto client = f.builder().redirects(Redirects::never()).build();
  // %0d%0a decodes to a line break, which would end the header line early and start a new one. The
  // three paths put it into a cookie value, a cookie name and a redirect target. With redirects
  // off, a reply that did redirect would show up as such instead of being followed.
  for (const char* path : {"/cookies/set?a=1%0d%0aX-Injected:%201", "/cookies/delete?a%0a", "/redirect-to?url=%2F%0d%0aX:%201"}) {
    auto r = client.fetch(Request::get(f.url(path)));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 400) << path;
    EXPECT_EQ(r->text(), "bad header value") << path;
    EXPECT_FALSE(r->header("x-injected")) << path;
  }
  // The connection still serves the next request.
  EXPECT_EQ(client.fetch(Request::get(f.url("/")))->text(), "qiv-http-ok");
}

TEST(Client, AuthenticationRoutes) {
  ServerFixture f;
  std::vector<std::string> schemes;
  auto client = f.builder()
                    .on_challenge([&](const Challenge& c, ChallengeReply reply) {
                      // Each challenge is recorded, so the final list also proves that the handler
                      // ran just once per route: the first answer was accepted each time.
                      schemes.push_back(c.scheme);
                      EXPECT_EQ(c.realm, "Qiv test");
                      // A bearer token travels in the second field, where the password goes for
                      // the other schemes, and the first stays empty.
                      if (c.scheme == "Bearer") return reply.answer({"", "t0k"});
                      reply.answer({"ann", "pw"});
                    })
                    .build();
  // Each path spells out the credentials its route accepts, so the handler's answers above must
  // match these segments.
  for (auto [path, body] : {std::pair{"/basic-auth/ann/pw", "authenticated ann"}, std::pair{"/bearer/t0k", "authenticated"},
                            std::pair{"/digest-auth/ann/pw", "authenticated ann"}}) {
    auto r = client.fetch(Request::get(f.url(path)));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->text(), body) << path;
  }
  EXPECT_EQ(schemes, (std::vector<std::string>{"Basic", "Bearer", "Digest"}));
  // Wrong credentials: asked three times, then the 401 is the result.
  auto wrong = f.builder().on_challenge([](const Challenge&, ChallengeReply reply) { reply.answer({"ann", "nope"}); }).build();
  auto r = wrong.fetch(Request::get(f.url("/digest-auth/ann/pw")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  // The first client made two requests, one without credentials and one with them. The second made
  // four: one without credentials and three wrong tries.
  EXPECT_EQ(f.server->hits("/digest-auth/ann/pw"), 2u + 4u);
}

TEST(Client, TimeoutsCoverTheWaitForTheHeadAndStallsAfterIt) {
  ServerFixture f;
  // The request's own one second must win over these 30 seconds. If it did not, the check for less
  // than 20 seconds below would fail.
  auto client = f.builder().request_timeout(30s).build();
  const auto start = std::chrono::steady_clock::now();
  auto r = client.fetch(Request::get(f.url("/delay/60000")).timeout(1s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "request timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // A drip that stalls after its head: an error, for buffered and streamed readers alike.
  auto drip = f.url("/drip?chunks=3&size=2&delay_ms=5000");
  // The head and the first two bytes arrive at once, then nothing for five seconds. A buffered
  // fetch needs the whole body, so the stall turns the entire result into an error.
  auto buffered = client.fetch(Request::get(drip).timeout(1s));
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error().kind(), ErrorKind::TimedOut);
  // The streamed future completes with the head, so it succeeds here and the timeout surfaces only
  // while the body is read.
  auto streamed = client.send_future(Request::get(drip).timeout(1s)).wait();
  ASSERT_TRUE(streamed) << streamed.error().text();
  auto first = streamed->body.next_blocking();
  ASSERT_TRUE(first);
  // The outer value tells whether reading failed, the inner one whether there was a chunk or the
  // body had ended.
  ASSERT_TRUE(*first);
  EXPECT_EQ(as_text(**first), "aa");
  auto stalled = streamed->body.next_blocking();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), ErrorKind::TimedOut);
}

TEST(Client, DripAndRanges) {
  ServerFixture f;
  auto client = f.client();
  auto drip = client.fetch(Request::get(f.url("/drip?chunks=3&size=2&delay_ms=0")));
  ASSERT_TRUE(drip);
  EXPECT_EQ(drip->text(), "aabbcc");
  struct Case {
    std::string range;
    std::uint16_t status;
    std::string content_range;
    std::uint64_t first, count;
  };
  // The resource has 10 bytes. "7-" runs to the last byte, 9, and "-3" means the last three, which
  // start at 10 - 3 = 7. A range starting past the end gets 416, while several ranges or an
  // unreadable one are ignored and the whole body comes with 200. An empty content_range stands
  // for a missing header.
  for (const Case& c : std::vector<Case>{{"bytes=2-5", 206, "bytes 2-5/10", 2, 4},
                                         {"bytes=7-", 206, "bytes 7-9/10", 7, 3},
                                         {"bytes=-3", 206, "bytes 7-9/10", 7, 3},
                                         {"bytes=20-30", 416, "bytes */10", 0, 0},
                                         {"bytes=1-2,4-5", 200, "", 0, 10},
                                         {"bytes=x", 200, "", 0, 10}}) {
    auto r = client.fetch(Request::get(f.url("/bytes/10")).header("Range", c.range));
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->header("content-range").value_or(""), c.content_range) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(r->body, testing::pattern(c.first, c.count)) << c.range;
    }
  }
  // A tag that does not match means the client holds another version, so a part would not fit it
  // and the whole body is sent. With the matching tag below, the range is honoured.
  auto if_range = client.fetch(Request::get(f.url("/bytes/10")).header("Range", "bytes=2-5").header("If-Range", "\"other\""));
  EXPECT_EQ(if_range->status, 200);
  auto matching = client.fetch(Request::get(f.url("/bytes/10")).header("Range", "bytes=2-5").header("If-Range", "\"qiv-bytes-10\""));
  EXPECT_EQ(matching->status, 206);
}

TEST(Client, BodilessAnswersKeepTheConnection) {
  ServerFixture f;
  auto client = f.client();
  // 204 and 304 end with their headers. A client that waited for a body, or misread where the
  // answer ends, would fail on one of the requests that follow.
  for (const char* path : {"/status/204", "/status/304", "/", "/status/204"}) {
    auto r = client.fetch(Request::get(f.url(path)));
    ASSERT_TRUE(r) << path << " " << r.error().text();
  }
  auto cache = client.fetch(Request::get(f.url("/cache/30")));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->text(), "generated 1");
  // The validators come from the first answer, so the server can reply 304 instead of generating
  // the text again.
  auto again = client.fetch(Request::get(f.url("/cache/30")).conditional(CacheValidators{}.updated(*cache)));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  auto metrics = client.send_future(Request::get(f.url("/"))).wait();
  ASSERT_TRUE(metrics);
  // The metrics are read only after the body has been drained. The loop ends at the empty chunk
  // that marks the end, or on a read error.
  while (auto chunk = metrics->body.next_blocking()) {
    if (!*chunk) break;
  }
  ASSERT_TRUE(metrics->body.metrics());
  EXPECT_TRUE(metrics->body.metrics()->reused_connection);
}

TEST(Client, DroppingTheServerEndsAWaitingExchange) {
  // The server is held directly instead of through the fixture, because the test has to destroy it
  // while a request is waiting.
  auto server = testing::Server::start();
  auto session = Session::make();
  auto client = Client::builder().session(session).build();
  // The exchange starts without anyone waiting on the future; the loop below depends on that to
  // see the hit.
  auto pending = client.fetch_future(Request::get(server->url("/delay/60000")));
  // Let the request reach its wait, then drop the server: the wait wakes and the thread joins.
  while (server->hits("/delay/60000") == 0) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  // Five seconds is far below the 60 seconds the route would sleep, so passing means the wait was
  // cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Its connection was shut: no answer came.
  auto r = std::move(pending).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the exchange ended without a response");
}

}  // namespace
}  // namespace qiv_part_http::test
