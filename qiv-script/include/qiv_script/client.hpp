#pragma once
// A blocking client of the automation server, for C++ drivers, tests and benchmarks: one
// connection, one request line out, one reply line back.
//
//   auto c = qiv_script::Client::connect(port);
//   Reply r = c->step(token, Step::Tap{.id = "save"});

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script {

class Client {
 public:
  // None when nothing listens on 127.0.0.1:port.
  static std::unique_ptr<Client> connect(std::uint16_t port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes the text and a newline; false when the connection is gone.
  bool send_line(std::string_view line);
  // The next line (without its newline); none at end of stream.
  std::optional<std::string> read_line();
  // A request with this token and step, and the reply to it ({"ok":false} with an error when
  // the reply cannot be read).
  qiv_script_protocol::Reply step(std::string_view token, const qiv_script_protocol::Step& step);
  // Closes the connection at once (what a driver that hangs up does).
  void close();

 private:
  explicit Client(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace qiv_script
