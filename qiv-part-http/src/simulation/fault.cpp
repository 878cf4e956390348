/*
 * Hashes a key, seed and attempt number into a repeatable fraction, so equal inputs give the same
 * simulated outcome.
 */
#include "qiv_part_http/simulation.hpp"

namespace qiv_part_http::simulation {

double fault_sample(std::string_view key, std::uint64_t seed, std::uint64_t attempt) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= seed ^ (attempt * 0x9e3779b97f4a7c15ull);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  // Keeps 53 bits, a double's full precision, so the result stays below 1.
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

}  // namespace qiv_part_http::simulation
