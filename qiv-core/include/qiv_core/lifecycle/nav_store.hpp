#pragma once
// The store in which the navigation remembers its routes (load and save of a text under a
// key). Launch installs the preferences-backed store unless one is installed already.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_core {

struct NavStore {
  std::function<std::optional<std::string>(std::string_view key)> load;
  std::function<void(std::string_view key, std::string_view text)> save;
};

// Process-wide; replaces any earlier store.
void install_nav_store(NavStore store);
bool has_nav_store();
// The installed store, or none.
std::shared_ptr<const NavStore> nav_store();

}  // namespace qiv_core
