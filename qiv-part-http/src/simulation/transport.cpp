// The simulation as a Transport: exchanges and WebSockets answered on the simulation's clock.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "client/closed_socket.hpp"
#include "messages.hpp"
#include "qiv_process/panic.hpp"
#include "state.hpp"

namespace qiv_part_http::simulation {

namespace {

using StatePtr = std::shared_ptr<Simulation::State>;

// While demand is off, deliver_chunks() asks again at this interval on the simulation's clock;
// demand(true) itself wakes nothing.
constexpr Clock::Duration paused_retry = std::chrono::milliseconds(10);

// ---- exchanges ---------------------------------------------------------------------------------

class SimTransfer final : public Transfer, public std::enable_shared_from_this<SimTransfer> {
public:
  // clock_ is read through the member sim_, because the parameter sim has been moved from by then.
  // This relies on sim_ being declared before clock_.
  SimTransfer(StatePtr sim, PreparedRequest request, std::shared_ptr<TransferSink> sink)
      : sim_(std::move(sim)), clock_(sim_->clock), request_(std::move(request)), sink_(std::move(sink)) {}

  void begin();
  void answer(Answer) override {}
  // Empties sink_ under the lock, which is what stops the exchange: each later step finds it null
  // and returns. The old sink is held in a local declared before the lock, so its destructor
  // cannot run while mutex_ is held.
  void cancel() override {
    std::shared_ptr<TransferSink> released;
    std::optional<std::uint64_t> token;
    std::shared_ptr<BodyStream> stream;
    {
      std::lock_guard lock(mutex_);
      released = std::move(sink_);
      token = std::exchange(token_, std::nullopt);
      stream = std::move(stream_);
    }
    if (token) clock_->cancel(*token);
    if (stream) stream->on_ready(nullptr);
  }
  // Records the wish only. deliver_chunks() reads it before each chunk; the head and the
  // completion are not held back by it.
  void demand(bool more) override {
    std::lock_guard lock(mutex_);
    demand_ = more;
  }

private:
  void read_stream();
  void respond(Bytes body);
  void deliver_head();
  void deliver_chunks();
  // Moving the sink out lets only one of fail(), cancel() and the completion have it, so the sink
  // hears one ending. It is called after the lock is released, since a sink that calls cancel() or
  // demand() from here would otherwise deadlock on mutex_.
  void fail(HttpError error) {
    std::shared_ptr<TransferSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::move(sink_);
    }
    if (sink) sink->fail(std::move(error));
  }
  std::shared_ptr<TransferSink> sink() {
    std::lock_guard lock(mutex_);
    return sink_;
  }
  // The timer holds a weak reference, so a pending step does not keep a dropped transfer alive.
  // Scheduling under mutex_ means token_ is stored before cancel() can look for it.
  void schedule(Clock::Duration delay, void (SimTransfer::*step)()) {
    std::lock_guard lock(mutex_);
    if (!sink_) return;
    token_ = clock_->schedule(delay, [weak = weak_from_this(), step] {
      if (auto self = weak.lock()) (self.get()->*step)();
    });
  }

  StatePtr sim_;
  std::shared_ptr<Clock> clock_;
  PreparedRequest request_;
  std::mutex mutex_;
  std::shared_ptr<TransferSink> sink_;
  std::optional<std::uint64_t> token_;
  bool demand_ = true;
  std::shared_ptr<BodyStream> stream_;
  Bytes streamed_;
  Reply reply_;
  // Index of the next chunk to deliver; equal to the number of chunks when the reply is finished.
  // A reply without chunks is therefore complete right after its head.
  std::size_t next_chunk_ = 0;
  std::uint64_t request_bytes_ = 0;
  // Taken from the conditions in respond(), so a later change of bandwidth does not alter the pace
  // of a reply already under way.
  std::optional<std::uint64_t> bandwidth_;
};

// Gets the whole request body into memory and hands it to respond(). Bytes and files do so before
// begin() returns, so the responder may run, and the sink may hear of a failure, before the caller
// of start() has its handle.
void SimTransfer::begin() {
  if (auto* bytes = std::get_if<SharedBytes>(&request_.payload)) {
    respond(*bytes ? **bytes : Bytes());
  } else if (auto* file = std::get_if<FilePayload>(&request_.payload)) {
    std::ifstream in(file->path, std::ios::binary);
    if (!in) return fail(HttpError::other(fmt::format(fmt::runtime(messages::file_open_failed), file->path.string(), "not readable")));
    respond(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  } else if (auto* stream = std::get_if<std::shared_ptr<BodyStream>>(&request_.payload)) {
    // claim() lets a stream be sent once. A null stream ends with the same error as one already
    // claimed.
    if (!*stream || !(*stream)->claim()) return fail(HttpError::other(std::string(messages::stream_already_sent)));
    {
      std::lock_guard lock(mutex_);
      stream_ = *stream;
    }
    // The callback is set before the first read, so bytes arriving after that read has come up
    // empty still have someone to tell. The direct call below picks up what was already waiting.
    stream_->on_ready([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->read_stream();
    });
    read_stream();
  } else {
    respond({});
  }
}

// The responder sees the whole body, so a streamed one is collected until it finishes.
void SimTransfer::read_stream() {
  std::shared_ptr<BodyStream> stream;
  bool end = false;
  {
    // Held across the whole loop, so a ready callback running alongside the call from begin()
    // cannot interleave its bytes in streamed_.
    std::lock_guard lock(mutex_);
    stream = stream_;
    if (!stream || !sink_) return;
    std::uint8_t buffer[16384];
    for (;;) {
      auto got = stream->read(buffer);
      streamed_.insert(streamed_.end(), buffer, buffer + got.copied);
      if (got.end) {
        end = true;
        break;
      }
      // Nothing copied without an end means the stream is dry for now; what was read stays in
      // streamed_ until the next ready callback.
      if (got.copied == 0) break;
    }
    // Clearing stream_ under the lock makes a late ready callback return at the top, so respond()
    // runs once.
    if (end) stream_.reset();
  }
  if (!end) return;
  stream->on_ready(nullptr);
  respond(std::move(streamed_));
}

// Runs the responder at once and delays only its answer. The order matters: a simulated fault
// comes first and spares the responder, and a URL without a rule fails before any request is built
// for it.
void SimTransfer::respond(Bytes body) {
  const std::string url = request_.url;
  if (sim_->fault(request_.method.name(), url)) return fail(HttpError::other(std::string(messages::simulated_failure)));
  auto rule = sim_->rule_for(request_.method, url);
  if (!rule) return fail(HttpError::other(fmt::format(fmt::runtime(messages::unexpected_request), url)));
  SimulatedRequest seen{request_.method, url, request_.headers, std::move(body), 1};
  seen.attempt = [&] {
    std::lock_guard lock(sim_->mutex);
    auto it = sim_->attempts.find(std::string(request_.method.name()) + " " + url);
    return it == sim_->attempts.end() ? 1u : it->second;
  }();
  std::expected<Reply, HttpError> answer = std::unexpected(HttpError::cancelled());
  try {
    answer = rule->responder(seen);
  } catch (...) {
    // A failing responder ends its own exchange only.
    auto message = qiv_process::panic_message(std::current_exception());
    return fail(HttpError::other(fmt::format(fmt::runtime(messages::responder_failed), message.value_or("unknown panic"))));
  }
  if (!answer) return fail(std::move(answer.error()));
  // One snapshot serves the whole delay. With 100 ms latency, 200 ms to transfer the request body
  // and 50 ms extra, the head arrives after 350 ms.
  const Conditions conditions = sim_->current();
  Clock::Duration delay = conditions.latency;
  request_bytes_ = seen.body.size();
  if (conditions.bandwidth) delay = add_durations(delay, transfer_time(request_bytes_, *conditions.bandwidth));
  if (answer->extra_delay) delay = add_durations(delay, *answer->extra_delay);
  // These replies carry no body in HTTP, so whatever chunks the responder supplied are dropped,
  // and deliver_head() then announces a length of 0.
  if (request_.method == Method::Head || answer->status == 204 || answer->status == 304) answer->chunks.clear();
  {
    std::lock_guard lock(mutex_);
    reply_ = std::move(*answer);
    bandwidth_ = conditions.bandwidth;
  }
  schedule(delay, &SimTransfer::deliver_head);
}

void SimTransfer::deliver_head() {
  auto sink = this->sink();
  if (!sink) return;
  // The upload is reported once, as already complete, and before the head; an empty request body
  // gives no report.
  if (request_bytes_ > 0) sink->upload_progress(request_bytes_, request_bytes_);
  ResponseHead head;
  {
    std::lock_guard lock(mutex_);
    head.status = reply_.status;
    head.headers = reply_.headers;
    // Chunks of 3 and 5 bytes give an expected length of 8. The sum has to be taken before
    // deliver_chunks() starts moving them out.
    std::uint64_t length = 0;
    for (const auto& c : reply_.chunks) length += c.size();
    head.expected_length = length;
  }
  head.url = request_.url;
  sink->head(std::move(head));
  deliver_chunks();
}

// Each round takes one chunk under the lock and delivers it without, then looks at the state
// afresh, because data() may have cancelled or paused the transfer.
void SimTransfer::deliver_chunks() {
  for (;;) {
    std::shared_ptr<TransferSink> sink;
    Bytes chunk;
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      if (!sink_) return;
      // Tested before demand, so a paused transfer still completes once nothing is left to
      // deliver.
      if (next_chunk_ == reply_.chunks.size()) {
        sink = std::move(sink_);
        last = true;
      } else if (!demand_) {
        // Calls the clock directly, as schedule() would lock mutex_ a second time.
        token_ = clock_->schedule(paused_retry, [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->deliver_chunks();
        });
        return;
      } else {
        chunk = std::move(reply_.chunks[next_chunk_++]);
        sink = sink_;
      }
    }
    if (last) {
      sink->complete();
      return;
    }
    sink->data(chunk);
    // Without a bandwidth the loop runs on, and the remaining chunks arrive in the same clock step
    // as long as demand holds.
    if (bandwidth_) {
      // Paced: the next chunk comes after this one's time on the wire.
      schedule(transfer_time(chunk.size(), *bandwidth_), &SimTransfer::deliver_chunks);
      return;
    }
  }
}

// ---- WebSockets --------------------------------------------------------------------------------

class SimSocket final : public Socket, public std::enable_shared_from_this<SimSocket> {
public:
  SimSocket(StatePtr sim, std::string url, std::shared_ptr<SocketSink> sink, std::shared_ptr<const SocketRule> rule)
      : sim_(std::move(sim)), clock_(sim_->clock), url_(std::move(url)), sink_(std::move(sink)), rule_(std::move(rule)) {}

  // Opening takes one latency. Until then open_ is false and send() and ping() answer that the
  // socket is closed.
  void open(std::string protocol) {
    const auto latency = sim_->current().latency;
    clock_->schedule(latency, [weak = weak_from_this(), protocol = std::move(protocol)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<SocketSink> sink;
      {
        std::lock_guard lock(self->mutex_);
        if (!self->sink_) return;
        // Set before the sink is told, so the sink can already send from its open callback.
        self->open_ = true;
        sink = self->sink_;
      }
      sink->open(std::move(protocol), {});
      self->pump();
    });
  }

  // Runs the rule's handler on the message and queues its replies for pump(). The outcome goes to
  // done through the clock with zero delay, while the replies wait one latency.
  void send(WsMessage message, SendDone done) override {
    if (!alive()) return later(std::move(done), std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    if (sim_->fault("WS-SEND", url_)) {
      fail(HttpError::other(std::string(messages::simulated_failure)));
      return later(std::move(done), std::unexpected(HttpError::other(std::string(messages::simulated_failure))));
    }
    std::vector<WsMessage> replies;
    try {
      replies = rule_->handler(message);
    } catch (...) {
      auto text = qiv_process::panic_message(std::current_exception());
      // The sink learns what the handler threw; the sender is told only that the socket is closed.
      fail(HttpError::other(fmt::format(fmt::runtime(messages::responder_failed), text.value_or("unknown panic"))));
      return later(std::move(done), std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    }
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      for (auto& m : replies) {
        // With a limit of 10 and 8 messages waiting, three replies add two and the third sets
        // full. The two stay undelivered, since fail() takes the sink that pump() needs.
        if (queue_.size() >= websocket_queue_limit) {
          full = true;
          break;
        }
        queue_.push_back(std::move(m));
      }
    }
    if (full) {
      fail(HttpError::other(std::string(messages::simulated_queue_full)));
      return later(std::move(done), std::unexpected(HttpError::other(std::string(messages::simulated_queue_full))));
    }
    later(std::move(done), {});
    schedule_pump(sim_->current().latency);
  }

  void ping(SendDone pong) override {
    if (!alive()) return later(std::move(pong), std::unexpected(HttpError::other(std::string(messages::websocket_closed))));
    clock_->schedule(sim_->current().latency, [pong = std::move(pong)]() mutable { pong({}); });
  }

  // The first close wins and later ones are ignored. New sends and pings are refused from here on,
  // but pump() goes on delivering queued messages until the sink is taken.
  void close(std::uint16_t code, std::string reason) override {
    {
      std::lock_guard lock(mutex_);
      if (!sink_ || closing_) return;
      closing_ = true;
    }
    // The echo answers a close with the same close.
    clock_->schedule(sim_->current().latency, [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
      std::shared_ptr<SocketSink> sink;
      {
        std::lock_guard lock(self->mutex_);
        sink = std::move(self->sink_);
      }
      if (sink) sink->closed(code, std::move(reason));
    });
  }

  // Goes through the clock instead of calling pump() directly, as a sink may call this from inside
  // message().
  void demand(bool more) override {
    {
      std::lock_guard lock(mutex_);
      demand_ = more;
    }
    if (more) schedule_pump(Clock::Duration::zero());
  }

private:
  bool alive() {
    std::lock_guard lock(mutex_);
    return sink_ && open_ && !closing_;
  }
  void later(SendDone done, std::expected<void, HttpError> result) {
    clock_->schedule(Clock::Duration::zero(), [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  }
  void fail(HttpError error) {
    std::shared_ptr<SocketSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::move(sink_);
    }
    if (sink) sink->fail(std::move(error));
  }
  // Several pumps may be pending at once; a surplus one finds the queue empty and returns.
  void schedule_pump(Clock::Duration delay) {
    clock_->schedule(delay, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->pump();
    });
  }
  // Checks the state again for each message, so a sink that pauses or closes down inside message()
  // stops the loop, and the rest stays queued in order.
  void pump() {
    for (;;) {
      std::shared_ptr<SocketSink> sink;
      WsMessage message;
      {
        std::lock_guard lock(mutex_);
        if (!sink_ || !open_ || !demand_ || queue_.empty()) return;
        message = std::move(queue_.front());
        queue_.pop_front();
        sink = sink_;
      }
      sink->message(std::move(message));
    }
  }

  StatePtr sim_;
  std::shared_ptr<Clock> clock_;
  std::string url_;
  std::mutex mutex_;
  std::shared_ptr<SocketSink> sink_;
  std::shared_ptr<const SocketRule> rule_;
  std::deque<WsMessage> queue_;
  bool open_ = false;
  bool closing_ = false;
  bool demand_ = true;
};

// A socket that never opened: every call fails.

class SimTransport final : public Transport {
public:
  explicit SimTransport(StatePtr sim) : sim_(std::move(sim)) {}

  Capabilities capabilities() const override {
    Capabilities c;
    c.streaming = c.upload_streaming = c.upload_progress = c.manual_redirects = true;
    c.websockets = c.websocket_ping = c.websocket_headers = true;
    return c;
  }

  // begin() is kept out of the constructor because weak_from_this() is empty until a shared_ptr
  // owns the object, and each timer would then find nothing to run.
  std::shared_ptr<Transfer> start(PreparedRequest request, std::shared_ptr<TransferSink> sink) override {
    auto transfer = std::make_shared<SimTransfer>(sim_, std::move(request), std::move(sink));
    transfer->begin();
    return transfer;
  }

  // Without a rule the sink fails before this returns, and the caller still gets a socket object
  // instead of null.
  std::shared_ptr<Socket> websocket(PreparedRequest request, std::vector<std::string> protocols,
                                    std::shared_ptr<SocketSink> sink) override {
    auto rule = sim_->socket_rule_for(request.url);
    if (!rule) {
      sink->fail(HttpError::other(fmt::format(fmt::runtime(messages::no_websocket_handler), request.url)));
      return std::make_shared<detail::ClosedSocket>();
    }
    auto socket = std::make_shared<SimSocket>(sim_, request.url, std::move(sink), std::move(rule));
    // The first protocol offered is the one accepted: "a" out of "a" and "b", and an empty string
    // when none was offered.
    socket->open(protocols.empty() ? std::string() : protocols.front());
    return socket;
  }

  NetworkConditions network_conditions() const override {
    const Conditions c = sim_->current();
    return {c.expensive, c.constrained, true};
  }

  std::shared_ptr<Clock> clock() const override { return sim_->clock; }

private:
  StatePtr sim_;
};

}  // namespace

std::shared_ptr<Transport> make_transport(std::shared_ptr<Simulation::State> state) {
  return std::make_shared<SimTransport>(std::move(state));
}

}  // namespace qiv_part_http::simulation
