#pragma once
// A request, built by value: each builder consumes the request and returns it.
//
//   auto r = Request::get(url).header("Accept", "application/json").timeout(5s);
//   r = std::move(r).bearer(token);

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "qiv_part_http/body_stream.hpp"
#include "qiv_part_http/form.hpp"
#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/method.hpp"

namespace qiv_part_http {

struct CacheValidators;

struct FilePayload {
  std::filesystem::path path;
};

// None, bytes, a form, a stream written while the exchange runs, or a file.
using Payload = std::variant<std::monostate, SharedBytes, Form, std::shared_ptr<BodyStream>, FilePayload>;

// Called with the bytes sent so far and the total when known.
using UploadProgress = std::function<void(std::uint64_t sent, std::optional<std::uint64_t> total)>;

class Request {
public:
  Request() = default;
  Request(Method method, std::string url) : url_(std::move(url)), method_(method) {}
  static Request get(std::string url) { return Request(Method::Get, std::move(url)); }
  static Request post(std::string url) { return Request(Method::Post, std::move(url)); }

  // Appends a header (duplicates allowed, order kept).
  Request header(std::string name, std::string value) &&;
  Request method(Method m) &&;
  Request url(std::string u) &&;
  Request body(Bytes bytes) &&;
  Request body(SharedBytes bytes) &&;
  Request body(std::string_view text) &&;
  Request form(Form f) &&;
  Request stream(std::shared_ptr<BodyStream> s) &&;
  Request file(std::filesystem::path p) &&;
  // Authorization: "Basic " + Base64 of user:password.
  Request basic_auth(std::string_view user, std::string_view password) &&;
  // Authorization: "Bearer {}".
  Request bearer(std::string_view token) &&;
  // Overrides the client's request time-out (no progress for that long).
  Request timeout(std::chrono::nanoseconds t) &&;
  // Clamped to 0..1.
  Request priority(float p) &&;
  // GET and HEAD only: replaces the validator headers with If-None-Match / If-Modified-Since.
  Request conditional(const CacheValidators& v) &&;
  // The most decoded body bytes a buffered result may hold.
  Request max_bytes(std::uint64_t n) &&;
  Request on_upload_progress(UploadProgress f) &&;
  // Per-request switches, all on by default.
  Request allows_expensive(bool on) &&;
  Request allows_constrained(bool on) &&;
  Request sends_cookies(bool on) &&;
  Request uses_cache(bool on) &&;

  const std::string& url() const noexcept { return url_; }
  Method method() const noexcept { return method_; }
  const Headers& headers() const noexcept { return headers_; }
  Headers& headers() noexcept { return headers_; }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }
  std::optional<std::chrono::nanoseconds> timeout() const noexcept { return timeout_; }
  std::optional<float> priority() const noexcept { return priority_; }
  std::optional<std::uint64_t> max_bytes() const noexcept { return max_bytes_; }
  const UploadProgress& upload_progress() const noexcept { return upload_progress_; }
  bool allows_expensive() const noexcept { return allows_expensive_; }
  bool allows_constrained() const noexcept { return allows_constrained_; }
  bool sends_cookies() const noexcept { return sends_cookies_; }
  bool uses_cache() const noexcept { return uses_cache_; }
  bool has_payload() const noexcept { return !std::holds_alternative<std::monostate>(payload_); }

private:
  std::string url_;
  Method method_ = Method::Get;
  Headers headers_;
  Payload payload_;
  std::optional<std::chrono::nanoseconds> timeout_;
  std::optional<float> priority_;
  std::optional<std::uint64_t> max_bytes_;
  UploadProgress upload_progress_;
  bool allows_expensive_ = true;
  bool allows_constrained_ = true;
  bool sends_cookies_ = true;
  bool uses_cache_ = true;
};

}  // namespace qiv_part_http
