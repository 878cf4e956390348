#pragma once
// The public suffix list (the system's copy, loaded once).

#include <string>

namespace qiv_part_http::public_suffix {

// Whether a cookie for `domain` may be set by `host` (both lower case): the host domain-matches
// it (an IP address only itself) and it is longer than the host's public suffix, or is the host.
bool cookie_domain_acceptable(const std::string& host, const std::string& domain);
bool is_public_suffix(const std::string& domain);

}  // namespace qiv_part_http::public_suffix
