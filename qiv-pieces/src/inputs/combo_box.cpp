// Combo box: the native control, or a text field where the backend has none; the search
// field's capability probe.

#include "qiv_pieces/combo_box.hpp"

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_spec/input_patches.hpp"

namespace qiv_pieces {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_spec::Support;

namespace combobox {
// Passed on unchanged, Unsupported included, because ComboBox::build tests for exactly that value
// to choose the text field.
Support support() { return with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::ComboBox); }); }
}  // namespace combobox
namespace searchfield {
Support support() { return with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::SearchField); }); }
}  // namespace searchfield

namespace {
const qiv_core::ProbeFields<props::ComboPatch> kComboProbe{qiv_core::probe::text(&props::ComboPatch::text),
                                                          qiv_core::probe::options(&props::ComboPatch::suggestions),
                                                          qiv_core::probe::enabled(&props::ComboPatch::enabled)};

// affects_size tells the tree whether the change can alter the control's measured size;
// suggestions and placeholder pass true, text and enabled pass false.
void patch(RNode node, props::ComboPatch p, bool affects_size) {
  with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(std::move(p)), affects_size); });
}
}  // namespace

RNode ComboBox::build(BuildCx& cx) && {
  // The fallback keeps the text, the enabled state and the placeholder, but the suggestions are
  // not used.
  if (combobox::support() == Support::Unsupported) {
    auto field = text_field(text_).enabled(enabled_);
    if (placeholder_) return cx.build(std::move(field).placeholder(*placeholder_));
    return cx.build(std::move(field));
  }
  props::ComboPatch p;
  p.text = text_.get_untracked();
  p.suggestions = suggestions_.initial();
  if (placeholder_) p.placeholder = placeholder_->initial();
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.piece.combobox", qiv_spec::Props::of(p));
  auto text = text_;
  // The text the control is known to hold, shared by the binding that writes to it and the event
  // handler that hears from it.
  auto shown = std::make_shared<std::string>(*p.text);
  qiv_reactive::bind_seeded(*p.text, [text] { return text.get(); }, [node, shown](const std::string& t) {
    if (*shown == t) return;  // what the user typed is already there
    *shown = t;
    props::ComboPatch q;
    q.text = t;
    patch(node, std::move(q), false);
  });
  suggestions_.bind(*p.suggestions, [node](const std::vector<std::string>& list) {
    props::ComboPatch q;
    q.suggestions = list;
    patch(node, std::move(q), true);
  });
  // Bound only when a placeholder was given; one cannot appear later on a control built without
  // it.
  if (placeholder_)
    placeholder_->bind(*p.placeholder, [node](const std::string& t) {
      props::ComboPatch q;
      q.placeholder = t;
      patch(node, std::move(q), true);
    });
  enabled_.bind(*p.enabled, [node](bool on) {
    props::ComboPatch q;
    q.enabled = on;
    patch(node, std::move(q), false);
  });
  cx.on(node, [text, shown](const qiv_spec::Event& e) {
    // The shown text is updated before the signal. When the user turns "ab" into "abc", the
    // binding then finds "abc" already shown and sends no patch; in the other order it would write
    // the text back into the field being typed in.
    if (const auto* t = e.get<qiv_spec::ev::TextChanged>()) {
      *shown = t->text;
      text.set_if_changed(t->text);
    }
  });
  return node;
}

}  // namespace qiv_pieces
