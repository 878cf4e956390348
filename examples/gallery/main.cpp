// The piece gallery in a GTK window. QIV_GALLERY_SNAPSHOT=<file.png> saves the window's
// content once it is laid out and quits.

#include <cstdio>
#include <fstream>
#include <memory>

#include "gallery.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/env.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

int main() {
  auto gtk = std::make_shared<qiv_toolkit_gtk::Gtk>();
  qiv_spec::WindowOptions options;
  options.title = "Piece gallery";
  options.size = {900, 1240};
  auto scope = std::make_shared<qiv_reactive::Scope>(qiv_reactive::Scope::root());
  int status = 0;
  gtk->run(
      [gtk, scope, &status] {
        auto tree = std::make_unique<qiv_toolkit_gtk::GtkTree>(gtk);
        auto size = gtk->primary_usable_size();
        qiv_core::RNode root = tree->create_root(gtk->primary_content(), size.width, size.height);
        tree->set_layout(root, std::make_shared<qiv_core::layout::FillThrough>());
        qiv_core::install_tree(std::move(tree));
        gtk->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
        qiv_reactive::install_scheduler([gtk] { gtk->post([] { qiv_reactive::flush_now(); }); });
        qiv_reactive::on_turn_end([] { qiv_core::try_with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); }); });
        qiv_gallery::install_catalog();
        *scope = qiv_reactive::Scope::child();
        scope->enter([&] {
          qiv_core::BuildCx cx(root);
          qiv_gallery::gallery().build(cx);
        });
        qiv_core::with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); });
        if (auto path = qiv_process::env("QIV_GALLERY_SNAPSHOT")) {
          gtk->post_delayed(1500, [gtk, path = *path, &status] {
            auto png = gtk->snapshot_window();
            if (png) {
              std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                          static_cast<std::streamsize>(png->size()));
            } else {
              std::fprintf(stderr, "qiv-gallery: snapshot failed: %s\n", png.error().c_str());
              status = 1;
            }
            gtk->quit_app();
          });
        }
      },
      options);
  return status;
}
