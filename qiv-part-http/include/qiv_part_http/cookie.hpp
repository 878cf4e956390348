#pragma once
// Cookies and the jar that keeps them, optionally in a file.
//
// File format: UTF-8, one cookie per line ending in "\n", six fields separated by tabs: name,
// value, domain, path, expiry in whole seconds since 1970, and flags ("s" secure, "h" HTTP-only,
// "o" host-only, in that order, each only when true). Only cookies with an expiry are written;
// one whose text fields hold a tab, line feed or carriage return is skipped. A line that does
// not have six fields is ignored when loading.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http {

struct Url;

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path = "/";
  std::optional<std::int64_t> expires;  // seconds since 1970; none: ends with the process
  bool secure = false;
  bool http_only = false;
  bool host_only = false;

  bool operator==(const Cookie&) const = default;
};

// Seconds since 1970 on the system clock.
std::int64_t unix_now();

// One Set-Cookie value received from `url`'s host at time `now`. None when it is malformed or
// the host may not set it: the host does not domain-match its Domain, that domain is a public
// suffix other than the host itself, or the host is an IP address and Domain names another.
// A Max-Age or Expires in the past gives a cookie whose expiry is before `now` (a deletion).
std::optional<Cookie> parse_set_cookie(std::string_view header, const Url& url, std::int64_t now);

class CookieJar : public std::enable_shared_from_this<CookieJar> {
public:
  CookieJar() = default;
  // A jar kept in `file`: loaded now, saved after each change.
  explicit CookieJar(std::filesystem::path file);
  static std::shared_ptr<CookieJar> in_memory() { return std::make_shared<CookieJar>(); }
  static std::shared_ptr<CookieJar> open(std::filesystem::path file) {
    return std::make_shared<CookieJar>(std::move(file));
  }

  // Stores every Set-Cookie of a response from `url`; saves when something changed.
  void store_from(const Headers& response_headers, const Url& url, std::int64_t now = unix_now());
  // Adds or replaces (same name, domain and path); an expiry before `now` removes instead.
  // Returns whether the jar changed. Does not save.
  bool insert(Cookie cookie, std::int64_t now = unix_now());
  // The Cookie header for a request to `url`: cookies whose domain and path match (secure ones
  // over https only), longest path first, then oldest first, as "a=1; b=2". Empty when none.
  std::string header_for(const Url& url, std::int64_t now = unix_now()) const;

  std::vector<Cookie> cookies() const;  // in creation order
  void clear();                         // and saves, with a file
  const std::optional<std::filesystem::path>& file() const noexcept { return file_; }

  // Writes the whole jar (see the file format above); false when it could not, in which case
  // the previous file stays. Saves of one jar never overlap.
  bool save() const;
  // Replaces the contents with the file's (missing file: empty).
  void load();

  // The file's text for these cookies, and the cookies of a file's text (malformed lines skipped).
  static std::string serialize(const std::vector<Cookie>& cookies);
  static std::vector<Cookie> deserialize(std::string_view text);

private:
  struct Entry {
    Cookie cookie;
    std::uint64_t order;
  };
  mutable std::mutex mutex_;
  mutable std::mutex save_mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_order_ = 0;
  std::optional<std::filesystem::path> file_;
};

}  // namespace qiv_part_http
