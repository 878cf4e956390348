// URL parsing on libcurl's URL API, so the client and the transport read every URL alike.
#include "qiv_part_http/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <memory>

#include "curl/errors.hpp"
#include "qiv_process/env.hpp"

namespace qiv_part_http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using Handle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

void lower_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

// Any scheme is read (ws, wss, file...); the transport decides which it serves. Spaces and
// control characters are refused by the parser.
constexpr unsigned set_flags = CURLU_NON_SUPPORT_SCHEME;

// libcurl reads a non-ASCII host in the locale's encoding, so under the C locale its punycode
// conversion fails; the host is then converted here from UTF-8 and set back.
std::optional<std::string> ascii_host(CURLU* u) {
  if (auto host = part(u, CURLUPART_HOST, CURLU_PUNYCODE)) return host;
  auto raw = part(u, CURLUPART_HOST);
  if (!raw) return std::nullopt;
  char* converted = nullptr;
  if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(raw->c_str()), reinterpret_cast<std::uint8_t**>(&converted),
                     IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK || !converted)
    return std::nullopt;
  const std::string host(converted);
  idn2_free(converted);
  if (curl_url_set(u, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return host;
}

std::expected<Url, HttpError> from_handle(CURLU* u, std::string_view original) {
  auto bad = [&] { return std::unexpected(HttpError::bad_url(std::string(original))); };
  auto scheme = part(u, CURLUPART_SCHEME);
  auto host = ascii_host(u);
  auto text = part(u, CURLUPART_URL, CURLU_PUNYCODE);
  if (!scheme || !text) return bad();
  // Web URLs need a host; others (file:) may lack one and are refused by the transport.
  const bool web = *scheme == "http" || *scheme == "https" || *scheme == "ws" || *scheme == "wss";
  if (!host) host = std::string();
  if (web && host->empty()) return bad();
  Url url;
  url.scheme = std::move(*scheme);
  lower_ascii(url.scheme);
  url.host = std::move(*host);
  lower_ascii(url.host);
  if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']')
  {
    url.host.pop_back();
    url.host.erase(url.host.begin());
  }
  if (auto port = part(u, CURLUPART_PORT)) {
    auto n = qiv_process::parse_number<std::uint16_t>(*port);
    if (!n) return bad();
    url.port = *n;
  }
  url.path = part(u, CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path.push_back('/');
  url.query = part(u, CURLUPART_QUERY).value_or("");
  url.text = std::move(*text);
  return url;
}

}  // namespace

std::uint16_t Url::effective_port() const noexcept {
  if (port) return *port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

std::string Url::target() const { return query.empty() ? path : path + "?" + query; }

bool Url::host_is_ip() const noexcept {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::expected<Url, HttpError> Url::parse(std::string_view text) {
  curl::global_init();
  Handle u(curl_url());
  if (!u) return std::unexpected(HttpError::bad_url(std::string(text)));
  const std::string owned(text);
  if (owned.find('\0') != std::string::npos || curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), set_flags) != CURLUE_OK)
    return std::unexpected(HttpError::bad_url(owned));
  return from_handle(u.get(), text);
}

std::expected<Url, HttpError> Url::resolve(std::string_view reference) const {
  Handle u(curl_url());
  const std::string ref(reference);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, this->text.c_str(), set_flags) != CURLUE_OK ||
      ref.find('\0') != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), set_flags) != CURLUE_OK)
    return std::unexpected(HttpError::bad_url(ref));
  return from_handle(u.get(), reference);
}

bool same_origin(const Url& a, const Url& b) noexcept {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

}  // namespace qiv_part_http
