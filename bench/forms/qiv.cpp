// The qiv side of scripts/bench forms: a form of 1 000 labeled rows (text fields, steppers,
// pickers and toggles), 25 to a section under a header, in a scrolled 640 × 800 window. The
// titles read one generation signal (the relabel writes it); one stepper's value is a signal.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "qiv/launch.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_pieces/stepper.hpp"
#include "qiv_reactive/signal.hpp"

extern "C" {
#include "script.h"
}

namespace {

using qiv_core::AnyPiece;
namespace qp = qiv_pieces;

// Describes the form as reactive pieces and gives the shared script two operations that write
// signals instead of touching widgets. The root function creates the signals and publishes them
// through two pointers, so the operations may run only after it has. Once the launch is reported,
// the GTK window is looked up and passed to the script, which times the frames from there.
qiv_reactive::Signal<int>* generation;
// Indexed by row number; only the stepper rows, where i % 4 == 1, read their signal, so kCommitRow
// must be one of them.
std::vector<qiv_reactive::Signal<double>>* counts;

void relabel() { generation->set(1); }
void commit_one() { (*counts)[kCommitRow].set(7); }
const FormOps kOps{relabel, commit_one};

AnyPiece control(int i) {
  switch (i % 4) {
    case 0:
      return qp::text_field(qiv_reactive::Signal<std::string>("Ada")).any();
    case 1:
      return qp::Stepper((*counts)[static_cast<std::size_t>(i)], 1, 8).any();
    case 2:
      return qp::picker(qiv_reactive::Signal<int>(0), {{0, "Economy"}, {1, "Business"}, {2, "First"}}).menu().any();
    default:
      return qp::toggle(qiv_reactive::Signal<bool>(false)).any();
  }
}

}  // namespace

int main() {
  script_start_clock();
  qiv_spec::WindowOptions options;
  options.title = "Forms";
  options.size = {640, 800};
  // Registered before the launch call, so that the handler is in place when the event comes.
  qiv_core::lifecycle::on_lifecycle(qiv_spec::Lifecycle::DidLaunch, [] {
    GListModel* tops = gtk_window_get_toplevels();
    GtkWidget* window = GTK_WIDGET(g_list_model_get_item(tops, 0));
    if (!window) {
      fprintf(stderr, "bench forms: no window\n");
      _exit(1);
    }
    script_watch(window, &kOps);
    // The list model returned its own reference, which ends here. The script keeps the bare
    // pointer, so the window must stay alive until the process exits.
    g_object_unref(window);
  });
  qiv::launch(options, [] {
    // Static, because the pointers and the title closures use these signals long after this
    // function has returned.
    static qiv_reactive::Signal<int> gen(0);
    static std::vector<qiv_reactive::Signal<double>> values;
    generation = &gen;
    counts = &values;
    // Filled before any row is built, since control() indexes into it.
    for (int i = 0; i < kFormRows; ++i) values.emplace_back(1.0);
    std::vector<AnyPiece> sections;
    for (int s = 0; s < kFormRows / kSectionRows; ++s) {
      std::vector<AnyPiece> rows;
      for (int r = 0; r < kSectionRows; ++r) {
        const int i = s * kSectionRows + r;
        // Passed as a function, not a finished string: reading the signal inside it ties each
        // title to the generation, so one write in relabel() updates all of them.
        auto title = [i] {
          char buf[64];
          script_title(i, generation->get(), buf, sizeof buf);
          return std::string(buf);
        };
        rows.push_back(qp::labeled(title, control(i)).any());
      }
      sections.push_back(qp::form_section(std::move(rows)).header("Section " + std::to_string(s + 1)).any());
    }
    return qp::scroll(qp::form(qp::column(std::move(sections)).spacing(20.0).padding(20.0))).any();
  });
  return 0;
}
