// qiv::launch and qiv_main on the GTK backend.
#include "qiv/launch.hpp"
#include "qiv_part_clipboard/gtk_pasteboard.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

namespace qiv {

void launch(qiv_spec::WindowOptions options, RootFn root) {
  // The root function runs on the main thread once GTK has a display: the moment the
  // clipboard can be bound to it, before any piece can copy or paste.
  RootFn with_clipboard = [root = std::move(root)]() {
    static const bool installed = qiv_part_clipboard::install_gtk_pasteboard();
    (void)installed;
    return root();
  };
  launch_with<qiv_toolkit_gtk::Gtk>(std::move(options), std::move(with_clipboard));
}

}  // namespace qiv
