#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qiv_core::layout {

// Per-thread reusable buffers, one per nesting level: a layout that measures children
// (which lay out their own children) leases the buffer of its level, so buffers keep their
// capacity across measures and warm layout passes allocate nothing.
template <class T>
class Scratch {
 public:
  class Lease {
   public:
    explicit Lease(T* value) : value_(value) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { --depth_; }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    T* value_;
  };

  static Lease take() {
    if (depth_ == pool_.size()) pool_.push_back(std::make_unique<T>());
    return Lease(pool_[depth_++].get());
  }

 private:
  static inline thread_local std::vector<std::unique_ptr<T>> pool_;
  static inline thread_local std::size_t depth_ = 0;
};

}  // namespace qiv_core::layout
