/*
 * Builds a request through chained setters that work on rvalues only: each changes the object in
 * place and returns it moved, so a named request has to be moved into the chain and assigned back.
 * The setters for body, form, stream and file share one payload field, so the last call wins.
 * Nothing is sent here, and header names and values are stored as given.
 */
#include "qiv_part_http/request.hpp"

#include <algorithm>

#include "qiv_part_http/validators.hpp"
#include "qiv_process/base64.hpp"

namespace qiv_part_http {

// Appends without looking for the name, so two calls with one name leave two entries.
Request Request::header(std::string name, std::string value) && {
  headers_.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}
Request Request::method(Method m) && {
  method_ = m;
  return std::move(*this);
}
Request Request::url(std::string u) && {
  url_ = std::move(u);
  return std::move(*this);
}
Request Request::body(Bytes bytes) && {
  // Held as shared const bytes, so that copies of the request can use one buffer.
  payload_ = std::make_shared<const Bytes>(std::move(bytes));
  return std::move(*this);
}
Request Request::body(SharedBytes bytes) && {
  // A null pointer becomes the default payload, so no reader of the payload meets a null buffer.
  payload_ = bytes ? Payload(std::move(bytes)) : Payload();
  return std::move(*this);
}
Request Request::body(std::string_view text) && { return std::move(*this).body(to_bytes(text)); }
Request Request::form(Form f) && {
  payload_ = std::move(f);
  return std::move(*this);
}
Request Request::stream(std::shared_ptr<BodyStream> s) && {
  payload_ = s ? Payload(std::move(s)) : Payload();
  return std::move(*this);
}
Request Request::file(std::filesystem::path p) && {
  payload_ = FilePayload{std::move(p)};
  return std::move(*this);
}
// The pair is joined before encoding: user a and password b give "a:b", sent as YTpi. The user
// name must hold no colon, since the receiver splits at the first one.
Request Request::basic_auth(std::string_view user, std::string_view password) && {
  std::string pair;
  pair.append(user).append(":").append(password);
  return std::move(*this).header("Authorization", "Basic " + qiv_process::base64::encode(pair));
}
Request Request::bearer(std::string_view token) && {
  return std::move(*this).header("Authorization", "Bearer " + std::string(token));
}
Request Request::timeout(std::chrono::nanoseconds t) && {
  timeout_ = t;
  return std::move(*this);
}
// Clamps to 0 through 1: 1.7 becomes 1 and -0.2 becomes 0.
Request Request::priority(float p) && {
  // NaN counts as the lowest priority rather than escaping the clamp.
  priority_ = p >= 0.0f ? std::min(p, 1.0f) : 0.0f;
  return std::move(*this);
}
Request Request::conditional(const CacheValidators& v) && {
  // Looks at the method set so far, so method() has to come earlier in the chain.
  if (method_ != Method::Get && method_ != Method::Head) return std::move(*this);
  // Old conditions go even when v brings nothing usable, so a reused request neither carries two
  // of a kind nor keeps a stale one.
  remove_headers(headers_, "If-None-Match");
  remove_headers(headers_, "If-Modified-Since");
  // A stored value that valid() refuses is left out, and the request goes without that condition.
  if (v.etag)
    if (auto etag = validators::valid(*v.etag)) headers_.emplace_back("If-None-Match", std::move(*etag));
  if (v.last_modified)
    if (auto date = validators::valid(*v.last_modified)) headers_.emplace_back("If-Modified-Since", std::move(*date));
  return std::move(*this);
}
Request Request::max_bytes(std::uint64_t n) && {
  max_bytes_ = n;
  return std::move(*this);
}
Request Request::on_upload_progress(UploadProgress f) && {
  upload_progress_ = std::move(f);
  return std::move(*this);
}
Request Request::allows_expensive(bool on) && {
  allows_expensive_ = on;
  return std::move(*this);
}
Request Request::allows_constrained(bool on) && {
  allows_constrained_ = on;
  return std::move(*this);
}
Request Request::sends_cookies(bool on) && {
  sends_cookies_ = on;
  return std::move(*this);
}
Request Request::uses_cache(bool on) && {
  uses_cache_ = on;
  return std::move(*this);
}

}  // namespace qiv_part_http
