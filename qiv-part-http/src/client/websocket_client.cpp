// Client WebSockets: opening through the session's transport, reading with back-pressure,
// sending and pinging.
#include <condition_variable>
#include <deque>

#include "client_inner.hpp"
#include "messages.hpp"
#include "qiv_part_http/client.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_part_http {

namespace detail {

// The meeting point of one WebSocket's two sides: the transport reports through the on_ methods,
// and the application sends, reads and closes. One mutex guards the changing state. Each method
// decides under it, copies out the socket or waker it needs, and calls the socket, the opening
// slot or the waker only after unlocking, since those calls may come straight back into the
// channel.
class SocketChannel : public std::enable_shared_from_this<SocketChannel> {
public:
  // Moves forward only. Closing is entered by the application's close and still accepts messages;
  // Closed is final, and the event that reaches it first decides how the connection ended.
  enum class Phase : std::uint8_t { Connecting, Open, Closing, Closed };
  // Received messages beyond this many stop the transport until the reader catches up.
  static constexpr std::size_t high_mark = 16;
  // The gap to high_mark avoids a demand call for each message: the flow stops when 16 wait and
  // starts again when reads have brought them down to 4.
  static constexpr std::size_t low_mark = 4;

  explicit SocketChannel(std::shared_ptr<CookieJar> jar, Url url) : jar_(std::move(jar)), url_(std::move(url)) {}

  // Settled once, by whichever event takes the channel out of Connecting or closes it before it
  // opened.
  std::shared_ptr<ResultSlot<WebSocket>> opening = std::make_shared<ResultSlot<WebSocket>>();

  // The socket exists only once the transport's websocket call has returned, and events or a close
  // may come before that. A channel already closing or closed by then had no socket to close, so
  // it is closed here.
  void attach(std::shared_ptr<Socket> socket) {
    bool close_now = false;
    {
      std::lock_guard lock(mutex_);
      socket_ = socket;
      close_now = phase_ == Phase::Closed || phase_ == Phase::Closing;
    }
    if (close_now) socket->close(1001, {});
  }

  void arm_timeout(std::shared_ptr<Clock> clock, Clock::Duration timeout) {
    std::lock_guard lock(mutex_);
    // An attempt that has already settled needs no timer.
    if (phase_ != Phase::Connecting) return;
    clock_ = clock;
    // Weak, so that a pending timer does not keep an abandoned channel alive.
    timer_ = clock->schedule(timeout, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->on_fail(HttpError::timed_out(), true);
    });
  }

  // ---- transport events
  void on_open(std::string protocol, Headers headers) {
    // Runs before the phase check, so cookies from the handshake are kept even if the attempt has
    // already timed out or been closed.
    if (jar_) jar_->store_from(headers, url_);
    {
      std::lock_guard lock(mutex_);
      // Too late after a timeout, failure or close: the opening slot must not receive a socket
      // then.
      if (phase_ != Phase::Connecting) return;
      phase_ = Phase::Open;
      protocol_ = std::move(protocol);
      headers_ = std::move(headers);
      disarm_locked();
    }
    // The protocol and headers are in place before this hands the channel to the application.
    opening->set(WebSocket(shared_from_this()));
  }

  void on_message(WsMessage message) {
    std::shared_ptr<Socket> hold;
    qiv_async::Waker wake;
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Closed) return;
      inbox_.push_back(std::move(message));
      if (inbox_.size() >= high_mark && flowing_) {
        flowing_ = false;
        hold = socket_;
      }
      // Taken out so that it is used once; the reader registers again on its next pending poll.
      wake = std::exchange(waker_, qiv_async::Waker());
      // For receive_blocking, which waits on the condition instead of a waker.
      ready_.notify_all();
    }
    if (hold) hold->demand(false);
    wake.wake();
  }

  // Messages already in the inbox stay readable after the close; the reader sees the end only once
  // it is empty.
  void on_closed(std::uint16_t code, std::string reason) {
    qiv_async::Waker wake;
    bool was_connecting;
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Closed) return;
      was_connecting = phase_ == Phase::Connecting;
      phase_ = Phase::Closed;
      close_status_ = std::pair{code, std::move(reason)};
      disarm_locked();
      wake = std::exchange(waker_, qiv_async::Waker());
      ready_.notify_all();
    }
    if (was_connecting) opening->set(std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    wake.wake();
  }

  // Also serves the timeout and the sink's destruction. Only the first ending counts, so a failure
  // reported after a close changes nothing.
  void on_fail(HttpError error, bool close_socket = false) {
    qiv_async::Waker wake;
    bool was_connecting;
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Closed) return;
      was_connecting = phase_ == Phase::Connecting;
      phase_ = Phase::Closed;
      // Copied, not moved, because the opening slot may need the error as well.
      error_ = error;
      disarm_locked();
      // Set by the timeout alone, where the transport does not yet know that the attempt is over.
      // If the socket is not attached yet, attach closes it.
      if (close_socket) socket = socket_;
      wake = std::exchange(waker_, qiv_async::Waker());
      ready_.notify_all();
    }
    if (socket) socket->close(1001, {});
    if (was_connecting) opening->set(std::unexpected(std::move(error)));
    wake.wake();
  }

  // ---- the application's side
  HttpFuture<void> send(WsMessage message) {
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard lock(mutex_);
      // Only an open channel sends: while connecting, closing or closed, the future is ready at
      // once with an error.
      if (phase_ == Phase::Open) socket = socket_;
    }
    if (!socket) return HttpFuture<void>::ready(std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    auto slot = std::make_shared<ResultSlot<void>>();
    // The callback shares the slot, so the result has a place to go even if the caller has dropped
    // the future.
    socket->send(std::move(message), [slot](std::expected<void, HttpError> r) { slot->set(std::move(r)); });
    return HttpFuture<void>(std::move(slot));
  }

  HttpFuture<void> ping() {
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Open) socket = socket_;
    }
    if (!socket) return HttpFuture<void>::ready(std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    auto slot = std::make_shared<ResultSlot<void>>();
    socket->ping([slot](std::expected<void, HttpError> r) { slot->set(std::move(r)); });
    return HttpFuture<void>(std::move(slot));
  }

  qiv_async::Poll<WsRead> poll(qiv_async::Context& cx) {
    std::shared_ptr<Socket> resume;
    std::optional<WsRead> out;
    {
      std::lock_guard lock(mutex_);
      out = take_locked(resume);
      // Registered under the same lock as the look into the inbox, so a message cannot slip in
      // between unnoticed. There is one waker, so the latest poller replaces any earlier one: one
      // reader at a time.
      if (!out && !waker_.will_wake(cx.waker())) waker_ = cx.waker();
    }
    if (resume) resume->demand(true);
    if (!out) return qiv_async::pending;
    return std::move(*out);
  }

  WsRead receive_blocking() {
    // Blocking where the transport delivers its events would wait for a message that can then
    // never arrive.
    check_may_block();
    std::shared_ptr<Socket> resume;
    std::optional<WsRead> out;
    {
      std::unique_lock lock(mutex_);
      // The predicate itself takes the message, so finding and removing it is one step under the
      // lock, and a spurious wake-up just looks again.
      ready_.wait(lock, [&] { return (out = take_locked(resume)).has_value(); });
    }
    if (resume) resume->demand(true);
    return std::move(*out);
  }

  void close(std::uint16_t code, std::string reason) {
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard lock(mutex_);
      // The first close wins; later calls cannot change its code or reason.
      if (phase_ == Phase::Closed || phase_ == Phase::Closing) return;
      phase_ = Phase::Closing;
      // Null before attach, which then sees Closing and closes the socket itself.
      socket = socket_;
    }
    if (socket) socket->close(code, std::move(reason));
  }

  bool open() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::Open;
  }
  // Read without the lock: protocol and headers are written once, before the opening slot hands
  // out the WebSocket that reaches them.
  const std::string& protocol() const { return protocol_; }
  const Headers& headers() const { return headers_; }
  std::optional<std::pair<std::uint16_t, std::string>> close_status() const {
    std::lock_guard lock(mutex_);
    return close_status_;
  }

private:
  // Needs the mutex held. Waiting messages come first, then the error, then the clean end as an
  // empty message; nullopt means that the reader has to wait. Error and end are not used up, so
  // each later read gets them again.
  std::optional<WsRead> take_locked(std::shared_ptr<Socket>& resume) {
    if (!inbox_.empty()) {
      WsRead out(std::optional<WsMessage>(std::move(inbox_.front())));
      inbox_.pop_front();
      // With 16 waiting and the flow stopped, the twelfth read leaves 4 and resumes it. The socket
      // goes back through resume, for the caller to use after unlocking.
      if (!flowing_ && inbox_.size() <= low_mark && phase_ != Phase::Closed) {
        flowing_ = true;
        resume = socket_;
      }
      return out;
    }
    if (error_) return WsRead(std::unexpected(*error_));
    if (phase_ == Phase::Closed) return WsRead(std::optional<WsMessage>());
    return std::nullopt;
  }
  // Needs the mutex held, and does nothing when no timer is armed.
  void disarm_locked() {
    if (timer_ && clock_) clock_->cancel(*timer_);
    timer_.reset();
  }

  // Null when the request takes no cookies from a jar.
  std::shared_ptr<CookieJar> jar_;
  Url url_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  Phase phase_ = Phase::Connecting;
  std::shared_ptr<Socket> socket_;
  std::string protocol_;
  Headers headers_;
  std::deque<WsMessage> inbox_;
  bool flowing_ = true;
  std::optional<HttpError> error_;
  // Set only by on_closed, so it stays empty after a failure or timeout.
  std::optional<std::pair<std::uint16_t, std::string>> close_status_;
  qiv_async::Waker waker_;
  std::shared_ptr<Clock> clock_;
  std::optional<std::uint64_t> timer_;
};

namespace {

// Passes the transport's events to the channel and holds it strongly, so the channel lives as long
// as the transport may report.
class ChannelSink final : public SocketSink {
public:
  explicit ChannelSink(std::shared_ptr<SocketChannel> channel) : channel_(std::move(channel)) {}
  ~ChannelSink() override {
    // A transport that drops its sink without a final event ends the channel as cancelled, so
    // readers do not wait forever. After closed or fail this has no effect. The guard is there
    // because a destructor must not throw.
    qiv_process::guard([&] { channel_->on_fail(HttpError::cancelled()); });
  }
  void open(std::string protocol, Headers headers) override { channel_->on_open(std::move(protocol), std::move(headers)); }
  void message(WsMessage message) override { channel_->on_message(std::move(message)); }
  void closed(std::uint16_t code, std::string reason) override { channel_->on_closed(code, std::move(reason)); }
  void fail(HttpError error) override { channel_->on_fail(std::move(error)); }

private:
  std::shared_ptr<SocketChannel> channel_;
};

}  // namespace
}  // namespace detail

// Checks the input, resolves a transport, gathers headers, cookies and pins, then opens the
// socket. Problems found before the transport is asked come back as a future that is ready with
// the error.
WebSocketFuture Client::websocket_future(Request request, std::vector<std::string> protocols) const {
  const auto& s = inner_->settings;
  auto url = Url::parse(request.url());
  if (!url) return WebSocketFuture::ready(std::unexpected(url.error()));
  for (const auto& [name, value] : request.headers()) {
    // A line break would end the header and start another. The length 3 is given because the set
    // includes a NUL, at which a plain C string would stop.
    if (name.empty() || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return WebSocketFuture::ready(std::unexpected(HttpError::other("invalid header " + name)));
  }
  auto resolved = s.session.resolve(inner_->cache, s.transport, Method::Get, url->text);
  if (!resolved.transport->capabilities().websockets) return WebSocketFuture::ready(std::unexpected(HttpError::unsupported()));

  PreparedRequest p;
  p.method = Method::Get;
  p.url = url->text;
  p.headers = request.headers();
  // Defaults fill gaps only: a header set on the request wins over a default of the same name.
  for (const auto& [name, value] : s.default_headers)
    if (!has_header(p.headers, name)) p.headers.emplace_back(name, value);
  if (s.user_agent && !has_header(p.headers, "User-Agent")) p.headers.emplace_back("User-Agent", *s.user_agent);
  std::shared_ptr<CookieJar> jar;
  if (s.cookies.mode == Cookies::Mode::Jar && s.cookies.jar && request.sends_cookies()) {
    jar = s.cookies.jar;
    std::string cookies = jar->header_for(*url);
    if (!cookies.empty()) p.headers.emplace_back("Cookie", std::move(cookies));
  }
  p.platform_cookies = s.cookies.mode == Cookies::Mode::Platform && request.sends_cookies();
  // Found by the parsed host, which is lower case and without IPv6 brackets, so the keys must have
  // that form.
  if (auto it = s.pins.find(url->host); it != s.pins.end()) p.pins = it->second;

  auto channel = std::make_shared<detail::SocketChannel>(jar, *url);
  auto slot = channel->opening;
  {
    std::lock_guard lock(slot->mutex);
    // Weak because the channel owns the slot; a strong reference would make a cycle that is never
    // freed.
    slot->on_drop = [weak = std::weak_ptr<detail::SocketChannel>(channel)] {
      if (auto c = weak.lock()) c->close(1001, {});
    };
  }
  // Armed before the transport starts, so that an open arriving during the websocket call finds a
  // timer to cancel. It limits the handshake only, as on_open disarms it.
  channel->arm_timeout(resolved.transport->clock(), request.timeout().value_or(s.request_timeout));
  auto socket = resolved.transport->websocket(std::move(p), std::move(protocols), std::make_shared<detail::ChannelSink>(channel));
  // Events may already have reached the channel by now; attach deals with one that has closed.
  channel->attach(std::move(socket));
  return WebSocketFuture(std::move(slot));
}

HttpFuture<void> WsSender::send_future(WsMessage message) const { return channel_->send(std::move(message)); }
HttpFuture<void> WsSender::ping_future() const { return channel_->ping(); }

qiv_async::Poll<WsRead> WebSocket::ReceiveFuture::poll(qiv_async::Context& cx) { return channel_->poll(cx); }

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    // The connection being replaced is closed first, as nothing else here would do so.
    if (channel_) channel_->close(1001, {});
    channel_ = std::move(other.channel_);
  }
  return *this;
}
WebSocket::~WebSocket() {
  // A moved-from WebSocket has no channel and closes nothing.
  if (channel_) qiv_process::guard([&] { channel_->close(1001, {}); });
}
HttpFuture<void> WebSocket::send_future(WsMessage message) const { return channel_->send(std::move(message)); }
// A message is taken only by a poll that returns it, so dropping a pending future loses none.
WebSocket::ReceiveFuture WebSocket::receive() { return ReceiveFuture(channel_); }
WsRead WebSocket::receive_blocking() { return channel_->receive_blocking(); }
void WebSocket::close(std::uint16_t code, std::string reason) { channel_->close(code, std::move(reason)); }
const std::string& WebSocket::protocol() const { return channel_->protocol(); }
const Headers& WebSocket::headers() const { return channel_->headers(); }
std::optional<std::pair<std::uint16_t, std::string>> WebSocket::close_status() const { return channel_->close_status(); }

}  // namespace qiv_part_http
