#include "edited_text.hpp"

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"

namespace qiv_pieces::detail {

EditedText::EditedText(TextBinding value, std::function<qiv_spec::Props(const std::string&)> text_patch)
    : state_(std::make_shared<State>()) {
  state_->value = std::move(value);
  state_->text_patch = std::move(text_patch);
  state_->shown = initial();
}

std::string EditedText::initial() const {
  return qiv_reactive::untrack([&] { return state_->value->erased_peek(); });
}

void EditedText::State::show(const std::string& text) {
  if (shown == text) return;
  shown = text;
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.patch(node, text_patch(text), false); });
}

void EditedText::attach(qiv_core::RNode node) const {
  state_->node = node;
  auto state = state_;
  qiv_reactive::bind_seeded(state->shown, [state] { return state->value->erased_read(); },
                            [state](const std::string& t) { state->show(t); });
}

void EditedText::typed(const std::string& text) const {
  state_->shown = text;
  state_->value->erased_write_preview(text);
}

// No reaction runs when the committed text leaves the value as it was (a clamped number,
// a refused text), so the node is shown the binding's text here.
void EditedText::commit() const {
  state_->value->erased_write_commit(state_->shown);
  state_->show(committed());
}

std::string EditedText::committed() const { return initial(); }

}  // namespace qiv_pieces::detail
