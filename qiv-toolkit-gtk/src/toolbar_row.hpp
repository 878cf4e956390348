#pragma once
// The toolbar row of a window (toolbar.cpp): built by the first edit, dropped when emptied.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal.hpp"

namespace qiv_toolkit_gtk {

struct ToolbarRow;

// A row named "qiv.toolbar.<number>" (CSS class "toolbar") whose events name `root`.
std::shared_ptr<ToolbarRow> make_toolbar_row(Gtk& gtk, qiv_spec::NodeId key, qiv_spec::NodeId root, std::uint64_t number);
GtkWidget* toolbar_row_widget(const ToolbarRow& row);
bool toolbar_row_empty(const ToolbarRow& row);
void apply_toolbar_op(ToolbarRow& row, const qiv_spec::ToolbarOp& op);
void apply_toolbar_patch(ToolbarRow& row, const qiv_spec::ToolbarPatch& patch);
bool focus_toolbar_row_search(ToolbarRow& row);

// `ui_idle` is false for a while after a toolbar edit, while the window settles.
void note_chrome_edit(Gtk::State& state);
bool chrome_settled(const Gtk::State& state);

// "_" shown as written in a menu label (GTK reads a single one as a mnemonic).
std::string escape_mnemonic(std::string_view text);

}  // namespace qiv_toolkit_gtk
