#pragma once
// A generational slot map: the tree's node storage. Keys carry the slot's version, so a key
// that outlives its node never reaches the slot's next occupant.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_core {

template <class T>
class SlotMap {
 public:
  // Slot index and version all ones would convert to the all-ones "no node" NodeId, so the
  // last index is never handed out and versions skip the all-ones value.
  static constexpr std::uint32_t kMaxSlots = std::numeric_limits<std::uint32_t>::max();

  static constexpr std::uint32_t next_version(std::uint32_t v) {
    ++v;
    if (v == 0 || v == std::numeric_limits<std::uint32_t>::max()) v = 1;
    return v;
  }

  RNode insert(T value) {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      slots_[index].version = next_version(slots_[index].version);
    } else {
      if (slots_.size() >= kMaxSlots) qiv_process::panic("qiv: node slots exhausted");
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{});
      slots_[index].version = 1;
    }
    slots_[index].value.emplace(std::move(value));
    ++size_;
    return RNode{index, slots_[index].version};
  }

  T* get(RNode key) {
    if (key.slot >= slots_.size()) return nullptr;
    Slot& s = slots_[key.slot];
    return s.version == key.version && s.value ? &*s.value : nullptr;
  }
  const T* get(RNode key) const { return const_cast<SlotMap*>(this)->get(key); }
  bool contains(RNode key) const { return get(key) != nullptr; }

  bool erase(RNode key) {
    if (!get(key)) return false;
    slots_[key.slot].value.reset();
    free_.push_back(key.slot);
    --size_;
    return true;
  }

  std::size_t size() const { return size_; }

  // Live entries in storage (slot) order.
  template <class F>
  void for_each(F&& f) const {
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) f(RNode{i, slots_[i].version}, *slots_[i].value);
  }

  // Test hook: the version the slot at `index` currently has (0 when never used).
  std::uint32_t version_at(std::uint32_t index) const {
    return index < slots_.size() ? slots_[index].version : 0;
  }
  // Test hook: sets a free slot's version, to exercise the wrap-around.
  void force_version(std::uint32_t index, std::uint32_t version) {
    if (index < slots_.size() && !slots_[index].value) slots_[index].version = version;
  }

 private:
  struct Slot {
    std::uint32_t version = 0;
    std::optional<T> value;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t size_ = 0;
};

}  // namespace qiv_core
