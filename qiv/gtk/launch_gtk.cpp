// qiv::launch and qiv_main on the GTK backend.
#include "qiv/launch.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

namespace qiv {

void launch(qiv_spec::WindowOptions options, RootFn root) {
  launch_with<qiv_toolkit_gtk::Gtk>(std::move(options), std::move(root));
}

}  // namespace qiv
