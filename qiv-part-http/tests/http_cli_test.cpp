// The qiv-http command, run in-process against the test server.
#include "http_cli.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server_fixture.hpp"
#include "temp_dir.hpp"

namespace qiv_part_http::test {
namespace {

struct Run {
  int code;
  std::string out, err;
};

Run run(std::vector<std::string> args, const std::string& input = "") {
  std::ostringstream out, err;
  std::istringstream in(input);
  const int code = cli::run(args, out, err, in);
  return {code, out.str(), err.str()};
}

TEST(HttpCli, PrintsTheHeadThenTheBodyUnchanged) {
  ServerFixture f;
  auto r = run({f.url("/bytes/3")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pattern(reinterpret_cast<const char*>(testing::pattern(0, 3).data()), 3);
  EXPECT_TRUE(r.out.starts_with("HTTP/1.1 200\nDate: ")) << r.out;
  EXPECT_NE(r.out.find("\nContent-Type: application/octet-stream\nAccept-Ranges: bytes\nETag: \"qiv-bytes-3\"\nContent-Length: 3\n\n" + pattern), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\n\n" + pattern));
}

TEST(HttpCli, RequestOptionsReachTheServer) {
  ServerFixture f;
  auto echo = run({"-H", "Content-Type: text/plain", "-H", "X-One: 1", "-d", "hello", f.url("/echo")});
  ASSERT_EQ(echo.code, 0);
  EXPECT_NE(echo.out.find("X-Qiv-Method: POST\n"), std::string::npos);
  EXPECT_TRUE(echo.out.ends_with("\n\nhello"));
  auto put = run({"-X", "put", "--data-file", "-", f.url("/echo")}, "from stdin");
  EXPECT_NE(put.out.find("X-Qiv-Method: PUT\n"), std::string::npos);
  EXPECT_TRUE(put.out.ends_with("from stdin"));
  auto headers = run({"-A", "qiv-test/1", "-u", "ann:pw", "-H", "X-A: 1", "-H", "X-B: 2", f.url("/headers")});
  EXPECT_NE(headers.out.find("X-A: 1\nX-B: 2\n"), std::string::npos) << headers.out;
  EXPECT_NE(headers.out.find("User-Agent: qiv-test/1\n"), std::string::npos);
  EXPECT_NE(headers.out.find("Authorization: Basic YW5uOnB3\n"), std::string::npos);
  auto bearer = run({"--bearer", "tok", f.url("/bearer/tok")});
  EXPECT_TRUE(bearer.out.ends_with("authenticated"));
  TempDir dir;
  std::ofstream(dir / "up.bin") << "file bytes";
  auto form = run({"-F", "a=1", "-F", "f=@" + (dir / "up.bin").string(), f.url("/echo")});
  EXPECT_NE(form.out.find("Content-Type: multipart/form-data; boundary=qiv-"), std::string::npos);
  EXPECT_NE(form.out.find("name=\"f\"; filename=\"up.bin\"\r\nContent-Type: application/octet-stream\r\n\r\nfile bytes"),
            std::string::npos);
}

TEST(HttpCli, JsonOutputAndErrors) {
  ServerFixture f;
  auto ok = run({"--json", f.url("/")});
  ASSERT_EQ(ok.code, 0);
  EXPECT_TRUE(ok.out.starts_with("{\"status\":200,\"url\":\"" + f.url("/") + "\",\"http_version\":\"1.1\",\"headers\":[[\"Date\","));
  EXPECT_TRUE(ok.out.ends_with(",\"body\":\"qiv-http-ok\"}\n")) << ok.out;
  auto binary = run({"--json", f.url("/bytes/4")});
  EXPECT_NE(binary.out.find("\"body_base64\":\"njzaeA==\""), std::string::npos) << binary.out;
  auto timed_out = run({"--json", "--timeout", "0.5", f.url("/delay/3000")});
  EXPECT_EQ(timed_out.code, 1);
  EXPECT_EQ(timed_out.out, "{\"error\":{\"kind\":\"timed_out\",\"message\":\"request timed out\"}}\n");
  auto plain_error = run({f.url("/redirect/3"), "--max-redirects", "2"});
  EXPECT_EQ(plain_error.code, 1);
  EXPECT_EQ(plain_error.err, "qiv-http: too many redirects\n");
}

TEST(HttpCli, ExitCodes) {
  ServerFixture f;
  EXPECT_EQ(run({f.url("/status/404")}).code, 0);
  EXPECT_EQ(run({"--fail", f.url("/status/404")}).code, 3);
  EXPECT_EQ(run({"--fail", f.url("/status/399")}).code, 0);
  auto never = run({"--max-redirects", "0", f.url("/redirect/1")});
  EXPECT_EQ(never.code, 0);
  EXPECT_TRUE(never.out.starts_with("HTTP/1.1 302\n"));
  struct Usage {
    std::vector<std::string> args;
    std::string first_line;
  };
  for (const Usage& u : std::vector<Usage>{{{}, "qiv-http: no URL given"},
                                           {{"-X", "FETCH", "http://x/"}, "qiv-http: unknown method FETCH"},
                                           {{"--timeout", "soon", "http://x/"}, "qiv-http: --timeout needs a positive number of seconds, not soon"},
                                           {{"--bogus", "http://x/"}, "qiv-http: unknown option --bogus"},
                                           {{"-H", "no colon", "http://x/"}, "qiv-http: a header is written \"Name: value\", not no colon"},
                                           {{"http://x/", "http://y/"}, "qiv-http: one URL only, not http://y/"},
                                           {{"-H"}, "qiv-http: -H needs a header"}}) {
    auto r = run(u.args);
    EXPECT_EQ(r.code, 2) << u.first_line;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), u.first_line);
  }
  EXPECT_EQ(run({"--help"}).code, 0);
}

TEST(HttpCli, HopsCookiesAndFiles) {
  ServerFixture f;
  auto hops = run({"-v", f.url("/redirect/1")});
  EXPECT_EQ(hops.err, "> GET " + f.url("/redirect/1") + "\n< 302 " + f.url("/redirect/1") + "\n> GET " +
                          f.url("/redirect/0") + "\n< 200 " + f.url("/redirect/0") + "\n");
  TempDir dir;
  const std::string jar = (dir / "jar.txt").string();
  EXPECT_TRUE(run({"-b", jar, f.url("/cookies/set?k=v")}).out.ends_with("k=v"));
  // The cookie was saved only if it has an expiry; a session cookie lives for one run.
  EXPECT_TRUE(run({"-b", jar, f.url("/cookies")}).out.ends_with("none"));
  // A stored cookie is loaded and sent, and the jar is written back.
  std::ofstream(jar) << "kept\t1\t127.0.0.1\t/\t" << unix_now() + 3600 << "\to\n";
  EXPECT_TRUE(run({"-b", jar, f.url("/cookies")}).out.ends_with("kept=1"));
  std::ifstream saved_jar(jar);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved_jar)), std::istreambuf_iterator<char>()).substr(0, 17), "kept\t1\t127.0.0.1\t");
  const std::string output = (dir / "body.bin").string();
  auto saved = run({"-o", output, f.url("/bytes/100")});
  ASSERT_EQ(saved.code, 0);
  EXPECT_TRUE(saved.out.ends_with("Content-Length: 100\n\n"));
  std::ifstream in(output, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(testing::pattern(0, 100).data()), 100));
}

}  // namespace
}  // namespace qiv_part_http::test
