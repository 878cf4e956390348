/*
 * Sends script steps over a loopback TCP connection, one line per message. After connect, each
 * step writes a request line and blocks until a reply line arrives. Replies are paired with
 * requests by order alone, so calls on one client must not overlap. Failures in sending, receiving
 * or parsing come back as failed replies.
 */
#include "qiv_script/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "qiv_script_protocol/json.hpp"
#include "qiv_script_protocol/request.hpp"

namespace qiv_script {

std::unique_ptr<Client> Client::connect(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  // Sends small requests at once instead of holding them back to be combined.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::unique_ptr<Client>(new Client(fd));
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless, as when the destructor follows an explicit one.
  fd_ = -1;
}

bool Client::send_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::size_t sent = 0;
  while (sent < out.size()) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE.
    ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> Client::read_line() {
  while (true) {
    // One recv can bring half a line or several, so buffered lines are served first and the
    // remainder waits for the next call.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

qiv_script_protocol::Reply Client::step(std::string_view token, const qiv_script_protocol::Step& step) {
  using qiv_script_protocol::Reply;
  if (!send_line(qiv_script_protocol::encode_request({std::string(token), step}))) return Reply::fail("send failed", false);
  auto line = read_line();
  if (!line) return Reply::fail("connection closed", false);
  auto reply = qiv_script_protocol::reply_from_json(*line);
  return reply ? *reply : Reply::fail(reply.error(), false);
}

}  // namespace qiv_script
