/*
 * Builds errors and turns them into names and text. Each factory sets a kind and at most one
 * detail: a message, or a number whose meaning depends on the kind (a restriction, a status or a
 * byte limit). text() switches on the same kind to read that detail back and put it into a
 * template from messages. A new kind therefore needs its factory, its kind_name and its text()
 * case to agree.
 */
#include "qiv_part_http/error.hpp"

#include <fmt/format.h>

#include "messages.hpp"

namespace qiv_part_http {

// With no default case, a compiler can warn when an enumerator is missing here. The empty result
// is for values outside the enumeration.
std::string_view name(NetworkRestriction restriction) noexcept {
  switch (restriction) {
    case NetworkRestriction::Expensive: return "Expensive";
    case NetworkRestriction::Constrained: return "Constrained";
    case NetworkRestriction::Cellular: return "Cellular";
  }
  return "";
}

// These identifiers are spelled out here and not taken from messages, so rewording the texts does
// not change them.
std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::BadUrl: return "bad_url";
    case ErrorKind::TimedOut: return "timed_out";
    case ErrorKind::DnsFailure: return "dns_failure";
    case ErrorKind::ConnectionFailure: return "connection_failure";
    case ErrorKind::NetworkRestricted: return "network_restricted";
    case ErrorKind::TlsFailure: return "tls_failure";
    case ErrorKind::Other: return "other";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::TooManyRedirects: return "too_many_redirects";
    case ErrorKind::UnexpectedStatus: return "unexpected_status";
    case ErrorKind::ResponseTooLarge: return "response_too_large";
  }
  return "";
}

HttpError HttpError::bad_url(std::string message) { return {ErrorKind::BadUrl, std::move(message), 0}; }
HttpError HttpError::timed_out() { return {ErrorKind::TimedOut, {}, 0}; }
HttpError HttpError::dns_failure() { return {ErrorKind::DnsFailure, {}, 0}; }
HttpError HttpError::connection_failure() { return {ErrorKind::ConnectionFailure, {}, 0}; }
// The restriction travels as its enumerator value in the numeric slot; text() gets it back through
// restriction() and prints its name.
HttpError HttpError::network_restricted(NetworkRestriction r) {
  return {ErrorKind::NetworkRestricted, {}, static_cast<std::uint64_t>(r)};
}
HttpError HttpError::tls_failure(std::string message) { return {ErrorKind::TlsFailure, std::move(message), 0}; }
HttpError HttpError::other(std::string message) { return {ErrorKind::Other, std::move(message), 0}; }
HttpError HttpError::cancelled() { return {ErrorKind::Cancelled, {}, 0}; }
HttpError HttpError::unsupported() { return {ErrorKind::Unsupported, {}, 0}; }
HttpError HttpError::too_many_redirects() { return {ErrorKind::TooManyRedirects, {}, 0}; }
HttpError HttpError::unexpected_status(std::uint16_t status) { return {ErrorKind::UnexpectedStatus, {}, status}; }
HttpError HttpError::response_too_large(std::uint64_t limit) { return {ErrorKind::ResponseTooLarge, {}, limit}; }

// The templates are passed as runtime format strings, so the compiler does not check them: one
// that asks for more than the single argument given here makes fmt throw when the error is
// printed. Other returns its message unformatted, so braces in it are harmless.
std::string HttpError::text() const {
  switch (kind_) {
    case ErrorKind::BadUrl: return fmt::format(fmt::runtime(messages::bad_url), message_);
    case ErrorKind::TimedOut: return std::string(messages::timed_out);
    case ErrorKind::DnsFailure: return std::string(messages::dns_failure);
    case ErrorKind::ConnectionFailure: return std::string(messages::connection_failure);
    case ErrorKind::NetworkRestricted:
      return fmt::format(fmt::runtime(messages::network_restricted), name(restriction()));
    case ErrorKind::TlsFailure: return fmt::format(fmt::runtime(messages::tls_failure), message_);
    case ErrorKind::Other: return message_;
    case ErrorKind::Cancelled: return std::string(messages::cancelled);
    case ErrorKind::Unsupported: return std::string(messages::unsupported);
    case ErrorKind::TooManyRedirects: return std::string(messages::too_many_redirects);
    case ErrorKind::UnexpectedStatus: return fmt::format(fmt::runtime(messages::unexpected_status), status());
    case ErrorKind::ResponseTooLarge: return fmt::format(fmt::runtime(messages::response_too_large), limit());
  }
  return message_;
}

}  // namespace qiv_part_http
