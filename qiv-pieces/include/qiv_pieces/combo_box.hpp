/*
 * Gathers a text signal, a list of suggestions and optional settings into a ComboBox, which
 * build() turns into a node. The setters and build() need an rvalue, so a named combo box must be
 * moved to be configured or built.
 */
#pragma once
// ComboBox: free text with a list of suggestions to pick from.
//
//   combo_box(city, {"Paris", "Tokyo"}).placeholder(tr("city"))
//
// Natively a "qiv.piece.combobox"; composed where the backend has none, a text field.

#include <string>
#include <utility>
#include <vector>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_pieces {

namespace combobox {
qiv_spec::Support support();
}  // namespace combobox
namespace searchfield {
qiv_spec::Support support();
}  // namespace searchfield

class ComboBox;
// ComboBox is still incomplete here, so the setters' lambdas take auto&: its members are looked up
// only once a setter is instantiated.
template <class D>
class ComboBoxBuilder : public PieceBuilder<D, ComboBox> {
  using B = PieceBuilder<D, ComboBox>;

 public:
  template <class X>
  D placeholder(X&& x) && {
    return B::set([&](auto& c) { c.placeholder_ = into_text(std::forward<X>(x)); });
  }
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& c) { c.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
};

class ComboBox : public Decorate<ComboBox>, public ComboBoxBuilder<ComboBox> {
 public:
  template <class D>
  using Builder = ComboBoxBuilder<D>;

  ComboBox(qiv_reactive::Signal<std::string> text, Value<std::vector<std::string>> suggestions)
      : text_(text), suggestions_(std::move(suggestions)) {}
  RNode build(BuildCx& cx) &&;

 private:
  // The setters' lambdas write the private fields below directly, for every D the builder is
  // instantiated with.
  template <class>
  friend class ComboBoxBuilder;
  qiv_reactive::Signal<std::string> text_;
  Value<std::vector<std::string>> suggestions_;
  std::optional<TextSource> placeholder_;
  Value<bool> enabled_{true};
};

template <class X>
  requires IntoValue<std::vector<std::string>, X>
ComboBox combo_box(qiv_reactive::Signal<std::string> text, X&& suggestions) {
  return ComboBox(text, into_value<std::vector<std::string>>(std::forward<X>(suggestions)));
}
// A braced list such as {"Paris", "Tokyo"} cannot deduce X in the template above, so it needs this
// overload with its concrete vector type.
inline ComboBox combo_box(qiv_reactive::Signal<std::string> text, std::vector<std::string> suggestions) {
  return ComboBox(text, Value<std::vector<std::string>>(std::move(suggestions)));
}

}  // namespace qiv_pieces
