#pragma once
// URLs as the client sees them: parsed and resolved with libcurl's URL parser, hosts in
// lower-case A-labels (punycode), so two spellings of one origin compare equal.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_part_http/error.hpp"

namespace qiv_part_http {

struct Url {
  std::string text;    // normalised full URL
  std::string scheme;  // lower case
  std::string host;    // lower case, A-labels; IPv6 without brackets
  std::optional<std::uint16_t> port;  // as written; none when absent
  std::string path;    // "/" at least
  std::string query;   // without "?"; empty when none

  // The port, or the scheme's default: 80 http/ws, 443 https/wss, 21 ftp, 0 otherwise.
  std::uint16_t effective_port() const noexcept;
  // path plus "?query" when there is one.
  std::string target() const;
  bool is_secure() const noexcept { return scheme == "https" || scheme == "wss"; }
  bool host_is_ip() const noexcept;

  // Absolute URLs only (a scheme is required); "bad url: {text}" otherwise.
  static std::expected<Url, HttpError> parse(std::string_view text);
  // `reference` resolved against this URL (a Location value, a relative link).
  std::expected<Url, HttpError> resolve(std::string_view reference) const;
};

// Scheme, host and port (default ports filled in) all equal.
bool same_origin(const Url& a, const Url& b) noexcept;

}  // namespace qiv_part_http
