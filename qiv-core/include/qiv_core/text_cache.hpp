#pragma once
// Text measurement with a bounded two-generation cache per thread, the font family list and
// synthesized typing.
//
//   auto m = qiv_core::measure_text("Paris", 13, qiv_spec::CanvasFont{});

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/canvas_font.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_core {

struct TextMetricsCacheStats {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::size_t entries = 0;  // young plus old
  bool operator==(const TextMetricsCacheStats&) const = default;
};

// Two generations: insertions go to the young one; a full young generation (512 entries)
// becomes the old one; an old hit is promoted back into the young one.
class TextMetricsCache {
 public:
  static constexpr std::size_t kYoungLimit = 512;

  // Builds the key into the reused key buffer and answers it.
  const std::string& build_key(std::string_view text, double size, const qiv_spec::CanvasFont& font);
  // Looks the current key up (young, then old with promotion).
  const qiv_spec::TextMetrics* lookup();
  void insert(const qiv_spec::TextMetrics& metrics);
  void clear();
  TextMetricsCacheStats stats() const;

 private:
  struct SeededHash {
    std::uint64_t seed = 0;
    std::size_t operator()(const std::string& s) const noexcept;
  };
  using Map = std::unordered_map<std::string, qiv_spec::TextMetrics, SeededHash>;
  Map fresh();

  std::string key_;
  std::uint64_t next_seed_ = 0x9e3779b97f4a7c15ull;
  Map young_{fresh()};
  Map old_{fresh()};
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// The metrics of a text; asks the backend on a miss, approximates without one (uncached).
qiv_spec::TextMetrics measure_text(std::string_view text, double size, const qiv_spec::CanvasFont& font);
// The fixed approximation: 0.6 × size per character, 1.2 × size high.
qiv_spec::TextMetrics approximate_text_metrics(std::string_view text, double size);
TextMetricsCacheStats text_metrics_cache_stats();
void clear_text_metrics_cache();

// The backend's families plus those of the fonts that ship with the application, sorted by
// lower-cased name, ASCII-case duplicates dropped. Computed once per thread (empty, uncached,
// without a tree).
std::shared_ptr<const std::vector<qiv_spec::FontFamilyInfo>> font_families();
// The merge behind font_families, over given bundled family names.
std::vector<qiv_spec::FontFamilyInfo> merge_font_families(std::vector<qiv_spec::FontFamilyInfo> system,
                                                         const std::vector<std::string>& bundled);

// Types a text into an editable node as if the user had typed it.
void synthesize_text(RNode node, std::string_view text);

}  // namespace qiv_core
