// The request and result records: methods, builders, forms, responses and error texts.
#include "qiv_part_http/request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "qiv_part_http/client.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_part_http/validators.hpp"

namespace qiv_part_http::test {
namespace {

TEST(Request, MethodParseIsCaseInsensitiveOverTheFixedList) {
  EXPECT_EQ(Method::parse("propfind"), Method(Method::Propfind));
  EXPECT_EQ(Method::parse("Get"), Method(Method::Get));
  EXPECT_EQ(Method::parse("REPORT")->name(), "REPORT");
  for (const char* bad : {"FETCH", "", "GE", "GET ", "CONNECT"}) EXPECT_FALSE(Method::parse(bad)) << bad;
}

TEST(Request, BuildersAddAuthorizationAndClampPriority) {
  auto r = Request::get("https://x.example/").basic_auth("Aladdin", "open sesame").bearer("t0k");
  ASSERT_EQ(r.headers().size(), 2u);
  EXPECT_EQ(r.headers()[0], (Header{"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
  EXPECT_EQ(r.headers()[1], (Header{"Authorization", "Bearer t0k"}));
  EXPECT_EQ(Request::get("u").priority(7).priority(), 1.0f);
  EXPECT_EQ(Request::get("u").priority(-1).priority(), 0.0f);
  EXPECT_EQ(Request::get("u").priority(std::nanf("")).priority(), 0.0f);
  EXPECT_FALSE(Request::get("u").priority());
}

TEST(Request, ConditionalSendsOnlyValidValidatorsOnGetAndHead) {
  CacheValidators v{"\"abc\"", " Wed, 21 Oct 2015 07:28:00 GMT "};
  auto get = Request::get("u").header("If-None-Match", "\"stale\"").conditional(v);
  EXPECT_EQ(get.headers(), (Headers{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", "Wed, 21 Oct 2015 07:28:00 GMT"}}));
  auto post = Request::post("u").header("If-None-Match", "\"kept\"").conditional(v);
  EXPECT_EQ(post.headers(), (Headers{{"If-None-Match", "\"kept\""}}));
  auto huge = Request(Method::Head, "u").conditional(CacheValidators{std::string(9000, 'e'), std::nullopt});
  EXPECT_TRUE(huge.headers().empty());
}

TEST(Request, FormBoundaryAndBody) {
  Form form;
  form.text("name", "value").file("up\"load", "a\r\nb.txt", "text/plain", to_bytes("DATA"));
  EXPECT_TRUE(std::regex_match(form.boundary(), std::regex("qiv-[0-9a-f]{24}")));
  EXPECT_NE(Form().boundary(), form.boundary());
  EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=" + form.boundary());
  const std::string b = form.boundary();
  EXPECT_EQ(as_text(form.encode()),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nvalue\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"up%22load\"; filename=\"a%0D%0Ab.txt\"\r\n" +
            "Content-Type: text/plain\r\n\r\nDATA\r\n--" + b + "--\r\n");
}

TEST(Request, ResponseHeaderAndText) {
  Response r;
  r.headers = {{"Content-Type", "text/plain"}, {"content-type", "second"}};
  r.body = to_bytes("ok \xff\xfe end \xe2\x82");
  EXPECT_EQ(r.header("content-type"), "text/plain");
  EXPECT_FALSE(r.header("missing"));
  EXPECT_EQ(r.text(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is three errors
  EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Request, ErrorTexts) {
  const std::vector<std::pair<HttpError, std::string>> cases = {
      {HttpError::bad_url("x"), "bad url: x"},
      {HttpError::timed_out(), "request timed out"},
      {HttpError::dns_failure(), "host name resolution failed"},
      {HttpError::connection_failure(), "connection failed"},
      {HttpError::network_restricted(NetworkRestriction::Cellular), "network restricted (Cellular)"},
      {HttpError::tls_failure("bad cert (60)"), "TLS failure: bad cert (60)"},
      {HttpError::other("aborted"), "aborted"},
      {HttpError::cancelled(), "request cancelled"},
      {HttpError::unsupported(), "not supported on this platform"},
      {HttpError::too_many_redirects(), "too many redirects"},
      {HttpError::unexpected_status(418), "unexpected status 418"},
      {HttpError::response_too_large(1024), "response exceeds 1024 bytes"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(Request, ValidatorsFollowTheResponseStatus) {
  const CacheValidators stored{"\"old\"", "Mon, 01 Jan 2024 00:00:00 GMT"};
  auto response = [](std::uint16_t status, Headers headers) {
    Response r;
    r.status = status;
    r.headers = std::move(headers);
    return r;
  };
  struct Case {
    std::uint16_t status;
    Headers headers;
    CacheValidators expected;
  };
  const std::vector<Case> cases = {
      {304, {{"ETag", "\"new\""}}, {"\"new\"", "Mon, 01 Jan 2024 00:00:00 GMT"}},
      {304, {}, stored},
      {404, {{"ETag", "\"new\""}}, stored},
      {200, {}, {std::nullopt, std::nullopt}},
      {206, {{"etag", " \"r\" "}, {"Last-Modified", "Tue, 02 Jan 2024 00:00:00 GMT"}}, {"\"r\"", "Tue, 02 Jan 2024 00:00:00 GMT"}},
      {200, {{"ETag", std::string(8193, 'e')}}, {std::nullopt, std::nullopt}},
      {200, {{"ETag", "\"a\tb\""}}, {std::nullopt, std::nullopt}},
      {200, {{"ETag", std::string(8192, 'e')}}, {std::string(8192, 'e'), std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(stored.updated(response(c.status, c.headers)), c.expected) << c.status;
  EXPECT_TRUE(CacheValidators{}.is_empty());
  EXPECT_TRUE((CacheValidators{"\x01", "   "}.is_empty()));
  EXPECT_FALSE(stored.is_empty());
}

TEST(Request, UrlsParseResolveAndCompareOrigins) {
  auto u = Url::parse("HTTPS://Bücher.Example:8443/a/b?q=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "xn--bcher-kva.example");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->target(), "/a/b?q=1");
  EXPECT_EQ(u->resolve("../c?x")->text, "https://xn--bcher-kva.example:8443/c?x");
  EXPECT_EQ(u->resolve("//other.example/p")->host, "other.example");
  EXPECT_TRUE(same_origin(*Url::parse("http://a.example/"), *Url::parse("http://A.EXAMPLE:80/x")));
  EXPECT_FALSE(same_origin(*Url::parse("http://a.example/"), *Url::parse("https://a.example/")));
  EXPECT_FALSE(same_origin(*Url::parse("http://127.0.0.1:8080/"), *Url::parse("http://localhost:8080/")));
  EXPECT_EQ(Url::parse("ws://[::1]:9/")->host, "::1");
  EXPECT_TRUE(Url::parse("http://[::1]/")->host_is_ip());
  EXPECT_EQ(Url::parse("example.com/x").error().text(), "bad url: example.com/x");
}

}  // namespace
}  // namespace qiv_part_http::test
