#pragma once
// The HTTP client. A Client turns each request into one exchange that applies time-outs,
// redirects, cookies, authentication answers and trust questions over a Transport, and
// delivers exactly one result: to a future, a callback, or a thread that blocks on it.
// Results are delivered on the thread that completes the exchange (a transport's or the
// timer thread); code that updates the interface posts them to the main thread itself.
// Every call is safe from any thread; the blocking ones never on the main or transport thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_part_http/body.hpp"
#include "qiv_part_http/cookie.hpp"
#include "qiv_part_http/future.hpp"
#include "qiv_part_http/questions.hpp"
#include "qiv_part_http/request.hpp"
#include "qiv_part_http/response.hpp"
#include "qiv_part_http/session.hpp"
#include "qiv_part_http/transport.hpp"
#include "qiv_part_http/websocket.hpp"

namespace qiv_part_http {

using Result = std::expected<Response, HttpError>;
using FetchFuture = HttpFuture<Response>;
using SendFuture = HttpFuture<StreamingResponse>;
using WebSocketFuture = HttpFuture<WebSocket>;

// Buffered results hold at most this many decoded bytes unless the client or request says.
inline constexpr std::uint64_t default_max_bytes = 256ull << 20;

struct Redirects {
  bool follow = true;
  unsigned limit = 10;
  static Redirects follow_up_to(unsigned n) { return {true, n}; }
  static Redirects never() { return {false, 0}; }
};

struct Cookies {
  enum class Mode : std::uint8_t { Off, Jar, Platform };
  Mode mode = Mode::Off;
  std::shared_ptr<CookieJar> jar;
  static Cookies off() { return {}; }
  static Cookies in(std::shared_ptr<CookieJar> jar) { return {Mode::Jar, std::move(jar)}; }
  static Cookies platform() { return {Mode::Platform, nullptr}; }
};

namespace detail {
struct ClientInner;
}

class Client;

class InFlight {
public:
  InFlight() = default;
  explicit InFlight(std::weak_ptr<void> flight) : flight_(std::move(flight)) {}
  // Ends the exchange with "request cancelled" unless it already finished.
  void cancel() const;

private:
  std::weak_ptr<void> flight_;
};

class ClientBuilder {
public:
  ClientBuilder();
  ClientBuilder& redirects(Redirects policy);
  // Default: a fresh in-memory jar of the client's own.
  ClientBuilder& cookies(Cookies mode);
  // The transport's cache; none turns it off. Default: 8 MiB memory, 64 MiB disk.
  ClientBuilder& cache(std::optional<CacheCapacity> capacity);
  ClientBuilder& request_timeout(std::chrono::nanoseconds timeout);   // 30 s
  ClientBuilder& resource_timeout(std::chrono::nanoseconds timeout);  // 120 s
  ClientBuilder& header(std::string name, std::string value);
  ClientBuilder& user_agent(std::string agent);
  ClientBuilder& identity(Identity identity);
  // Adds a "sha256/<Base64 of the SubjectPublicKeyInfo's SHA-256>" pin for `host`.
  ClientBuilder& pin(std::string host, std::string pin);
  ClientBuilder& session(Session session);
  ClientBuilder& max_bytes(std::uint64_t limit);
  ClientBuilder& max_connections_per_host(unsigned n);
  ClientBuilder& wait_for_connectivity(bool on);
  ClientBuilder& on_redirect(RedirectHandler handler);
  ClientBuilder& on_challenge(ChallengeHandler handler);
  ClientBuilder& on_trust(TrustHandler handler);
  Client build() const;

private:
  friend class Client;
  std::shared_ptr<detail::ClientInner> inner_;
};

class Client {
public:
  // A client with the default options.
  Client();
  static ClientBuilder builder() { return ClientBuilder(); }

  FetchFuture fetch_future(Request request) const;
  // Resolves at the final response's head; the body streams.
  SendFuture send_future(Request request) const;
  // The callback runs once, on the thread that completes the exchange.
  InFlight fetch_cancellable(Request request, std::move_only_function<void(Result)> callback) const;
  WebSocketFuture websocket_future(Request request, std::vector<std::string> protocols = {}) const;

  // Blocking forms: never on the main thread or a transport's thread.
  Result fetch(Request request) const;
  std::expected<StreamedResponse, HttpError> fetch_streamed(Request request, StreamSink& sink) const;
  std::expected<StreamedResponse, HttpError> fetch_to_file(Request request, const std::filesystem::path& path) const;

  Capabilities capabilities() const;
  std::vector<Cookie> cookies() const;
  void clear_cookies() const;
  void clear_cache() const;
  const Session& session() const;

private:
  friend class ClientBuilder;
  explicit Client(std::shared_ptr<detail::ClientInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<detail::ClientInner> inner_;
};

// The shared stateless client (default options, no cookies), created on first use.
const Client& stateless();
Result fetch(Request request);
FetchFuture fetch_future(Request request);
InFlight start_cancellable(Request request, std::move_only_function<void(Result)> callback);
std::expected<StreamedResponse, HttpError> fetch_streamed(Request request, StreamSink& sink);
std::expected<StreamedResponse, HttpError> fetch_to_file(Request request, const std::filesystem::path& path);
// fetch_streamed's loop: send, hand the head and each chunk to the sink, on this thread.
std::expected<StreamedResponse, HttpError> streamed_through(const Client& client, Request request, StreamSink& sink);

}  // namespace qiv_part_http
