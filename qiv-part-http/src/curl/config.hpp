#pragma once
// What a libcurl transport was made with, shared by its exchanges.

#include <memory>

#include "qiv_part_http/cookie.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http::curl {

class Cache;

struct TransportConfig {
  TransportOptions options;
  std::shared_ptr<CookieJar> cookies;  // the process-wide jar, with platform cookies
  std::shared_ptr<Cache> cache;        // the process-wide cache, with a platform cache
};

// The process-wide stores behind platform cookies and the platform cache.
std::shared_ptr<CookieJar> platform_jar();

}  // namespace qiv_part_http::curl
