// Sources on the network: templates, TileJSON, PMTiles over range requests, opening a style
// source, credits.
//
// Sections: URLs · requests · TileJSON · templates · ranges · opening · attribution.
// g++ 12 reports the result that Task<Result<Bytes>>::poll moves out as maybe uninitialized in
// this file (a false positive of its coroutine flow analysis; other files instantiate it cleanly).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "qiv_piece_map_canvas/network_source.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json_parse.hpp"
#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_spec/styled_codec.hpp"

namespace qiv_piece_map_canvas {

using qiv_async::Task;

// ---- URLs

std::string redact_url(std::string_view url) {
  // Removes user info and masks query values so that a URL can appear in an error message. For
  // example, u:p@h/a?k=v&flag#f becomes h/a?k=***&flag#f: a parameter without "=" stays as it is,
  // and so does the fragment.
  std::string out(url);
  auto scheme = out.find("://");
  std::size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
  // The host part ends at the first slash, question mark or hash, so an "@" later in the path is
  // not taken for user info.
  std::size_t host_end = out.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = out.size();
  auto at = out.rfind('@', host_end);
  if (at != std::string::npos && at >= host_start) {
    out.erase(host_start, at + 1 - host_start);
    // The erase shifted everything after it to the left, so host_end must move by the same amount
    // before the query search starts from it.
    host_end -= at + 1 - host_start;
  }
  auto query = out.find('?', host_end);
  if (query == std::string::npos) return out;
  auto fragment = out.find('#', query);
  std::string q = out.substr(query + 1, fragment == std::string::npos ? std::string::npos : fragment - query - 1);
  std::string redacted;
  for (std::size_t start = 0; start <= q.size();) {
    auto amp = q.find('&', start);
    std::string part = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = part.find('=');
    // Testing start as well as redacted keeps the separator when the first parameter is empty, as
    // in "&a=1".
    if (!redacted.empty() || start > 0) redacted += '&';
    redacted += eq == std::string::npos ? part : part.substr(0, eq) + "=***";
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out.substr(0, query + 1) + redacted + (fragment == std::string::npos ? "" : out.substr(fragment));
}

// Returns nothing when the URL may be requested, and an error otherwise. The scheme is compared in
// lower case, so "HTTPS" passes; text without a colon, such as a relative path, is reported as
// "(none)".
std::optional<Error> check_scheme(std::string_view url) {
  auto colon = url.find(':');
  std::string scheme(colon == std::string_view::npos ? "" : url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return Error::unsupported("URL scheme " + (scheme.empty() ? std::string("(none)") : scheme) + " (only http and https)");
}

// ---- requests

Task<Result<Bytes>> http_get(qiv_part_http::Client client, std::string url, bool tile) {
  // The arguments are taken by value, so they live in the coroutine frame and outlast the
  // suspension below. The scheme is tested before any request starts.
  if (auto bad = check_scheme(url)) co_return fail(*bad);
  auto future = client.fetch_future(qiv_part_http::Request::get(url));
  auto result = co_await std::move(future);
  if (!result) co_return fail(Error::request_failed(redact_url(result.error().message())));
  // For a tile, 204 and 404 mean that nothing is there, which is a success with empty bytes. For
  // other documents they fall through to the status error.
  if (tile && (result->status == 204 || result->status == 404)) co_return Bytes{};
  if (result->status != 200) co_return fail(Error::status_of(redact_url(url), result->status));
  co_return Bytes(result->body.begin(), result->body.end());
}

// ---- TileJSON

Result<TileJson> TileJson::parse(std::span<const std::uint8_t> bytes) {
  // Builds the failure for each rejection below, all with the same prefix.
  auto bad = [](std::string m) { return fail(Error::invalid("TileJSON: " + std::move(m))); };
  std::string error;
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  if (!json) return bad("not JSON: " + error);
  if (!json->is_object()) return bad("not an object");
  auto tiles = json->find("tiles");
  if (tiles == json->end() || !tiles->is_array()) return bad("no tiles array");
  if (tiles->empty()) return bad("tiles array is empty");
  TileJson out;
  for (const auto& t : *tiles) {
    // One entry that is not a string rejects the whole document; no partial list of templates is
    // returned.
    if (!t.is_string()) return bad("no tiles array");
    out.tiles.push_back(t.get<std::string>());
  }
  // A missing or non-numeric zoom takes the fallback, and a number is clamped to 0 to 30, so
  // "maxzoom": 99 becomes 30.
  auto zoom = [&](const char* key, double fallback) {
    auto it = json->find(key);
    return it != json->end() && it->is_number() ? std::clamp(it->get<double>(), 0.0, 30.0) : fallback;
  };
  out.min_zoom = zoom("minzoom", 0);
  out.max_zoom = zoom("maxzoom", 30);
  out.tms = json->value("scheme", "") == "tms";
  // Bounds count only as an array of exactly four numbers; anything else leaves them unset without
  // failing the parse.
  if (auto b = json->find("bounds"); b != json->end() && b->is_array() && b->size() == 4 &&
                                     std::all_of(b->begin(), b->end(), [](const Json& v) { return v.is_number(); }))
    out.bounds = std::array<double, 4>{(*b)[0].get<double>(), (*b)[1].get<double>(), (*b)[2].get<double>(), (*b)[3].get<double>()};
  if (auto a = json->find("attribution"); a != json->end() && a->is_string()) out.attribution = a->get<std::string>();
  return out;
}

// ---- templates

namespace {
// Clamping comes before the cast because converting a double that does not fit the byte is
// undefined. Fractions are dropped: 14.9 gives 14.
std::uint8_t zoom_byte(double z) { return static_cast<std::uint8_t>(std::clamp(z, 0.0, 30.0)); }

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty.
void replace_all(std::string& s, std::string_view what, const std::string& with) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) s.replace(pos, what.size(), with);
}
}  // namespace

TemplateSource::TemplateSource(qiv_part_http::Client client, std::vector<std::string> templates, std::uint8_t min_zoom,
                               std::uint8_t max_zoom, bool tms, std::optional<Bounds> bounds,
                               std::optional<std::string> attribution)
    : client_(std::move(client)), templates_(std::move(templates)), min_(min_zoom), max_(max_zoom), tms_(tms),
      bounds_(bounds), attribution_(std::move(attribution)) {}

// Uses the style's own values, with zooms 0 to 22 when they are absent. A TileJSON document
// without maxzoom gets 30 instead. Schemes and zoom order are not tested here; source::open does
// that before calling.
std::shared_ptr<TemplateSource> TemplateSource::from_spec(qiv_part_http::Client client, const SourceSpec& spec) {
  std::optional<Bounds> bounds;
  if (spec.bounds) bounds = *spec.bounds;
  return std::make_shared<TemplateSource>(std::move(client), spec.tiles, zoom_byte(spec.min_zoom.value_or(0)),
                                          zoom_byte(spec.max_zoom.value_or(22)), spec.tms, bounds, spec.attribution);
}

std::string TemplateSource::url_for(TileId t) const {
  // An empty URL has no scheme, so http_get answers it with an error instead of sending it.
  if (templates_.empty()) return {};
  // The tile's position picks the template, which spreads neighbours over the list while a given
  // tile keeps the same URL. With two templates, tile (4, 3) takes 7 % 2 = 1, the second. The sum
  // is widened to 64 bits before the addition.
  std::string url = templates_[(static_cast<std::uint64_t>(t.x) + t.y) % templates_.size()];
  // Counts rows from the bottom edge instead of the top: at zoom 3, row 2 becomes 8 - 1 - 2 = 5.
  std::uint64_t flipped = (std::uint64_t{1} << t.z) - 1 - t.y;
  replace_all(url, "{z}", std::to_string(t.z));
  replace_all(url, "{x}", std::to_string(t.x));
  // "{-y}" always receives the flipped row, while "{y}" receives it only for a tms source.
  replace_all(url, "{-y}", std::to_string(flipped));
  replace_all(url, "{y}", std::to_string(tms_ ? flipped : t.y));
  return url;
}

namespace {
// A free coroutine with its own client and URL, so a running fetch does not depend on the
// TemplateSource staying alive.
Task<Result<Bytes>> fetch_template_tile(qiv_part_http::Client client, std::string url) {
  Result<Bytes> bytes = co_await http_get(client, url, true);
  // Errors and bodies without a gzip signature go back unchanged. Unpacking goes by the bytes
  // themselves, not by a response header.
  if (!ok(bytes) || !has_gzip_signature(value_of(bytes))) co_return std::move(bytes);
  co_return gunzip(value_of(bytes));
}
}  // namespace

Task<Result<Bytes>> TemplateSource::fetch(TileId tile) { return fetch_template_tile(client_, url_for(tile)); }

// Fetches a TileJSON document and combines it with the style's source entry, where the style's
// values win. The document is requested with tile set to false, so a 404 is an error here and not
// an empty result.
Task<Result<std::shared_ptr<TileSource>>> TemplateSource::open(qiv_part_http::Client client, std::string url, SourceSpec spec) {
  Result<Bytes> body = co_await http_get(client, url, false);
  if (!ok(body)) co_return fail(error_of(body));
  auto parsed = TileJson::parse(value_of(body));
  if (!ok(parsed)) co_return fail(error_of(parsed));
  const TileJson& tj = value_of(parsed);
  // The templates come from the fetched document, so their schemes are tested now; a bad one fails
  // the opening rather than each later tile.
  for (const auto& t : tj.tiles)
    if (auto bad = check_scheme(t)) co_return fail(*bad);
  // Either end may come from a different place, so the order must be tested again after merging: a
  // style minzoom of 12 with a document maxzoom of 10 is refused, though neither is wrong alone.
  double min = spec.min_zoom.value_or(tj.min_zoom), max = spec.max_zoom.value_or(tj.max_zoom);
  if (min > max)
    co_return fail(Error::invalid("minzoom " + std::to_string(static_cast<int>(min)) + " is above maxzoom " +
                                  std::to_string(static_cast<int>(max))));
  std::optional<Bounds> bounds;
  if (spec.bounds) bounds = *spec.bounds;
  else if (tj.bounds) bounds = *tj.bounds;
  // The two tms flags are joined with "or", so the style can turn row flipping on but cannot turn
  // it off when the document asks for it.
  co_return std::shared_ptr<TileSource>(std::make_shared<TemplateSource>(
      client, tj.tiles, zoom_byte(min), zoom_byte(max), spec.tms || tj.tms, bounds,
      spec.attribution ? spec.attribution : tj.attribution));
}

// ---- ranges

Task<Result<Bytes>> HttpRangeReader::read(std::uint64_t offset, std::uint64_t length) {
  // The flag is cleared before any early return, so the first call uses it up even if it asks for
  // nothing or fails.
  bool first = std::exchange(first_, false);
  // The end of a byte range is inclusive, so a zero length could not be written as a valid range.
  if (length == 0) co_return Bytes{};
  if (auto bad = check_scheme(url_)) co_return fail(*bad);
  // For offset 100 and length 50 the header asks for bytes=100-149.
  auto request = qiv_part_http::Request::get(url_).header("Range", "bytes=" + std::to_string(offset) + "-" +
                                                                       std::to_string(offset + length - 1));
  auto future = client_.fetch_future(std::move(request));
  auto result = co_await std::move(future);
  if (!result) co_return fail(Error::request_failed(redact_url(result.error().message())));
  const auto& body = result->body;
  if (result->status == 206) {
    // A short answer is accepted only for the first read from offset 0, since PmtilesSource::load
    // asks for a fixed amount that a small archive may not have.
    if (body.size() < length && !(first && offset == 0))
      co_return fail(Error::invalid("PMTiles: " + name() + " answered fewer bytes than asked"));
    // A server may send more than the range; the surplus is cut off.
    co_return Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(body.size(), length)));
  }
  if (result->status == 200) {
    // The server ignored the range: cut the span out of the whole body.
    if (offset >= body.size()) {
      if (first) co_return Bytes{};
      co_return fail(Error::invalid("PMTiles: " + name() + " answered fewer bytes than asked"));
    }
    // With a body of 120 bytes, offset 100 and length 50, n is 20; that fails unless this is the
    // first read.
    std::uint64_t n = std::min<std::uint64_t>(length, body.size() - offset);
    if (n < length && !first) co_return fail(Error::invalid("PMTiles: " + name() + " answered fewer bytes than asked"));
    co_return Bytes(body.begin() + static_cast<std::ptrdiff_t>(offset), body.begin() + static_cast<std::ptrdiff_t>(offset + n));
  }
  co_return fail(Error::status_of(name(), result->status));
}

// ---- opening

namespace {
bool is_pmtiles_path(std::string_view url) {
  // The query and fragment are cut off first, so a key after the file name does not hide the
  // extension. The comparison is case-sensitive.
  auto end = url.find_first_of("?#");
  std::string_view path = url.substr(0, end);
  return path.size() >= 8 && path.substr(path.size() - 8) == ".pmtiles";
}
}  // namespace

Task<Result<std::shared_ptr<TileSource>>> source::open(qiv_part_http::Client client, std::string name, SourceSpec spec) {
  (void)name;
  if (spec.type != "vector") co_return fail(Error::unsupported("source is not a vector source"));
  if (spec.min_zoom && spec.max_zoom && *spec.min_zoom > *spec.max_zoom)
    co_return fail(Error::invalid("minzoom " + std::to_string(static_cast<int>(*spec.min_zoom)) + " is above maxzoom " +
                                  std::to_string(static_cast<int>(*spec.max_zoom))));
  if (!spec.tiles.empty()) {
    for (const auto& t : spec.tiles)
      if (auto bad = check_scheme(t)) co_return fail(*bad);
    co_return std::shared_ptr<TileSource>(TemplateSource::from_spec(client, spec));
  }
  if (spec.url) {
    std::string url = *spec.url;
    // The prefix is 10 characters long. What follows must itself be an http or https URL, which
    // the check below enforces.
    if (url.starts_with("pmtiles://")) url = url.substr(10);
    else if (!is_pmtiles_path(url)) co_return co_await TemplateSource::open(client, url, spec);
    if (auto bad = check_scheme(url)) co_return fail(*bad);
    // The archive's own header supplies the zoom range and the bounds.
    auto opened = co_await PmtilesSource::open(std::make_shared<HttpRangeReader>(client, url));
    if (!ok(opened)) co_return fail(error_of(opened));
    co_return std::shared_ptr<TileSource>(value_of(opened));
  }
  if (spec.tiles.empty() && spec.url) co_return fail(Error::invalid("vector source: no tile templates"));
  co_return fail(Error::invalid("vector source: neither tiles nor url"));
}

// ---- attribution

namespace attribution {

namespace {
constexpr const char* kOsmCopyright = "https://www.openstreetmap.org/copyright";

bool is_osm(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("openstreetmap") != std::string::npos;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string with_copyright_sign(std::string_view text) {
  std::string s(text);
  replace_all(s, "&copy;", "\xc2\xa9");
  return s;
}

// The partition is stable, so credits keep their relative order within both groups.
void sort_osm_last(std::vector<Credit>& credits) {
  std::stable_partition(credits.begin(), credits.end(), [](const Credit& c) { return !is_osm(c.text); });
}
}  // namespace

// Splits attribution markup into credits: each link becomes one, and so does the text between
// links. Plain "A", a link "B" and plain "C" give three entries, of which only B carries a link.
std::vector<Credit> parse(std::string_view text) {
  qiv_spec::StyledText styled = qiv_spec::html_to_styled(with_copyright_sign(text));
  std::vector<Credit> out;
  std::size_t pos = 0;
  // Emits the unlinked text from pos up to end. Pieces that are only whitespace are dropped, so
  // the gap between two links adds nothing.
  auto plain = [&](std::size_t end) {
    if (end <= pos) return;
    std::string piece = trim(std::string_view(styled.text).substr(pos, end - pos));
    if (!piece.empty()) out.push_back({piece, std::nullopt});
  };
  for (const auto& run : styled.runs) {
    if (!run.style.link) continue;
    plain(run.start);
    std::string piece = trim(std::string_view(styled.text).substr(run.start, run.end - run.start));
    if (!piece.empty()) out.push_back({piece, *run.style.link});
    // Moves past the link so that its text is not emitted again as plain. This relies on the runs
    // coming in text order.
    pos = run.end;
  }
  plain(styled.text.size());
  for (auto& c : out)
    if (is_osm(c.text) && !c.link) c.link = kOsmCopyright;
  // Going through push with an empty list drops repeated texts and moves the OpenStreetMap credits
  // to the end.
  std::vector<Credit> unique;
  push(unique, out);
  return unique;
}

// Only the text decides whether a credit is a duplicate, so the link of the first one is kept. The
// order is restored after each merge, because new credits land behind an OpenStreetMap one already
// present.
void push(std::vector<Credit>& credits, const std::vector<Credit>& more) {
  for (const auto& c : more)
    if (std::none_of(credits.begin(), credits.end(), [&](const Credit& k) { return k.text == c.text; })) credits.push_back(c);
  sort_osm_last(credits);
}

std::string strip(std::string_view text) { return qiv_spec::html_to_styled(with_copyright_sign(text)).text; }

}  // namespace attribution

}  // namespace qiv_piece_map_canvas
