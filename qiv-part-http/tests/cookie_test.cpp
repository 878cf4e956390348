/*
 * Pins down which cookies a jar accepts, which ones it sends back for a URL, and what survives a
 * save and a load. A Set-Cookie line is parsed against the URL it came from and a time in Unix
 * seconds, then inserted, either by hand or by a client that receives it in a simulated response.
 * Where expiry is compared, the test passes the time in itself, so the results do not depend on
 * the real clock. The file tests work on real files in a temporary directory, and check both the
 * raw text and what a jar makes of it.
 */
#include "qiv_part_http/cookie.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "sim_fixture.hpp"
#include "temp_dir.hpp"

namespace qiv_part_http::test {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike to the callers.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Cookie, DomainRulesThroughResponses) {
  // What a response from `url` with `set_cookie` leaves in the jar: "domain host-only path", or
  // "" when it was refused.
  struct Case {
    std::string url, set_cookie, stored;
  };
  // A Domain must cover the host that sent it, and a leading dot and letter case do not matter.
  // Public suffixes such as com, co.uk and github.io are refused, unless the host is that suffix
  // itself, which then gets a host-only cookie. An IP address matches only as a whole. Without a
  // usable Path, the default is the URL's path up to its last slash: /a/b/c gives /a/b.
  const std::vector<Case> cases = {
      {"https://www.example.com/", "a=1", "www.example.com host-only /"},
      {"https://www.example.com/", "a=1; Domain=example.com", "example.com domain /"},
      {"https://www.example.com/", "a=1; domain=.EXAMPLE.com", "example.com domain /"},
      {"https://www.example.com/", "a=1; Domain=www.example.com", "www.example.com domain /"},
      {"https://www.example.com/", "a=1; Domain=other.com", ""},
      {"https://www.example.com/", "a=1; Domain=com", ""},
      {"https://example.com/", "a=1; Domain=www.example.com", ""},
      {"https://www.example.co.uk/", "a=1; Domain=co.uk", ""},
      {"https://co.uk/", "a=1; Domain=co.uk", "co.uk host-only /"},
      {"https://user.github.io/", "a=1; Domain=github.io", ""},
      {"http://127.0.0.1/", "a=1; Domain=127.0.0.1", "127.0.0.1 host-only /"},
      {"http://127.0.0.1/", "a=1; Domain=0.0.1", ""},
      {"https://www.example.com/a/b/c", "a=1", "www.example.com host-only /a/b"},
      {"https://www.example.com/a/b/c", "a=1; Path=relative", "www.example.com host-only /a/b"},
      {"https://www.example.com/a", "a=1; Path=/x/y", "www.example.com host-only /x/y"},
      {"https://www.example.com/", "no-equals-sign", ""},
      {"https://www.example.com/", "=nameless", ""},
      {"https://www.example.com/", std::string("a=b\x01c"), ""},
  };
  for (const Case& c : cases) {
    // Every case gets its own simulation and jar, so the jar holds at most the one cookie and
    // stored[0] cannot come from an earlier row.
    SimFixture f;
    f.serve(c.url, 200, "", {{"Set-Cookie", c.set_cookie}});
    auto jar = CookieJar::in_memory();
    auto r = f.run(f.builder().cookies(Cookies::in(jar)).build().fetch_future(Request::get(c.url)));
    ASSERT_TRUE(r) << c.url;
    auto stored = jar->cookies();
    std::string got;
    if (!stored.empty()) got = stored[0].domain + (stored[0].host_only ? " host-only " : " domain ") + stored[0].path;
    EXPECT_EQ(got, c.stored) << c.url << " " << c.set_cookie;
  }
}

TEST(Cookie, HeaderForOrdersByPathThenAgeAndHonoursSecureAndExpiry) {
  CookieJar jar;
  const auto url = [](const char* u) { return *Url::parse(u); };
  const std::int64_t now = 1'700'000'000;
  jar.insert(*parse_set_cookie("root=1; Path=/", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("deep=2; Path=/a/b", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("mid=3; Path=/a", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("old=4; Path=/", url("https://s.example/"), now), now);
  // With no Path given, this cookie and the next take the default from the URL, which is "/".
  jar.insert(*parse_set_cookie("safe=5; Secure", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("brief=6; Max-Age=10", url("https://s.example/"), now), now);
  // Longer paths come first. The four cookies at "/" share one creation time, so the order they
  // were inserted in decides between them.
  EXPECT_EQ(jar.header_for(url("https://s.example/a/b/c"), now), "deep=2; mid=3; root=1; old=4; safe=5; brief=6");
  // Plain http leaves out the Secure cookie. /a/bc is not below /a/b, because a path matches only
  // up to a slash, so "deep" is missing while "mid" at /a stays.
  EXPECT_EQ(jar.header_for(url("http://s.example/a/bc"), now), "mid=3; root=1; old=4; brief=6");
  // "brief" lasts 10 seconds and this is second 11. The cookies at /a and /a/b do not apply to
  // "/".
  EXPECT_EQ(jar.header_for(url("http://s.example/"), now + 11), "root=1; old=4");
  EXPECT_EQ(jar.header_for(url("http://other.example/"), now), "");
  // A newer value keeps the cookie's place; a past expiry removes it.
  jar.insert(*parse_set_cookie("root=9; Path=/", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("old=; Path=/; Max-Age=0", url("https://s.example/"), now), now);
  jar.insert(*parse_set_cookie("deep=; Path=/a/b; Expires=Thu, 01 Jan 1970 00:00:00 GMT", url("https://s.example/"), now), now);
  // "root" changed its value but still stands before "brief", which was inserted later than the
  // original.
  EXPECT_EQ(jar.header_for(url("http://s.example/a/b"), now), "mid=3; root=9; brief=6");
}

TEST(Cookie, ExpiresDatesInEveryCommonFormat) {
  const auto url = *Url::parse("https://d.example/");
  // The same instant in three notations: a four-digit year, a two-digit year that must be read as
  // 1994, and the C library's form with a space-padded day.
  for (const char* date : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    auto c = parse_set_cookie(std::string("a=1; Expires=") + date, url, 0);
    ASSERT_TRUE(c) << date;
    EXPECT_EQ(c->expires, 784111777) << date;
  }
  // April has 30 days, so the date is invalid. Only the expiry is dropped; the cookie itself is
  // kept and becomes a session cookie.
  EXPECT_FALSE(parse_set_cookie("a=1; Expires=31 Apr 2020 00:00:00", url, 0)->expires);
  // Max-Age wins over Expires, whatever the order.
  EXPECT_EQ(parse_set_cookie("a=1; Max-Age=5; Expires=Sun, 06 Nov 1994 08:49:37 GMT", url, 100)->expires, 105);
}

TEST(Cookie, FileRoundTripSkipsWhatItCannotWrite) {
  TempDir dir;
  // The two directories do not exist yet, so saving has to create them.
  const auto file = dir / "sub/dir/cookies.txt";
  {
    CookieJar jar(file);
    const std::int64_t far = unix_now() + 3600;
    jar.insert(Cookie{"a", "1", "example.com", "/", far, true, true, false});
    jar.insert(Cookie{"b", "2", "www.example.com", "/x", far, false, false, true});
    // A cookie without an expiry lives only for the session and is not written. The next one holds
    // a tab, which separates the fields in the file, so it cannot be written either. Neither makes
    // save() fail.
    jar.insert(Cookie{"session", "no-expiry", "example.com", "/", std::nullopt});
    jar.insert(Cookie{"tab", "a\tb", "example.com", "/", far});
    ASSERT_TRUE(jar.save());
  }
  const std::string text = read_file(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("a\t1\texample.com\t/\t"), std::string::npos);
  // The last field holds the flags: "sh" for the secure and HTTP-only cookie, "o" for the
  // host-only one.
  EXPECT_NE(text.find("\tsh\n"), std::string::npos);
  EXPECT_NE(text.find("\to\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Cookies can be login credentials, so the file and the directory made for it are open to their
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  CookieJar loaded(file);
  auto cookies = loaded.cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name, "a");
  EXPECT_TRUE(cookies[0].secure && cookies[0].http_only && !cookies[0].host_only);
  EXPECT_TRUE(cookies[1].host_only);
  EXPECT_EQ(cookies[1].path, "/x");
}

TEST(Cookie, MalformedLinesAreIgnoredOnLoad) {
  // A line needs exactly six fields, a numeric expiry and known flags. A bad line is skipped by
  // itself, so the good one is still loaded from between them.
  const auto cookies = CookieJar::deserialize(
      "five\tfields\texample.com\t/\t99999999999\n"
      "ok\t1\texample.com\t/\t99999999999\ts\n"
      "bad-expiry\t1\texample.com\t/\tsoon\t\n"
      "bad-flags\t1\texample.com\t/\t99999999999\tx\n"
      "seven\t1\texample.com\t/\t99999999999\t\textra\n"
      "\n");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "ok");
}

TEST(Cookie, AFailedSaveLeavesThePreviousFile) {
  TempDir dir;
  const auto file = dir / "jar.txt";
  CookieJar jar(file);
  jar.insert(Cookie{"first", "1", "example.com", "/", unix_now() + 3600});
  ASSERT_TRUE(jar.save());
  const std::string before = read_file(file);
  // The temporary file's name is taken by a directory: the write cannot happen.
  std::filesystem::create_directory(dir / "jar.partial");
  // New contents go to jar.partial first and replace jar.txt only once written, which is why a
  // failed save cannot leave a half-written jar.
  jar.insert(Cookie{"second", "2", "example.com", "/", unix_now() + 3600});
  EXPECT_FALSE(jar.save());
  EXPECT_EQ(read_file(file), before);
  // A symlink planted at the temporary name is replaced, never followed.
  std::filesystem::remove(dir / "jar.partial");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "jar.partial");
  EXPECT_TRUE(jar.save());
  // The link points to a name that does not exist. Writing through it would have created that
  // file, so its absence shows the link was not followed.
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  // The failed save did not take the cookie out of memory, so this one still writes it.
  EXPECT_NE(read_file(file).find("second"), std::string::npos);
}

}  // namespace
}  // namespace qiv_part_http::test
