/*
 * Measures text through the tree with a per-thread cache, lists the system and bundled font
 * families, and sets a node's text together with its change event. A measurement builds a key,
 * looks it up, asks the tree on a miss and inserts the answer. The key stays in the cache object,
 * where lookup and insert read it, so build_key must come before both. Entries live in a young and
 * an old map, which bounds the cache without tracking the age of each entry.
 */
#include "qiv_core/text_cache.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_fonts/fonts.hpp"
#include "qiv_spec/font_names.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_core {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for the negative values a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Counts the bytes that do not continue a UTF-8 sequence, so a two-byte letter such as é counts
// once.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

TextMetricsCache& cache() {
  thread_local TextMetricsCache c;
  return c;
}

void append_number(std::string& out, std::uint64_t value, int base) {
  // Large enough for 64 bits in the bases used: 20 decimal or 16 hexadecimal digits. No terminator
  // is written, so the end pointer sets the length.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  (void)ec;
  out.append(buffer, end);
}

}  // namespace

std::size_t TextMetricsCache::SeededHash::operator()(const std::string& s) const noexcept {
  // FNV-1a over the seed, then the bytes.
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Folds the high bits into the low ones, so they also count where only the low bits choose a
  // bucket.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

TextMetricsCache::Map TextMetricsCache::fresh() {
  // Each new map gets its own seed, so keys that collide in one need not collide in the next.
  next_seed_ = next_seed_ * 6364136223846793005ull + 1442695040888963407ull;
  return Map(16, SeededHash{next_seed_});
}

const std::string& TextMetricsCache::build_key(std::string_view text, double size, const qiv_spec::CanvasFont& font) {
  key_.clear();
  // Uses the exact bits of the size, so sizes that differ by a rounding error do not share an
  // entry.
  append_number(key_, std::bit_cast<std::uint64_t>(size), 16);
  key_.push_back(':');
  append_number(key_, font.css_weight(), 10);
  key_.push_back(':');
  append_number(key_, font.style, 10);
  key_.push_back(':');
  std::string_view family = font.family ? std::string_view(*font.family) : std::string_view{};
  // The length marks where the family ends: family ab with text c gives 2:abc, while a with bc
  // gives 1:abc. The text comes last and needs no length.
  append_number(key_, family.size(), 10);
  key_.push_back(':');
  key_.append(family);
  key_.append(text);
  return key_;
}

// Looks up the key left by build_key. The result points into the young map, so copy it before the
// cache changes again.
const qiv_spec::TextMetrics* TextMetricsCache::lookup() {
  if (auto it = young_.find(key_); it != young_.end()) {
    ++hits_;
    return &it->second;
  }
  if (auto it = old_.find(key_); it != old_.end()) {
    ++hits_;
    // Promoted without the size check: the next insertion rotates.
    auto [at, inserted] = young_.insert_or_assign(key_, it->second);
    (void)inserted;
    return &at->second;
  }
  return nullptr;
}

void TextMetricsCache::insert(const qiv_spec::TextMetrics& metrics) {
  // Misses are counted here and not in lookup, so a text the tree could not measure counts as
  // neither hit nor miss.
  ++misses_;
  if (young_.size() >= kYoungLimit) {
    // The full young map replaces the old one, whose entries are dropped unless a lookup has
    // promoted them since the last rotation.
    old_ = std::move(young_);
    young_ = fresh();
  }
  young_.insert_or_assign(key_, metrics);
}

void TextMetricsCache::clear() {
  // Empties both maps but leaves the hit and miss counts.
  young_ = fresh();
  old_ = fresh();
}

// A promoted entry is in both maps and counts twice in the size.
TextMetricsCacheStats TextMetricsCache::stats() const { return {hits_, misses_, young_.size() + old_.size()}; }

// A rough estimate from the character count alone: three characters at size 10 give a width of 18
// and a line height of 12.
qiv_spec::TextMetrics approximate_text_metrics(std::string_view text, double size) {
  double n = static_cast<double>(scalar_count(text));
  qiv_spec::TextMetrics m;
  m.ink_width = 0.6 * size * n;
  m.ink_height = 1.2 * size;
  m.advance = 0.6 * size * n;
  m.line_height = 1.2 * size;
  m.ascent = 0.9 * size;
  m.cap_height = 0.7 * size;
  return m;
}

qiv_spec::TextMetrics measure_text(std::string_view text, double size, const qiv_spec::CanvasFont& font) {
  TextMetricsCache& c = cache();
  c.build_key(text, size, font);
  if (const auto* hit = c.lookup()) return *hit;
  qiv_spec::FontSpec spec;
  spec.size = size;
  auto names = font.family_names();
  if (!names.empty()) spec.family = names.front();
  spec.css_weight = static_cast<std::uint16_t>(font.css_weight());
  spec.italic = font.style != 0;
  auto measured = try_with_tree([&](TreeOps& t) { return t.measure_text(text, spec, std::nullopt); });
  // The estimate is not cached, so a later call can still get the real measurement.
  if (!measured) return approximate_text_metrics(text, size);
  // The borrow may have run deferred work that measured other texts: rebuild the key.
  c.build_key(text, size, font);
  c.insert(*measured);
  return *measured;
}

TextMetricsCacheStats text_metrics_cache_stats() { return cache().stats(); }
void clear_text_metrics_cache() { cache().clear(); }

std::vector<qiv_spec::FontFamilyInfo> merge_font_families(std::vector<qiv_spec::FontFamilyInfo> list,
                                                         const std::vector<std::string>& bundled) {
  for (const auto& name : bundled) {
    // Names are compared without regard to ASCII case and the listed entry wins: Foo in the list
    // and foo bundled leave only Foo.
    std::string lowered = lower_ascii(name);
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const qiv_spec::FontFamilyInfo& f) { return lower_ascii(f.name) == lowered; });
    if (!known) list.push_back({name});
  }
  // Sorting puts equal names side by side, which unique needs. Being stable, it keeps the one
  // listed first in front, and that one survives.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return lower_ascii(a.name) < lower_ascii(b.name);
  });
  auto last = std::unique(list.begin(), list.end(),
                          [](const auto& a, const auto& b) { return lower_ascii(a.name) == lower_ascii(b.name); });
  list.erase(last, list.end());
  return list;
}

std::shared_ptr<const std::vector<qiv_spec::FontFamilyInfo>> font_families() {
  thread_local std::shared_ptr<const std::vector<qiv_spec::FontFamilyInfo>> families;
  if (families) return families;
  auto system = try_with_tree([](TreeOps& t) { return t.font_families(); });
  // This empty list is not stored, so the next call asks the tree again. Only a complete list is
  // kept for the thread.
  if (!system) return std::make_shared<const std::vector<qiv_spec::FontFamilyInfo>>();
  std::vector<std::string> bundled;
  for (const auto& path : qiv_fonts::bundled_fonts()) {
    std::ifstream in(path, std::ios::binary);
    // A font file that cannot be opened or whose names cannot be parsed is left out without
    // failing the list.
    if (!in) continue;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto names = qiv_spec::parse_font_names(bytes)) bundled.push_back(names->family);
  }
  families = std::make_shared<const std::vector<qiv_spec::FontFamilyInfo>>(
      merge_font_families(std::move(*system), bundled));
  return families;
}

void synthesize_text(RNode node, std::string_view text) {
  auto kind = try_with_tree([&](TreeOps& t) { return t.node_kind(node); });
  // The outer value is missing when the tree could not be reached, the inner one when it gave no
  // kind for the node.
  if (kind && *kind) {
    // Text areas get their patch once their props record exists; the event reaches them.
    if (**kind == "qiv.text_field") {
      qiv_spec::props::TextFieldPatch patch;
      patch.text = std::string(text);
      // Patches the field before the event is queued, so the field has the new text by the time
      // the event is handled.
      with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(patch), false); });
    }
  }
  // Queued for every node, whatever its kind and even when the kind could not be read.
  enqueue_event(to_node_id(node), qiv_spec::ev::TextChanged{std::string(text)});
}

}  // namespace qiv_core
