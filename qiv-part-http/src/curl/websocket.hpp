#pragma once
// A WebSocket on libcurl without libcurl's own WebSocket support: libcurl makes the connection
// (CONNECT_ONLY, TLS included) on a multi handle of its own, and everything after that, the
// handshake and masked frames, goes through curl_easy_send/recv on the engine thread.

#include <deque>
#include <memory>

#include "client/ws_frame.hpp"
#include "engine.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http::curl {

struct TransportConfig;

class CurlSocket final : public Socket, public Driven, public std::enable_shared_from_this<CurlSocket> {
public:
  CurlSocket(std::shared_ptr<const TransportConfig> config, PreparedRequest request, std::vector<std::string> protocols,
             std::shared_ptr<SocketSink> sink);
  ~CurlSocket() override;

  // Any thread.
  void start();
  void send(WsMessage message, SendDone done) override;
  void ping(SendDone pong) override;
  void close(std::uint16_t code, std::string reason) override;
  void demand(bool more) override;

  // Engine thread.
  void done(CURLcode) override {}
  void pump() override;
  void socket_ready(short revents) override;

private:
  enum class Phase : std::uint8_t { Connecting, Handshake, Open, Closing, Closed };

  void connect();
  void connected();
  void queue(std::uint8_t opcode, std::string_view payload, bool fin, SendDone done);
  void flush();
  void read();
  void process();
  bool handshake();
  void update_watch();
  void fail(HttpError error);
  void finish_closed(std::uint16_t code, std::string reason);
  void cleanup();

  std::shared_ptr<const TransportConfig> config_;
  PreparedRequest request_;
  std::vector<std::string> protocols_;
  std::string http_url_;

  // Engine thread only.
  std::shared_ptr<SocketSink> sink_;
  Phase phase_ = Phase::Connecting;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_socket_t fd_ = CURL_SOCKET_BAD;
  std::string key_;
  std::string head_;
  std::string out_;
  std::size_t out_offset_ = 0;
  std::uint64_t written_ = 0, queued_ = 0;
  std::deque<std::pair<std::uint64_t, SendDone>> sends_;  // completion at this many bytes written
  std::deque<SendDone> pings_;
  std::uint32_t ping_count_ = 0;
  ws::Reader reader_;
  bool demand_ = true;
  bool watched_ = false;
  std::uint16_t close_code_ = 1000;
  std::string close_reason_;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

}  // namespace qiv_part_http::curl
