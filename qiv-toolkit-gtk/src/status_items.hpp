#pragma once
// Status items on the session bus (status_items.cpp).

namespace qiv_toolkit_gtk {

class Gtk;

// The items the engine set, shown through the session bus when the application has one.
void sync_status_items(Gtk& gtk);
// Whether a StatusNotifierWatcher is there to show them.
bool status_hosts_present(Gtk& gtk);
// Takes every item off the bus (the application ends).
void close_status_items(Gtk& gtk);

}  // namespace qiv_toolkit_gtk
