#pragma once
// The platform cache of the libcurl transport: GET responses kept in memory and in a
// directory of 0600 files, one per URL. Freshness comes from max-age or Expires on an
// injectable clock; no-store is never kept, no-cache always revalidated, and Vary matched.
// Capacities are process-wide and only ever raised.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http::curl {

struct CachedResponse {
  std::string url;
  std::uint16_t status = 200;
  Headers headers;  // as sent, less Content-Encoding, Content-Length and Transfer-Encoding
  Bytes body;       // decoded
  std::int64_t fresh_until = 0;  // clock seconds; before it the entry is served without asking
  bool must_revalidate = false;  // no-cache
  std::optional<std::string> etag, last_modified;
  Headers vary;  // the request's values of the headers named by Vary
};

class Cache {
public:
  using Now = std::function<std::int64_t()>;  // seconds

  // The process-wide cache, its capacities raised to at least `capacity`.
  static std::shared_ptr<Cache> shared(const CacheCapacity& capacity);
  // For tests: a fresh process-wide cache in `dir` (none: memory only) on `now`.
  static void reset_shared(std::optional<std::filesystem::path> dir, Now now);

  Cache(std::optional<std::filesystem::path> dir, CacheCapacity capacity, Now now);

  std::int64_t now() const { return now_(); }
  // The entry for the URL whose Vary headers match the request's; none otherwise.
  std::optional<CachedResponse> lookup(const std::string& url, const Headers& request_headers);
  // Keeps a 200 GET answer when its headers allow; returns whether it did.
  bool store(const std::string& url, const Headers& request_headers, const ResponseHead& head, Bytes body);
  // After a 304: new freshness and headers for the stored entry.
  std::optional<CachedResponse> refresh(const std::string& url, const Headers& request_headers, const ResponseHead& not_modified);
  void clear();
  CacheCapacity capacity() const;

  // Whether a response may be kept (status, no-store, Vary: *), before its body arrives.
  static bool storable(const ResponseHead& head);
  // Request directives that keep the cache out of it: no-store (neither read nor kept).
  static bool bypassed(const Headers& request_headers);
  // Request directives that make a fresh entry ask anyway: no-cache.
  static bool forces_revalidation(const Headers& request_headers);

private:
  void put_locked(CachedResponse entry, bool write_disk);
  void evict_locked();
  std::optional<CachedResponse> read_disk(const std::string& url);
  std::filesystem::path file_for(const std::string& url) const;
  bool maybe_on_disk_locked(const std::string& url);

  const std::optional<std::filesystem::path> dir_;
  const Now now_;
  mutable std::mutex mutex_;
  CacheCapacity capacity_;
  std::list<CachedResponse> lru_;  // most recent first
  std::unordered_map<std::string, std::list<CachedResponse>::iterator> by_url_;
  std::uint64_t memory_bytes_ = 0;
  std::unordered_map<std::string, std::uint64_t> disk_sizes_;  // files written by this process
  // Names of the files in the directory, listed once, so that a miss costs no file system call.
  std::optional<std::unordered_set<std::string>> on_disk_;
  std::list<std::string> disk_order_;
  std::uint64_t disk_bytes_ = 0;
};

}  // namespace qiv_part_http::curl
