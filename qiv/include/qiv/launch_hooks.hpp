#pragma once
// The launch steps whose subsystems plug in later. Each hook is empty until its subsystem
// installs it, and an empty hook makes its step a no-op.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/event.hpp"

namespace qiv {

struct LaunchHooks {
  // Automation reads its own environment (first launch step).
  std::function<void()> init_automation;
  // The motion layer's frame requester (asks the tree for frame callbacks).
  std::function<void()> install_frame_requester;
  // Undo and edit commands of the application menu.
  std::function<void(bool redo)> undo_redo;
  std::function<void(const qiv_spec::ev::EditCommand&)> edit_command;
  // Navigation: a route requested by the backend, the route-change notifier, the launch deep
  // link (none: there is none), navigating to a route (false: no route matched), the current
  // route and handing a route to the tree.
  std::function<void(const std::string& route)> handle_route_request;
  std::function<void()> install_route_notifier;
  std::function<std::optional<std::string>()> launch_deep_link;
  std::function<bool(const std::string& route)> navigate;
  std::function<std::optional<std::string>()> current_route;
  std::function<void(const std::string& route)> set_route;
  // Menus: the dock menu.
  std::function<void()> install_dock_menu;
  // Automation: the automatic drive with the value of QIV_AUTODRIVE.
  std::function<void(const std::string& value)> autodrive;
};

// The process's hooks (main thread), which start as the defaults.
LaunchHooks& launch_hooks();
// What the facade fills in: automation's start-up (qiv_script::init), the automatic drive
// (qiv_core::autodrive) and the frame requester.
LaunchHooks default_launch_hooks();

}  // namespace qiv
