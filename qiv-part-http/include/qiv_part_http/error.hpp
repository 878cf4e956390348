#pragma once
// The error of an exchange: a kind, its payload and the display text.

#include <cstdint>
#include <string>
#include <string_view>

namespace qiv_part_http {

enum class NetworkRestriction : std::uint8_t { Expensive, Constrained, Cellular };
std::string_view name(NetworkRestriction restriction) noexcept;  // "Expensive", ...

enum class ErrorKind : std::uint8_t {
  BadUrl,
  TimedOut,
  DnsFailure,
  ConnectionFailure,
  NetworkRestricted,
  TlsFailure,
  Other,
  Cancelled,
  Unsupported,
  TooManyRedirects,
  UnexpectedStatus,
  ResponseTooLarge,
};
// snake_case names for machine-readable output ("timed_out").
std::string_view kind_name(ErrorKind kind) noexcept;

class HttpError {
public:
  static HttpError bad_url(std::string message);
  static HttpError timed_out();
  static HttpError dns_failure();
  static HttpError connection_failure();
  static HttpError network_restricted(NetworkRestriction restriction);
  static HttpError tls_failure(std::string message);
  static HttpError other(std::string message);
  static HttpError cancelled();
  static HttpError unsupported();
  static HttpError too_many_redirects();
  static HttpError unexpected_status(std::uint16_t status);
  static HttpError response_too_large(std::uint64_t limit);

  ErrorKind kind() const noexcept { return kind_; }
  // The text payload (bad URL, TLS failure, other); empty for the others.
  const std::string& message() const noexcept { return message_; }
  std::uint16_t status() const noexcept { return static_cast<std::uint16_t>(number_); }
  std::uint64_t limit() const noexcept { return number_; }
  NetworkRestriction restriction() const noexcept { return static_cast<NetworkRestriction>(number_); }

  // The display text ("request timed out", "bad url: ...").
  std::string text() const;

  bool operator==(const HttpError&) const = default;

private:
  HttpError(ErrorKind kind, std::string message, std::uint64_t number) noexcept
      : kind_(kind), message_(std::move(message)), number_(number) {}
  ErrorKind kind_;
  std::string message_;
  std::uint64_t number_ = 0;
};

}  // namespace qiv_part_http
