/*
 * Wraps a transport so that each transfer and socket leaves a record in the store. Starting one
 * opens the record, then hands the inner transport a sink that updates the record before passing
 * events on to the caller's sink. A socket is wrapped as well, because its outgoing messages do
 * not pass through the sink.
 */
#include "observed.hpp"

namespace qiv_part_http::detail {

namespace {

// Only an in-memory payload has a size here; a null pointer or another kind of payload counts as
// 0.
std::uint64_t payload_size(const Payload& payload) {
  if (const auto* bytes = std::get_if<SharedBytes>(&payload)) return *bytes ? (*bytes)->size() : 0;
  return 0;
}

// Counts the bytes of one transfer and closes its record when it completes, fails or is dropped.
// The destructor calls Store::finish after a normal end too, so finish has to accept a second call
// without replacing the first outcome.
class RecordingSink final : public TransferSink {
public:
  RecordingSink(std::shared_ptr<TransferSink> next, std::shared_ptr<Store::Record> record, std::uint64_t body)
      : next_(std::move(next)), record_(std::move(record)), body_(body) {}
  ~RecordingSink() override {
    // Dropped without an end: the exchange sees a cancellation.
    Store::finish(*record_, HttpError::cancelled().text());
  }
  // Exchanging the body size for 0 means that a further head cannot count the same body again.
  void head(ResponseHead head) override {
    // Without progress reports a sent body counts once the answer has come.
    if (!upload_seen_ && body_ > 0) Store::add_sent(*record_, std::exchange(body_, 0));
    next_->head(std::move(head));
  }
  void data(std::span<const std::uint8_t> bytes) override {
    Store::add_received(*record_, bytes.size());
    next_->data(bytes);
  }
  void upload_progress(std::uint64_t sent, std::optional<std::uint64_t> total) override {
    upload_seen_ = true;
    // Reports carry running totals, so only growth is added: 100, 250, 200, 300 adds 100, 150,
    // nothing and 50, which makes 300.
    if (sent > sent_) Store::add_sent(*record_, sent - sent_);
    sent_ = std::max(sent_, sent);
    next_->upload_progress(sent, total);
  }
  void metrics(Metrics metrics) override { next_->metrics(std::move(metrics)); }
  void question(Question question) override { next_->question(std::move(question)); }
  void complete() override {
    // The record is closed first, so it is already finished when the receiver reacts to the end.
    Store::finish(*record_, std::nullopt);
    next_->complete();
  }
  void fail(HttpError error) override {
    Store::finish(*record_, error.text());
    next_->fail(std::move(error));
  }

private:
  std::shared_ptr<TransferSink> next_;
  std::shared_ptr<Store::Record> record_;
  std::uint64_t body_;
  std::uint64_t sent_ = 0;
  bool upload_seen_ = false;
};

class RecordingSocketSink final : public SocketSink {
public:
  RecordingSocketSink(std::shared_ptr<SocketSink> next, std::shared_ptr<Store::Record> record)
      : next_(std::move(next)), record_(std::move(record)) {}
  // Unlike a dropped transfer, a dropped socket sink ends its record without an error text.
  ~RecordingSocketSink() override { Store::finish(*record_, std::nullopt); }
  void open(std::string protocol, Headers headers) override { next_->open(std::move(protocol), std::move(headers)); }
  void message(WsMessage message) override {
    // The size has to be read before the message is moved on.
    Store::add_received(*record_, message.data.size());
    next_->message(std::move(message));
  }
  void closed(std::uint16_t code, std::string reason) override {
    Store::finish(*record_, std::nullopt);
    next_->closed(code, std::move(reason));
  }
  void fail(HttpError error) override {
    Store::finish(*record_, error.text());
    next_->fail(std::move(error));
  }

private:
  std::shared_ptr<SocketSink> next_;
  std::shared_ptr<Store::Record> record_;
};

// Adds outgoing message sizes to the record when send is called, without waiting for the done
// callback; pings and closes pass through uncounted.
class RecordingSocket final : public Socket {
public:
  RecordingSocket(std::shared_ptr<Socket> inner, std::shared_ptr<Store::Record> record)
      : inner_(std::move(inner)), record_(std::move(record)) {}
  void send(WsMessage message, SendDone done) override {
    Store::add_sent(*record_, message.data.size());
    inner_->send(std::move(message), std::move(done));
  }
  void ping(SendDone pong) override { inner_->ping(std::move(pong)); }
  void close(std::uint16_t code, std::string reason) override { inner_->close(code, std::move(reason)); }
  void demand(bool more) override { inner_->demand(more); }

private:
  std::shared_ptr<Socket> inner_;
  std::shared_ptr<Store::Record> record_;
};

}  // namespace

std::shared_ptr<Transfer> Observed::start(PreparedRequest request, std::shared_ptr<TransferSink> sink) {
  auto record = store_.begin(request.method, request.url, simulated_);
  // Read before the request, and the payload with it, is moved into the inner transport.
  const std::uint64_t body = payload_size(request.payload);
  return inner_->start(std::move(request), std::make_shared<RecordingSink>(std::move(sink), std::move(record), body));
}

std::shared_ptr<Socket> Observed::websocket(PreparedRequest request, std::vector<std::string> protocols,
                                            std::shared_ptr<SocketSink> sink) {
  // The sink gets a copy of this pointer and the socket wrapper takes the original, so both
  // directions are counted in one record.
  auto record = store_.begin(request.method, request.url, simulated_);
  auto socket = inner_->websocket(std::move(request), std::move(protocols),
                                  std::make_shared<RecordingSocketSink>(std::move(sink), record));
  return std::make_shared<RecordingSocket>(std::move(socket), std::move(record));
}

}  // namespace qiv_part_http::detail
