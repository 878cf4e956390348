#pragma once
// A small HTTP/1.1 and WebSocket server on the loopback interface, answering a fixed set of
// routes with predictable behaviour, for checking clients end to end without any outside
// service. Plain blocking sockets, one thread per connection; not meant to face the network.
//
// Routes: "/", "/echo", "/headers", "/cookies", "/cookies/set", "/cookies/delete",
// "/redirect/{n}", "/redirect-to", "/status/{code}", "/delay/{ms}", "/cache/{seconds}",
// "/bearer/{token}", "/basic-auth/{user}/{password}", "/digest-auth/{user}/{password}",
// "/bytes/{n}", "/bytes/{n}/sha256", "/drip", "/upload", "/ws/echo" (see routes.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http::testing {

inline constexpr std::string_view realm = "Qiv test";

// One parsed request.
struct Incoming {
  std::string method;
  std::string path;  // percent-decoded
  std::string target;  // as sent
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  Headers headers;
  Bytes body;
  bool keep_alive = true;

  const std::string* query_value(std::string_view name) const noexcept;
  std::uint64_t query_u64(std::string_view name, std::uint64_t fallback) const noexcept;
  std::optional<std::string_view> header(std::string_view name) const noexcept;
};

// Byte i of every generated body: the top 8 bits of (i + 1) * 0x9e3779b97f4a7c15 mod 2^64.
constexpr std::uint8_t pattern_byte(std::uint64_t i) noexcept {
  return static_cast<std::uint8_t>(((i + 1) * 0x9e3779b97f4a7c15ull) >> 56);
}
Bytes pattern(std::uint64_t offset, std::size_t length);

class Server {
public:
  // Binds 127.0.0.1 on a port the system picks (or `port`) and starts accepting.
  static std::unique_ptr<Server> start(std::uint16_t port = 0);
  // Stops: shuts every connection, wakes every wait and joins every thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:port/" + the path without its leading "/".
  std::string url(std::string_view path) const;
  std::string ws_url(std::string_view path) const;
  std::string address() const;  // "127.0.0.1:port"
  std::uint16_t port() const noexcept;
  // Requests served for the path (normalised to one leading "/").
  unsigned hits(std::string_view path) const;

  struct State;

private:
  explicit Server(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace qiv_part_http::testing
