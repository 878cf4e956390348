// The picker node: titles and selected index bound together, the claimed row title, choices.

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/forms.hpp"
#include "qiv_pieces/picker.hpp"
#include "qiv_spec/controls/value_text.hpp"

namespace qiv_pieces::inputs {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
namespace probe = qiv_core::probe;

// Ties the titles, the selected index and the enabled flag of PickerPatch to the probe readers for
// options, index and enabled state.
const qiv_core::ProbeFields<props::PickerPatch> kPickerProbe{probe::options(&props::PickerPatch::titles),
                                                            probe::selected_index(&props::PickerPatch::selected),
                                                            probe::enabled(&props::PickerPatch::enabled)};

namespace {
void patch(RNode node, props::PickerPatch p, bool affects_size) {
  with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(std::move(p)), affects_size); });
}

// Titles and index are kept as one value because an index has meaning only against the list it was
// read with.
struct Shown {
  std::vector<std::string> titles;
  std::size_t index = 0;
  bool operator==(const Shown&) const = default;
};
}  // namespace

RNode build_picker(BuildCx& cx, PickerCore core) {
  // Held by shared pointer so that the untracked first read and the later reactions call the same
  // function objects.
  auto titles = std::make_shared<std::function<std::vector<std::string>()>>(std::move(core.titles));
  auto selected = std::make_shared<std::function<std::size_t()>>(std::move(core.selected));
  // Read untracked, so that building the node does not subscribe a surrounding reaction to the
  // titles or the selection.
  Shown first = qiv_reactive::untrack([&] {
    Shown s;
    s.titles = (*titles)();
    s.index = (*selected)();
    return s;
  });
  props::PickerPatch p;
  p.titles = first.titles;
  p.selected = first.index;
  p.separators = core.separators;
  p.enabled = core.enabled.initial();
  p.style = core.style;
  std::optional<TextSource> claimed;
  if (core.claims_label)
    if (auto offered = RowLabel::offered()) claimed = offered->claim();
  if (claimed) p.title = claimed->initial();
  RNode node = cx.leaf("qiv.picker", qiv_spec::Props::of(p));

  // `last` is what the node was last sent. Both binding forms below go through `apply`, which
  // compares with it and then updates it.
  auto last = std::make_shared<Shown>(first);
  auto apply = [node, last](const Shown& now) {
    props::PickerPatch q;
    // Going from {A, B} at 1 to {A, B, C} at 1 sends both fields and affects the size. Going from
    // 1 to 0 in the same list sends the index alone and does not.
    const bool new_titles = now.titles != last->titles;
    if (new_titles) q.titles = now.titles;
    // A new option list is sent with its index, so the control selects again after it.
    if (new_titles || now.index != last->index) q.selected = now.index;
    *last = now;
    if (q.titles || q.selected) patch(node, std::move(q), new_titles);
  };
  if (core.reactive_titles) {
    qiv_reactive::bind_seeded(first, [titles, selected] {
      Shown s;
      s.titles = (*titles)();
      s.index = (*selected)();
      return s;
    }, apply);
  } else {
    // Fixed titles are read once at build. Here they are copied from `last`, so `apply` finds them
    // equal and sends just the index.
    qiv_reactive::bind_seeded(first.index, [selected] { return (*selected)(); }, [apply, last](std::size_t index) {
      Shown now = *last;
      now.index = index;
      apply(now);
    });
  }
  core.enabled.bind(*p.enabled, [node](bool on) {
    props::PickerPatch q;
    q.enabled = on;
    patch(node, std::move(q), false);
  });
  if (claimed)
    claimed->bind(*p.title, [node](const std::string& t) {
      props::PickerPatch q;
      q.title = t;
      patch(node, std::move(q), true);
    });
  auto choose = std::move(core.choose);
  // A choice is passed on without touching `last`. If it moves the selected source, the binding
  // sees a new index and patches the node.
  cx.on(node, [choose](const qiv_spec::Event& e) {
    if (const auto* s = e.get<qiv_spec::ev::Selected>()) choose(s->index);
  });
  return node;
}

}  // namespace qiv_pieces::inputs
