// The libcurl transport: what platform_transport returns.
#include "cache.hpp"
#include "config.hpp"
#include "engine.hpp"
#include "exchange.hpp"
#include "messages.hpp"
#include "websocket.hpp"

namespace qiv_part_http::curl {

// One jar serves every transport that uses platform cookies. It is never deleted, so it remains
// usable while other static objects are destroyed at exit.
std::shared_ptr<CookieJar> platform_jar() {
  static const std::shared_ptr<CookieJar>* jar = new std::shared_ptr<CookieJar>(CookieJar::in_memory());
  return *jar;
}

namespace {


// Exchanges and sockets share config_, so they may outlive the transport that started them.
class CurlTransport final : public Transport {
public:
  explicit CurlTransport(const TransportOptions& options) {
    auto config = std::make_shared<TransportConfig>();
    config->options = options;
    if (options.platform_cookies) config->cookies = platform_jar();
    if (options.platform_cache) config->cache = Cache::shared(*options.platform_cache);
    config_ = std::move(config);
    if (options.max_connections_per_host) {
      const long n = static_cast<long>(*options.max_connections_per_host);
      // Posted because the engine's settings belong to its own thread. The limit lands on the one
      // process-wide engine, so it is not private to this transport.
      Engine::get().post([n] { Engine::get().set_max_host_connections(n); });
    }
  }

  // These describe what the transport can do, not what its options turned on: platform_cookies is
  // true even without a jar.
  Capabilities capabilities() const override {
    Capabilities c;
    c.streaming = c.upload_streaming = c.upload_progress = c.manual_redirects = true;
    c.native_auth_schemes = true;  // NTLM and Negotiate through CURLOPT_HTTPAUTH
    c.server_trust = c.client_identity = c.platform_cookies = c.metrics = true;
    c.websockets = c.websocket_ping = c.websocket_headers = true;
    c.platform_cache = true;
    return c;
  }

  std::shared_ptr<Transfer> start(PreparedRequest request, std::shared_ptr<TransferSink> sink) override {
    auto exchange = std::make_shared<Exchange>(config_, std::move(request), std::move(sink));
    // start() uses shared_from_this(), so the exchange must already be owned by a shared_ptr. A
    // bad URL or a used stream reaches the sink before this method returns.
    exchange->start();
    return exchange;
  }

  std::shared_ptr<Socket> websocket(PreparedRequest request, std::vector<std::string> protocols,
                                    std::shared_ptr<SocketSink> sink) override {
    auto socket = std::make_shared<CurlSocket>(config_, std::move(request), std::move(protocols), std::move(sink));
    socket->start();
    return socket;
  }

  std::vector<Cookie> cookies() const override { return config_->cookies ? config_->cookies->cookies() : std::vector<Cookie>{}; }
  void clear_cookies() override {
    if (config_->cookies) config_->cookies->clear();
  }
  void clear_cache() override {
    if (config_->cache) config_->cache->clear();
  }

private:
  std::shared_ptr<const TransportConfig> config_;
};

}  // namespace
}  // namespace qiv_part_http::curl

namespace qiv_part_http {

// Each call builds a new transport, but they all run on the same engine.
std::shared_ptr<Transport> platform_transport(const TransportOptions& options) {
  return std::make_shared<curl::CurlTransport>(options);
}

}  // namespace qiv_part_http
