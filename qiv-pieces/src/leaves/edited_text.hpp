#pragma once
// The text of an editing control (text field, text area, composed date field) and its binding:
// the binding's text goes to the node, typing previews, Return and focus loss commit, and a
// commit the binding changed or refused shows the binding's text again.

#include <functional>
#include <memory>
#include <string>

#include "qiv_core/rnode.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_spec/props.hpp"

namespace qiv_pieces::detail {

class EditedText {
 public:
  // `text_patch` makes the node's patch that shows a text.
  EditedText(TextBinding value, std::function<qiv_spec::Props(const std::string&)> text_patch);

  std::string initial() const;
  // Starts following the binding on the node (call once the node exists).
  void attach(qiv_core::RNode node) const;
  // The user typed: the node already shows it.
  void typed(const std::string& text) const;
  void commit() const;
  std::string committed() const;

 private:
  struct State {
    TextBinding value;
    std::function<qiv_spec::Props(const std::string&)> text_patch;
    qiv_core::RNode node;
    std::string shown;
    void show(const std::string& text);
  };
  std::shared_ptr<State> state_;
};

}  // namespace qiv_pieces::detail
