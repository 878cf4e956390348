// hello-gtk: a column with a label, a button that changes the label through a signal, and a
// text field, built through the node tree on the GTK backend.
//
//   hello-gtk                 opens the window
//   hello-gtk --snapshot DIR  also writes DIR/hello-1.png, clicks the button, writes
//                             DIR/hello-2.png and quits
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_gtk/tree.hpp"

namespace {

using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_spec::Props;
namespace p = qiv_spec::props;

// Called directly once the nodes are built and posted by the event sink after each event, so it
// takes no arguments and looks up the installed tree itself.
void layout() {
  qiv_core::try_with_tree([](TreeOps& t) { t.layout_if_needed(); });
}

// A failed snapshot is reported on stderr and returned as false; the callers then set the exit
// status to 1 but carry on, so the run still reaches its quit call.
bool write_png(const std::string& path, const qiv_spec::SnapshotResult& png) {
  if (!png) {
    std::fprintf(stderr, "hello-gtk: snapshot failed: %s\n", png.error().c_str());
    return false;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                              static_cast<std::streamsize>(png->size()));
  std::printf("hello-gtk: wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Stays empty unless a directory follows the flag: "--snapshot" alone gives argc 2 and just
  // opens the window.
  std::string snapshot_dir = argc >= 3 && std::string(argv[1]) == "--snapshot" ? argv[2] : "";
  auto gtk = std::make_shared<qiv_toolkit_gtk::Gtk>();
  qiv_spec::WindowOptions options;
  options.title = "Hello GTK";
  options.size = {360, 220};
  qiv_reactive::Signal<int> clicks = qiv_reactive::Signal<int>::global(0);
  // Declared out here, like status, because the delayed snapshot callbacks use it by reference
  // after the start callback has returned.
  RNode button;
  int status = 0;

  gtk->run(
      [&] {
        auto owned = std::make_unique<qiv_toolkit_gtk::GtkTree>(gtk);
        // Ownership moves to install_tree below, so the raw pointer is kept to create the root
        // first.
        auto* tree = owned.get();
        auto size = gtk->primary_usable_size();
        RNode root = tree->create_root(gtk->primary_content(), size.width, size.height);
        qiv_core::install_tree(std::move(owned));
        // The sink holds a raw pointer, since a shared one stored inside the Gtk object would keep
        // that object alive through itself.
        gtk->set_event_sink([g = gtk.get()](qiv_spec::NodeId node, qiv_spec::Event event) {
          if (const auto* resized = event.get<qiv_spec::ev::WindowResized>()) {
            qiv_core::try_with_tree([&](TreeOps& t) {
              // The root takes the new size before the event is queued and the layout posted, so
              // that layout already works with the resized window.
              if (auto r = t.root_node()) t.set_root_size(*r, resized->size.width, resized->size.height);
            });
          }
          qiv_core::enqueue_event(node, std::move(event));
          g->post(layout);
        });

        RNode label;
        qiv_core::with_tree([&](TreeOps& t) {
          RNode column = t.create_node(
              "qiv.container", Props::of(p::ContainerPatch{.background = qiv_geometry::Color{0.95, 0.96, 0.98, 1}}),
              std::make_shared<qiv_core::layout::StackLayout>(12, qiv_core::layout::CrossAlign::Start,
                                                              qiv_core::layout::Axis::Vertical),
              {}, {});
          t.attach(root, column);
          t.set_layout(root, std::make_shared<qiv_core::layout::PaddingLayout>(16, 16, 16, 16));
          label = t.create_node("qiv.label",
                                Props::of(p::LabelPatch{.text = "Hello from qiv on GTK", .font_size = 18.0,
                                                        .weight = std::uint16_t{600}}),
                                std::make_shared<qiv_core::layout::LeafLayout>(), {}, {});
          t.attach(column, label);
          button = t.create_node("qiv.button", Props::of(p::ButtonPatch{.title = "Say hello again"}), std::make_shared<qiv_core::layout::LeafLayout>(), {}, {});
          t.attach(column, button);
          // The handler touches only the signal; the binding below carries the new count to the
          // label. Reading untracked keeps the handler from subscribing to the value it writes.
          t.on_event(button, std::make_shared<const std::function<void(const qiv_spec::Event&)>>(
                                 [clicks](const qiv_spec::Event& e) {
                                   if (e.is<qiv_spec::ev::Activate>()) clicks.set(clicks.get_untracked() + 1);
                                 }));
          RNode field = t.create_node("qiv.text_field", Props::of(p::TextFieldPatch{.placeholder = "Your name"}),
                                      std::make_shared<qiv_core::layout::LeafLayout>(), {}, {});
          t.attach(column, field);
        });
        // The label follows the signal.
        qiv_reactive::bind(
            [clicks] {
              // This tracked read is what makes the binding run again on a change. 0 gives the
              // greeting, 1 gives "Hello again (1 click)", 2 gives "Hello again (2 clicks)".
              int n = clicks.get();
              return n == 0 ? std::string("Hello from qiv on GTK")
                            : "Hello again (" + std::to_string(n) + (n == 1 ? " click)" : " clicks)");
            },
            [label](const std::string& text) {
              // The label node is captured by value because the local variable ends with the start
              // callback, while the binding runs on later clicks.
              qiv_core::with_tree([&](TreeOps& t) { t.patch(label, Props::of(p::LabelPatch{.text = text}), true); });
            });
        layout();

        if (snapshot_dir.empty()) return;
        // Waits so that the main loop can show and draw the window before the first picture.
        gtk->post_delayed(400, [&, gtk = gtk.get()] {
          if (!write_png(snapshot_dir + "/hello-1.png", gtk->snapshot_window())) status = 1;
          // Click the button as a user would: the native "clicked" signal.
          qiv_core::with_tree([&](TreeOps& t) {
            // The cast holds because the tree installed above is a GtkTree; view_of is needed to
            // reach the native widget.
            auto* tree = static_cast<qiv_toolkit_gtk::GtkTree*>(&t);
            if (auto* view = tree->view_of(button)) g_signal_emit_by_name(view->get(), "clicked");
          });
          // A second wait lets the queued click, the label patch and the posted layout finish
          // before the next picture.
          gtk->post_delayed(300, [&, gtk] {
            if (!write_png(snapshot_dir + "/hello-2.png", gtk->snapshot_window())) status = 1;
            // The count started at 0 and one click was emitted, so any value but 1 means the click
            // did not travel through the handler exactly once.
            if (clicks.get_untracked() != 1) status = 1;
            gtk->quit_app();
          });
        });
      },
      options);
  qiv_core::prepare_remount();
  // Remains 0 in a normal windowed run, as only the snapshot steps change it.
  return status;
}
