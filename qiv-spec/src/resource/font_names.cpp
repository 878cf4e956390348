/*
 * Reads family and PostScript names out of font files and finds the font file that answers to a
 * given name. Both parse_font_names overloads wrap their input in a source offering size and read,
 * and the parse template walks it: optional ttcf header, table directory, name table, then name
 * records, keeping the best record per wanted name id. Malformed input gives an empty optional,
 * which resolve_font_file_in takes as a reason to go on to the next file. font_ident stands apart
 * and turns a name into a lower-case identifier.
 */
#include "qiv_spec/font_names.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "qiv_fonts/fonts.hpp"
#include "qiv_spec/resource.hpp"
#include "utf8.hpp"

namespace qiv_spec {

namespace {

// Everything below reads through one of these, so a file that is mapped is parsed without
// copying it whole, and every read is bounds-checked in one place.
struct SpanSource {
  std::span<const std::uint8_t> data;
  std::size_t size() const { return data.size(); }
  bool read(std::size_t off, std::size_t n, std::uint8_t* out) const {
    // Comparing n with what is left after off avoids computing off + n, which could wrap for a
    // huge offset.
    if (off > data.size() || n > data.size() - off) return false;
    if (n > 0) std::memcpy(out, data.data() + off, n);
    return true;
  }
};

// Reads of a mapping go through a guarded copy (a system call), and a parse makes a few hundred
// small reads close together, so they are served from one cached block.
struct ResourceSource {
  static constexpr std::size_t block_size = 16 * 1024;
  const Resource& resource;
  // Mutable so that the const read can refill the cache while parse holds the source by const
  // reference.
  mutable std::vector<std::uint8_t> block;
  mutable std::size_t block_start = 0;

  std::size_t size() const { return resource.size(); }
  bool read(std::size_t off, std::size_t n, std::uint8_t* out) const {
    if (off > resource.size() || n > resource.size() - off) return false;
    if (n > block_size / 2) return resource.read_at(off, std::span<std::uint8_t>(out, n)) == n;
    if (block.empty() || off < block_start || off + n > block_start + block.size()) {
      // With 8192-byte half blocks, off 10000 gives block_start 8192 and a block reaching to
      // 24576. A cached read is at most 8192 bytes long, so it ends inside that block.
      block_start = off & ~(block_size / 2 - 1);  // half-block aligned, so [off, off+n) fits
      block.resize(std::min(block_size, resource.size() - block_start));
      // A short read shrinks the block to the bytes that really arrived, so the check below sees
      // the true end.
      block.resize(resource.read_at(block_start, block));
      if (off + n > block_start + block.size()) {
        block.clear();
        return false;  // the file shrank underneath
      }
    }
    if (n > 0) std::memcpy(out, block.data() + (off - block_start), n);
    return true;
  }
};

template <class Src>
std::optional<std::uint32_t> be32(const Src& src, std::size_t off) {
  std::array<std::uint8_t, 4> b{};
  if (!src.read(off, 4, b.data())) return std::nullopt;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

template <class Src>
std::optional<std::uint16_t> be16(const Src& src, std::size_t off) {
  std::array<std::uint8_t, 2> b{};
  if (!src.read(off, 2, b.data())) return std::nullopt;
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

// Packs four characters in the byte order be32 yields, so the two compare directly: "name" becomes
// 0x6E616D65.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// A name table can point thousands of records at the same long string; past this many
// decoded bytes the file is not a font we want to read.
constexpr std::size_t decode_budget = std::size_t{4} << 20;

enum class Encoding { Utf16, Latin1 };

struct Best {
  int rank = -1;
  std::string text;
};

// Higher wins: US English on platform 3, other platform 3 languages, platform 0, then the rest.
// Best starts at -1, so even rank 0 beats an unfilled slot.
int rank_of(std::uint16_t platform, std::uint16_t language) {
  if (platform == 3) return language == 0x0409 ? 3 : 2;
  if (platform == 0) return 1;
  return 0;
}

template <class Src>
std::optional<FontNames> parse(const Src& src) {
  std::size_t face = 0;
  if (auto first = be32(src, 0); first && *first == tag("ttcf")) {
    if (src.size() < 16) return std::nullopt;
    face = *be32(src, 12);
  }
  auto version = be32(src, face);
  auto num_tables = be16(src, face + 4);
  if (!version || !num_tables) return std::nullopt;
  if (*version != 0x00010000u && *version != tag("OTTO") && *version != tag("true"))
    return std::nullopt;
  if (*num_tables == 0) return std::nullopt;

  std::optional<std::size_t> table;
  for (std::size_t i = 0; i < *num_tables; ++i) {
    // Directory entries are 16 bytes each after a 12-byte header, so entry 2 of a face at 0 starts
    // at 44. Offset and length sit at +8 and +12, and the offset counts from the start of the
    // file, not from the face.
    std::size_t rec = face + 12 + i * 16;
    auto t = be32(src, rec);
    if (!t) return std::nullopt;
    if (*t != tag("name")) continue;
    auto off = be32(src, rec + 8);
    auto len = be32(src, rec + 12);
    if (!off || !len || *off > src.size() || *len > src.size() - *off) return std::nullopt;
    table = *off;
    break;
  }
  if (!table) return std::nullopt;

  auto count = be16(src, *table + 2);
  auto string_offset = be16(src, *table + 4);
  if (!count || !string_offset) return std::nullopt;
  // String offsets in the records are relative to this point, not to the start of the table.
  const std::size_t storage = *table + *string_offset;

  std::array<Best, 3> best;  // name ids 1, 6, 16
  std::vector<std::uint8_t> raw;
  std::size_t budget = decode_budget;
  for (std::size_t i = 0; i < *count; ++i) {
    std::size_t rec = *table + 6 + i * 12;
    std::array<std::uint8_t, 12> r{};
    if (!src.read(rec, 12, r.data())) return std::nullopt;
    auto field = [&](int k) { return static_cast<std::uint16_t>((r[k * 2] << 8) | r[k * 2 + 1]); };
    const std::uint16_t platform = field(0), encoding = field(1), language = field(2),
                        name_id = field(3);
    const std::uint16_t length = field(4), offset = field(5);

    std::size_t slot;
    if (name_id == 1)
      slot = 0;
    else if (name_id == 6)
      slot = 1;
    else if (name_id == 16)
      slot = 2;
    else
      continue;

    Encoding enc;
    if (platform == 0 || platform == 3)
      enc = Encoding::Utf16;
    else if (platform == 1 && encoding == 0 && language == 0)
      enc = Encoding::Latin1;
    else
      continue;

    const std::size_t start = storage + offset;
    // Runs before the rank test, so an out-of-range string rejects the whole font even when its
    // record would have lost anyway.
    if (start > src.size() || length > src.size() - start) return std::nullopt;

    // Ties keep the first, so only a strictly better rank is worth decoding.
    const int rank = rank_of(platform, language);
    if (rank <= best[slot].rank) continue;
    // Blank strings do not raise the rank, so records pointing at the same blank string are
    // decoded again and again. The budget bounds that work.
    if (length > budget) return std::nullopt;
    budget -= length;
    raw.resize(length);
    if (!src.read(start, length, raw.data())) return std::nullopt;

    std::u32string chars =
        enc == Encoding::Utf16 ? detail::decode_utf16be(raw) : detail::decode_latin1(raw);
    std::string text = detail::encode_utf8(detail::trim_white_space(chars));
    // Leaves the slot as it was, so a later record of lower rank can still supply the name.
    if (text.empty()) continue;
    best[slot] = Best{rank, std::move(text)};
  }

  FontNames names;
  // Id 16 is preferred over id 1. A font with neither is rejected, even if it has a PostScript
  // name.
  if (best[2].rank >= 0)
    names.family = std::move(best[2].text);
  else if (best[0].rank >= 0)
    names.family = std::move(best[0].text);
  else
    return std::nullopt;
  if (best[1].rank >= 0) names.postscript = std::move(best[1].text);
  return names;
}

// Folds A to Z alone; bytes of non-ASCII characters have to match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<FontNames> parse_font_names(std::span<const std::uint8_t> bytes) {
  return parse(SpanSource{bytes});
}

std::optional<FontNames> parse_font_names(const Resource& resource) {
  // Heap bytes are parsed in place; a mapped resource has no direct view and goes through the
  // block cache.
  if (auto bytes = resource.heap_bytes()) return parse(SpanSource{*bytes});
  return parse(ResourceSource{resource, {}, 0});
}

std::optional<std::filesystem::path> resolve_font_file_in(
    std::span<const std::filesystem::path> files, std::string_view name) {
  std::vector<std::filesystem::path> sorted(files.begin(), files.end());
  // Sorting makes the winner independent of the caller's order when several files carry the same
  // name.
  std::sort(sorted.begin(), sorted.end());
  for (const auto& file : sorted) {
    auto resource = open_resource_file(file);
    if (!resource) continue;
    auto names = parse_font_names(*resource);
    if (!names) continue;
    if (ascii_iequal(names->family, name) ||
        (names->postscript && ascii_iequal(*names->postscript, name)))
      return file;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_font_file(std::string_view name) {
  return resolve_font_file_in(qiv_fonts::bundled_fonts(), name);
}

// Maps "Open Sans" to "open_sans" and "3 Of" to "r3_of"; an empty name gives "r". Different names
// can end up equal: "A-B" and "A B" both become "a_b".
std::string font_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  detail::for_each_code_point(name, [&](char32_t c) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += static_cast<char>(c);
    else
      out += '_';
  });
  if (out.empty() || !(out[0] >= 'a' && out[0] <= 'z')) out.insert(out.begin(), 'r');
  return out;
}

}  // namespace qiv_spec
