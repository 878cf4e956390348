#pragma once
// SHA-256 (FIPS 180-4).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qiv_process::sha256 {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
  Sha256() noexcept;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;
  // Ends the message; the object starts over afterwards.
  Digest finalize() noexcept;

private:
  void compress(const std::uint8_t* block) noexcept;

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

Digest digest(std::span<const std::uint8_t> bytes) noexcept;
Digest digest(std::string_view bytes) noexcept;
// Lower-case hexadecimal of a digest.
std::string to_hex(const Digest& digest);

}  // namespace qiv_process::sha256
