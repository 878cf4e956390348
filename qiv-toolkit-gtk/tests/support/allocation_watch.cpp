// Wraps glibc's allocator entry points for the whole test program: the executable's
// definitions come first in symbol lookup, so gdk-pixbuf's loaders reach these too.
#include "support/allocation_watch.hpp"

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Notes the size of each request in one shared maximum while at least one watch is open, then
// passes the call on to glibc. A watch resets the maximum when it opens, and threads update it
// without a lock. Sanitizer builds define this macro, which drops the wrappers and makes the
// availability check answer false.
#define QIV_NO_ALLOCATION_WATCH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QIV_NO_ALLOCATION_WATCH 1
#endif
#endif

namespace {
std::atomic<int> open_watches{0};
std::atomic<std::size_t> largest_request{0};

[[maybe_unused]] void note(std::size_t n) {
  if (open_watches.load(std::memory_order_relaxed) == 0) return;
  std::size_t seen = largest_request.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored more: with n =
  // 300 and 500 just stored, 300 > 500 is false.
  while (n > seen && !largest_request.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}
}  // namespace

#ifndef QIV_NO_ALLOCATION_WATCH
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n) noexcept {
  note(n);
  // Calling malloc here would re-enter this wrapper without end.
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  std::size_t total = 0;
  // A product that overflows is noted as the largest size_t, not as its small wrapped value.
  note(__builtin_mul_overflow(count, size, &total) ? static_cast<std::size_t>(-1) : total);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t n) noexcept {
  note(n);
  return __libc_realloc(p, n);
}
}
#endif

namespace qiv_toolkit_gtk::testing {

bool allocation_watch_available() {
#ifdef QIV_NO_ALLOCATION_WATCH
  return false;
#else
  return true;
#endif
}

AllocationWatch::AllocationWatch() {
  // The maximum is shared, so opening a nested watch also clears what the outer one has seen.
  largest_request.store(0);
  open_watches.fetch_add(1);
}
AllocationWatch::~AllocationWatch() { open_watches.fetch_sub(1); }
std::size_t AllocationWatch::largest() const { return largest_request.load(); }

}  // namespace qiv_toolkit_gtk::testing
