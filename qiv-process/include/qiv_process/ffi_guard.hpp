#pragma once
// The failure guard for native boundaries (toolkit callbacks, thread entries): nothing thrown may
// unwind into a C frame. A contained failure is logged, the recovery hook runs, and the callback
// answers a neutral value.

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace qiv_process {

// Replaces the hook run after every contained failure (launch installs the reactive runtime's
// recovery). Safe from any thread; an empty function removes the hook.
void set_recovery_hook(std::function<void()> hook);

// Logs "panic contained at an FFI boundary: <message>" (or "<non-string panic>") at error level
// with target qiv_process::ffi_guard, then runs the recovery hook. Never throws.
void contain_ffi_panic(std::exception_ptr error) noexcept;

// Runs fn; on a failure contains it and returns `neutral` instead.
template <class T, class F>
T guard(T neutral, F&& fn) noexcept {
  try {
    return std::invoke(std::forward<F>(fn));
  } catch (...) {
    contain_ffi_panic(std::current_exception());
    return neutral;
  }
}

// The void form: runs fn and contains a failure.
template <class F>
void guard(F&& fn) noexcept {
  try {
    std::invoke(std::forward<F>(fn));
  } catch (...) {
    contain_ffi_panic(std::current_exception());
  }
}

}  // namespace qiv_process
