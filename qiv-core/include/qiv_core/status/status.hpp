#pragma once
// Status (tray) items, application progress and whether the application keeps running when
// its last window closes.
//
//   qiv_core::status::set_status_item(spec);     // inserts or replaces by id
//   qiv_core::status::set_keep_running(0);       // automatic: while a shown item exists
//
// While an item's menu is open (between begin_ and end_menu_tracking) its changes are held
// and applied when the menu closes; tracking also ends when the item or its host goes.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/event.hpp"
#include "qiv_spec/status_item.hpp"

namespace qiv_core::status {

void set_status_item(qiv_spec::StatusItemSpec spec);
// Forgets the item's menu action ids; an unknown id does nothing.
void remove_status_item(std::string_view id);
std::vector<qiv_spec::StatusItemSpec> status_items();
// The action ids of every item's menu and primary action.
std::vector<std::uint64_t> action_ids();
void send_items();
void reset_status();

// 0 automatic (while an item that a status host shows exists), 1 always, 2 never.
void set_keep_running(std::uint8_t policy);
std::uint8_t keep_running_policy();
bool keeps_running();
// Decides keep-running once at start.
void boot_sync();

// A token (never 0 or all ones) for the tracking of one item's menu.
std::uint64_t begin_menu_tracking(std::string_view id);
void end_menu_tracking(std::string_view id, std::uint64_t token);
bool is_tracking(std::string_view id);

// NaN is ignored, infinities clamped, other values clamped to 0..1; none removes it.
void set_app_progress(std::optional<double> value);
void set_dock_visible(bool visible);

// A backend's `Control` report for the application: an item's menu opened or closed, or the
// status hosts came or went. True when it was one.
bool handle_report(const qiv_spec::ev::Control& report);

// Pump routing of those reports and the window registry's keep-running policy (once per thread).
void install_status_hooks();

}  // namespace qiv_core::status
