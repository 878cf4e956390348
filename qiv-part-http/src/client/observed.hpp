/*
 * Capability, cookie, cache, network and clock calls go straight to the wrapped transport, so
 * callers see its answers unchanged. Exchanges are opened through start and websocket, which have
 * the store and the simulated flag at hand.
 */
#pragma once
// A transport that records every exchange in a statistics store before passing each event on.

#include <memory>

#include "qiv_part_http/session.hpp"

namespace qiv_part_http::detail {

class Observed final : public Transport {
public:
  // The forwards dereference inner_ without a check, so inner must not be null.
  Observed(std::shared_ptr<Transport> inner, Store store, bool simulated)
      : inner_(std::move(inner)), store_(std::move(store)), simulated_(simulated) {}

  Capabilities capabilities() const override { return inner_->capabilities(); }
  std::shared_ptr<Transfer> start(PreparedRequest request, std::shared_ptr<TransferSink> sink) override;
  std::shared_ptr<Socket> websocket(PreparedRequest request, std::vector<std::string> protocols,
                                    std::shared_ptr<SocketSink> sink) override;
  std::vector<Cookie> cookies() const override { return inner_->cookies(); }
  void clear_cookies() override { inner_->clear_cookies(); }
  void clear_cache() override { inner_->clear_cache(); }
  NetworkConditions network_conditions() const override { return inner_->network_conditions(); }
  std::shared_ptr<Clock> clock() const override { return inner_->clock(); }

  const std::shared_ptr<Transport>& inner() const noexcept { return inner_; }

private:
  std::shared_ptr<Transport> inner_;
  Store store_;
  // Fixed for the wrapper's life: Session::resolve makes a new wrapper on each call and passes
  // true only when a simulation took the request.
  bool simulated_;
};

}  // namespace qiv_part_http::detail
