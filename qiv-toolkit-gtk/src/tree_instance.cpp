// The one instantiation of the node tree for this backend.
#include "qiv_core/tree/tree_impl.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

template class qiv_core::Tree<qiv_toolkit_gtk::Gtk>;
