/*
 * Converts bytes to Base64 text and back. Encoding packs three bytes into a 24-bit number and cuts
 * it into four 6-bit alphabet indexes; decoding reverses this one character at a time, through a
 * lookup table built at compile time from the same alphabet. The decoder passes over white space
 * but answers none for foreign characters or padding that does not fit.
 */
#include "qiv_process/base64.hpp"

#include <array>

namespace qiv_process::base64 {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t SKIP = -2;
constexpr std::int8_t BAD = -1;

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  // The padding sign stays BAD, so decode has to test for it before it tests for BAD.
  for (auto& v : table) v = BAD;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  for (char c : {'\t', '\n', '\r', ' '}) table[static_cast<unsigned char>(c)] = SKIP;
  return table;
}
constexpr auto TABLE = make_table();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(ALPHABET[(n >> 6) & 63]);
    out.push_back(ALPHABET[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // One or two bytes remain, and the missing low bits count as zero: the single byte 0x41 gives
  // indexes 16 and 16, hence "QQ==".
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(ALPHABET[(n >> 18) & 63]);
    out.push_back(ALPHABET[(n >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  std::size_t group = 0;  // characters in the current group of four
  std::size_t padding = 0;
  for (char ch : text) {
    std::int8_t v = TABLE[static_cast<unsigned char>(ch)];
    if (v == SKIP) continue;
    if (ch == '=') {
      if (++padding > 2) return std::nullopt;
      continue;
    }
    if (v == BAD || padding > 0) return std::nullopt;  // data after padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++group == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      group = 0;
    }
  }
  // A lone character carries 6 bits, too few for a byte.
  if (group == 1) return std::nullopt;
  // Padding must fill the group exactly: "QQ=" has 2 + 1 and "QUJD=" has 0 + 1, so both fail,
  // while a bare "QQ" passes.
  if (padding > 0 && group + padding != 4) return std::nullopt;
  // Two characters hold 12 bits and the top 8 are the byte: "QQ" gives 1040, and 1040 >> 4 is 65.
  // Three hold 18 bits, which make two bytes.
  if (group == 2) {
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (group == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace qiv_process::base64
