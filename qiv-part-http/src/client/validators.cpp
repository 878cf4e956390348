/*
 * Takes the cache validators from a response's headers and decides, by status, how they change the
 * ones already held. Values pass the same check on arrival and when asked whether any are usable.
 */
#include "qiv_part_http/validators.hpp"

#include "qiv_part_http/response.hpp"

namespace qiv_part_http {

namespace validators {

std::optional<std::string> valid(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // The limit applies after trimming: 8192 characters pass, 8193 do not.
  if (text.empty() || text.size() > 8192) return std::nullopt;
  for (unsigned char c : text)
    if (c < 32 || c == 127) return std::nullopt;
  return std::string(text);
}

}  // namespace validators

namespace {

std::optional<std::string> valid_header(const Headers& headers, std::string_view name) {
  const auto* value = find_header(headers, name);
  return value ? validators::valid(*value) : std::nullopt;
}

CacheValidators update(const CacheValidators& old, std::uint16_t status, const Headers& headers) {
  auto etag = valid_header(headers, "etag");
  auto modified = valid_header(headers, "last-modified");
  // A 304 replaces only what it carries: holding etag A and date D, one that brings just etag B
  // gives B and D.
  if (status == 304) return {etag ? etag : old.etag, modified ? modified : old.last_modified};
  // New content: a validator it lacks is dropped, since the old one described the earlier body.
  if (status >= 200 && status <= 299) return {std::move(etag), std::move(modified)};
  // Other statuses, such as 500, say nothing about the stored copy.
  return old;
}

}  // namespace

CacheValidators CacheValidators::updated(const Response& r) const { return update(*this, r.status, r.headers); }
CacheValidators CacheValidators::updated(const ResponseHead& h) const { return update(*this, h.status, h.headers); }

// A value that valid() refuses counts as absent, just as Request::conditional adds no header for
// it.
bool CacheValidators::is_empty() const {
  return !(etag && validators::valid(*etag)) && !(last_modified && validators::valid(*last_modified));
}

}  // namespace qiv_part_http
