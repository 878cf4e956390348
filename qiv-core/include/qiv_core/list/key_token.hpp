#pragma once
// Row tokens: the 64-bit names the engine gives list and outline rows. A key's token is the
// SipHash-1-3 digest (both keys zero) of the key's standard hash encoding: a string's UTF-8
// bytes then one 0xFF byte, an unsigned machine-size integer as 8 little-endian bytes, a tuple
// (or pair) member by member. Other integers are encoded as that integer converted to
// std::uint64_t.
//
//   key_token(std::string("paris")) == 0x135A3DB1FA4BD5B6

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace qiv_core::list {

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// Appends the standard hash encoding of a key.
class KeyEncoder {
 public:
  void add(std::string_view text) {
    bytes_.append(text);
    bytes_.push_back(static_cast<char>(0xFF));
  }
  void add(const std::string& text) { add(std::string_view(text)); }
  void add(const char* text) { add(std::string_view(text)); }
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  void add(I value) {
    auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void add(bool value) { bytes_.push_back(value ? 1 : 0); }
  template <class A, class B>
  void add(const std::pair<A, B>& pair) {
    add(pair.first);
    add(pair.second);
  }
  template <class... T>
  void add(const std::tuple<T...>& tuple) {
    std::apply([&](const auto&... member) { (add(member), ...); }, tuple);
  }

  std::uint64_t digest() const {
    return siphash13({reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()});
  }
  void clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

template <class K>
concept RowKey = requires(KeyEncoder& e, const K& k) { e.add(k); };

template <RowKey K>
std::uint64_t key_token(const K& key) {
  thread_local KeyEncoder encoder;
  encoder.clear();
  encoder.add(key);
  return encoder.digest();
}

// The token of a section header: the section key mixed with how many earlier headers of this
// list had the same key (0 for the first), so two runs of one key get different tokens.
constexpr std::uint64_t section_token(std::uint64_t key, std::uint64_t occurrence) {
  std::uint64_t mixed = key ^ (occurrence * 0x9E3779B97F4A7C15ULL);
  mixed = (mixed << 29) | (mixed >> 35);
  return mixed ^ 0xD1B54A32D192ED03ULL;
}

// Supplementary rows (their sub-kind: 0 top spacer, 1 list header, 2 empty placeholder,
// 3 list footer, 4 bottom spacer) have fixed tokens.
inline constexpr std::uint64_t kSupplementTokenBase = 0x5DA75C0FF5E70001ULL;
constexpr std::uint64_t supplement_token(std::uint8_t sub_kind) { return kSupplementTokenBase + sub_kind; }

}  // namespace qiv_core::list
