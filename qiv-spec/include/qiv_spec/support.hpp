#pragma once
// How a backend provides an optional feature, and the per-backend capability table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv_spec {

enum class Support : std::uint8_t { Native = 0, Emulated = 1, Unsupported = 2 };

std::string_view support_name(Support support) noexcept;

// One Support per capability ordinal. Ordinals past the end of the table (a capability newer
// than the backend) read as Unsupported, so a backend never has to know every capability.
class CapTable {
 public:
  static constexpr std::size_t kMaxOrdinals = 256;

  constexpr CapTable() { entries_.fill(Support::Unsupported); }

  // Every ordinal below `count` set to `fill`; the rest Unsupported.
  static constexpr CapTable uniform(std::size_t count, Support fill) {
    CapTable table;
    for (std::size_t i = 0; i < count && i < kMaxOrdinals; ++i) table.entries_[i] = fill;
    table.size_ = count < kMaxOrdinals ? count : kMaxOrdinals;
    return table;
  }

  constexpr Support get(std::size_t ordinal) const {
    return ordinal < size_ && ordinal < kMaxOrdinals ? entries_[ordinal] : Support::Unsupported;
  }
  // Grows the table as needed (the gap reads Unsupported).
  constexpr void set(std::size_t ordinal, Support support) {
    if (ordinal >= kMaxOrdinals) return;
    entries_[ordinal] = support;
    if (ordinal >= size_) size_ = ordinal + 1;
  }
  constexpr std::size_t size() const { return size_; }

  constexpr bool operator==(const CapTable&) const = default;

 private:
  std::array<Support, kMaxOrdinals> entries_{};
  std::size_t size_ = 0;
};

// "Cap::<name> is Unsupported on this toolkit" — what a piece or script step reports when it
// needs a capability that the backend does not offer.
std::string unsupported_capability_message(std::string_view cap_name);

}  // namespace qiv_spec
