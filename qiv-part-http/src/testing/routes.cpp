// The test server's routes, as a table from the first path segment to a handler.
#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "client/challenge.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/sha256.hpp"
#include "server_state.hpp"

namespace qiv_part_http::testing {

namespace {

// 16 MiB, for echo(), which holds the body in memory; upload() hashes as it reads and does not
// need it.
constexpr std::size_t memory_body_limit = 16u << 20;
// 8 GiB. The content is generated block by block, so even the largest size needs little memory.
constexpr std::uint64_t bytes_limit = 8ull << 30;
constexpr std::size_t block = 16384;
constexpr std::string_view text_type = "text/plain; charset=utf-8";

// Empty segments vanish: "//bytes/10/" gives "bytes" and "10", and "/" gives none. The results are
// views into path, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  return out;
}

template <class T>
std::optional<T> number(std::string_view s) {
  return qiv_process::parse_number<T>(s);
}

Answer octets(std::uint16_t status) {
  Answer a;
  a.status = status;
  a.headers.emplace_back("Content-Type", "application/octet-stream");
  return a;
}

// ---- handlers ----------------------------------------------------------------------------------

using Handler = Answer (*)(Exchange&, const std::vector<std::string_view>&);

// A GET or HEAD gets the bare text; other methods are named in it, as in "qiv-http-ok:POST".
Answer root(Exchange& x, const std::vector<std::string_view>&) {
  const auto& m = x.request.method;
  return text(200, m == "GET" || m == "HEAD" ? "qiv-http-ok" : "qiv-http-ok:" + m);
}

Answer echo(Exchange& x, const std::vector<std::string_view>&) {
  std::string body;
  std::string error;
  for (;;) {
    auto piece = x.body.next(error);
    if (piece.empty()) break;
    // Tested before appending, so a body of exactly the limit passes and memory use stays within
    // it.
    if (body.size() + piece.size() > memory_body_limit) {
      Answer a = text(413, "body too large");
      // The rest of the body is still unread on the connection, where it would be mistaken for the
      // next request.
      a.close = true;
      return a;
    }
    body.append(piece);
  }
  // next() returns empty both at the end and on a malformed body; error tells the two apart.
  if (!error.empty()) {
    Answer a = text(400, error);
    a.close = true;
    return a;
  }
  Answer a;
  a.headers.emplace_back("X-Qiv-Method", x.request.method);
  if (auto type = x.request.header("content-type")) a.headers.emplace_back("Content-Type", std::string(*type));
  a.body = std::move(body);
  return a;
}

Answer headers(Exchange& x, const std::vector<std::string_view>&) {
  std::string body;
  for (const auto& [name, value] : x.request.headers) body += fmt::format("{}: {}\n", name, value);
  return text(200, std::move(body));
}

// /cookies shows the Cookie header received. /cookies/set?a=1&b=2 answers with two Set-Cookie
// headers and a redirect back to /cookies, so a client that follows it shows what it stored.
// Deleting sends an empty value with Max-Age=0.
Answer cookies(Exchange& x, const std::vector<std::string_view>& seg) {
  if (seg.size() == 1) {
    auto cookie = x.request.header("cookie");
    return text(200, cookie ? std::string(*cookie) : "none");
  }
  const bool set = seg[1] == "set", remove = seg[1] == "delete";
  if (seg.size() != 2 || (!set && !remove)) return text(404, "not found");
  Answer a = text(302, "");
  a.headers.emplace_back("Location", "/cookies");
  for (const auto& [name, value] : x.request.query) {
    // Names and values come from the query, and a line break in one would begin a header of its
    // own. The 400 is a new answer, without the cookies gathered so far.
    if (has_control(name) || has_control(value)) return text(400, "bad header value");
    a.headers.emplace_back("Set-Cookie", set ? fmt::format("{}={}; Path=/", name, value) : fmt::format("{}=; Path=/; Max-Age=0", name));
  }
  return a;
}

// Each hop counts down: /redirect/2 leads to /redirect/1, then to /redirect/0, which answers 200.
// So n is the number of redirects a client follows.
Answer redirect(Exchange&, const std::vector<std::string_view>& seg) {
  if (seg.size() != 2) return text(404, "not found");
  auto n = number<std::uint64_t>(seg[1]);
  if (!n) return text(400, "bad count");
  if (*n == 0) return text(200, "redirected");
  Answer a = text(302, "");
  a.headers.emplace_back("Location", fmt::format("/redirect/{}", *n - 1));
  return a;
}

Answer redirect_to(Exchange& x, const std::vector<std::string_view>&) {
  const std::string* url = x.request.query_value("url");
  const std::string location = url ? *url : "/";
  if (has_control(location)) return text(400, "bad header value");
  std::uint16_t status = 302;
  if (const std::string* s = x.request.query_value("status")) {
    // A status that does not parse or is not one of these five is ignored and leaves 302.
    if (auto n = number<std::uint16_t>(*s); n && (*n == 301 || *n == 302 || *n == 303 || *n == 307 || *n == 308)) status = *n;
  }
  Answer a = text(status, "");
  a.headers.emplace_back("Location", location);
  return a;
}

Answer status(Exchange&, const std::vector<std::string_view>& seg) {
  if (seg.size() != 2) return text(404, "not found");
  auto code = number<std::uint16_t>(seg[1]);
  // 1xx codes are refused because they are interim and cannot be the final answer to a request.
  if (!code || *code < 200 || *code > 599) return text(400, fmt::format("status {}", seg[1]));
  return text(*code, fmt::format("status {}", *code));
}

Answer delay(Exchange& x, const std::vector<std::string_view>& seg) {
  std::uint64_t ms = seg.size() >= 2 ? number<std::uint64_t>(seg[1]).value_or(0) : 0;
  // Waits a minute at most; a missing or unreadable number waits not at all.
  ms = std::min<std::uint64_t>(ms, 60000);
  // The body is read off before the wait, so the client is not held up in its upload meanwhile.
  x.body.drain();
  // False means the wait was cut short by the server stopping, so the client gets a 503 instead of
  // a full wait.
  if (!x.server.wait_for(ms)) {
    Answer a = text(503, "stopping");
    a.close = true;
    return a;
  }
  return text(200, fmt::format("waited {}", ms));
}

// Lets a client see whether its cache worked: each full answer for a path raises that path's
// counter, so a repeated "generated 1" came from a cache and "generated 2" from here.
Answer cache(Exchange& x, const std::vector<std::string_view>& seg) {
  const std::uint64_t seconds = seg.size() >= 2 ? number<std::uint64_t>(seg[1]).value_or(60) : 60;
  // Depends on the seconds alone, not on the counter, so a stored answer still validates with 304
  // after it has expired.
  const std::string etag = fmt::format("\"qiv-cache-{}\"", seconds);
  if (auto match = x.request.header("if-none-match"); match && *match == etag) {
    Answer a;
    a.status = 304;
    a.headers.emplace_back("ETag", etag);
    return a;
  }
  unsigned generation;
  {
    std::lock_guard lock(x.server.mutex);
    generation = ++x.server.cache_counters[x.request.path];
  }
  Answer a = text(200, fmt::format("generated {}", generation));
  a.headers.emplace_back("Cache-Control", fmt::format("public, max-age={}", seconds));
  a.headers.emplace_back("ETag", etag);
  return a;
}

// The path names the token to expect: /bearer/abc accepts exactly "Bearer abc" and answers
// anything else with a challenge.
Answer bearer(Exchange& x, const std::vector<std::string_view>& seg) {
  if (seg.size() != 2) return text(404, "not found");
  auto auth = x.request.header("authorization");
  if (auth && *auth == fmt::format("Bearer {}", seg[1])) return text(200, "authenticated");
  Answer a = text(401, "token required");
  a.headers.emplace_back("WWW-Authenticate", fmt::format("Bearer realm=\"{}\"", realm));
  return a;
}

Answer basic_auth(Exchange& x, const std::vector<std::string_view>& seg) {
  if (seg.size() != 3) return text(404, "not found");
  auto auth = x.request.header("authorization");
  // Compares in encoded form, so nothing from the client has to be decoded: "user" and "pass" make
  // "Basic dXNlcjpwYXNz".
  const std::string expected = "Basic " + qiv_process::base64::encode(fmt::format("{}:{}", seg[1], seg[2]));
  if (auth && *auth == expected) return text(200, fmt::format("authenticated {}", seg[1]));
  Answer a = text(401, "credentials required");
  a.headers.emplace_back("WWW-Authenticate", fmt::format("Basic realm=\"{}\"", realm));
  return a;
}

// Recomputes the digest from the known password and compares it with the client's response. The
// plain fields and the nonce are checked first, so the hashes are worked out only for a request
// that fits.
bool digest_valid(Exchange& x, std::string_view user, std::string_view password) {
  auto auth = x.request.header("authorization");
  if (!auth) return false;
  auto parsed = challenge::parse(*auth);
  if (parsed.size() != 1 || !ascii_iequal(parsed[0].scheme, "Digest")) return false;
  const Challenge& c = parsed[0];
  // A missing parameter reads as an empty string, so a header without realm, uri or qop fails the
  // comparisons below.
  auto get = [&](std::string_view name) -> std::string {
    const std::string* v = c.param(name);
    return v ? *v : std::string();
  };
  if (get("username") != user || get("realm") != realm || get("uri") != x.request.target) return false;
  // The algorithm may be left out, since MD5 is the default in digest authentication.
  if (auto algorithm = c.param("algorithm"); algorithm && !ascii_iequal(*algorithm, "MD5")) return false;
  if (get("qop") != "auth") return false;
  const std::string nonce = get("nonce");
  {
    std::lock_guard lock(x.server.mutex);
    // The nonce must be one digest_auth() handed out. It is looked up and not removed, so a client
    // can use it for several requests.
    if (std::find(x.server.nonces.begin(), x.server.nonces.end(), nonce) == x.server.nonces.end()) return false;
  }
  const std::string ha1 = challenge::md5_hex(fmt::format("{}:{}:{}", user, realm, password));
  // Ties the response to this method and target, so one made for a GET does not fit a POST to the
  // same URL.
  const std::string ha2 = challenge::md5_hex(fmt::format("{}:{}", x.request.method, x.request.target));
  const std::string expected =
      challenge::md5_hex(fmt::format("{}:{}:{}:{}:auth:{}", ha1, nonce, get("nc"), get("cnonce"), ha2));
  return get("response") == expected;
}

// The path gives user and password. Each request that does not pass gets a challenge with a fresh
// nonce, which has to be stored before the client can answer it.
Answer digest_auth(Exchange& x, const std::vector<std::string_view>& seg) {
  if (seg.size() != 3) return text(404, "not found");
  if (digest_valid(x, seg[1], seg[2])) return text(200, fmt::format("authenticated {}", seg[1]));
  const std::string nonce = challenge::random_cnonce() + challenge::random_cnonce();
  {
    std::lock_guard lock(x.server.mutex);
    x.server.nonces.push_back(nonce);
    // Keeps the newest 1024 by dropping the oldest. A client that answers with a dropped nonce is
    // simply challenged again.
    if (x.server.nonces.size() > 1024) x.server.nonces.pop_front();
  }
  Answer a = text(401, "credentials required");
  a.headers.emplace_back("WWW-Authenticate",
                         fmt::format("Digest realm=\"{}\", qop=\"auth\", algorithm=MD5, nonce=\"{}\", opaque=\"qiv\"", realm, nonce));
  return a;
}

// The requested range of an n-byte body: none for the whole body, an empty optional pair for
// "not satisfiable".
struct Range {
  // Both ends are included: 0 and 499 stand for 500 bytes.
  std::uint64_t first = 0, last = 0;
  // False calls for a 416; first and last then carry no position.
  bool satisfiable = true;
};
// A header that is malformed, uses another unit or lists several ranges is ignored, and the whole
// body is sent. Only a well-formed range that selects nothing is reported as unsatisfiable.
std::optional<Range> parse_range(const Incoming& in, std::uint64_t n, const std::string& etag) {
  auto header = in.header("range");
  if (!header) return std::nullopt;
  // The client holds part of something with another tag, so it gets the whole body instead of a
  // piece that would not fit.
  if (auto if_range = in.header("if-range"); if_range && *if_range != etag) return std::nullopt;
  std::string_view spec = *header;
  if (!spec.starts_with("bytes=") || spec.find(',') != std::string_view::npos) return std::nullopt;
  spec.remove_prefix(6);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  // No first number means the last k bytes: "bytes=-500" of 10000 gives 9500 to 9999. A k above n
  // is cut to n and gives the whole body.
  if (a.empty()) {
    auto k = number<std::uint64_t>(b);
    if (!k) return std::nullopt;
    if (*k == 0 || n == 0) return Range{0, 0, false};
    return Range{n - std::min(*k, n), n - 1, true};
  }
  auto first = number<std::uint64_t>(a);
  if (!first) return std::nullopt;
  // Zero is handled apart because n - 1 would wrap around; an empty body then fails the test on
  // first below.
  std::uint64_t last = n == 0 ? 0 : n - 1;
  if (!b.empty()) {
    auto end = number<std::uint64_t>(b);
    if (!end || *end < *first) return std::nullopt;
    // An end past the body is cut back: "bytes=900-5000" of 1000 gives 900 to 999.
    last = std::min(last, *end);
  }
  if (*first >= n) return Range{0, 0, false};
  return Range{*first, last, true};
}

// Serves n bytes of a fixed pattern, whole or as a range, and under /sha256 the digest of those
// same bytes, so a client can check a download without keeping a reference copy.
Answer bytes(Exchange& x, const std::vector<std::string_view>& seg) {
  const std::uint64_t n = std::min(seg.size() >= 2 ? number<std::uint64_t>(seg[1]).value_or(0) : 0, bytes_limit);
  if (seg.size() == 3 && seg[2] == "sha256") {
    {
      // The lock covers only the lookup and, further down, the store, so hashing a large size does
      // not block other requests. Two requests for the same size may both do the work and store
      // the same result.
      std::lock_guard lock(x.server.mutex);
      if (auto it = x.server.digests.find(n); it != x.server.digests.end()) return text(200, it->second);
    }
    qiv_process::sha256::Sha256 hash;
    Bytes chunk;
    for (std::uint64_t at = 0; at < n; at += block) {
      chunk = pattern(at, static_cast<std::size_t>(std::min<std::uint64_t>(block, n - at)));
      hash.update(chunk);
    }
    const std::string hex = qiv_process::sha256::to_hex(hash.finalize());
    std::lock_guard lock(x.server.mutex);
    x.server.digests[n] = hex;
    return text(200, hex);
  }
  if (seg.size() > 2) return text(404, "not found");
  const std::string etag = fmt::format("\"qiv-bytes-{}\"", n);
  auto range = parse_range(x.request, n, etag);
  Answer a = octets(200);
  a.headers.emplace_back("Accept-Ranges", "bytes");
  a.headers.emplace_back("ETag", etag);
  std::uint64_t first = 0, count = n;
  if (range && !range->satisfiable) {
    Answer bad = text(416, "range not satisfiable");
    bad.headers.emplace_back("Content-Range", fmt::format("bytes */{}", n));
    return bad;
  }
  if (range) {
    a.status = 206;
    a.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, n));
    first = range->first;
    // Plus one because both ends count: 0 to 99 is 100 bytes.
    count = range->last - range->first + 1;
  }
  // In bytes per second, 0 for no pacing. A full block of 16384 at rate 8192 waits 16384 * 1000 /
  // 8192 = 2000 ms before the next; the last block has no wait after it.
  const std::uint64_t rate = x.request.query_u64("rate", 0);
  a.length = count;
  Server::State* server = &x.server;
  // Captures plain values and the server state instead of x, so it does not depend on the exchange
  // still being there when it runs.
  a.stream = [server, first, count, rate](Connection& c) {
    Bytes buffer;
    for (std::uint64_t sent = 0; sent < count;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, count - sent));
      // Starts at first + sent, so a range holds the very bytes found at that place in the full
      // body.
      buffer = pattern(first + sent, n);
      if (!c.send_all(buffer)) return false;
      sent += n;
      // Paced in blocks: the time this block takes at the rate.
      if (rate > 0 && sent < count && !server->wait_for(n * 1000 / rate)) return false;
    }
    return true;
  };
  return a;
}

Answer drip(Exchange& x, const std::vector<std::string_view>&) {
  const std::uint64_t chunks = std::min<std::uint64_t>(x.request.query_u64("chunks", 10), 10000);
  // At least 1, since a chunk of size 0 would end a chunked body.
  const std::uint64_t size = std::clamp<std::uint64_t>(x.request.query_u64("size", 1024), 1, 1 << 20);
  const std::uint64_t delay_ms = std::min<std::uint64_t>(x.request.query_u64("delay_ms", 100), 10000);
  Answer a = octets(200);
  Server::State* server = &x.server;
  a.stream = [server, chunks, size, delay_ms](Connection& c) {
    std::string chunk;
    for (std::uint64_t i = 0; i < chunks; ++i) {
      // The wait falls between chunks: the default 10 chunks at 100 ms take 9 waits, about 900 ms.
      if (i > 0 && !server->wait_for(delay_ms)) return false;
      // Writes the chunk framing itself, with the size in hex: 1024 becomes "400".
      chunk = fmt::format("{:x}\r\n", size);
      // Each chunk is filled with one letter, a to z and then a again, so a lost or swapped
      // neighbour shows in the output.
      chunk.append(size, static_cast<char>('a' + i % 26));
      chunk += "\r\n";
      if (!c.send_all(chunk)) return false;
    }
    return true;
  };
  return a;
}

// Hashes each piece as it arrives, so the upload's size does not affect memory use. The answer is
// the byte count, a space and the hex digest, for the client to compare with what it sent.
Answer upload(Exchange& x, const std::vector<std::string_view>&) {
  qiv_process::sha256::Sha256 hash;
  std::uint64_t total = 0;
  std::string error;
  for (;;) {
    auto piece = x.body.next(error);
    if (piece.empty()) break;
    hash.update(piece);
    total += piece.size();
  }
  if (!error.empty()) {
    Answer a = text(400, error);
    a.close = true;
    return a;
  }
  return text(200, fmt::format("{} {}", total, qiv_process::sha256::to_hex(hash.finalize())));
}

struct Entry {
  std::string_view first;
  Handler handler;
};
// route() compares the first path segment with these names exactly; the empty name is the root
// path. A new single-segment route must also join the list in route(), or extra segments will
// reach its handler.
constexpr std::array<Entry, 15> table = {{
    {"", root},
    {"echo", echo},
    {"headers", headers},
    {"cookies", cookies},
    {"redirect", redirect},
    {"redirect-to", redirect_to},
    {"status", status},
    {"delay", delay},
    {"cache", cache},
    {"bearer", bearer},
    {"basic-auth", basic_auth},
    {"digest-auth", digest_auth},
    {"bytes", bytes},
    {"drip", drip},
    {"upload", upload},
}};

}  // namespace

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast lets UTF-8 text through.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

Answer text(std::uint16_t status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers.emplace_back("Content-Type", std::string(text_type));
  return a;
}

// Any other code gets a neutral word, so /status/418 still has a reason phrase.
std::string_view reason(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

Answer websocket_upgrade(Exchange& x);

// seg holds views into the request's path, valid while handlers run. The WebSocket path is matched
// in full before the table, so /ws alone or /ws/other falls through to the 404.
Answer route(Exchange& x) {
  const auto seg = segments(x.request.path);
  const std::string_view first = seg.empty() ? std::string_view() : seg[0];
  if (first == "ws" && seg.size() == 2 && seg[1] == "echo") return websocket_upgrade(x);
  for (const Entry& e : table) {
    if (e.first != first) continue;
    // Single-segment routes take no further segments.
    const bool fixed = e.first.empty() || e.first == "echo" || e.first == "headers" || e.first == "redirect-to" ||
                       e.first == "drip" || e.first == "upload";
    // Leaving the loop leads to the 404, so /echo/x is not answered as /echo.
    if (fixed && seg.size() > 1) break;
    return e.handler(x, seg);
  }
  return text(404, "not found");
}

}  // namespace qiv_part_http::testing
