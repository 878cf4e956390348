/*
 * Bundles the configuration an exchange reads with the cache its transport is resolved through, so
 * that a flight needs to hold only one pointer.
 */
#pragma once
// What a Client shares between its copies and its exchanges.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qiv_part_http/client.hpp"

namespace qiv_part_http::detail {

struct Settings {
  Redirects redirects;
  Cookies cookies;
  // Bounds the idle time between signs of progress; resource_timeout bounds the whole exchange,
  // with its redirects and retries.
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds resource_timeout = std::chrono::seconds(120);
  Headers default_headers;
  std::optional<std::string> user_agent;
  std::map<std::string, std::vector<std::string>> pins;  // by lower-case host
  std::optional<std::uint64_t> max_bytes;
  RedirectHandler on_redirect;
  ChallengeHandler on_challenge;
  TrustHandler on_trust;
  Session session = Session::global();
  TransportOptions transport;
};

struct ClientInner {
  Settings settings;
  TransportCache cache;
};

}  // namespace qiv_part_http::detail
