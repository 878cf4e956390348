/*
 * Turns text such as "1.5 kb" into an exact number of bytes. parse takes the digits, an optional
 * fraction and a unit, then works in integers only, so no rounding occurs. Anything that is
 * malformed, does not come to whole bytes or does not fit in 64 bits gives nullopt.
 */
#include "qiv_script_protocol/memory.hpp"

#include <array>
#include <string>
#include <vector>

namespace qiv_script_protocol::memory {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Ignores case. An empty unit means bytes; "k" and "kb" are 1000, while "kib" is 1024.
std::optional<std::uint64_t> unit_of(std::string_view unit) {
  struct Entry {
    std::string_view name;
    std::uint64_t factor;
  };
  static constexpr std::array<Entry, 14> kUnits = {{
      {"", 1}, {"b", 1}, {"k", 1000}, {"kb", 1000}, {"m", 1000000}, {"mb", 1000000},
      {"g", 1000000000}, {"gb", 1000000000}, {"t", 1000000000000}, {"tb", 1000000000000},
      {"kib", 1ull << 10}, {"mib", 1ull << 20}, {"gib", 1ull << 30}, {"tib", 1ull << 40},
  }};
  std::string folded;
  for (char c : unit) folded += lower(c);
  for (const auto& e : kUnits)
    if (e.name == folded) return e.factor;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse(std::string_view text) {
  text = trim(text);
  std::size_t i = 0;
  while (i < text.size() && digit(text[i])) ++i;
  std::string_view whole = text.substr(0, i);
  // At least one digit must come first, so ".5" and "-1" are refused.
  if (whole.empty()) return std::nullopt;
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    std::size_t start = ++i;
    while (i < text.size() && digit(text[i])) ++i;
    fraction = text.substr(start, i - start);
    if (fraction.empty()) return std::nullopt;
  }
  auto factor = unit_of(trim(text.substr(i)));
  if (!factor) return std::nullopt;

  unsigned __int128 total = 0;
  constexpr unsigned __int128 kMax = ~std::uint64_t{0};
  for (char c : whole) {
    total = total * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps total small enough that the next step cannot overflow 128
    // bits, however long the input is.
    if (total * *factor > kMax) return std::nullopt;
  }
  total *= *factor;

  // fraction × factor must be whole: multiply the fraction's digits (a big decimal) by the
  // factor and require the last `k` digits of the product to be zeros.
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (!fraction.empty()) {
    // For "1.5 kb" the digit 5 becomes 5 * 1000 = 5000: the digit left is 0 and the carry 500, so
    // the total is 1500. For "1.5 b" the digit left is 5, which means half a byte, and parse
    // fails.
    std::vector<std::uint8_t> digits;  // least significant first
    for (auto it = fraction.rbegin(); it != fraction.rend(); ++it) digits.push_back(static_cast<std::uint8_t>(*it - '0'));
    unsigned __int128 carry = 0;
    for (auto& d : digits) {
      unsigned __int128 v = static_cast<unsigned __int128>(d) * *factor + carry;
      d = static_cast<std::uint8_t>(v % 10);
      carry = v / 10;
    }
    for (auto d : digits)
      if (d != 0) return std::nullopt;
    total += carry;  // what the fraction adds to the whole part
    if (total > kMax) return std::nullopt;
  }
  return static_cast<std::uint64_t>(total);
}

}  // namespace qiv_script_protocol::memory
