/*
 * Keeps one 200 response per URL in two tiers, a least-recently-used list in memory and, when a
 * directory is set, a file per URL. lookup tries memory, then disk, and then compares the Vary
 * values. store and refresh build an entry and hand it to put_locked, which replaces the old one,
 * queues the file write and evicts down to the capacities. mutex_ guards the list, the indexes and
 * the byte counts; methods ending in _locked expect it to be held, and the others take it
 * themselves, so they must not be called under it.
 */
#include "cache.hpp"

#include <algorithm>
#include <chrono>

#include "client/http_date.hpp"
#include "client/private_file.hpp"
#include "qiv_async/blocking.hpp"
#include "qiv_part_http/validators.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/sha256.hpp"
#include "qiv_process/storage.hpp"

namespace qiv_part_http::curl {

namespace {

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The directives of every Cache-Control header, names lower case, values unquoted.
std::vector<std::pair<std::string, std::string>> directives(const Headers& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequal(name, "cache-control")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      const auto eq = item.find('=');
      std::string v = eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1));
      // Needs two characters, so that a lone quote is not taken as both ends. Max-Age="60" comes
      // out as max-age and 60.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // Without an equals sign eq is npos and substr takes the whole item, so no-store is listed
      // with an empty value.
      out.emplace_back(lower(item.substr(0, eq)), std::move(v));
    }
  }
  return out;
}

// The name must be given in lower case, because the parsed names are lowered and compared exactly.
bool has_directive(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : directives(headers))
    if (n == name) return true;
  return false;
}

std::vector<std::string> vary_names(const Headers& headers) {
  std::vector<std::string> out;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequal(name, "vary")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (!item.empty()) out.push_back(lower(item));
    }
  }
  return out;
}

// A header missing from the request is recorded as an empty value, so absent and empty count as
// the same when lookup compares.
Headers vary_values(const std::vector<std::string>& names, const Headers& request) {
  Headers out;
  for (const auto& n : names) {
    const std::string* v = find_header(request, n);
    out.emplace_back(n, v ? *v : std::string());
  }
  return out;
}

// When the response stops being fresh, from max-age or Expires (relative to Date when there
// is one). Invalid or past dates are stale at once.
std::int64_t fresh_until(const Headers& headers, std::int64_t now) {
  for (const auto& [n, v] : directives(headers)) {
    // The first max-age decides, even when it does not parse, and Expires is then not consulted.
    if (n == "max-age") {
      auto age = qiv_process::parse_number<std::int64_t>(v);
      // At clock 1000, max-age=60 gives 1060. The cap of 2^40 seconds keeps the addition from
      // overflowing on huge values.
      return age && *age > 0 ? now + std::min<std::int64_t>(*age, std::int64_t{1} << 40) : now;
    }
  }
  if (const std::string* expires = find_header(headers, "expires")) {
    auto at = http_date::parse(*expires);
    if (!at) return now;
    const std::string* date = find_header(headers, "date");
    const auto served = date ? http_date::parse(*date) : std::nullopt;
    // Using the distance from Date to Expires cancels a server clock that differs from ours:
    // Expires 100 seconds after Date gives now + 100. Without a usable Date, the result is Expires
    // itself.
    return now + (*at - served.value_or(now));
  }
  return now;
}

// The dropped headers describe the body as it was transferred, which no longer fits the decoded
// body kept here.
Headers stored_headers(const Headers& headers) {
  Headers out;
  for (const auto& h : headers)
    if (!ascii_iequal(h.first, "content-encoding") && !ascii_iequal(h.first, "content-length") &&
        !ascii_iequal(h.first, "transfer-encoding"))
      out.push_back(h);
  return out;
}

// Writes a version line, one tab-separated line per field, an empty line and then the raw body.
// The body comes last and runs to the end, so it may contain any bytes. deserialize must be
// changed together with this.
std::string serialize(const CachedResponse& e) {
  std::string out = "qiv-http-cache 1\n";
  out += "url\t" + e.url + "\n";
  out += "status\t" + std::to_string(e.status) + "\n";
  out += "fresh\t" + std::to_string(e.fresh_until) + "\n";
  out += std::string("revalidate\t") + (e.must_revalidate ? "1" : "0") + "\n";
  if (e.etag) out += "etag\t" + *e.etag + "\n";
  if (e.last_modified) out += "modified\t" + *e.last_modified + "\n";
  for (const auto& [n, v] : e.vary) out += "vary\t" + n + "\t" + v + "\n";
  for (const auto& [n, v] : e.headers) out += "header\t" + n + "\t" + v + "\n";
  out += "\n";
  out.append(reinterpret_cast<const char*>(e.body.data()), e.body.size());
  return out;
}

std::optional<CachedResponse> deserialize(std::string_view text) {
  if (!text.starts_with("qiv-http-cache 1\n")) return std::nullopt;
  // 17 is the length of the version line, its newline included.
  text.remove_prefix(17);
  CachedResponse e;
  for (;;) {
    const auto end = text.find('\n');
    // A file cut off before the empty line is rejected as a whole.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty()) break;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
    auto pair = [&](Headers& into) {
      // Splits at the first tab only, so further tabs stay in the value.
      const auto t = value.find('\t');
      if (t == std::string_view::npos) return false;
      into.emplace_back(std::string(value.substr(0, t)), std::string(value.substr(t + 1)));
      return true;
    };
    if (key == "url") e.url = value;
    else if (key == "status") e.status = qiv_process::parse_number<std::uint16_t>(value).value_or(0);
    else if (key == "fresh") e.fresh_until = qiv_process::parse_number<std::int64_t>(value).value_or(0);
    else if (key == "revalidate") e.must_revalidate = value == "1";
    else if (key == "etag") e.etag = std::string(value);
    else if (key == "modified") e.last_modified = std::string(value);
    else if (key == "vary" && !pair(e.vary)) return std::nullopt;
    else if (key == "header" && !pair(e.headers)) return std::nullopt;
  }
  if (e.status != 200 || e.url.empty()) return std::nullopt;
  e.body.assign(text.begin(), text.end());
  return e;
}

// Allocated once and never freed, like the slot below, so both stay usable while static objects
// are destroyed at exit.
std::mutex& shared_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<Cache>& shared_slot() {
  static auto* slot = new std::shared_ptr<Cache>;
  return *slot;
}

}  // namespace

// An empty now selects the system clock.
Cache::Cache(std::optional<std::filesystem::path> dir, CacheCapacity capacity, Now now)
    : dir_(std::move(dir)), now_(now ? std::move(now) : Now(system_seconds)), capacity_(capacity) {}

// The first call fixes the directory and the clock; later calls can only raise the capacities.
std::shared_ptr<Cache> Cache::shared(const CacheCapacity& capacity) {
  std::lock_guard lock(shared_mutex());
  auto& slot = shared_slot();
  if (!slot) {
    auto dir = qiv_process::storage::cache_dir();
    slot = std::make_shared<Cache>(dir ? std::optional(*dir / "http") : std::nullopt, capacity, nullptr);
    return slot;
  }
  // The lock order is the shared mutex first, then the cache's own.
  std::lock_guard inner(slot->mutex_);
  slot->capacity_.memory = std::max(slot->capacity_.memory, capacity.memory);
  slot->capacity_.disk = std::max(slot->capacity_.disk, capacity.disk);
  return slot;
}

// Holders of the previous cache keep using it through their shared_ptr; only later calls to shared
// see the new one.
void Cache::reset_shared(std::optional<std::filesystem::path> dir, Now now) {
  std::lock_guard lock(shared_mutex());
  shared_slot() = std::make_shared<Cache>(std::move(dir), CacheCapacity{}, std::move(now));
}

CacheCapacity Cache::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

bool Cache::storable(const ResponseHead& head) {
  if (head.status != 200 || has_directive(head.headers, "no-store")) return false;
  const auto vary = vary_names(head.headers);
  return std::find(vary.begin(), vary.end(), "*") == vary.end();
}

bool Cache::bypassed(const Headers& request) { return has_directive(request, "no-store"); }

bool Cache::forces_revalidation(const Headers& request) {
  if (has_directive(request, "no-cache")) return true;
  const std::string* pragma = find_header(request, "pragma");
  return pragma && ascii_iequal(*pragma, "no-cache");
}

// Hashing gives names of one length with only hex digits, whatever the URL contains. dir_ must be
// set.
std::filesystem::path Cache::file_for(const std::string& url) const {
  return *dir_ / qiv_process::sha256::to_hex(qiv_process::sha256::digest(url));
}

bool Cache::maybe_on_disk_locked(const std::string& url) {
  if (!dir_) return false;
  if (!on_disk_) {
    on_disk_.emplace();
    std::error_code ec;
    // If the directory cannot be listed, the iterator is at its end and the set stays empty, so
    // lookups count as misses.
    for (const auto& f : std::filesystem::directory_iterator(*dir_, ec)) on_disk_->insert(f.path().filename().string());
  }
  return on_disk_->contains(file_for(url).filename().string());
}

std::optional<CachedResponse> Cache::read_disk(const std::string& url) {
  {
    // The lock covers only the index check, so reading a slow disk does not hold up other threads.
    std::lock_guard lock(mutex_);
    if (!maybe_on_disk_locked(url)) return std::nullopt;
  }
  std::string text;
  if (!private_file::read(file_for(url), text)) return std::nullopt;
  auto entry = deserialize(text);
  // The stored URL has to match too, since the file name alone does not prove whose response it
  // is.
  if (!entry || entry->url != url) return std::nullopt;
  return entry;
}

// Freshness is not judged here: a stale entry is returned as well, and the caller compares
// fresh_until with now().
std::optional<CachedResponse> Cache::lookup(const std::string& url, const Headers& request) {
  std::optional<CachedResponse> found;
  {
    std::lock_guard lock(mutex_);
    if (auto it = by_url_.find(url); it != by_url_.end()) {
      // splice moves the node without invalidating iterators, so by_url_ needs no update.
      lru_.splice(lru_.begin(), lru_, it->second);
      // Copied under the lock, so a later eviction cannot touch what the caller gets.
      found = *it->second;
    }
  }
  if (!found) {
    found = read_disk(url);
    if (found) {
      std::lock_guard lock(mutex_);
      // Passes false because the entry has just come from its file.
      put_locked(*found, false);
    }
  }
  if (!found) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [n, v] : found->vary) names.push_back(n);
  // On a mismatch the entry stays cached and may still answer a request with the stored values.
  if (vary_values(names, request) != found->vary) return std::nullopt;
  return found;
}

bool Cache::store(const std::string& url, const Headers& request, const ResponseHead& head, Bytes body) {
  if (!storable(head)) return false;
  const std::int64_t now = now_();
  CachedResponse e;
  e.url = url;
  e.status = 200;
  e.headers = stored_headers(head.headers);
  e.must_revalidate = has_directive(head.headers, "no-cache");
  // With no-cache the entry expires at once, so without a validator it is refused below.
  e.fresh_until = e.must_revalidate ? now : fresh_until(head.headers, now);
  if (const auto* v = find_header(head.headers, "etag")) e.etag = validators::valid(*v);
  if (const auto* v = find_header(head.headers, "last-modified")) e.last_modified = validators::valid(*v);
  e.vary = vary_values(vary_names(head.headers), request);
  e.body = std::move(body);
  // Nothing to gain from an answer that is stale at once and cannot be revalidated.
  if (e.fresh_until <= now && !e.etag && !e.last_modified) return false;
  std::lock_guard lock(mutex_);
  // Refused only if the body fits neither tier; one that fits a single tier is still kept there.
  if (e.body.size() > capacity_.memory && e.body.size() > capacity_.disk) return false;
  put_locked(std::move(e), true);
  return true;
}

std::optional<CachedResponse> Cache::refresh(const std::string& url, const Headers& request, const ResponseHead& not_modified) {
  // Called before mutex_ is taken, because lookup locks it itself.
  auto entry = lookup(url, request);
  if (!entry) return std::nullopt;
  const std::int64_t now = now_();
  // The 304's headers replace the stored ones of the same name.
  for (const auto& h : stored_headers(not_modified.headers)) {
    remove_headers(entry->headers, h.first);
  }
  for (const auto& h : stored_headers(not_modified.headers)) entry->headers.push_back(h);
  entry->must_revalidate = has_directive(entry->headers, "no-cache");
  // Computed from the merged headers, so a 304 that says nothing about caching renews the stored
  // max-age: 60 refreshed at 5000 gives 5060.
  entry->fresh_until = entry->must_revalidate ? now : fresh_until(entry->headers, now);
  if (const auto* v = find_header(not_modified.headers, "etag")) entry->etag = validators::valid(*v);
  if (const auto* v = find_header(not_modified.headers, "last-modified")) entry->last_modified = validators::valid(*v);
  std::lock_guard lock(mutex_);
  put_locked(*entry, true);
  return entry;
}

void Cache::put_locked(CachedResponse entry, bool write_disk) {
  // The old entry leaves the list and its bytes leave the count first, so a URL is never counted
  // twice.
  if (auto it = by_url_.find(entry.url); it != by_url_.end()) {
    memory_bytes_ -= it->second->body.size();
    lru_.erase(it->second);
    by_url_.erase(it);
  }
  if (write_disk && dir_ && entry.body.size() <= capacity_.disk) {
    const std::filesystem::path file = file_for(entry.url);
    std::filesystem::path temp = file;
    temp += ".partial";
    // The pool task shares ownership of the text, as it may run after this method has returned and
    // the entry is gone.
    auto text = std::make_shared<std::string>(serialize(entry));
    if (auto old = disk_sizes_.find(entry.url); old != disk_sizes_.end()) {
      disk_bytes_ -= old->second;
      // Taking the URL out and appending it again makes a rewritten file the newest in the
      // eviction order.
      disk_order_.remove(entry.url);
    }
    disk_sizes_[entry.url] = text->size();
    if (on_disk_) on_disk_->insert(file.filename().string());
    disk_order_.push_back(entry.url);
    disk_bytes_ += text->size();
    // Written off the transport's thread.
    qiv_async::blocking_pool::submit([file, temp, text] { private_file::replace(file, temp, *text); });
  }
  memory_bytes_ += entry.body.size();
  lru_.push_front(std::move(entry));
  // List iterators stay valid as other nodes come and go, which is what lets the map store them.
  by_url_[lru_.front().url] = lru_.begin();
  evict_locked();
}

void Cache::evict_locked() {
  while (memory_bytes_ > capacity_.memory && !lru_.empty()) {
    memory_bytes_ -= lru_.back().body.size();
    // The index entry goes first, because its key is read from the node that pop_back destroys.
    by_url_.erase(lru_.back().url);
    lru_.pop_back();
  }
  // Files go in the order they were last written; reading one does not protect it.
  while (disk_bytes_ > capacity_.disk && !disk_order_.empty()) {
    // A copy, since pop_front destroys the original while the URL is still needed.
    const std::string url = disk_order_.front();
    disk_order_.pop_front();
    disk_bytes_ -= disk_sizes_[url];
    disk_sizes_.erase(url);
    if (on_disk_) on_disk_->erase(file_for(url).filename().string());
    qiv_async::blocking_pool::submit([file = file_for(url)] {
      std::error_code ec;
      std::filesystem::remove(file, ec);
    });
  }
}

void Cache::clear() {
  std::lock_guard lock(mutex_);
  lru_.clear();
  by_url_.clear();
  memory_bytes_ = 0;
  disk_sizes_.clear();
  disk_order_.clear();
  disk_bytes_ = 0;
  // An empty set, not an unset one: the directory is about to be emptied, so later misses need no
  // listing.
  on_disk_.emplace();
  if (!dir_) return;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(*dir_, ec)) std::filesystem::remove(f.path(), ec);
}

}  // namespace qiv_part_http::curl
