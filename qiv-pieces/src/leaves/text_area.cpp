// TextArea: multi-line text bound like a text field.

#include "qiv_pieces/text_area.hpp"

#include "edited_text.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_spec/input_patches.hpp"

namespace qiv_pieces {

namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;

namespace {
const qiv_core::ProbeFields<props::TextAreaPatch> kTextAreaProbe{qiv_core::probe::text(&props::TextAreaPatch::text),
                                                                qiv_core::probe::enabled(&props::TextAreaPatch::enabled)};
}  // namespace

RNode TextArea::build(BuildCx& cx) && {
  // Turns a text into a patch that holds just the text, so pushing a new value leaves the other
  // properties alone.
  detail::EditedText edited(value_, [](const std::string& t) {
    props::TextAreaPatch q;
    q.text = t;
    return qiv_spec::Props::of(q);
  });
  props::TextAreaPatch p;
  p.text = edited.initial();
  if (placeholder_) p.placeholder = placeholder_->initial();
  p.font = font_;
  p.editable = editable_;
  p.selectable = selectable_;
  if (spell_check_) p.spell_check = *spell_check_;
  // Follows from whether a submit handler was given, so an area without one does not ask for
  // submit on return.
  p.submit_on_return = static_cast<bool>(submit_);
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.text_area", qiv_spec::Props::of(p));
  // The node has to exist before it can be attached, while the initial text was needed to create
  // it; hence initial() first and attach() here.
  edited.attach(node);
  if (placeholder_)
    placeholder_->bind(*p.placeholder, [node](const std::string& t) {
      props::TextAreaPatch q;
      q.placeholder = t;
      with_tree([&](TreeOps& tr) { tr.patch(node, qiv_spec::Props::of(q), false); });
    });
  enabled_.bind(*p.enabled, [node](bool on) {
    props::TextAreaPatch q;
    q.enabled = on;
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(q), false); });
  });
  auto submit = submit_;
  auto change = change_;
  // The edit is recorded before the change callback runs, and committed before the submit
  // callback, which receives the committed text. Losing the focus commits too but does not call
  // submit; gaining it does nothing.
  cx.on(node, [edited, submit, change](const qiv_spec::Event& e) {
    if (const auto* t = e.get<qiv_spec::ev::TextChanged>()) {
      edited.typed(t->text);
      if (change) change(t->text);
    } else if (e.is<qiv_spec::ev::Submit>()) {
      edited.commit();
      if (submit) submit(edited.committed());
    } else if (const auto* f = e.get<qiv_spec::ev::FocusChanged>(); f && !f->focused) {
      edited.commit();
    }
  });
  return node;
}

}  // namespace qiv_pieces
