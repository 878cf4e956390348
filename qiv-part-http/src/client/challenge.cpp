/*
 * Turns authentication header values into challenges, picks one and builds the answer to it. parse
 * walks a value with Reader and backtracks where a comma might start either another parameter or
 * another scheme. choose drops what cannot be answered and ranks the rest by strength, and
 * authorization then writes the header value for Basic, Bearer or Digest. The helpers keep no
 * state between calls, apart from the fallback counter in random_cnonce.
 */
#include "challenge.hpp"

#include <atomic>
#include <chrono>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "qiv_process/base64.hpp"
#include "qiv_process/sha256.hpp"

namespace qiv_part_http {

// The first match wins, whatever its case. The pointer leads into params, so it is valid only
// while that vector is unchanged.
const std::string* Challenge::param(std::string_view name) const noexcept {
  for (const auto& [n, v] : params)
    if (ascii_iequal(n, name)) return &v;
  return nullptr;
}

namespace challenge {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool is_token68_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

// A cursor over one header value. The views it returns point into that value, and peek gives a
// zero character at the end, so callers can compare without testing done first.
class Reader {
public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  void skip_ows() {
    while (!done() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void skip_list_separators() {
    while (!done() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == ',')) ++i_;
  }
  std::string_view token() {
    const std::size_t start = i_;
    while (!done() && is_tchar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  // A token68 standing alone (followed by the end or a comma); position unchanged otherwise.
  std::optional<std::string_view> token68() {
    const std::size_t start = i_;
    while (!done() && is_token68_char(s_[i_])) ++i_;
    if (i_ == start) return std::nullopt;
    while (!done() && s_[i_] == '=') ++i_;
    const std::size_t end = i_;
    skip_ows();
    // This check tells a token68 from a parameter. In realm="x" the scan passes realm and the
    // equals sign, then meets a quote, so the position goes back to the start and param reads it
    // instead.
    if (done() || peek() == ',') return s_.substr(start, end - start);
    i_ = start;
    return std::nullopt;
  }
  // A quoted string with its escapes resolved; none when unterminated.
  std::optional<std::string> quoted() {
    if (peek() != '"') return std::nullopt;
    ++i_;
    std::string out;
    while (!done()) {
      char c = s_[i_++];
      if (c == '"') return out;
      // A backslash makes the next character literal, so an escaped quote does not end the string.
      if (c == '\\' && !done()) c = s_[i_++];
      out += c;
    }
    return std::nullopt;
  }
  std::size_t pos() const { return i_; }
  void seek(std::size_t p) { i_ = p; }

private:
  std::string_view s_;
  std::size_t i_ = 0;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// An auth-param at the reader: name OWS "=" OWS (token / quoted-string). None, with the position
// unchanged, when what follows is not one (the next challenge's scheme).
std::optional<std::pair<std::string, std::string>> param(Reader& r) {
  const std::size_t start = r.pos();
  const std::string_view name = r.token();
  if (name.empty()) return std::nullopt;
  r.skip_ows();
  if (r.peek() != '=') {
    // In Basic realm="a", Digest nonce="b" the word Digest is followed by a space and then n, not
    // an equals sign, so it is given back to be read as a scheme.
    r.seek(start);
    return std::nullopt;
  }
  r.seek(r.pos() + 1);
  r.skip_ows();
  if (r.peek() == '"') {
    auto value = r.quoted();
    if (!value) return std::nullopt;
    return std::pair{lower(name), std::move(*value)};
  }
  return std::pair{lower(name), std::string(r.token())};
}

// Only the order of these numbers matters. Digest with SHA-256 ranks above other Digest, and
// unknown schemes come last.
int strength(const Challenge& c) {
  if (ascii_iequal(c.scheme, "Digest")) {
    const std::string* algorithm = c.param("algorithm");
    return algorithm && ascii_iequal(*algorithm, "SHA-256") ? 6 : 5;
  }
  if (ascii_iequal(c.scheme, "Negotiate")) return 4;
  if (ascii_iequal(c.scheme, "NTLM")) return 3;
  if (ascii_iequal(c.scheme, "Bearer")) return 2;
  return 1;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// A value inside a quoted-string.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The value is a comma-separated list whose items are compared whole: "auth-int, auth" matches on
// its second item, while "auth-int" alone does not.
bool offers_auth_qop(const Challenge& c) {
  const std::string* qop = c.param("qop");
  if (!qop) return false;
  std::string_view rest = *qop;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (ascii_iequal(item, "auth")) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

}  // namespace

std::vector<Challenge> parse(std::string_view value) {
  std::vector<Challenge> out;
  Reader r(value);
  for (;;) {
    r.skip_list_separators();
    if (r.done()) break;
    const std::string_view scheme = r.token();
    if (scheme.empty()) break;  // not a challenge: stop at what cannot be read
    Challenge c;
    c.scheme = std::string(scheme);
    r.skip_ows();
    if (auto t68 = r.token68()) {
      c.params.emplace_back("", std::string(*t68));
    } else {
      for (;;) {
        r.skip_ows();
        auto p = param(r);
        if (!p) break;
        c.params.push_back(std::move(*p));
        r.skip_ows();
        if (r.peek() != ',') break;
        // A comma continues the parameters unless a new scheme follows it.
        const std::size_t comma = r.pos();
        // Looks past the comma by parsing a parameter as a trial. If that works, the position
        // returns to the parameter's start and the loop reads it again for real; if not, it
        // returns to the comma so that the outer loop finds the next scheme.
        r.skip_list_separators();
        const std::size_t after = r.pos();
        if (!param(r)) {
          r.seek(comma);
          break;
        }
        r.seek(after);
      }
    }
    if (const std::string* realm = c.param("realm")) c.realm = *realm;
    out.push_back(std::move(c));
    r.skip_ows();
    if (!r.done() && r.peek() != ',') break;  // garbage: keep what was read
  }
  return out;
}

std::vector<Challenge> from_headers(const Headers& headers, bool proxy) {
  std::vector<Challenge> out;
  const std::string_view name = proxy ? "proxy-authenticate" : "www-authenticate";
  // A response may repeat the header, so each occurrence is parsed. Header order is kept because
  // choose settles ties by it.
  for (const auto& [n, v] : headers) {
    if (!ascii_iequal(n, name)) continue;
    for (Challenge& c : parse(v)) {
      c.status = proxy ? 407 : 401;
      out.push_back(std::move(c));
    }
  }
  return out;
}

Answerable answerable(const Challenge& c, bool native_schemes) {
  if (ascii_iequal(c.scheme, "Basic") || ascii_iequal(c.scheme, "Bearer")) return Answerable::ByClient;
  if (ascii_iequal(c.scheme, "Digest")) {
    const std::string* algorithm = c.param("algorithm");
    // A Digest challenge without an algorithm counts as MD5, and authorization makes the same
    // choice.
    if (!algorithm || ascii_iequal(*algorithm, "MD5") || ascii_iequal(*algorithm, "SHA-256")) return Answerable::ByClient;
    return Answerable::No;
  }
  if (native_schemes && (ascii_iequal(c.scheme, "NTLM") || ascii_iequal(c.scheme, "Negotiate")))
    return Answerable::ByTransport;
  return Answerable::No;
}

std::optional<Challenge> choose(std::vector<Challenge> challenges, bool native_schemes) {
  std::optional<Challenge> best;
  for (Challenge& c : challenges) {
    if (answerable(c, native_schemes) == Answerable::No) continue;
    // The strict comparison keeps the earlier of two equals. For Basic, Digest with MD5, Digest
    // with SHA-256 the best moves from 1 to 5 to 6.
    if (!best || strength(c) > strength(*best)) best = std::move(c);
  }
  return best;
}

std::string md5_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  return hex(digest, n);
}

std::string sha256_hex(std::string_view text) { return qiv_process::sha256::to_hex(qiv_process::sha256::digest(text)); }

std::string random_cnonce() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // RAND_bytes only fails without an entropy source; a cnonce needs uniqueness, not secrecy.
    static std::atomic<std::uint64_t> counter{0};
    const auto n = counter.fetch_add(1) ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Spreads the 64-bit number over the eight bytes, lowest first. Either way the result is 16
    // hex digits.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  }
  return hex(bytes, sizeof bytes);
}

std::optional<std::string> authorization(const Challenge& c, const Credentials& cred, const DigestInput& in) {
  if (ascii_iequal(c.scheme, "Basic"))
    return "Basic " + qiv_process::base64::encode(cred.user + ":" + cred.password);
  // For Bearer the password field carries the token and the user name is not used.
  if (ascii_iequal(c.scheme, "Bearer")) return "Bearer " + cred.password;
  if (!ascii_iequal(c.scheme, "Digest")) return std::nullopt;

  const std::string* algorithm_param = c.param("algorithm");
  const bool sha256 = algorithm_param && ascii_iequal(*algorithm_param, "SHA-256");
  // Must accept the same algorithms as answerable, or a chosen challenge would get no answer.
  if (algorithm_param && !sha256 && !ascii_iequal(*algorithm_param, "MD5")) return std::nullopt;
  auto h = [sha256](const std::string& s) { return sha256 ? sha256_hex(s) : md5_hex(s); };
  const std::string* nonce = c.param("nonce");
  const std::string nonce_value = nonce ? *nonce : "";
  const bool qop = offers_auth_qop(c);
  // Eight hex digits, so a count of 1 becomes 00000001. The same text goes into the hash and the
  // header, because the server recomputes the response from what it receives.
  const std::string nc = fmt::format("{:08x}", in.nonce_count);

  // The hashes use the raw user, realm and nonce; quote adds escapes only in the header text
  // below.
  const std::string ha1 = h(fmt::format("{}:{}:{}", cred.user, c.realm, cred.password));
  const std::string ha2 = h(fmt::format("{}:{}", in.method, in.uri));
  // Without the auth qop the older form applies, which leaves out the nonce count and the cnonce.
  const std::string response = qop ? h(fmt::format("{}:{}:{}:{}:auth:{}", ha1, nonce_value, nc, in.cnonce, ha2))
                                   : h(fmt::format("{}:{}:{}", ha1, nonce_value, ha2));
  std::string out = "Digest ";
  out += "username=" + quote(cred.user);
  out += ", realm=" + quote(c.realm);
  out += ", nonce=" + quote(nonce_value);
  out += ", uri=" + quote(in.uri);
  out += std::string(", algorithm=") + (sha256 ? "SHA-256" : "MD5");
  out += ", response=" + quote(response);
  if (qop) {
    // qop and nc are written without quotes, unlike cnonce. All three appear only when they took
    // part in the hash.
    out += ", qop=auth, nc=" + nc;
    out += ", cnonce=" + quote(in.cnonce);
  }
  // The server's opaque value goes back unchanged in content, and only if it sent one.
  if (const std::string* opaque = c.param("opaque")) out += ", opaque=" + quote(*opaque);
  return out;
}

}  // namespace challenge
}  // namespace qiv_part_http
