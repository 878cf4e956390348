#pragma once
// The largest single heap request (malloc, calloc, realloc) made by any thread while a watch
// is open. Not available in sanitizer builds, whose allocator cannot be wrapped.

#include <cstddef>

namespace qiv_toolkit_gtk::testing {

bool allocation_watch_available();

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  std::size_t largest() const;
};

}  // namespace qiv_toolkit_gtk::testing
