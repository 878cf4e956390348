#pragma once
// Tile sources on the network: URL templates (often from a TileJSON document), PMTiles over
// HTTP range requests, and opening the right one for a style source. Only http and https are
// fetched; URLs in errors and logs lose their user info and query values.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_part_http/client.hpp"
#include "qiv_piece_map_canvas/source.hpp"
#include "qiv_piece_map_canvas/source_options.hpp"
#include "qiv_piece_map_canvas/view.hpp"

namespace qiv_piece_map_canvas {

// "https://me:pw@host/p?key=abc&x=1#f" → "https://host/p?key=***&x=***#f".
std::string redact_url(std::string_view url);
// None for http and https; else unsupported "URL scheme {} (only http and https)".
std::optional<Error> check_scheme(std::string_view url);

// A GET through the client: the body of a 200 (the client's byte limit applies); tiles also
// take 204 and 404 as empty. Other statuses are "{} answered {}" with the redacted URL.
qiv_async::Task<Result<Bytes>> http_get(qiv_part_http::Client client, std::string url, bool tile);

struct TileJson {
  std::vector<std::string> tiles;
  double min_zoom = 0, max_zoom = 30;
  bool tms = false;
  std::optional<std::array<double, 4>> bounds;
  std::optional<std::string> attribution;
  // Errors are "TileJSON: {}": "not JSON: {}", "not an object", "no tiles array", "tiles array is empty".
  static Result<TileJson> parse(std::span<const std::uint8_t> bytes);
};

class TemplateSource final : public TileSource {
 public:
  TemplateSource(qiv_part_http::Client client, std::vector<std::string> templates, std::uint8_t min_zoom,
                 std::uint8_t max_zoom, bool tms, std::optional<Bounds> bounds, std::optional<std::string> attribution);
  static std::shared_ptr<TemplateSource> from_spec(qiv_part_http::Client client, const SourceSpec& spec);
  // Fetches and parses a TileJSON document; the source's own values win over the document's.
  static qiv_async::Task<Result<std::shared_ptr<TileSource>>> open(qiv_part_http::Client client, std::string url,
                                                                  SourceSpec spec);

  // The template at (x + y) mod count, with {z}, {x}, {y} (flipped for tms) and {-y}.
  std::string url_for(TileId tile) const;
  qiv_async::Task<Result<Bytes>> fetch(TileId tile) override;
  std::optional<std::string> attribution() const override { return attribution_; }
  std::optional<Bounds> bounds() const override { return bounds_; }
  std::uint8_t min_zoom() const override { return min_; }
  std::uint8_t max_zoom() const override { return max_; }

 private:
  qiv_part_http::Client client_;
  std::vector<std::string> templates_;
  std::uint8_t min_, max_;
  bool tms_;
  std::optional<Bounds> bounds_;
  std::optional<std::string> attribution_;
};

// Byte ranges of an archive on an HTTP server.
class HttpRangeReader final : public RangeReader {
 public:
  HttpRangeReader(qiv_part_http::Client client, std::string url) : client_(std::move(client)), url_(std::move(url)) {}
  qiv_async::Task<Result<Bytes>> read(std::uint64_t offset, std::uint64_t length) override;
  std::string name() const override { return redact_url(url_); }

 private:
  qiv_part_http::Client client_;
  std::string url_;
  bool first_ = true;
};

namespace source {
// The tile source of one style source: "vector" only; "tiles" templates, or a "url" that is
// a PMTiles archive ("pmtiles://…" or a path ending ".pmtiles") or a TileJSON document.
qiv_async::Task<Result<std::shared_ptr<TileSource>>> open(qiv_part_http::Client client, std::string name, SourceSpec spec);
}  // namespace source

namespace attribution {
// Credits from an attribution text read as simple HTML ("&copy;" is "©"): links keep their
// target; an OpenStreetMap contributors credit gets the copyright page and comes last.
std::vector<Credit> parse(std::string_view text);
// Adds credits not already listed (the OpenStreetMap credit stays last).
void push(std::vector<Credit>& credits, const std::vector<Credit>& more);
// The text without markup.
std::string strip(std::string_view text);
}  // namespace attribution

}  // namespace qiv_piece_map_canvas
