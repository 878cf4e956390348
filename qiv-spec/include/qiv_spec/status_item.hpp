#pragma once
// A status (tray) item: an icon or title with a menu, kept by identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_spec/icon.hpp"
#include "qiv_spec/menu.hpp"

namespace qiv_spec {

struct StatusItemSpec {
  std::string id;
  std::optional<std::string> title;
  std::optional<Icon> icon;
  std::optional<std::string> tooltip;
  std::vector<MenuItem> menu;
  std::optional<std::uint64_t> action;  // chosen on a primary click when there is no menu
  bool visible = true;
  bool operator==(const StatusItemSpec&) const = default;
};

}  // namespace qiv_spec
