/*
 * Keeps one NavStore for the process behind a mutex. Installing swaps in a new const object, so a
 * reader keeps using the one it already holds.
 */
#include "qiv_core/lifecycle/nav_store.hpp"

#include <mutex>

namespace qiv_core {
namespace {
std::mutex g_lock;
std::shared_ptr<const NavStore> g_store;
}  // namespace

void install_nav_store(NavStore store) {
  std::lock_guard guard(g_lock);
  g_store = std::make_shared<const NavStore>(std::move(store));
}
bool has_nav_store() {
  std::lock_guard guard(g_lock);
  return g_store != nullptr;
}
std::shared_ptr<const NavStore> nav_store() {
  std::lock_guard guard(g_lock);
  return g_store;
}

}  // namespace qiv_core
