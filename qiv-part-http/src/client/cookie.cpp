// Cookies: reading Set-Cookie (RFC 6265 with the public suffix list), matching requests, and
// the jar's file.
#include "qiv_part_http/cookie.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "http_date.hpp"
#include "private_file.hpp"
#include "public_suffix.hpp"
#include "qiv_async/blocking.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_process/env.hpp"

namespace qiv_part_http {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the result does not depend on the locale and bytes above 0x7F
// stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Control characters other than tab would let a stored cookie break the Cookie header.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// Cuts the request path before its last slash: "/docs/a" gives "/docs", while "/a", "" and a path
// without a leading slash give "/".
std::string default_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return "/";
  const auto last = path.rfind('/');
  if (last == 0) return "/";
  return std::string(path.substr(0, last));
}

// A prefix counts only at a segment boundary: "/docs" matches "/docs/a" but not "/docsearch".
// cookie_path must not be empty, because its last character is read; parse_set_cookie and
// deserialize produce only paths that start with a slash.
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// Suffix matching needs a dot before the suffix: "a.example.com" matches "example.com",
// "badexample.com" does not. Addresses have no subdomains, so they must be equal.
bool domain_matches(const Cookie& c, const Url& url) {
  if (c.host_only || url.host_is_ip()) return url.host == c.domain;
  if (url.host == c.domain) return true;
  return url.host.size() > c.domain.size() && url.host.ends_with(c.domain) &&
         url.host[url.host.size() - c.domain.size() - 1] == '.';
}

// Session cookies have no expiry and are not saved. Tabs and line ends separate fields and records
// in the file, which has no escaping, so a cookie containing them is left out.
bool writable(const Cookie& c) {
  auto bad = [](const std::string& s) { return s.find_first_of("\t\n\r") != std::string::npos; };
  return c.expires && !bad(c.name) && !bad(c.value) && !bad(c.domain) && !bad(c.path);
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns nothing when the whole header must be ignored. An unknown or malformed attribute is
// skipped on its own, and a later valid attribute overwrites an earlier one of the same name.
std::optional<Cookie> parse_set_cookie(std::string_view header, const Url& url, std::int64_t now) {
  const auto semicolon = header.find(';');
  const std::string_view pair = header.substr(0, semicolon);
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie cookie;
  cookie.name = std::string(trim(pair.substr(0, eq)));
  cookie.value = std::string(trim(pair.substr(eq + 1)));
  if (cookie.name.empty() || has_control(cookie.name) || has_control(cookie.value)) return std::nullopt;

  std::optional<std::int64_t> expires, max_age;
  std::optional<std::string> domain, path;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string_view av = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const auto aeq = av.find('=');
    // Without '=', aeq is npos and the name is the whole attribute, which is how "Secure" and
    // "HttpOnly" are recognised.
    const std::string_view name = trim(av.substr(0, aeq));
    const std::string_view value = aeq == std::string_view::npos ? std::string_view() : trim(av.substr(aeq + 1));
    if (ascii_iequal(name, "expires")) {
      if (auto t = http_date::parse(value)) expires = *t;
    } else if (ascii_iequal(name, "max-age")) {
      // The value must start with a digit or a minus sign; "+60" is skipped and leaves an earlier
      // Max-Age in force.
      if (value.empty() || !(value.front() == '-' || (value.front() >= '0' && value.front() <= '9'))) continue;
      if (auto delta = qiv_process::parse_number<std::int64_t>(value)) {
        // Zero or less becomes the earliest possible time, which insert treats as a deletion.
        // Otherwise the sum is capped before it can overflow: at now = 1000, "60" gives 1060.
        max_age = *delta <= 0 ? std::numeric_limits<std::int64_t>::min()
                              : (*delta > std::numeric_limits<std::int64_t>::max() - now ? std::numeric_limits<std::int64_t>::max()
                                                                                         : now + *delta);
      } else if (value.find_first_not_of("-0123456789") == std::string_view::npos && value.size() > 1) {
        // Too many digits for 64 bits: far future, or the past when negative.
        max_age = value.front() == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
      }
    } else if (ascii_iequal(name, "domain")) {
      if (value.empty()) continue;
      std::string_view d = value;
      while (!d.empty() && d.front() == '.') d.remove_prefix(1);
      // Leading dots are gone by now, so ".Example.com" is stored as "example.com", ready for the
      // exact comparisons in domain_matches.
      domain = lower(d);
    } else if (ascii_iequal(name, "path")) {
      // An unusable Path also cancels an earlier good one: "Path=/a; Path=x" ends with the default
      // path.
      path = (value.empty() || value.front() != '/') ? std::nullopt : std::optional<std::string>(value);
      if (!path) path = std::string();  // marks "default" below, like an absent attribute
    } else if (ascii_iequal(name, "secure")) {
      cookie.secure = true;
    } else if (ascii_iequal(name, "httponly")) {
      cookie.http_only = true;
    }
  }
  // Max-Age wins over Expires whatever their order. With neither, the cookie has no expiry and
  // lasts only as long as the jar is in memory.
  cookie.expires = max_age ? max_age : expires;

  if (domain && !domain->empty()) {
    if (has_control(*domain) || std::any_of(domain->begin(), domain->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return std::nullopt;
    // An unacceptable domain drops the whole cookie; it does not fall back to a host-only one.
    if (!public_suffix::cookie_domain_acceptable(url.host, *domain)) return std::nullopt;
    // Equal to the host: host-only when the host is an address or a public suffix itself.
    if (*domain == url.host && (url.host_is_ip() || public_suffix::is_public_suffix(*domain))) domain.reset();
  } else {
    domain.reset();
  }
  if (domain) {
    cookie.domain = std::move(*domain);
    cookie.host_only = false;
  } else {
    cookie.domain = url.host;
    cookie.host_only = true;
  }
  cookie.path = (path && !path->empty()) ? std::move(*path) : default_path(url.path);
  if (has_control(cookie.path)) return std::nullopt;
  return cookie;
}

CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)) { load(); }

// Name, domain and path identify a cookie. The result says whether the stored entries changed,
// which store_from uses to decide on a save. An already expired cookie deletes its namesake and is
// never stored.
bool CookieJar::insert(Cookie cookie, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.cookie.name == cookie.name && e.cookie.domain == cookie.domain && e.cookie.path == cookie.path;
  });
  if (cookie.expires && *cookie.expires <= now) {
    if (same == entries_.end()) return false;
    entries_.erase(same);
    return true;
  }
  if (same != entries_.end()) {
    if (same->cookie == cookie) return false;
    same->cookie = std::move(cookie);  // keeps its creation order
    return true;
  }
  entries_.push_back(Entry{std::move(cookie), next_order_++});
  return true;
}

void CookieJar::store_from(const Headers& headers, const Url& url, std::int64_t now) {
  bool changed = false;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequal(name, "set-cookie")) continue;
    // insert stands left of the || so that it runs for each cookie, even after an earlier one has
    // set changed.
    if (auto cookie = parse_set_cookie(value, url, now)) changed = insert(std::move(*cookie), now) || changed;
  }
  if (changed && file_) {
    // Off the caller's thread (usually a transport's): a save waits for the disk.
    if (auto self = weak_from_this().lock()) {
      // The captured pointer keeps the jar alive until the save has run. A jar that no shared_ptr
      // owns cannot be kept that way, so it saves on the calling thread.
      qiv_async::blocking_pool::submit([self] { self->save(); });
    } else {
      save();
    }
  }
}

std::string CookieJar::header_for(const Url& url, std::int64_t now) const {
  std::vector<const Entry*> matches;
  // Held until the string is built, because matches points into entries_.
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    const Cookie& c = e.cookie;
    // Expired entries are passed over, not erased, as this method is const. As in insert, a cookie
    // that expires exactly now is already gone.
    if (c.expires && *c.expires <= now) continue;
    if (c.secure && !url.is_secure()) continue;
    if (!domain_matches(c, url) || !path_matches(url.path, c.path)) continue;
    matches.push_back(&e);
  }
  // Longer paths come first, so "/docs/api" precedes "/docs"; equal lengths go by creation order.
  std::stable_sort(matches.begin(), matches.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->order < b->order;
  });
  std::string out;
  for (const Entry* e : matches) {
    if (!out.empty()) out += "; ";
    out += e->cookie.name;
    out += '=';
    out += e->cookie.value;
  }
  return out;
}

std::vector<Cookie> CookieJar::cookies() const {
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.cookie);
  return out;
}

void CookieJar::clear() {
  {
    // Released before save, which locks mutex_ again through cookies().
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  if (file_) save();
}

// Writes one line per cookie with six tab-separated fields: name, value, domain, path, expiry and
// flags (s secure, h HTTP-only, o host-only).
std::string CookieJar::serialize(const std::vector<Cookie>& cookies) {
  std::string out;
  for (const Cookie& c : cookies) {
    if (!writable(c)) continue;
    out += c.name + '\t' + c.value + '\t' + c.domain + '\t' + c.path + '\t' + std::to_string(*c.expires) + '\t';
    if (c.secure) out += 's';
    if (c.http_only) out += 'h';
    if (c.host_only) out += 'o';
    out += '\n';
  }
  return out;
}

std::vector<Cookie> CookieJar::deserialize(std::string_view text) {
  std::vector<Cookie> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      // At the last field tab is npos, and the length npos - start still runs past the end, so
      // substr takes the rest of the line.
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // A damaged line is skipped alone and the others still load. The flags field may be empty, but
    // its tab must be there.
    if (fields.size() != 6 || fields[0].empty() || fields[2].empty() || has_control(fields[0]) ||
        has_control(fields[1]) || has_control(fields[2]) || has_control(fields[3]) || !fields[3].starts_with('/'))
      continue;
    auto expires = qiv_process::parse_number<std::int64_t>(fields[4]);
    if (!expires) continue;
    const std::string_view flags = fields[5];
    if (flags.find_first_not_of("sho") != std::string_view::npos) continue;
    Cookie c;
    c.name = fields[0];
    c.value = fields[1];
    c.domain = lower(fields[2]);
    c.path = fields[3];
    c.expires = *expires;
    c.secure = flags.find('s') != std::string_view::npos;
    c.http_only = flags.find('h') != std::string_view::npos;
    c.host_only = flags.find('o') != std::string_view::npos;
    out.push_back(std::move(c));
  }
  return out;
}

bool CookieJar::save() const {
  if (!file_) return false;
  // Taken before the entries are copied, so overlapping saves run one after the other and the last
  // one writes the newest state.
  std::lock_guard saving(save_mutex_);
  const std::string text = serialize(cookies());
  std::filesystem::path temp = *file_;
  // "jar.txt" is written through "jar.partial". If the file itself is "jar.partial", the name
  // would be the same, so the suffix is added again.
  temp.replace_extension("partial");
  if (temp == *file_) temp += ".partial";
  return private_file::replace(*file_, temp, text);
}

// Goes through insert, so expired lines vanish. A file that cannot be read leaves the jar empty.
void CookieJar::load() {
  if (!file_) return;
  std::string text;
  std::vector<Cookie> loaded;
  if (private_file::read(*file_, text)) loaded = deserialize(text);
  const std::int64_t now = unix_now();
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  // A later line for the same cookie replaces an earlier one, as a later Set-Cookie would.
  for (Cookie& c : loaded) insert(std::move(c), now);
}

}  // namespace qiv_part_http
