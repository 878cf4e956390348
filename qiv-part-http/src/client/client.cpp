// Client, its builder, the shared stateless client and the blocking and streamed forms.
#include "qiv_part_http/client.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "client_inner.hpp"
#include "flight.hpp"
#include "messages.hpp"
#include "qiv_process/panic.hpp"
#include "transport_thread.hpp"

namespace qiv_part_http {

namespace detail {

namespace {
// One flag per thread. Once mark_transport_thread sets it, nothing here clears it again.
thread_local bool transport_thread = false;
}

void mark_transport_thread() noexcept { transport_thread = true; }
bool on_transport_thread() noexcept { return transport_thread; }

// Client::fetch, streamed_through and BodyChannel::next_blocking call this before they wait, so a
// blocking call on a marked thread panics at once instead of stalling that thread.
void check_may_block() {
  if (transport_thread) qiv_process::panic(std::string(messages::blocking_on_transport_thread));
}

}  // namespace detail

void InFlight::cancel() const {
  // The handle stores a weak pointer to void. The cast back is valid because fetch_cancellable
  // fills it with a Flight. If the flight is already gone, this does nothing.
  if (auto flight = flight_.lock()) static_cast<detail::Flight*>(flight.get())->cancel();
}

// ---- builder ---------------------------------------------------------------------------------

ClientBuilder::ClientBuilder() : inner_(std::make_shared<detail::ClientInner>()) {
  // A new builder starts with a cookie jar in memory; cookies() replaces it.
  inner_->settings.cookies = Cookies::in(CookieJar::in_memory());
}

ClientBuilder& ClientBuilder::redirects(Redirects policy) {
  inner_->settings.redirects = policy;
  return *this;
}
ClientBuilder& ClientBuilder::cookies(Cookies mode) {
  // Jar mode without a jar gets a fresh one, so later code finds a jar whenever this setter chose
  // that mode.
  if (mode.mode == Cookies::Mode::Jar && !mode.jar) mode.jar = CookieJar::in_memory();
  // Read before the next line moves mode away. The transport handles cookies itself only in
  // Platform mode.
  inner_->settings.transport.platform_cookies = mode.mode == Cookies::Mode::Platform;
  inner_->settings.cookies = std::move(mode);
  return *this;
}
ClientBuilder& ClientBuilder::cache(std::optional<CacheCapacity> capacity) {
  inner_->settings.transport.platform_cache = capacity;
  return *this;
}
ClientBuilder& ClientBuilder::request_timeout(std::chrono::nanoseconds timeout) {
  inner_->settings.request_timeout = timeout;
  // The timeout is kept twice, once for the client and once for the transport. Both must change
  // together; resource_timeout follows the same rule.
  inner_->settings.transport.request_timeout = timeout;
  return *this;
}
ClientBuilder& ClientBuilder::resource_timeout(std::chrono::nanoseconds timeout) {
  inner_->settings.resource_timeout = timeout;
  inner_->settings.transport.resource_timeout = timeout;
  return *this;
}
ClientBuilder& ClientBuilder::header(std::string name, std::string value) {
  // Appends, so calling this twice with one name keeps both entries.
  inner_->settings.default_headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
ClientBuilder& ClientBuilder::user_agent(std::string agent) {
  inner_->settings.user_agent = std::move(agent);
  return *this;
}
ClientBuilder& ClientBuilder::identity(Identity identity) {
  inner_->settings.transport.identity = std::move(identity);
  return *this;
}
ClientBuilder& ClientBuilder::pin(std::string host, std::string pin) {
  // Host names compare without case, so pins for Example.COM and example.com end up under one key.
  // Only ASCII letters are folded.
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Pins for the same host add up; a later call does not replace an earlier one.
  inner_->settings.pins[std::move(host)].push_back(std::move(pin));
  return *this;
}
ClientBuilder& ClientBuilder::session(Session session) {
  inner_->settings.session = std::move(session);
  return *this;
}
ClientBuilder& ClientBuilder::max_bytes(std::uint64_t limit) {
  inner_->settings.max_bytes = limit;
  return *this;
}
ClientBuilder& ClientBuilder::max_connections_per_host(unsigned n) {
  inner_->settings.transport.max_connections_per_host = n;
  return *this;
}
ClientBuilder& ClientBuilder::wait_for_connectivity(bool on) {
  inner_->settings.transport.wait_for_connectivity = on;
  return *this;
}
ClientBuilder& ClientBuilder::on_redirect(RedirectHandler handler) {
  inner_->settings.on_redirect = std::move(handler);
  return *this;
}
ClientBuilder& ClientBuilder::on_challenge(ChallengeHandler handler) {
  inner_->settings.on_challenge = std::move(handler);
  return *this;
}
ClientBuilder& ClientBuilder::on_trust(TrustHandler handler) {
  inner_->settings.on_trust = std::move(handler);
  return *this;
}

Client ClientBuilder::build() const {
  // Each client gets its own copy: a builder may go on to build another.
  auto inner = std::make_shared<detail::ClientInner>();
  inner->settings = inner_->settings;
  return Client(std::move(inner));
}

// ---- client ----------------------------------------------------------------------------------

Client::Client() : Client(ClientBuilder().build().inner_) {}

// Starts the request and returns a future fed through a shared slot: the flight's delivery puts
// the result into the slot, and the slot's on_drop cancels the flight.
FetchFuture Client::fetch_future(Request request) const {
  auto slot = std::make_shared<FetchFuture::Slot>();
  detail::Delivery delivery;
  delivery.buffered = [slot](Result r) { slot->set(std::move(r)); };
  auto flight = std::make_shared<detail::Flight>(inner_, std::move(request), std::move(delivery));
  {
    std::lock_guard lock(slot->mutex);
    // The delivery inside the flight already holds the slot, so a strong pointer back to the
    // flight would form a cycle that keeps both alive.
    slot->on_drop = [weak = std::weak_ptr<detail::Flight>(flight)] {
      if (auto f = weak.lock()) f->cancel();
    };
  }
  // Begins only after on_drop is in place, because the result may arrive from another thread as
  // soon as the flight runs.
  flight->begin();
  return FetchFuture(std::move(slot));
}

// Wired like fetch_future, but the slot receives a StreamingResponse, whose body the caller then
// reads piece by piece.
SendFuture Client::send_future(Request request) const {
  auto slot = std::make_shared<SendFuture::Slot>();
  detail::Delivery delivery;
  delivery.streaming = [slot](std::expected<StreamingResponse, HttpError> r) { slot->set(std::move(r)); };
  auto flight = std::make_shared<detail::Flight>(inner_, std::move(request), std::move(delivery));
  {
    std::lock_guard lock(slot->mutex);
    slot->on_drop = [weak = std::weak_ptr<detail::Flight>(flight)] {
      if (auto f = weak.lock()) f->cancel();
    };
  }
  flight->begin();
  return SendFuture(std::move(slot));
}

InFlight Client::fetch_cancellable(Request request, std::move_only_function<void(Result)> callback) const {
  detail::Delivery delivery;
  delivery.buffered = std::move(callback);
  auto flight = std::make_shared<detail::Flight>(inner_, std::move(request), std::move(delivery));
  // The handle refers to the flight weakly, so holding on to it does not keep a completed exchange
  // alive.
  InFlight handle{std::weak_ptr<void>(flight)};
  flight->begin();
  return handle;
}

Result Client::fetch(Request request) const {
  // Checked before the request starts, so a call from the wrong thread sends nothing.
  detail::check_may_block();
  return fetch_future(std::move(request)).wait();
}

std::expected<StreamedResponse, HttpError> Client::fetch_streamed(Request request, StreamSink& sink) const {
  return streamed_through(*this, std::move(request), sink);
}

namespace {

// Writes a streamed body to a file: head opens it, chunk writes and finish closes it and reports
// late errors. The destructor closes the descriptor on paths that never reach finish.
class FileSink final : public StreamSink {
public:
  explicit FileSink(const std::filesystem::path& path) : path_(path) {}
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool head(std::uint16_t, const Headers&) override {
    // Runs only once a response head has arrived, so a request that fails earlier leaves an
    // existing file as it was. From here on its old content is gone.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // The error number is saved because later calls may overwrite errno. head still returns true,
    // since false would be reported as an abort; the first chunk or finish gives the real reason.
    if (fd_ < 0) error_ = errno;
    return true;
  }
  std::expected<void, HttpError> chunk(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0)
      return std::unexpected(HttpError::other(fmt::format(fmt::runtime(messages::file_open_failed), path_.string(), std::strerror(error_))));
    // write may accept only part of the data: if it takes 4 of 10 bytes, the loop goes on with the
    // other 6. An interrupted call is simply repeated.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return std::unexpected(HttpError::other(fmt::format(fmt::runtime(messages::file_write_failed), path_.string(), std::strerror(errno))));
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }
  std::expected<void, HttpError> finish() {
    // A response with an empty body never calls chunk, so a failed open shows up here.
    if (fd_ < 0 && error_)
      return std::unexpected(HttpError::other(fmt::format(fmt::runtime(messages::file_open_failed), path_.string(), std::strerror(error_))));
    // fd_ is set to -1 before the close so that the destructor does not close the same descriptor
    // again. Some file systems report a failed write only at close, hence the check.
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
      return std::unexpected(HttpError::other(fmt::format(fmt::runtime(messages::file_write_failed), path_.string(), std::strerror(errno))));
    return {};
  }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

std::expected<StreamedResponse, HttpError> Client::fetch_to_file(Request request, const std::filesystem::path& path) const {
  FileSink sink(path);
  auto result = streamed_through(*this, std::move(request), sink);
  // On failure the sink's destructor closes the file, and what was written so far stays on disk.
  if (!result) return result;
  if (auto closed = sink.finish(); !closed) return std::unexpected(closed.error());
  return result;
}

Capabilities Client::capabilities() const {
  const auto& s = inner_->settings;
  return s.session.resolve(inner_->cache, s.transport, Method::Get, "").transport->capabilities();
}

std::vector<Cookie> Client::cookies() const {
  const auto& s = inner_->settings;
  // The cookies live in the client's own jar or in the transport, depending on the mode. With
  // cookies off the list is empty.
  switch (s.cookies.mode) {
    case Cookies::Mode::Jar: return s.cookies.jar ? s.cookies.jar->cookies() : std::vector<Cookie>{};
    case Cookies::Mode::Platform: return s.session.resolve(inner_->cache, s.transport, Method::Get, "").transport->cookies();
    case Cookies::Mode::Off: break;
  }
  return {};
}

void Client::clear_cookies() const {
  const auto& s = inner_->settings;
  if (s.cookies.mode == Cookies::Mode::Jar && s.cookies.jar) s.cookies.jar->clear();
  if (s.cookies.mode == Cookies::Mode::Platform)
    s.session.resolve(inner_->cache, s.transport, Method::Get, "").transport->clear_cookies();
}

void Client::clear_cache() const {
  const auto& s = inner_->settings;
  s.session.resolve(inner_->cache, s.transport, Method::Get, "").transport->clear_cache();
}

const Session& Client::session() const { return inner_->settings.session; }

// ---- streamed ----------------------------------------------------------------------------------

std::expected<StreamedResponse, HttpError> streamed_through(const Client& client, Request request, StreamSink& sink) {
  // Waits for the head, offers it to the sink, then passes on chunks one at a time, so the pace of
  // the sink limits how much is buffered.
  detail::check_may_block();
  auto sent = client.send_future(std::move(request)).wait();
  if (!sent) return std::unexpected(sent.error());
  StreamedResponse out;
  out.status = sent->head.status;
  out.headers = sent->head.headers;
  out.url = sent->head.url;
  out.version = sent->head.version;
  if (!sink.head(out.status, out.headers)) {
    // A sink that refuses the head stops the transfer, and the caller gets the aborted error.
    sent->body.cancel();
    return std::unexpected(HttpError::other(std::string(messages::aborted)));
  }
  for (;;) {
    auto chunk = sent->body.next_blocking();
    // The sink may already hold earlier chunks when this failure arrives.
    if (!chunk) return std::unexpected(chunk.error());
    // A read has two layers: the outer one holds an error, and an empty inner one marks the normal
    // end.
    if (!*chunk) break;
    if (auto written = sink.chunk(**chunk); !written) {
      sent->body.cancel();
      return std::unexpected(written.error());
    }
    // Counted only after the sink took the chunk, so bytes is the amount delivered.
    out.bytes += (*chunk)->size();
  }
  return out;
}

// ---- the stateless client ----------------------------------------------------------------------

const Client& stateless() {
  // Created on first use, which the language makes thread-safe, and never deleted, so it stays
  // usable while other static objects are destroyed. Cookies are off so that calls sharing this
  // client do not pass cookies to one another.
  static const Client* client = new Client(ClientBuilder().cookies(Cookies::off()).build());
  return *client;
}

Result fetch(Request request) { return stateless().fetch(std::move(request)); }
FetchFuture fetch_future(Request request) { return stateless().fetch_future(std::move(request)); }
InFlight start_cancellable(Request request, std::move_only_function<void(Result)> callback) {
  return stateless().fetch_cancellable(std::move(request), std::move(callback));
}
std::expected<StreamedResponse, HttpError> fetch_streamed(Request request, StreamSink& sink) {
  return stateless().fetch_streamed(std::move(request), sink);
}
std::expected<StreamedResponse, HttpError> fetch_to_file(Request request, const std::filesystem::path& path) {
  return stateless().fetch_to_file(std::move(request), path);
}

}  // namespace qiv_part_http
