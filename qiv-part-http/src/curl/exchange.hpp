#pragma once
// One HTTP hop on the libcurl engine. Created on any thread; everything after start() runs on
// the engine thread, except cancel's flag, which the write callback reads so that a refused
// or oversized body stops at once.

#include <atomic>
#include <memory>
#include <optional>

#include "engine.hpp"
#include "qiv_part_http/transport.hpp"
#include "cache.hpp"
#include "tls.hpp"

namespace qiv_part_http::curl {

struct TransportConfig;

class Exchange final : public Transfer, public Driven, public std::enable_shared_from_this<Exchange> {
public:
  Exchange(std::shared_ptr<const TransportConfig> config, PreparedRequest request, std::shared_ptr<TransferSink> sink);
  ~Exchange() override;

  // Any thread.
  void start();
  void answer(Answer answer) override;
  void cancel() override;
  void demand(bool more) override;

  // Engine thread.
  void done(CURLcode result) override;

  // libcurl callbacks (engine thread).
  std::size_t on_header(std::string_view line);
  std::size_t on_body(const char* data, std::size_t size);
  std::size_t on_read(char* buffer, std::size_t size);
  int on_progress(curl_off_t ul_now, curl_off_t ul_total);
  VerifyRecord& verify_record() noexcept { return verify_; }

private:
  void launch();
  bool configure();
  void emit_head();
  void apply_pause();
  void fail(HttpError error);
  void finish();  // releases the handle and the sink
  void on_answer(TrustDecision decision);
  void serve_cached();

  std::shared_ptr<const TransportConfig> config_;
  PreparedRequest request_;
  std::atomic<bool> cancelled_{false};

  // Engine thread only.
  std::shared_ptr<TransferSink> sink_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string pins_;
  ResponseHead pending_;
  bool head_sent_ = false;
  bool decoded_ = false;
  std::size_t head_bytes_ = 0;
  std::optional<HttpError> local_error_;
  const Bytes* body_ = nullptr;  // bytes payload, kept alive by request_
  std::size_t body_offset_ = 0;
  int file_ = -1;
  std::uint64_t file_size_ = 0;
  std::shared_ptr<BodyStream> stream_;
  bool send_paused_ = false;
  bool recv_paused_ = false;
  bool demand_ = true;
  curl_off_t reported_ = 0;
  std::uint64_t handed_ = 0;  // body bytes given to libcurl by the read callback
  VerifyRecord verify_;
  bool trust_retried_ = false;
  bool awaiting_answer_ = false;
  std::string accepted_pin_;
  // Platform cache: the entry being revalidated or served, and the body being kept.
  std::optional<CachedResponse> cached_;
  Headers request_headers_;  // as the client sent them, for Vary
  bool caching_ = false;
  bool collecting_ = false;
  bool serve_cached_body_ = false;
  ResponseHead cache_head_;
  Bytes cache_body_;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

}  // namespace qiv_part_http::curl
