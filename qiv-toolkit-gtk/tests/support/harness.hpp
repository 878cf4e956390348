#pragma once
// What a backend test needs from each backend: making one (none when it cannot run here),
// running its main loop until a condition holds, a window to put views in, and reading back
// children and texts the way a user would see them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal.hpp"
#include "qiv_spec/input_patches.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"
#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_gtk::testing {

template <class B>
struct Harness;

template <>
struct Harness<qiv_toolkit_mock::Mock> {
  using B = qiv_toolkit_mock::Mock;
  static std::shared_ptr<B> make() {
    auto mock = std::make_shared<B>();
    mock->set_text_reader([](const qiv_spec::Props& props) -> std::optional<std::string> {
      if (const auto* l = props.get<qiv_spec::props::LabelPatch>()) return l->text;
      return std::nullopt;
    });
    return mock;
  }
  static bool pump_until(B& b, const std::function<bool()>& done) {
    b.run_posted();
    return done();
  }
  static std::vector<qiv_spec::NodeId> children(B&, B::Handle& h) { return h->child_nodes(); }
  static std::optional<std::string> text(B&, B::Handle& h) { return h->text; }
  static void click(B& b, B::Handle& h) { b.emit(h->node, qiv_spec::ev::Activate{}); }
};

// Runs the GLib main context, waking at least every 10 ms, until `done` or 3 s have passed.
inline bool pump_gtk_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto start = std::chrono::steady_clock::now();
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() - start < limit) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return ok;
}

// Lets whatever GTK has pending (layout, focus changes, signals) happen.
inline void settle_gtk() { pump_gtk_until([] { return false; }, std::chrono::milliseconds(100)); }

template <>
struct Harness<Gtk> {
  using B = Gtk;
  static std::shared_ptr<B> make() {
    if (!Gtk::display_available()) return nullptr;
    return std::make_shared<Gtk>();
  }
  static bool pump_until(B&, const std::function<bool()>& done) { return pump_gtk_until(done); }
  static std::vector<qiv_spec::NodeId> children(B&, B::Handle& h) {
    std::vector<qiv_spec::NodeId> out;
    ViewState* vs = state_of(h.get());
    if (!vs || !vs->document) return out;
    for (GtkWidget* c = gtk_widget_get_first_child(vs->document); c; c = gtk_widget_get_next_sibling(c))
      if (ViewState* s = state_of(c)) out.push_back(s->node);
    return out;
  }
  static std::optional<std::string> text(B&, B::Handle& h) {
    if (GTK_IS_LABEL(h.get())) return std::string(gtk_label_get_text(GTK_LABEL(h.get())));
    if (GTK_IS_BUTTON(h.get()) && gtk_button_get_label(GTK_BUTTON(h.get())))
      return std::string(gtk_button_get_label(GTK_BUTTON(h.get())));
    return std::nullopt;
  }
  static void click(B&, B::Handle& h) { g_signal_emit_by_name(h.get(), "clicked"); }
};

// Every event the sink received, in order.
struct EventLog {
  std::vector<std::pair<qiv_spec::NodeId, qiv_spec::Event>> events;
  template <class T>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& [_, e] : events) n += e.template is<T>();
    return n;
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& [_, e] : events)
      if (const T* t = e.template get<T>()) out.push_back(*t);
    return out;
  }
};

template <class B>
void record_events(B& b, std::shared_ptr<EventLog> log) {
  b.set_event_sink([log](qiv_spec::NodeId node, qiv_spec::Event event) { log->events.emplace_back(node, std::move(event)); });
}

// A GTK backend for one test, skipped cleanly when no display can be opened.
class GtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Gtk::display_available()) GTEST_SKIP() << "no display";
    // Runs keep the primary window's frame in the configuration directory: never the user's.
    static const struct DataDir {
      std::string path;
      DataDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "qiv-gtk-tests-XXXXXX").string();
        path = g_mkdtemp(templ.data()) ? templ : "/nonexistent";
      }
      ~DataDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } data_dir;
    setenv("QIV_DATA_DIR", data_dir.path.c_str(), 1);
    gtk = std::make_shared<Gtk>();
    log = std::make_shared<EventLog>();
    record_events(*gtk, log);
  }
  void TearDown() override { gtk.reset(); }

  Gtk::Handle make(std::string_view kind, qiv_spec::Props props = {}, std::uint64_t node = 0) {
    return gtk->realize(qiv_spec::NodeId(node ? node : next_node_++), kind, props, {});
  }
  // A shown window whose content holds `view` at `frame`; waits until it is laid out.
  Gtk::Handle show(Gtk::Handle& view, qiv_geometry::Rect frame, qiv_spec::WindowOptions options = {}) {
    root_ = gtk->open_window(qiv_spec::NodeId(900), options, false);
    gtk->insert(root_, view, 0);
    gtk->set_frame(view, frame, nullptr);
    GtkWidget* w = view.get();
    pump_gtk_until([&] { return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) == static_cast<int>(frame.width()); });
    return root_;
  }

  std::shared_ptr<Gtk> gtk;
  std::shared_ptr<EventLog> log;
  Gtk::Handle root_;
  std::uint64_t next_node_ = 1;
};

}  // namespace qiv_toolkit_gtk::testing
