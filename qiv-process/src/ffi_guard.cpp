/*
 * Contains exceptions caught at native boundaries: logs their text, then runs one process-wide
 * recovery hook. The mutex guards the hook pointer, not the hook's run.
 */
#include "qiv_process/ffi_guard.hpp"

#include <memory>
#include <mutex>

#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_process {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const std::function<void()>> hook;

}  // namespace

void set_recovery_hook(std::function<void()> next) {
  auto fresh = next ? std::make_shared<const std::function<void()>>(std::move(next)) : nullptr;
  std::lock_guard lock(hook_mutex);
  hook = std::move(fresh);
}

void contain_ffi_panic(std::exception_ptr error) noexcept {
  // Logging may itself throw; swallowing that here lets the hook still run.
  try {
    auto message = panic_message(error);
    log::error("qiv_process::ffi_guard", "panic contained at an FFI boundary: {}",
               message ? std::string_view(*message) : std::string_view("<non-string panic>"));
  } catch (...) {
  }
  std::shared_ptr<const std::function<void()>> current;
  {
    std::lock_guard lock(hook_mutex);
    // Sharing ownership keeps the function alive if another thread replaces the hook during its
    // run.
    current = hook;
  }
  // The hook runs outside the lock, and a failing hook must not escape either.
  if (current) {
    try {
      (*current)();
    } catch (...) {
    }
  }
}

}  // namespace qiv_process
