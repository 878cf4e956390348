#pragma once
// Per-object side storage for backends: a map from a native object's identity (its address)
// to a value, owned by one thread. Every table registers itself with its thread when built, so
// that `sidetable::sweep(key)` — called when the backend releases a native object — drops the
// object's entry from every table at once.
//
// The map sits in a single-owner cell: each operation borrows it for the length of the call.
// Touching a table while `with` holds it, or from another thread, is misuse and panics. A sweep
// that arrives while a table is borrowed is applied as soon as the borrow ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qiv_spec {

namespace sidetable {

using Key = std::uintptr_t;

inline Key key_of(const void* object) { return reinterpret_cast<Key>(object); }

// Removes `key` from every table built on this thread; a key no table holds is ignored.
void sweep(Key key);

namespace detail {

struct Sweeper {
  virtual ~Sweeper() = default;
  virtual void sweep(Key key) = 0;
};

void enlist(std::weak_ptr<Sweeper> sweeper);
[[noreturn]] void misuse(const char* what);

}  // namespace detail
}  // namespace sidetable

template <class T>
class SideTable {
public:
  using Key = sidetable::Key;
  using Teardown = std::function<void(Key, T&&)>;

  static SideTable build() { return SideTable(Teardown{}); }
  // A table whose values dropped by `sweep` or `remove` are handed to `teardown` (outside the
  // borrow, so it may use the table).
  static SideTable with_teardown(Teardown teardown) { return SideTable(std::move(teardown)); }

  // The previous value under the key, if any.
  std::optional<T> insert(Key key, T value) {
    Borrow b(*cell_);
    auto [it, fresh] = b->map.try_emplace(key, std::move(value));
    if (fresh) return std::nullopt;
    std::optional<T> previous(std::move(it->second));
    it->second = std::move(value);
    return previous;
  }

  std::optional<T> get(Key key) const
    requires std::is_copy_constructible_v<T>
  {
    Borrow b(*cell_);
    auto it = b->map.find(key);
    if (it == b->map.end()) return std::nullopt;
    return it->second;
  }

  std::optional<T> take(Key key) {
    Borrow b(*cell_);
    auto it = b->map.find(key);
    if (it == b->map.end()) return std::nullopt;
    std::optional<T> value(std::move(it->second));
    b->map.erase(it);
    return value;
  }

  bool contains(Key key) const {
    Borrow b(*cell_);
    return b->map.contains(key);
  }

  // True when there was an entry.
  bool remove(Key key) {
    std::optional<T> value = take(key);
    if (!value) return false;
    if (cell_->teardown) cell_->teardown(key, std::move(*value));
    return true;
  }

  // Runs f on the value under the key, holding the table for the call; none without an entry
  // (a void f gives a flag instead).
  template <class F>
  auto with(Key key, F&& f) {
    using R = std::invoke_result_t<F, T&>;
    Borrow b(*cell_);
    auto it = b->map.find(key);
    if constexpr (std::is_void_v<R>) {
      if (it == b->map.end()) return false;
      std::invoke(std::forward<F>(f), it->second);
      return true;
    } else {
      if (it == b->map.end()) return std::optional<R>{};
      return std::optional<R>(std::invoke(std::forward<F>(f), it->second));
    }
  }

  std::size_t size() const {
    Borrow b(*cell_);
    return b->map.size();
  }

private:
  struct Cell : sidetable::detail::Sweeper {
    std::unordered_map<Key, T> map;
    Teardown teardown;
    std::thread::id owner = std::this_thread::get_id();
    bool borrowed = false;
    std::vector<Key> deferred;

    void sweep(Key key) override {
      if (borrowed) {
        deferred.push_back(key);
        return;
      }
      auto it = map.find(key);
      if (it == map.end()) return;
      T value = std::move(it->second);
      map.erase(it);
      if (teardown) teardown(key, std::move(value));
    }
  };

  class Borrow {
  public:
    explicit Borrow(Cell& cell) : cell_(cell) {
      if (cell.owner != std::this_thread::get_id()) sidetable::detail::misuse("used off the thread that built it");
      if (cell.borrowed) sidetable::detail::misuse("already in use");
      cell.borrowed = true;
    }
    ~Borrow() {
      cell_.borrowed = false;
      std::vector<Key> keys;
      keys.swap(cell_.deferred);
      for (Key k : keys) cell_.sweep(k);
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Cell* operator->() const { return &cell_; }

  private:
    Cell& cell_;
  };

  explicit SideTable(Teardown teardown) : cell_(std::make_shared<Cell>()) {
    cell_->teardown = std::move(teardown);
    sidetable::detail::enlist(cell_);
  }

  std::shared_ptr<Cell> cell_;
};

}  // namespace qiv_spec
