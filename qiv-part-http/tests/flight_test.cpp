// Exchanges through the simulation: redirects, cookies across hops, authentication answers,
// byte limits and header checks.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace qiv_part_http::test {
namespace {

using simulation::Reply;
using simulation::SimulatedRequest;

// Records every request it answers.
struct Recorder {
  // Shared with every responder made from this recorder, so requests to different URLs land in one
  // list, in the order they were answered. It also lets a const method hand out responders that
  // append to it.
  std::shared_ptr<std::vector<SimulatedRequest>> seen = std::make_shared<std::vector<SimulatedRequest>>();
  simulation::Responder answer(std::uint16_t status, std::string body, Headers headers = {}) const {
    // Status, body and headers are copied into the responder, and each call builds a fresh reply,
    // so one handler can answer any number of requests.
    return [seen = seen, status, body, headers](const SimulatedRequest& r) {
      seen->push_back(r);
      auto reply = Reply::make(status, std::string_view(body));
      reply.headers = headers;
      return std::expected<Reply, HttpError>(std::move(reply));
    };
  }
};

TEST(Flight, PostRedirectsBecomeGetExcept307And308) {
  struct Case {
    std::uint16_t status;
    Method follow_up;
    bool keeps_body;
  };
  for (const Case& c : {Case{301, Method::Get, false}, Case{302, Method::Get, false}, Case{303, Method::Get, false},
                        Case{307, Method::Post, true}, Case{308, Method::Post, true}}) {
    SimFixture f;
    Recorder rec;
    f.sim.handle(simulation::url_is("https://a.example/form"),
                 rec.answer(c.status, "", {{"Location", "/landing"}}));
    f.sim.handle(simulation::url_is("https://a.example/landing"), rec.answer(200, "landed"));
    auto r = f.run(f.client().fetch_future(Request::post("https://a.example/form")
                                               .header("Content-Type", "application/json")
                                               .header("Content-Length", "9")
                                               .body(std::string_view(R"({"a": 1})"))));
    ASSERT_TRUE(r) << c.status;
    EXPECT_EQ(r->text(), "landed");
    EXPECT_EQ(r->url, "https://a.example/landing");
    ASSERT_EQ(rec.seen->size(), 2u);
    const SimulatedRequest& second = (*rec.seen)[1];
    EXPECT_EQ(second.method, c.follow_up) << c.status;
    // The body and the headers that describe it stay or go together. A GET that kept
    // Content-Length would announce a body that never follows.
    EXPECT_EQ(!second.body.empty(), c.keeps_body) << c.status;
    EXPECT_EQ(has_header(second.headers, "content-type"), c.keeps_body) << c.status;
    EXPECT_EQ(has_header(second.headers, "content-length"), c.keeps_body) << c.status;
  }
}

TEST(Flight, CrossOriginRedirectsDropCredentials) {
  SimFixture f;
  Recorder rec;
  f.sim.handle(simulation::url_is("https://a.example/start"),
               rec.answer(302, "", {{"Location", "https://b.example/next"}}));
  // 443 is the default port of https, so this second hop stays on the same origin. It checks that
  // credentials dropped on the first hop do not come back on a later one.
  f.sim.handle(simulation::url_is("https://b.example/next"),
               rec.answer(302, "", {{"Location", "https://b.example:443/last"}}));
  f.sim.handle(simulation::url_is("https://b.example:443/last"), rec.answer(200, "done"));
  auto r = f.run(f.client().fetch_future(Request::get("https://a.example/start")
                                             .header("Cookie", "k=v")
                                             .header("Proxy-Authorization", "Basic eA==")
                                             .bearer("token")
                                             .header("X-Kept", "1")));
  ASSERT_TRUE(r);
  ASSERT_EQ(rec.seen->size(), 3u);
  EXPECT_TRUE(has_header((*rec.seen)[0].headers, "authorization"));
  // Index 0 is the original request, which still had its credentials; 1 and 2 are the hops. X-Kept
  // shows that ordinary headers pass through, so the removal is limited to credentials.
  for (std::size_t hop : {1u, 2u}) {
    const auto& h = (*rec.seen)[hop].headers;
    EXPECT_FALSE(has_header(h, "authorization")) << hop;
    EXPECT_FALSE(has_header(h, "cookie")) << hop;
    EXPECT_FALSE(has_header(h, "proxy-authorization")) << hop;
    EXPECT_TRUE(has_header(h, "x-kept")) << hop;
  }
}

TEST(Flight, RedirectLimitsAndNonRedirects) {
  SimFixture f;
  // Each page leads to the next number and 12 is the end, so starting at /n takes 12 - n hops: ten
  // from /2 and eleven from /1.
  for (int i = 0; i < 12; ++i)
    f.serve("https://r.example/" + std::to_string(i), 302, "", {{"Location", "/" + std::to_string(i + 1)}});
  f.serve("https://r.example/12", 200, "end");
  f.serve("https://r.example/noloc", 302, "no location");
  f.serve("https://r.example/ftp", 302, "elsewhere", {{"Location", "ftp://r.example/file"}});

  auto ten = f.run(f.client().fetch_future(Request::get("https://r.example/2")));
  ASSERT_TRUE(ten);  // exactly ten hops
  EXPECT_EQ(ten->text(), "end");
  auto eleven = f.run(f.client().fetch_future(Request::get("https://r.example/1")));
  ASSERT_FALSE(eleven);
  // The limit is a failure of the whole exchange, unlike the redirects below that cannot be
  // followed, where the response itself is handed back.
  EXPECT_EQ(eleven.error().text(), "too many redirects");
  auto never = f.run(f.builder().redirects(Redirects::never()).build().fetch_future(Request::get("https://r.example/1")));
  ASSERT_TRUE(never);
  EXPECT_EQ(never->status, 302);
  // With redirects off, the Location is passed on as it was sent, still relative.
  EXPECT_EQ(never->header("location"), "/2");
  // One response has no Location and the other points to a scheme that is not HTTP. Neither can be
  // followed, so the 302 is the result.
  for (const char* url : {"https://r.example/noloc", "https://r.example/ftp"}) {
    auto r = f.run(f.client().fetch_future(Request::get(url)));
    ASSERT_TRUE(r) << url;
    EXPECT_EQ(r->status, 302) << url;
  }
}

TEST(Flight, RedirectHandlerCanStopOrFollowLater) {
  SimFixture f;
  f.serve("https://q.example/a", 307, "moving", {{"Location", "/b"}});
  f.serve("https://q.example/b", 200, "b");
  std::vector<RedirectInfo> asked;
  // Keeps the reply object beyond the callback, so that the test can answer it, or drop it, after
  // the handler has returned.
  std::optional<RedirectReply> held;
  auto client = f.builder()
                    .on_redirect([&](const RedirectInfo& info, RedirectReply reply) {
                      asked.push_back(info);
                      held.emplace(std::move(reply));
                    })
                    .build();
  auto future = client.fetch_future(Request::get("https://q.example/a"));
  // Moves the simulated clock far enough for the 307 to reach the handler. The exchange then
  // waits, because the reply is held and not yet answered.
  f.clock->advance(1ms);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].status, 307);
  // The handler sees the resolved target, not the relative "/b" from the header.
  EXPECT_EQ(asked[0].to, "https://q.example/b");
  // Stopping makes the redirect response itself the result, including its body.
  held->stop();
  auto stopped = f.run(future);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 307);
  EXPECT_EQ(stopped->text(), "moving");

  held.reset();
  auto followed = client.fetch_future(Request::get("https://q.example/a"));
  // The handler must have run before the reset below. Otherwise there would be nothing to drop,
  // and the reply stored later would keep the exchange waiting.
  f.clock->advance(1ms);
  held.reset();  // dropped unanswered: follows
  auto r = f.run(followed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text(), "b");
}

TEST(Flight, CookiesAcrossRedirectsAreRebuiltOnEveryHop) {
  SimFixture f;
  Recorder rec;
  f.sim.handle(simulation::url_is("https://c.example/login"),
               rec.answer(302, "", {{"Set-Cookie", "session=1; Path=/"}, {"Location", "/home"}}));
  f.sim.handle(simulation::url_is("https://c.example/home"),
               rec.answer(302, "", {{"Set-Cookie", "session=2; Path=/"}, {"Location", "/end"}}));
  f.sim.handle(simulation::url_is("https://c.example/end"), rec.answer(200, "ok"));
  auto jar = CookieJar::in_memory();
  // The jar starts empty, so the first request must go out without a Cookie header.
  auto r = f.run(f.builder().cookies(Cookies::in(jar)).build().fetch_future(Request::get("https://c.example/login")));
  ASSERT_TRUE(r);
  ASSERT_EQ(rec.seen->size(), 3u);
  EXPECT_FALSE(has_header((*rec.seen)[0].headers, "cookie"));
  // Collects every Cookie header of a hop. Comparing the whole list catches a second header added
  // beside the old one, not just a wrong value.
  auto cookies_of = [&](std::size_t hop) {
    std::vector<std::string> out;
    for (const auto& [n, v] : (*rec.seen)[hop].headers)
      if (ascii_iequal(n, "cookie")) out.push_back(v);
    return out;
  };
  // The cookie came with the redirect response itself, so it has to be stored before the next
  // request is built.
  EXPECT_EQ(cookies_of(1), (std::vector<std::string>{"session=1"}));
  // Only the new value is sent. A header carried over from the hop before would still say
  // session=1.
  EXPECT_EQ(cookies_of(2), (std::vector<std::string>{"session=2"}));
  EXPECT_EQ(jar->header_for(*Url::parse("https://c.example/")), "session=2");
}

TEST(Flight, ChallengesAreAnsweredAtMostThreeTimes) {
  SimFixture f;
  Recorder rec;
  f.sim.handle(simulation::url_is("https://auth.example/"),
               rec.answer(401, "denied", {{"WWW-Authenticate", "Basic realm=\"r\""}}));
  int asked = 0;
  auto client = f.builder()
                    .on_challenge([&](const Challenge& c, ChallengeReply reply) {
                      // Compared before the count goes up, so the three calls must report 0, 1 and
                      // 2 earlier failures.
                      EXPECT_EQ(c.previous_failures, static_cast<unsigned>(asked));
                      ++asked;
                      reply.answer({"user", "wrong"});
                    })
                    .build();
  auto r = f.run(client.fetch_future(Request::get("https://auth.example/")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->text(), "denied");
  EXPECT_EQ(asked, 3);
  // One request without credentials and three with the rejected ones. The fourth 401 is handed
  // back without asking again.
  EXPECT_EQ(rec.seen->size(), 4u);
  // The encoded part is Base64 for "user:wrong". The lookup gives a null pointer when the header
  // is missing, so that case is compared as an empty string instead of being dereferenced.
  EXPECT_EQ(find_header((*rec.seen)[1].headers, "authorization") ? *find_header((*rec.seen)[1].headers, "authorization") : "",
            "Basic dXNlcjp3cm9uZw==");
}

TEST(Flight, DigestWithSha256IsAnsweredAndChecked) {
  SimFixture f;
  const std::string url = "https://digest.example/dir/index.html?x=1";
  // The first request has no Authorization and gets the challenge. Any request that has one is
  // accepted and its header is returned as the body, so the correctness of the digest is judged by
  // the checks below and not by this responder.
  f.sim.handle(simulation::url_is(url), [](const SimulatedRequest& r) {
    const std::string* auth = find_header(r.headers, "authorization");
    if (!auth) {
      return std::expected<Reply, HttpError>(
          Reply::make(401, "who?")
              .header("WWW-Authenticate",
                      "Digest realm=\"api@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
                      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""));
    }
    return std::expected<Reply, HttpError>(Reply::make(200, *auth));
  });
  auto client = f.builder().on_challenge([](const Challenge& c, ChallengeReply reply) {
    EXPECT_EQ(c.realm, "api@example.org");
    reply.answer({"Mufasa", "Circle of Life"});
  }).build();
  auto r = f.run(client.fetch_future(Request::get(url)));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string header = r->text();
  // Recompute the expected response from the sent nonce count and client nonce.
  auto parsed = challenge_params(header);
  // The Authorization header has the same shape as a challenge, a scheme followed by parameters,
  // so the challenge parser can take it apart.
  ASSERT_EQ(parsed.scheme, "Digest");
  EXPECT_EQ(parsed.get("username"), "Mufasa");
  // The query belongs to the uri parameter and is hashed with it. Leaving it out would give a
  // different response value.
  EXPECT_EQ(parsed.get("uri"), "/dir/index.html?x=1");
  EXPECT_EQ(parsed.get("algorithm"), "SHA-256");
  // The server offered both auth and auth-int; the client picks auth, which leaves the body out of
  // the hash.
  EXPECT_EQ(parsed.get("qop"), "auth");
  // The nonce is used for the first time, so the count is 1, written as eight hexadecimal digits.
  EXPECT_EQ(parsed.get("nc"), "00000001");
  EXPECT_EQ(parsed.get("opaque"), "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS");
  // The first hash covers user, realm and password, the second the method and uri. The response
  // hashes both together with the nonce, the count, the client nonce and the qop. The client nonce
  // is not known beforehand, so it is read from the header that was sent.
  const std::string ha1 = sha256_hex("Mufasa:api@example.org:Circle of Life");
  const std::string ha2 = sha256_hex("GET:/dir/index.html?x=1");
  EXPECT_EQ(parsed.get("response"),
            sha256_hex(ha1 + ":7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v:00000001:" + parsed.get("cnonce") + ":auth:" + ha2));
  // The parameters come in the fixed order.
  EXPECT_TRUE(header.starts_with("Digest username=\"Mufasa\", realm=\"api@example.org\", nonce=\"7ypf"));
  // The algorithm is written without quotes, unlike the uri before it and the response after it.
  EXPECT_NE(header.find("\", uri=\"/dir/index.html?x=1\", algorithm=SHA-256, response=\""), std::string::npos);
}

TEST(Flight, UnanswerableChallengesAreTheResult) {
  SimFixture f;
  // The client does not answer this digest algorithm, so asking for credentials would be
  // pointless. The handler is never called and the 401 is returned.
  f.serve("https://auth.example/", 401, "no", {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"}});
  int asked = 0;
  auto client = f.builder().on_challenge([&](const Challenge&, ChallengeReply) { ++asked; }).build();
  auto r = f.run(client.fetch_future(Request::get("https://auth.example/")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(asked, 0);
}

TEST(Flight, ByteLimitsCountTheBodyAndStop) {
  SimFixture f;
  f.serve("https://big.example/", 200, std::string(100000, 'x'));
  // The body is twice the limit. The error names the limit and not the size of the body.
  auto limited = f.run(f.builder().max_bytes(50000).build().fetch_future(Request::get("https://big.example/")));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text(), "response exceeds 50000 bytes");
  // A limit on the request alone works too. 99999 is one byte short of the body and fails, while
  // exactly 100000 passes below, so the limit itself is still allowed.
  auto per_request = f.run(f.client().fetch_future(Request::get("https://big.example/").max_bytes(99999)));
  ASSERT_FALSE(per_request);
  EXPECT_EQ(per_request.error().kind(), ErrorKind::ResponseTooLarge);
  EXPECT_TRUE(f.run(f.client().fetch_future(Request::get("https://big.example/").max_bytes(100000))));
}

TEST(Flight, InvalidRequestsFailBeforeAnyTransfer) {
  SimFixture f;
  struct Case {
    Request request;
    std::string error;
  };
  std::vector<Case> cases;
  // The line break would end this header and turn the rest of the value into a header of its own,
  // so the request is refused instead of being cleaned up.
  cases.push_back({Request::get("https://x.example/").header("X-Bad", "a\r\nInjected: 1"), "invalid header X-Bad"});
  cases.push_back({Request::get("https://x.example/").header("X\nBad", "v"), "invalid header X\nBad"});
  // The length is given explicitly because a string built from the bare literal would end at the
  // NUL and hold only "a".
  cases.push_back({Request::get("https://x.example/").header("X-Nul", std::string("a\0b", 3)), "invalid header X-Nul"});
  cases.push_back({Request::get("no-scheme.example/path"), "bad url: no-scheme.example/path"});
  cases.push_back({Request::get("https://x.example/a b"), "bad url: https://x.example/a b"});
  for (auto& c : cases) {
    auto r = f.run(f.client().fetch_future(std::move(c.request)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // Nothing reached the simulation, so the errors come from checks made before sending and not
  // from a failed transfer.
  EXPECT_TRUE(f.sim.requests().empty());
}

TEST(Flight, CapabilitiesTheSimulationLacksFailAtOnce) {
  SimFixture f;
  f.serve("https://p.example/", 200, "ok");
  // The URL has a working answer, so the failure can only come from the pin. A pin that cannot be
  // enforced must fail the request; ignoring it would drop a protection the caller asked for.
  auto pinned = f.builder().pin("p.example", "sha256/AAAA").build();
  auto r = f.run(pinned.fetch_future(Request::get("https://p.example/")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not supported on this platform");
  auto platform = f.builder().cookies(Cookies::platform()).build();
  EXPECT_EQ(f.run(platform.fetch_future(Request::get("https://p.example/"))).error().kind(), ErrorKind::Unsupported);
}

TEST(Flight, NetworkRestrictionsRefuseDisallowedRequests) {
  SimFixture f;
  f.serve("https://n.example/", 200, "ok");
  f.sim.set_conditions(simulation::Conditions{.expensive = true});
  // The network is marked expensive and this request forbids that. The plain request below passes
  // under the same conditions, so the refusal depends on the request and not on the network alone.
  auto r = f.run(f.client().fetch_future(Request::get("https://n.example/").allows_expensive(false)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "network restricted (Expensive)");
  EXPECT_TRUE(f.run(f.client().fetch_future(Request::get("https://n.example/"))));
}

TEST(Flight, DroppingTheFutureCancelsTheExchange) {
  SimFixture f;
  // The answer is five simulated seconds away, so neither exchange below can finish before it is
  // cancelled.
  f.sim.handle(simulation::url_is("https://d.example/"), [](const SimulatedRequest&) {
    return std::expected<Reply, HttpError>(Reply::make(200, "late").delay(5s));
  });
  std::optional<Result> got;
  auto handle = f.client().fetch_cancellable(Request::get("https://d.example/"), [&](Result r) { got = std::move(r); });
  handle.cancel();
  // The clock has not moved since cancel(), so the callback must already have run with the error
  // by the time that call returns.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error().text(), "request cancelled");
  {
    // The future is destroyed at the end of this block without being waited on, and that alone
    // must end the exchange.
    auto dropped = f.client().fetch_future(Request::get("https://d.example/"));
  }
  // Goes past the five seconds, when the late answer would arrive if the exchange were still
  // alive.
  f.clock->advance(10s);
  // The cancelled exchange and the dropped one both count as failed, hence 2.
  EXPECT_EQ(f.session.statistics().failed, 2u);
}

}  // namespace
}  // namespace qiv_part_http::test
