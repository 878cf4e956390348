/*
 * Runs a client WebSocket over a connection that libcurl opens and then leaves to this code.
 * Public calls post to the engine thread, where connect starts the transfer, pump waits for it,
 * connected writes the upgrade request and handshake checks the reply. Outgoing frames go through
 * queue into one buffer that flush empties; incoming bytes go from read into the reader, and
 * process turns them into sink calls. phase_ decides what a step may do, and demand_ holds back
 * reading. Endings go through fail or finish_closed, which take the sink away so that it hears one
 * final event.
 */
#include "websocket.hpp"

#include <poll.h>

#include <openssl/rand.h>

#include <fmt/format.h>

#include "config.hpp"
#include "qiv_async/timer_thread.hpp"
#include "errors.hpp"
#include "messages.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_process/env.hpp"
#include "tls.hpp"

namespace qiv_part_http::curl {

namespace {

// 256u << 10 is 262144 bytes; a handshake reply that grows past this without its closing blank
// line is refused.
constexpr std::size_t head_limit = 256u << 10;
constexpr std::chrono::seconds close_wait{5};

// The protocol wants a new mask on each client frame, so queue calls this once per frame,
// fragments included.
std::array<std::uint8_t, 4> random_mask() {
  std::array<std::uint8_t, 4> mask{};
  if (RAND_bytes(mask.data(), static_cast<int>(mask.size())) != 1) {
    static std::uint32_t fallback = 0x9e3779b9u;
    fallback = fallback * 1664525u + 1013904223u;
    for (int i = 0; i < 4; ++i) mask[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fallback >> (8 * i));
  }
  return mask;
}

HttpError closed_error() { return HttpError::other(std::string(messages::websocket_closed)); }

// Strips the spaces and tabs HTTP permits around a header value. The result is a view into the
// caller's buffer and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

CurlSocket::CurlSocket(std::shared_ptr<const TransportConfig> config, PreparedRequest request,
                       std::vector<std::string> protocols, std::shared_ptr<SocketSink> sink)
    : config_(std::move(config)), request_(std::move(request)), protocols_(std::move(protocols)), sink_(std::move(sink)) {}

CurlSocket::~CurlSocket() {
  // The handles are still set here only if cleanup has not run, since it nulls what it frees. An
  // easy handle has to leave its multi handle before either is destroyed.
  if (easy_) {
    if (multi_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
  }
  if (multi_) curl_multi_cleanup(multi_);
}

// ---- any thread --------------------------------------------------------------------------------

void CurlSocket::start() {
  auto url = Url::parse(request_.url);
  if (!url) return fail(url.error());
  std::string scheme;
  if (url->scheme == "ws" || url->scheme == "http") {
    scheme = "http";
  } else if (url->scheme == "wss" || url->scheme == "https") {
    scheme = "https";
  } else {
    return fail(HttpError::bad_url(std::string(messages::unsupported_url)));
  }
  // Only the scheme is swapped: for wss the first 3 characters go and https takes their place,
  // while the rest of the text stays as it was.
  http_url_ = scheme + url->text.substr(url->scheme.size());
  if (request_.platform_cookies && config_->cookies) {
    std::string cookies = config_->cookies->header_for(*url);
    if (!cookies.empty()) {
      // The stored cookies replace a Cookie header set by the caller; when the store has none for
      // this URL, the caller's header stays.
      remove_headers(request_.headers, "Cookie");
      request_.headers.emplace_back("Cookie", std::move(cookies));
    }
  }
  // The captured shared pointer keeps the socket alive until connect has run, even if the caller
  // lets go at once.
  Engine::get().post([self = shared_from_this()] { self->connect(); });
}

void CurlSocket::send(WsMessage message, SendDone done) {
  Engine::get().post([self = shared_from_this(), message = std::move(message), done = std::move(done)]() mutable {
    if (self->phase_ != Phase::Open) return done(std::unexpected(closed_error()));
    const std::uint8_t opcode = message.kind == WsKind::Text ? ws::Text : ws::Binary;
    const std::string_view data = as_text(message.data);
    // Frames of at most 16 MiB: a longer message goes as a sequence of fragments.
    std::size_t at = 0;
    // The loop tests at its end so that an empty message still sends one empty frame. A 40 MiB
    // message goes as 16, 16 and 8 MiB: the first carries the real opcode, the others
    // Continuation, and only the last has the final flag and the completion.
    do {
      const std::size_t n = std::min<std::size_t>(ws::max_frame, data.size() - at);
      const bool last = at + n == data.size();
      self->queue(at == 0 ? opcode : std::uint8_t{ws::Continuation}, data.substr(at, n), last, last ? std::move(done) : SendDone());
      at += n;
    } while (at < data.size());
    self->flush();
  });
}

void CurlSocket::ping(SendDone pong) {
  Engine::get().post([self = shared_from_this(), pong = std::move(pong)]() mutable {
    if (self->phase_ != Phase::Open) return pong(std::unexpected(closed_error()));
    const std::uint32_t n = ++self->ping_count_;
    // The counter goes out high byte first, so the first ping carries 0, 0, 0, 1. Replies are
    // paired with callbacks by order, oldest first, and the payload is not compared.
    const char payload[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    self->pings_.push_back(std::move(pong));
    self->queue(ws::Ping, std::string_view(payload, 4), true, SendDone());
    self->flush();
  });
}

void CurlSocket::close(std::uint16_t code, std::string reason) {
  Engine::get().post([self = shared_from_this(), code, reason = std::move(reason)]() mutable {
    switch (self->phase_) {
      case Phase::Connecting:
      // No WebSocket is open yet, so there is nobody to send a close frame to; the sink is told at
      // once with the caller's own code.
      case Phase::Handshake: return self->finish_closed(code, std::move(reason));
      case Phase::Open:
        self->phase_ = Phase::Closing;
        self->close_code_ = code;
        self->close_reason_ = reason;
        self->queue(ws::Close, ws::close_payload(code, reason), true, SendDone());
        self->flush();
        // A server that never answers the close must not keep the socket for ever.
        qiv_async::timer_thread::schedule(close_wait, [weak = std::weak_ptr<CurlSocket>(self)] {
          // The weak pointer keeps the timer from prolonging the socket's life. The check is
          // posted because phase_ belongs to the engine thread, and it does nothing if the
          // server's answer has already moved the phase to Closed.
          if (auto socket = weak.lock())
            Engine::get().post([socket] {
              if (socket->phase_ == Phase::Closing) socket->finish_closed(socket->close_code_, socket->close_reason_);
            });
        });
        return;
      case Phase::Closing:
      case Phase::Closed: return;
    }
  });
}

void CurlSocket::demand(bool more) {
  Engine::get().post([self = shared_from_this(), more] {
    self->demand_ = more;
    // Frames already in the reader must be handed over now: the poll reports new bytes on the
    // socket, not those read earlier.
    if (more) self->process();
    self->update_watch();
  });
}

// ---- connecting --------------------------------------------------------------------------------

void CurlSocket::connect() {
  // A close that reached the engine first has already taken the sink, so no connection is opened.
  if (!sink_) return;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_) return fail(HttpError::other("libcurl could not create a handle"));
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, http_url_.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  // The Upgrade mechanism exists in HTTP/1.1 but not in HTTP/2, so a newer version must not be
  // negotiated.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  std::string pins;
  // libcurl takes several pins as one list split by semicolons and accepts a key that matches one
  // of them.
  for (const auto& p : request_.pins) pins += (pins.empty() ? "" : ";") + curl_pin(p);
  if (!pins.empty()) curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, pins.c_str());
  if (const auto& id = config_->options.identity) {
    // CURL_BLOB_COPY makes libcurl take its own copy, so the local blob may go out of scope and
    // the bytes behind the const_cast are not modified.
    curl_blob blob{const_cast<std::uint8_t*>(id->pkcs12_bytes.data()), id->pkcs12_bytes.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(e, CURLOPT_KEYPASSWD, id->password.c_str());
  }
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return fail(HttpError::other("libcurl refused the transfer"));
  // The engine holds this entry while the connection is being made; pump withdraws it when the
  // transfer ends, and cleanup does so on other endings.
  Engine::get().set_busy(this, shared_from_this());
}

void CurlSocket::pump() {
  if (phase_ != Phase::Connecting || !multi_) return;
  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    // Both outcomes below return at once, because fail destroys multi_ and the loop must not read
    // from it again.
    if (m->msg != CURLMSG_DONE) continue;
    Engine::get().set_busy(this, nullptr);
    if (m->data.result != CURLE_OK) return fail(map_error(m->data.result, errbuf_));
    return connected();
  }
}

void CurlSocket::connected() {
  if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &fd_) != CURLE_OK || fd_ == CURL_SOCKET_BAD)
    return fail(HttpError::connection_failure());
  auto url = Url::parse(request_.url);
  std::uint8_t nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1)
    for (std::size_t i = 0; i < sizeof nonce; ++i) nonce[i] = random_mask()[i % 4];
  key_ = qiv_process::base64::encode(std::span<const std::uint8_t>(nonce, sizeof nonce));
  // An IPv6 address contains colons and needs brackets to keep it apart from the port: host ::1
  // with port 9001 becomes [::1]:9001.
  std::string host = url->host.find(':') != std::string::npos ? "[" + url->host + "]" : url->host;
  if (url->port) host += ":" + std::to_string(*url->port);
  std::string head = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: {}\r\nSec-WebSocket-Version: 13\r\n",
                                 url->target(), host, key_);
  if (!protocols_.empty()) {
    std::string joined;
    for (const auto& p : protocols_) joined += (joined.empty() ? "" : ", ") + p;
    head += "Sec-WebSocket-Protocol: " + joined + "\r\n";
  }
  for (const auto& [name, value] : request_.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  phase_ = Phase::Handshake;
  out_ += head;
  // The request is not a frame and bypasses queue, but its bytes must still be counted. Otherwise
  // written_ would run ahead of queued_ and later sends would complete too early.
  queued_ += head.size();
  flush();
}

// ---- the byte streams --------------------------------------------------------------------------

void CurlSocket::queue(std::uint8_t opcode, std::string_view payload, bool fin, SendDone done) {
  const auto mask = random_mask();
  const std::size_t before = out_.size();
  ws::append_frame(out_, opcode, payload, fin, &mask);
  queued_ += out_.size() - before;
  // The completion is stored with the stream position where its frame ends. After a 200-byte
  // request, a masked frame with 5 payload bytes takes 11 bytes and completes once written_
  // reaches 211.
  if (done) sends_.emplace_back(queued_, std::move(done));
}

void CurlSocket::flush() {
  while (out_offset_ < out_.size() && easy_) {
    std::size_t n = 0;
    const CURLcode rc = curl_easy_send(easy_, out_.data() + out_offset_, out_.size() - out_offset_, &n);
    // The socket takes no more for now. The rest stays in out_, and update_watch below asks for
    // POLLOUT so that socket_ready resumes here.
    if (rc == CURLE_AGAIN) break;
    if (rc != CURLE_OK) return fail(HttpError::connection_failure());
    out_offset_ += n;
    written_ += n;
  }
  // The buffer is emptied only once all of it is written; until then the offset marks progress
  // without shifting bytes. update_watch reads an empty out_ as nothing left to send.
  if (out_offset_ == out_.size()) {
    out_.clear();
    out_offset_ = 0;
  }
  while (!sends_.empty() && sends_.front().first <= written_) {
    // The entry leaves the queue before its callback runs, so a callback that leads back here
    // cannot meet it twice. Success means the bytes were handed to the connection, not that the
    // peer received them.
    auto done = std::move(sends_.front().second);
    sends_.pop_front();
    done({});
  }
  update_watch();
}

void CurlSocket::update_watch() {
  if (fd_ == CURL_SOCKET_BAD || phase_ == Phase::Closed) return;
  short events = 0;
  // Without demand an open socket is not polled for input, so unread data slows the server through
  // TCP flow control. The handshake reply and the server's close are awaited whatever the demand.
  if (demand_ || phase_ == Phase::Handshake || phase_ == Phase::Closing) events |= POLLIN;
  if (!out_.empty()) events |= POLLOUT;
  Engine::get().watch(fd_, events, shared_from_this());
}

void CurlSocket::socket_ready(short revents) {
  if (revents & POLLOUT) flush();
  // flush may have failed and released the handles, in which case read must not run. Hang-ups and
  // errors also go to read, where the receive call reports the outcome.
  if (phase_ == Phase::Closed) return;
  if (revents & (POLLIN | POLLHUP | POLLERR)) read();
}

void CurlSocket::read() {
  char buffer[65536];
  for (;;) {
    if (phase_ == Phase::Closed) return;
    std::size_t n = 0;
    const CURLcode rc = curl_easy_recv(easy_, buffer, sizeof buffer, &n);
    if (rc == CURLE_AGAIN) break;
    if (rc != CURLE_OK || n == 0) {
      // The peer went away without a close frame.
      process();
      if (phase_ == Phase::Closing) return finish_closed(close_code_, close_reason_);
      if (phase_ == Phase::Handshake) return fail(HttpError::other(std::string(messages::no_response)));
      // 1006 stands for a connection lost without a close frame and is not sent on the wire. If
      // process has just met a close frame, the sink is already gone and this call reports
      // nothing.
      return finish_closed(1006, {});
    }
    if (phase_ == Phase::Handshake) {
      head_.append(buffer, n);
      if (!handshake()) return;
      // Frames that arrived with the reply are already in the reader; they are handled by process
      // after the loop.
      continue;
    }
    reader_.feed(std::string_view(buffer, n));
    if (!demand_) break;
  }
  process();
}

// Returns false both while the reply is incomplete and after a failure. read stops in either case,
// and head_ keeps the partial text for the next call.
bool CurlSocket::handshake() {
  const auto end = head_.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (head_.size() > head_limit) fail(HttpError::other(std::string(messages::head_too_large)));
    return false;
  }
  std::string_view head(head_.data(), end);
  const auto line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  Headers headers;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto e = rest.find("\r\n");
    const std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  const auto space = status_line.find(' ');
  const auto status = space == std::string_view::npos ? std::nullopt
                                                      : qiv_process::parse_number<std::uint16_t>(status_line.substr(space + 1, 3));
  const std::string* accept = find_header(headers, "sec-websocket-accept");
  // Status 101 alone is not enough: the accept value must match the one computed from key_, which
  // ties the reply to this very request.
  if (!status || *status != 101 || !accept || *accept != ws::accept_for(key_)) {
    fail(HttpError::other(fmt::format(fmt::runtime(messages::websocket_handshake_failed),
                                      status ? fmt::format("status {}", *status) : std::string("no upgrade"))));
    return false;
  }
  if (request_.platform_cookies && config_->cookies)
    if (auto url = Url::parse(request_.url)) config_->cookies->store_from(headers, *url);
  const std::string* protocol = find_header(headers, "sec-websocket-protocol");
  // Bytes after the blank line are already frames and must reach the reader before head_ is
  // cleared. With end at 129 they begin at 133.
  reader_.feed(std::string_view(head_).substr(end + 4));
  head_.clear();
  phase_ = Phase::Open;
  // The local copy keeps the sink alive through the call even if the socket ends and sink_ is
  // emptied meanwhile.
  auto sink = sink_;
  sink->open(protocol ? *protocol : std::string(), std::move(headers));
  update_watch();
  return true;
}

void CurlSocket::process() {
  // Checked again for each event, since a failed flush can end the socket in mid-loop. While
  // closing, frames are consumed even without demand, so that the server's close is reached.
  while (sink_ && (demand_ || phase_ == Phase::Closing)) {
    ws::Reader::Event event;
    const auto status = reader_.next(event);
    if (status == ws::Reader::Status::NeedMore) return;
    if (status == ws::Reader::Status::Error) {
      queue(ws::Close, ws::close_payload(1009, reader_.error()), true, SendDone());
      flush();
      return fail(HttpError::other(reader_.error() == "message too large" || reader_.error() == "frame too large"
                                       ? std::string(messages::websocket_message_too_large)
                                       : fmt::format(fmt::runtime(messages::websocket_protocol_error), reader_.error())));
    }
    switch (event.opcode) {
      case ws::Ping:
        queue(ws::Pong, event.payload, true, SendDone());
        flush();
        break;
      case ws::Pong:
        if (!pings_.empty()) {
          auto pong = std::move(pings_.front());
          pings_.pop_front();
          pong({});
        }
        break;
      case ws::Close: {
        // 1005 reports a close frame that carried no code. Otherwise the first two bytes hold it,
        // high byte first: 3 and 232 give 3 * 256 + 232 = 1000.
        std::uint16_t code = 1005;
        std::string reason;
        if (event.payload.size() >= 2) {
          code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(event.payload[0]) << 8) | static_cast<std::uint8_t>(event.payload[1]));
          reason = event.payload.substr(2);
        }
        if (phase_ == Phase::Open) {
          // The server closed first: answer with the same close before going.
          queue(ws::Close, event.payload, true, SendDone());
          flush();
        }
        return finish_closed(code, std::move(reason));
      }
      default:
        // Text and binary messages that arrive after a local close are dropped.
        if (phase_ == Phase::Open) {
          auto sink = sink_;
          sink->message(WsMessage{event.opcode == ws::Text ? WsKind::Text : WsKind::Binary, to_bytes(event.payload)});
        }
    }
  }
}

// ---- ends --------------------------------------------------------------------------------------

void CurlSocket::fail(HttpError error) {
  // Taking the sink first makes a second ending silent. cleanup then fails the waiting sends and
  // pings before the sink hears the error.
  auto sink = std::move(sink_);
  cleanup();
  if (sink) sink->fail(std::move(error));
}

void CurlSocket::finish_closed(std::uint16_t code, std::string reason) {
  auto sink = std::move(sink_);
  cleanup();
  if (sink) sink->closed(code, std::move(reason));
}

void CurlSocket::cleanup() {
  if (phase_ == Phase::Closed) return;
  // The phase changes before anything is released, so a nested call returns at once. The callbacks
  // run last, from local lists, when the handles are already gone.
  phase_ = Phase::Closed;
  Engine::get().set_busy(this, nullptr);
  if (fd_ != CURL_SOCKET_BAD) Engine::get().unwatch(fd_);
  fd_ = CURL_SOCKET_BAD;
  if (easy_) {
    if (multi_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(std::exchange(easy_, nullptr));
  }
  if (multi_) curl_multi_cleanup(std::exchange(multi_, nullptr));
  auto sends = std::move(sends_);
  auto pings = std::move(pings_);
  for (auto& s : sends) s.second(std::unexpected(closed_error()));
  for (auto& p : pings) p(std::unexpected(closed_error()));
}

}  // namespace qiv_part_http::curl
