// The row diff. Sections: a flat token index · the subsequence · order arithmetic · diff_rows.
#include "qiv_core/list/diff_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

namespace qiv_core::list {
namespace {

// ---- a flat token index: open addressing, reused between calls on this thread

class TokenIndex {
 public:
  void reset(std::size_t expected) {
    std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, expected * 2));
    keys_.assign(cap, 0);
    values_.assign(cap, 0);
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
  }
  // False when the token is there already.
  bool insert(std::uint64_t token, std::uint32_t value) {
    for (std::size_t i = slot(token);; i = (i + 1) & mask_) {
      if (values_[i] == 0) {
        keys_[i] = token;
        values_[i] = value + 1;
        return true;
      }
      if (keys_[i] == token) return false;
    }
  }
  std::optional<std::uint32_t> find(std::uint64_t token) const {
    for (std::size_t i = slot(token);; i = (i + 1) & mask_) {
      if (values_[i] == 0) return std::nullopt;
      if (keys_[i] == token) return values_[i] - 1;
    }
  }

 private:
  std::size_t slot(std::uint64_t token) const {
    return static_cast<std::size_t>((token * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;  // value + 1; 0: empty
  std::size_t mask_ = 0;
  unsigned shift_ = 60;
};

// Membership only: the keys alone (half the memory of an index, so long lists stay in cache);
// token 0 has a flag of its own since 0 marks an empty slot.
class TokenSet {
 public:
  void reset(std::size_t expected) {
    std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, expected * 2));
    keys_.assign(cap, 0);
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
    zero_ = false;
  }
  // False when the token is there already.
  bool insert(std::uint64_t token) {
    if (token == 0) return !std::exchange(zero_, true);
    for (std::size_t i = static_cast<std::size_t>((token * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;;
         i = (i + 1) & mask_) {
      if (keys_[i] == 0) {
        keys_[i] = token;
        return true;
      }
      if (keys_[i] == token) return false;
    }
  }

 private:
  std::vector<std::uint64_t> keys_;
  std::size_t mask_ = 0;
  unsigned shift_ = 60;
  bool zero_ = false;
};

TokenIndex& scratch_index() {
  thread_local TokenIndex index;
  return index;
}
TokenSet& scratch_set() {
  thread_local TokenSet set;
  return set;
}

// ---- the subsequence: patience sorting with binary search and predecessor links

std::vector<bool> increasing_subsequence(const std::vector<std::uint32_t>& values) {
  const std::size_t n = values.size();
  std::vector<std::uint32_t> tails;
  std::vector<std::int64_t> pred(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = values[i];
    if (tails.empty() || values[tails.back()] < x) {
      if (!tails.empty()) pred[i] = tails.back();
      tails.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    auto at = std::lower_bound(tails.begin(), tails.end(), x,
                               [&](std::uint32_t t, std::uint32_t v) { return values[t] < v; });
    if (at != tails.begin()) pred[i] = *std::prev(at);
    *at = static_cast<std::uint32_t>(i);
  }
  std::vector<bool> in(n, false);
  for (std::int64_t i = tails.empty() ? std::int64_t{-1} : std::int64_t{tails.back()}; i >= 0; i = pred[static_cast<std::size_t>(i)])
    in[static_cast<std::size_t>(i)] = true;
  return in;
}

// ---- order arithmetic: indexes in the working order without materialising it

class Fenwick {
 public:
  explicit Fenwick(std::size_t n, int fill) : tree_(n + 1, 0) {
    for (std::size_t i = 0; i < n; ++i) add(i, fill);
  }
  void add(std::size_t i, int delta) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    total_ += delta;
  }
  // Sum of the first n slots.
  int prefix(std::size_t n) const {
    int sum = 0;
    for (; n > 0; n -= n & (~n + 1)) sum += tree_[n];
    return sum;
  }
  int total() const { return total_; }

 private:
  std::vector<int> tree_;
  int total_ = 0;
};

// The working order of the middle rows while new positions are walked from the last: the
// subsequence's rows stay where they were; every other row is placed directly before its
// successor, so what is placed forms runs that end at a subsequence row (or at the end).
class WorkingOrder {
 public:
  WorkingOrder(const std::vector<std::uint32_t>& survivors, const std::vector<bool>& in_lis,
               const std::vector<std::uint32_t>& placed_values, std::size_t positions)
      : positions_(positions), placed_(placed_values), fp_(placed_values.size(), 0), fn_(0, 0) {
    for (std::size_t r = 0; r < survivors.size(); ++r) {
      if (in_lis[r]) {
        lis_ranks_.push_back(static_cast<std::uint32_t>(r));
        lis_values_.push_back(survivors[r]);
      } else {
        moved_ranks_.push_back(static_cast<std::uint32_t>(r));
      }
    }
    fn_ = Fenwick(moved_ranks_.size(), 1);
  }

  // Index of the not yet placed moving row of rank r (slot: its place among the movers).
  std::size_t index_of_mover(std::uint32_t rank, std::size_t slot) const {
    std::size_t k = lis_before(rank);
    int placed_before = k > 0 ? fp_.prefix(placed_below(lis_values_[k - 1])) : 0;
    return k + static_cast<std::size_t>(fn_.prefix(slot) + placed_before);
  }
  // Index of position q (placed or in the subsequence); q == positions: the end.
  std::size_t index_of(std::size_t q) const {
    auto i = static_cast<std::size_t>(std::lower_bound(lis_values_.begin(), lis_values_.end(), q) - lis_values_.begin());
    const std::size_t v = i < lis_values_.size() ? lis_values_[i] : positions_;
    const std::size_t at = i < lis_values_.size() ? index_of_lis(i) : end();
    return at - (v - q);
  }
  void take_mover(std::size_t slot) { fn_.add(slot, -1); }
  void place(std::uint32_t value) { fp_.add(placed_below(value), 1); }

 private:
  std::size_t lis_before(std::uint32_t rank) const {
    return static_cast<std::size_t>(std::lower_bound(lis_ranks_.begin(), lis_ranks_.end(), rank) - lis_ranks_.begin());
  }
  std::size_t placed_below(std::uint32_t value) const {
    return static_cast<std::size_t>(std::lower_bound(placed_.begin(), placed_.end(), value) - placed_.begin());
  }
  std::size_t index_of_lis(std::size_t i) const {
    auto movers_before = static_cast<std::size_t>(
        std::lower_bound(moved_ranks_.begin(), moved_ranks_.end(), lis_ranks_[i]) - moved_ranks_.begin());
    return i + static_cast<std::size_t>(fn_.prefix(movers_before) + fp_.prefix(placed_below(lis_values_[i])));
  }
  std::size_t end() const { return lis_values_.size() + static_cast<std::size_t>(fn_.total() + fp_.total()); }

  std::size_t positions_;
  const std::vector<std::uint32_t>& placed_;  // sorted values of the rows that get placed
  std::vector<std::uint32_t> lis_ranks_, lis_values_, moved_ranks_;
  Fenwick fp_;  // placed rows, by value
  Fenwick fn_;  // movers still at their old place, by rank

 public:
  const std::vector<std::uint32_t>& moved_ranks() const { return moved_ranks_; }
};

RowDiff reload() { return RowDiff{true, {}}; }

}  // namespace

// ---- diff_rows

namespace {

// The length of the common prefix: blocks compared with memcmp first (a scan at memory speed),
// then the block with the difference element by element.
std::size_t common_prefix(const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  constexpr std::size_t kBlock = 512;
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock * sizeof(std::uint64_t)) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The length of the common suffix of a[0, an) and b[0, bn), at most `limit`.
std::size_t common_suffix(const std::uint64_t* a, std::size_t an, const std::uint64_t* b, std::size_t bn,
                          std::size_t limit) {
  constexpr std::size_t kBlock = 512;
  std::size_t s = 0;
  while (s + kBlock <= limit &&
         std::memcmp(a + an - s - kBlock, b + bn - s - kBlock, kBlock * sizeof(std::uint64_t)) == 0)
    s += kBlock;
  while (s < limit && a[an - 1 - s] == b[bn - 1 - s]) ++s;
  return s;
}

}  // namespace

RowDiff diff_rows(std::span<const std::uint64_t> old_t, std::span<const std::uint64_t> new_t, bool old_unique) {
  const std::size_t on = old_t.size(), nn = new_t.size(), shorter = std::min(on, nn);
  const std::size_t p = common_prefix(old_t.data(), new_t.data(), shorter);
  if (p == on && on == nn) return {};  // identical
  if (old_t.empty() || new_t.empty()) return reload();
  const std::size_t s = common_suffix(old_t.data(), on, new_t.data(), nn, shorter - p);
  const auto om = old_t.subspan(p, on - p - s);
  const auto nm = new_t.subspan(p, nn - p - s);

  // Repeated tokens reload. The shared rows are checked against the new middle; without the
  // caller's word the old list is checked whole (which covers the shared rows themselves).
  TokenIndex& index = scratch_index();
  index.reset(nm.size());
  for (std::size_t i = 0; i < nm.size(); ++i)
    if (!index.insert(nm[i], static_cast<std::uint32_t>(i))) return reload();
  auto shared_hit = [&](std::span<const std::uint64_t> part) {
    // A few new tokens are compared directly: a plain scan the compiler vectorizes.
    if (nm.size() <= 4) {
      for (std::uint64_t x : nm) {
        bool hit = false;
        for (std::uint64_t t : part) hit |= t == x;
        if (hit) return true;
      }
      return false;
    }
    for (std::uint64_t t : part)
      if (index.find(t)) return true;
    return false;
  };
  if (shared_hit(old_t.first(p)) || shared_hit(old_t.last(s))) return reload();
  if (!old_unique) {
    TokenSet& seen = scratch_set();
    seen.reset(on);
    for (std::uint64_t t : old_t)
      if (!seen.insert(t)) return reload();
  }

  RowDiff out;
  // An append: one insert at the old length per new row.
  if (om.empty() && s == 0) {
    if (nm.size() > kMaxSpliceOps) return reload();
    for (std::size_t i = nm.size(); i-- > 0;) out.ops.push_back(RowDelta::insert(on, nm[i]));
    return out;
  }

  // Deletions, descending; the survivors' new positions in their old order.
  std::vector<std::uint32_t> survivors;
  for (std::size_t i = om.size(); i-- > 0;) {
    if (auto at = index.find(om[i]))
      survivors.push_back(*at);
    else
      out.ops.push_back(RowDelta::remove(p + i));
  }
  std::reverse(survivors.begin(), survivors.end());
  if (survivors.empty() && p + s == 0) return reload();

  const std::vector<bool> in_lis = increasing_subsequence(survivors);
  const auto kept = static_cast<std::size_t>(std::count(in_lis.begin(), in_lis.end(), true));
  const std::size_t deletions = out.ops.size();
  const std::size_t inserts = nm.size() - survivors.size();
  const std::size_t moves = survivors.size() - kept;
  if (deletions + inserts + moves > kMaxSpliceOps) return reload();
  if (inserts + moves == 0) return out;

  // What each new middle position is: a subsequence row, a mover (its rank) or a new row.
  constexpr std::uint32_t kNew = 0xFFFFFFFF, kKept = 0xFFFFFFFE;
  std::vector<std::uint32_t> role(nm.size(), kNew);
  for (std::size_t r = 0; r < survivors.size(); ++r)
    role[survivors[r]] = in_lis[r] ? kKept : static_cast<std::uint32_t>(r);
  std::vector<std::uint32_t> placed;  // sorted values of movers and new rows
  placed.reserve(inserts + moves);
  for (std::size_t v = 0; v < nm.size(); ++v)
    if (role[v] != kKept) placed.push_back(static_cast<std::uint32_t>(v));

  WorkingOrder order(survivors, in_lis, placed, nm.size());
  const auto& movers = order.moved_ranks();
  for (std::size_t q = nm.size(); q-- > 0;) {
    const std::uint32_t r = role[q];
    if (r == kKept) continue;
    if (r == kNew) {
      const std::size_t j = order.index_of(q + 1);
      order.place(static_cast<std::uint32_t>(q));
      out.ops.push_back(RowDelta::insert(p + j, nm[q]));
      continue;
    }
    const auto slot = static_cast<std::size_t>(std::lower_bound(movers.begin(), movers.end(), r) - movers.begin());
    const std::size_t j = order.index_of_mover(r, slot);
    order.take_mover(slot);
    const std::size_t k = order.index_of(q + 1);
    order.place(static_cast<std::uint32_t>(q));
    if (j != k) out.ops.push_back(RowDelta::move(p + j, p + k));
  }
  return out;
}

std::vector<std::size_t> repeated_rows(std::span<const std::uint64_t> tokens) {
  std::vector<std::size_t> out;
  TokenSet& seen = scratch_set();
  seen.reset(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (!seen.insert(tokens[i])) out.push_back(i);
  return out;
}

bool apply_deltas(std::vector<std::uint64_t>& tokens, std::span<const RowDelta> deltas) {
  for (const RowDelta& d : deltas) {
    switch (d.kind) {
      case RowDelta::Kind::Insert:
        if (d.at > tokens.size()) return false;
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(d.at), d.token);
        break;
      case RowDelta::Kind::Delete:
        if (d.at >= tokens.size()) return false;
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(d.at));
        break;
      case RowDelta::Kind::Move: {
        if (d.at >= tokens.size() || d.to >= tokens.size()) return false;
        std::uint64_t t = tokens[d.at];
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(d.at));
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(d.to), t);
        break;
      }
    }
  }
  return true;
}

}  // namespace qiv_core::list
