#pragma once
// Drag and drop (dnd.cpp): the content a drag carries, and what tests read of a view's drags
// and drops.

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "qiv_spec/transfer_native.hpp"

namespace qiv_toolkit_gtk {

struct DndStats {
  std::uint64_t drags_started = 0;
  std::uint64_t drops_started = 0;  // drops answered (each finished once: taken or refused)
  std::uint64_t drops_taken = 0;
  std::uint64_t drops_refused = 0;
};
DndStats dnd_stats(GtkWidget* widget);

// The encoded offer under the internal type beside its first item in native form: plain text
// as a string, every file of its URI list as a file list, the rest as bytes.
GdkContentProvider* drag_content(std::vector<std::uint8_t> encoded, const qiv_spec::transfer::NativeItem& native);

}  // namespace qiv_toolkit_gtk
