#pragma once
// The node tree over the GTK backend, compiled once in this module.
//
//   auto gtk = std::make_shared<qiv_toolkit_gtk::Gtk>();
//   auto tree = std::make_unique<qiv_toolkit_gtk::GtkTree>(gtk);

#include "qiv_core/tree/tree.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"

extern template class qiv_core::Tree<qiv_toolkit_gtk::Gtk>;

namespace qiv_toolkit_gtk {
using GtkTree = qiv_core::Tree<Gtk>;
}  // namespace qiv_toolkit_gtk
