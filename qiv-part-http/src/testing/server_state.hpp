#pragma once
// The test server's shared state (behind one lock) and what routes answer with.

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "connection.hpp"
#include "qiv_part_http/testing/server.hpp"

namespace qiv_part_http::testing {

struct Server::State {
  int listen_fd = -1;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::unordered_map<std::string, unsigned> hits;
  std::unordered_map<std::string, unsigned> cache_counters;
  std::unordered_map<std::uint64_t, std::string> digests;
  std::deque<std::string> nonces;  // issued Digest nonces, newest last

  struct Worker {
    std::thread thread;
    int fd = -1;
    bool done = false;
  };
  std::list<Worker> workers;
  std::thread acceptor;

  // Waits up to `ms`; false when the server stops first.
  bool wait_for(std::uint64_t ms) {
    std::unique_lock lock(mutex);
    return !stop_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }
  bool stopped() const {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

// What a route answers. A body is sent with Content-Length; a stream writes its own body
// (`length` set: Content-Length; none: chunked).
struct Answer {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;
  std::function<bool(Connection&)> stream;
  std::optional<std::uint64_t> length;
  bool close = false;
  // Set when the route took over the connection (a WebSocket); nothing more is written.
  bool upgraded = false;
};

struct Exchange {
  Server::State& server;
  Connection& connection;
  Incoming& request;
  BodyReader& body;
};

Answer text(std::uint16_t status, std::string body);
// Routes by path; every request gets one.
Answer route(Exchange& x);
// The WebSocket echo on an upgraded connection (after the 101 was sent).
void websocket_echo(Server::State& server, Connection& connection);

std::string_view reason(std::uint16_t status);
// Whether a route header value would split the response.
bool has_control(std::string_view s);

}  // namespace qiv_part_http::testing
