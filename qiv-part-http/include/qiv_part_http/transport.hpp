#pragma once
// What moves the bytes under a Client. The libcurl transport, the network simulation and the
// statistics wrapper all implement Transport; a Session picks one per exchange.
//
// A transport reports each exchange's events to its sink from any thread, in order: at most one
// head (the final response's, never an interim 1xx), data, then exactly one of complete or fail.
// Upload progress, metrics and questions may come before the head. After the terminal event, or
// after cancel, the transport releases the sink; a sink released without a terminal event ends
// its exchange as cancelled. Events may arrive before start() has returned.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "qiv_part_http/capabilities.hpp"
#include "qiv_part_http/clock.hpp"
#include "qiv_part_http/cookie.hpp"
#include "qiv_part_http/error.hpp"
#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/method.hpp"
#include "qiv_part_http/request.hpp"
#include "qiv_part_http/response.hpp"

namespace qiv_part_http {

// Credentials for a scheme the transport answers itself (NTLM, Negotiate).
struct NativeAuth {
  std::string scheme;
  std::string user;
  std::string password;
};

// One hop of an exchange, ready to send: the client has applied its defaults, cookies and
// authentication. A form payload has become bytes.
struct PreparedRequest {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  Payload payload;
  std::optional<float> priority;
  bool allows_expensive = true;
  bool allows_constrained = true;
  bool uses_cache = true;
  bool platform_cookies = false;  // the transport's own cookie store applies
  bool reports_upload_progress = false;
  // The application answers trust questions; without it a failed verification is the error.
  bool asks_trust = false;
  // "sha256/<Base64>" pins of the host's public key; any one must match.
  std::vector<std::string> pins;
  std::optional<NativeAuth> native_auth;
};

struct Metrics {
  // Seconds from the start of the hop; negative when the phase did not happen.
  double name_lookup = -1, connect = -1, tls = -1, request_sent = -1, first_byte = -1, total = -1;
  std::string http_version;
  std::uint64_t header_bytes = 0;
  std::uint64_t body_bytes = 0;
  bool reused_connection = false;
};

// The server's certificate failed verification.
struct TrustQuestion {
  std::string host;
  std::vector<Bytes> chain;  // DER, leaf first
  std::string error;         // why verification failed
};
using Question = std::variant<TrustQuestion>;

enum class TrustDecision : std::uint8_t { Accept, Reject, DefaultHandling };
using Answer = std::variant<TrustDecision>;

class TransferSink {
public:
  virtual ~TransferSink() = default;
  virtual void head(ResponseHead head) = 0;
  // The bytes are valid during the call only.
  virtual void data(std::span<const std::uint8_t> bytes) = 0;
  virtual void upload_progress(std::uint64_t sent, std::optional<std::uint64_t> total) = 0;
  virtual void metrics(Metrics metrics) = 0;
  // The exchange waits until Transfer::answer.
  virtual void question(Question question) = 0;
  virtual void complete() = 0;
  virtual void fail(HttpError error) = 0;
};

class Transfer {
public:
  virtual ~Transfer() = default;
  virtual void answer(Answer answer) = 0;
  // Ends the exchange; the sink may or may not see a terminal event afterwards.
  virtual void cancel() = 0;
  // Body data flows while demand is on (the start); off holds it (back-pressure).
  virtual void demand(bool more) = 0;
};

enum class WsKind : std::uint8_t { Text, Binary };
struct WsMessage {
  WsKind kind = WsKind::Text;
  Bytes data;
  static WsMessage text(std::string_view t) { return {WsKind::Text, to_bytes(t)}; }
  static WsMessage binary(Bytes b) { return {WsKind::Binary, std::move(b)}; }
  std::string_view text() const noexcept { return as_text(data); }
  bool operator==(const WsMessage&) const = default;
};

// Completes a send (when the message has been written) or a ping (when its pong arrived).
using SendDone = std::move_only_function<void(std::expected<void, HttpError>)>;

class SocketSink {
public:
  virtual ~SocketSink() = default;
  virtual void open(std::string protocol, Headers headers) = 0;
  virtual void message(WsMessage message) = 0;
  virtual void closed(std::uint16_t code, std::string reason) = 0;
  virtual void fail(HttpError error) = 0;
};

class Socket {
public:
  virtual ~Socket() = default;
  virtual void send(WsMessage message, SendDone done) = 0;
  virtual void ping(SendDone pong) = 0;
  virtual void close(std::uint16_t code, std::string reason) = 0;
  // Messages are delivered while demand is on (the start).
  virtual void demand(bool more) = 0;
};

struct NetworkConditions {
  bool expensive = false;
  bool constrained = false;
  bool known = false;  // false: the platform cannot tell
};

struct CacheCapacity {
  std::uint64_t memory = 8u << 20;
  std::uint64_t disk = 64u << 20;
};

struct Identity {
  Bytes pkcs12_bytes;
  std::string password;
};

// What a client asks of the transport it is given.
struct TransportOptions {
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds resource_timeout = std::chrono::seconds(120);
  bool wait_for_connectivity = false;
  std::optional<unsigned> max_connections_per_host;
  bool platform_cookies = false;
  std::optional<CacheCapacity> platform_cache = CacheCapacity{};
  std::optional<Identity> identity;
};

class Transport {
public:
  virtual ~Transport() = default;
  virtual Capabilities capabilities() const = 0;
  virtual std::shared_ptr<Transfer> start(PreparedRequest request, std::shared_ptr<TransferSink> sink) = 0;
  virtual std::shared_ptr<Socket> websocket(PreparedRequest request, std::vector<std::string> protocols,
                                            std::shared_ptr<SocketSink> sink) = 0;
  // The transport's own stores (platform cookies and cache).
  virtual std::vector<Cookie> cookies() const { return {}; }
  virtual void clear_cookies() {}
  virtual void clear_cache() {}
  virtual NetworkConditions network_conditions() const { return {}; }
  // The clock that exchanges on this transport time out on.
  virtual std::shared_ptr<Clock> clock() const { return real_clock(); }
};

// The libcurl transport.
std::shared_ptr<Transport> platform_transport(const TransportOptions& options);

}  // namespace qiv_part_http
