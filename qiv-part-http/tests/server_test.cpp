// The test server spoken to over a raw socket: framing errors, drained bodies, keep-alive.
#include "qiv_part_http/testing/server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/http_date.hpp"

namespace qiv_part_http::test {
namespace {

// A client connection that sends raw bytes and reads whatever comes back until the server
// closes or goes quiet.
class Raw {
public:
  explicit Raw(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~Raw() { ::close(fd_); }
  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `count` answers' heads arrived (or the connection closed); sets `closed`.
  std::string read_until(std::string_view marker, int count = 1) {
    std::string out;
    char buffer[65536];
    for (;;) {
      std::size_t found = 0;
      for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) ++found;
      if (static_cast<int>(found) >= count) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return out;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        return out;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  bool closed = false;

private:
  int fd_ = -1;
};

TEST(Server, FramingErrorsAnswer400AndClose) {
  auto server = testing::Server::start();
  struct Case {
    std::string request, body;
  };
  for (const Case& c : std::vector<Case>{
           {"POST /upload HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", "bad content length"},
           {"POST /upload HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "bad content length"},
           {"POST /upload HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "unsupported transfer encoding"},
           {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "bad chunk size"},
           {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
       }) {
    Raw raw(server->port());
    raw.send(c.request);
    raw.send("GET / HTTP/1.1\r\n\r\n");  // never answered: the connection ends
    const std::string answer = raw.read_until("qiv-http-ok");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.request << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.request;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << c.request << answer;
    EXPECT_TRUE(raw.closed) << c.request;
  }
}

TEST(Server, UnreadBodiesAreDrainedAndTheConnectionGoesOn) {
  auto server = testing::Server::start();
  Raw raw(server->port());
  raw.send("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloPOST /status/204 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
           "3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\nHEAD / HTTP/1.1\r\n\r\nGET /upload HTTP/1.1\r\nExpect: 100-continue\r\n"
           "Content-Length: 3\r\n\r\nxyzGET / HTTP/1.0\r\n\r\n");
  const std::string answers = raw.read_until("HTTP/1.1 ", 6);
  raw.read_until("never");  // to the close
  EXPECT_TRUE(raw.closed);
  const auto at = [&](std::string_view s) { return answers.find(s); };
  EXPECT_NE(at("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(at("qiv-http-ok:POST"), std::string::npos);
  // 204: neither a length nor a body; HEAD: the length without the body.
  const auto no_content = at("HTTP/1.1 204 No Content\r\n");
  ASSERT_NE(no_content, std::string::npos);
  const auto head = answers.find("HTTP/1.1 200 OK\r\n", no_content);
  EXPECT_EQ(answers.substr(no_content, head - no_content).find("Content-Length"), std::string::npos);
  EXPECT_NE(answers.find("Content-Length: 11\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK", head), std::string::npos);
  EXPECT_NE(at("3 " + std::string("3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282")), std::string::npos);
  // HTTP/1.0 ends the connection after its answer, and says so.
  EXPECT_TRUE(answers.ends_with("Connection: close\r\n\r\nqiv-http-ok")) << answers.substr(answers.size() - 80);
}

TEST(Server, ARequestHeadOver64KiBEndsTheConnection) {
  auto server = testing::Server::start();
  Raw raw(server->port());
  raw.send("GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n");
  EXPECT_EQ(raw.read_until("HTTP/1.1"), "");
  EXPECT_TRUE(raw.closed);
}

TEST(Server, DatesAreImfFixdate) {
  EXPECT_EQ(http_date::format(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date::format(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http_date::format(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(http_date::parse("Tue, 29 Feb 2000 00:00:00 GMT"), 951782400);
}

}  // namespace
}  // namespace qiv_part_http::test
