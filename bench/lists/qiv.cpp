// The qiv side of scripts/bench lists: `list` of one label per row, in a 400 × 600 window,
// driven by the shared script (script.h). Rows live in a signal; each change writes it the way
// an application would, and the list finds the splice itself.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "qiv/launch.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/signal.hpp"

extern "C" {
#include "script.h"
}

namespace {

// Feeds the shared script's rows into a signal that a declarative list reads. The script calls the
// four functions in kOps; each writes the signal, and the list's item source reads it back, keyed
// by Row::key. After launch, the lifecycle callback finds the GTK list view in the window and
// hands it to script_watch, which does the timing.
struct Row {
  int key = 0;
  std::string text;
  bool operator==(const Row&) const = default;
};

qiv_reactive::Signal<std::vector<Row>>* rows_signal;

// Copies the texts into std::string, because the script frees and replaces its own strings between
// cases.
std::vector<Row> copy_rows(const ScriptRow* rows, int count) {
  std::vector<Row> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back({rows[i].key, rows[i].text});
  return out;
}

void replace_all(const ScriptRow* rows, int count) { rows_signal->set(copy_rows(rows, count)); }
// The script has already swapped its own array, so only the two positions are needed here.
void swapped(const ScriptRow*, int, int a, int b) {
  rows_signal->update([&](std::vector<Row>& v) { std::swap(v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)]); });
}
void removed(const ScriptRow*, int, int at) {
  rows_signal->update([&](std::vector<Row>& v) { v.erase(v.begin() + at); });
}
void appended(const ScriptRow* rows, int count, int from) {
  rows_signal->update([&](std::vector<Row>& v) {
    for (int i = from; i < count; ++i) v.push_back({rows[i].key, rows[i].text});
  });
}
// Positional, so the order must match the fields of ScriptOps.
const ScriptOps kOps{replace_all, swapped, removed, appended};

// Searches depth first and returns the first match, or null if the subtree has none.
GtkWidget* find_list_view(GtkWidget* w) {
  if (GTK_IS_LIST_VIEW(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = find_list_view(c)) return found;
  return nullptr;
}

}  // namespace

int main() {
  script_start_clock();
  qiv_spec::WindowOptions options;
  options.title = "Lists";
  options.size = {400, 600};
  qiv_core::lifecycle::on_lifecycle(qiv_spec::Lifecycle::DidLaunch, [] {
    GListModel* tops = gtk_window_get_toplevels();
    // g_list_model_get_item returns a new reference, released below once the script is attached;
    // it is null when there is no toplevel.
    GtkWidget* window = GTK_WIDGET(g_list_model_get_item(tops, 0));
    GtkWidget* view = window ? find_list_view(window) : nullptr;
    if (!view) {
      fprintf(stderr, "bench lists: no list view in the window\n");
      _exit(1);
    }
    // The script reads this parent as a GtkScrolledWindow, so the list view must be its direct
    // child.
    script_watch(window, view, gtk_widget_get_parent(view));
    g_object_unref(window);
  });
  qiv::launch(options, [] {
    // Static, because the script keeps writing through rows_signal long after this lambda has
    // returned.
    static qiv_reactive::Signal<std::vector<Row>> rows{std::vector<Row>{}};
    rows_signal = &rows;
    // Calls replace_all at once, so rows_signal has to be set first.
    script_begin(&kOps);
    return qiv_pieces::list(qiv_pieces::items([] { return rows_signal->get(); }, [](const Row& r) { return r.key; }),
                            [](const qiv_pieces::RowData<Row>& row) {
                              return qiv_pieces::label([row] { return row.item.get().text; }).any();
                            })
        .any();
  });
  return 0;
}
