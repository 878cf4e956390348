/*
 * Holds one backend name and toolkit key for the whole process. The first set_backend_identity
 * call stores both and returns true; later calls change nothing and return false. The stored
 * strings are then never replaced, so views of them stay valid.
 */
#include "qiv_core/lifecycle/identity.hpp"

#include <mutex>
#include <string>

namespace qiv_core {
namespace {
struct Identity {
  std::once_flag once;
  std::string name;
  std::string key;
  bool set = false;
};
Identity& identity() {
  static Identity i;
  return i;
}
}  // namespace

std::string_view backend_name() noexcept { return identity().name; }
std::string_view toolkit_key() noexcept { return identity().key; }
bool is_test_backend() noexcept { return identity().key == "mock"; }

bool set_backend_identity(std::string_view name, std::string_view key) {
  bool did = false;
  std::call_once(identity().once, [&] {
    identity().name = std::string(name);
    identity().key = std::string(key);
    did = true;
  });
  return did;
}

std::string_view decorate_window_title(std::string_view title) noexcept { return title; }

}  // namespace qiv_core
