/*
 * Hashes a byte span to 64 bits with SipHash, using one round per 8-byte word and three to finish.
 * siphash13 feeds the whole words, then a last word with the leftover bytes and the length, into
 * one SipState.
 */
#include "qiv_core/list/key_token.hpp"

#include <bit>

namespace qiv_core::list {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // c = 1
    v0 ^= m;
  }
};

// Puts the first byte lowest whatever the machine's byte order, so hashes agree across platforms.
// n must not exceed 8.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipState s;  // keys zero: the initial constants stand as they are
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes.data() + i, 8));
  // At most 7 bytes are left over, so the top byte is free for the length: 11 bytes give one whole
  // word, then 3 bytes with 11 in bits 56 to 63.
  std::uint64_t last = load_le(bytes.data() + whole, bytes.size() - whole) |
                       (static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56);
  s.compress(last);
  s.v2 ^= 0xFF;
  s.round();  // d = 3
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace qiv_core::list
