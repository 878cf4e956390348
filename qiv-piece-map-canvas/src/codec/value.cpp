/*
 * Supplies the comparison and lookup helpers behind expression values. String collation decodes
 * both sides one code point at a time, folds case and accents as the collator's flags ask, and
 * compares the resulting numbers without locale rules. Value equality first requires the same
 * variant alternative and then compares the contents.
 */
#include "qiv_piece_map_canvas/value.hpp"

#include <cstdint>

namespace qiv_piece_map_canvas {

namespace {

// Latin-1 Supplement and Latin Extended-A letters, U+00C0..U+017F, without their marks.
constexpr std::string_view kBaseLetters =
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTs"  // C0..DF
    "aaaaaaaceeeeiiiidnooooo/ouuuuyty"  // E0..FF
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"  // 100..11F
    "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"  // 120..13F
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"  // 140..15F
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // 160..17F

// Decodes the character at i and moves i past it; i must be below s.size(). A stray or cut-off
// lead byte counts as one character with its raw value, so i always advances. E2 82 AC gives
// 0x20AC.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3f);
  i += len;
  return cp;
}

// Accents go first, so the base letter can still be case-folded: U+00C9 becomes E, then e. If
// accents matter but case doesn't, it becomes U+00E9 instead.
std::uint32_t fold(std::uint32_t cp, bool case_sensitive, bool diacritic_sensitive) {
  if (!diacritic_sensitive && cp >= 0xC0 && cp <= 0x17F) {
    char base = kBaseLetters[cp - 0xC0];
    // The two placeholders stand at the multiplication and division signs, which have no base
    // letter and keep their code point.
    if (base != '*' && base != '/') cp = static_cast<unsigned char>(base);
  }
  if (!case_sensitive) {
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 32;
    else if (cp >= 0x100 && cp <= 0x17F && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
      // Extended-A pairs capital/small on even/odd code points, shifted by one in two runs.
      bool shifted = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
      if (shifted ? (cp % 2 == 1) : (cp % 2 == 0)) cp += 1;
    } else if (cp == 0x178) {
      cp = 0xFF;
    }
  }
  return cp;
}

}  // namespace

std::string Formatted::text() const {
  std::string out;
  for (const auto& s : sections) out += s.text;
  return out;
}

int Collator::compare(std::string_view a, std::string_view b) const {
  // Each string needs its own index because equal characters may differ in byte length, such as e
  // and é.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::uint32_t x = fold(next_code_point(a, i), case_sensitive, diacritic_sensitive);
    std::uint32_t y = fold(next_code_point(b, j), case_sensitive, diacritic_sensitive);
    if (x != y) return x < y ? -1 : 1;
  }
  // All shared characters matched, so the longer string sorts last.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool Value::operator==(const Value& other) const {
  if (v_.index() != other.v_.index()) return false;
  // The case numbers are positions in the variant behind v_, so reordering its alternatives means
  // renumbering them here.
  switch (v_.index()) {
    case 0: return true;
    case 1: return as_bool() == other.as_bool();
    case 2: return as_number() == other.as_number();
    case 3: return as_string() == other.as_string();
    case 5: return as_array() == other.as_array();
    case 6: return as_object() == other.as_object();
    case 7: return as_formatted() == other.as_formatted();
    default: return v_ == other.v_;
  }
}

// Scans in order and returns the first match, or null if there is none. The pointer refers into
// object and must not outlive it.
const Value* object_member(const ValueObject& object, std::string_view key) {
  for (const auto& [k, v] : object)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace qiv_piece_map_canvas
