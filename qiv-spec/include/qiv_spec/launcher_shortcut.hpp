#pragma once
// A quick action the desktop offers outside the application's windows (a launcher's or
// dock's menu): chosen, it reaches the application by its identifier.

#include <optional>
#include <string>

#include "qiv_spec/icon.hpp"

namespace qiv_spec {

struct LauncherShortcut {
  std::string identifier;  // [A-Za-z0-9-]: what the desktop hands back
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<Icon> icon;

  bool operator==(const LauncherShortcut&) const = default;
};

}  // namespace qiv_spec
