#pragma once
// Forms: labeled rows and sections.
//
//   form(column(
//     form_section(labeled(tr("departure"), date_picker(departure)),
//                  labeled(tr("travelers"), Stepper(travelers, 1, 8)))
//         .header(tr("trip")),
//     ...))
//
// A labeled row puts its title in a label column shared by every row of the form (the
// nearest `form`, else the section), with the control 12 points after it, or above the
// control when the control does not fit beside it. Where the backend shows titles inside
// its controls (FieldLabel), the title is offered to the control (`RowLabel`), which may
// claim it. The control's accessible name is the title unless it already has one.

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/environment.hpp"
#include "qiv_core/build/piece_seq.hpp"
#include "qiv_core/layout/form_layouts.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/decorated.hpp"

namespace qiv_pieces {

using qiv_core::layout::RowShape;

// The title of the row being built, offered to its control.
class RowLabel {
 public:
  RowLabel(TextSource title, std::shared_ptr<bool> claimed) : title_(std::move(title)), claimed_(std::move(claimed)) {}

  // The current scope's row label when one is offered and not yet claimed.
  static std::optional<RowLabel> offered();
  // Takes the title: the row builds no label of its own.
  TextSource claim() const;
  // The piece built with no row label in its environment (nothing inside claims the title).
  template <class P>
  static auto withheld(P&& piece) {
    return qiv_core::with_environment(RowLabel(), std::forward<P>(piece));
  }

 private:
  RowLabel() = default;
  TextSource title_;
  std::shared_ptr<bool> claimed_;  // null: withheld
};

// The label column of a form: the widest label seen so far, and the rows that share it (a
// relabeled row measures them all again, so the column can shrink as well as grow).
struct FormLabelColumn {
  std::shared_ptr<qiv_core::layout::LabelColumn> cell = std::make_shared<qiv_core::layout::LabelColumn>();
  std::shared_ptr<std::vector<RNode>> rows = std::make_shared<std::vector<RNode>>();
};

// Present while a section's rows are built as grouped list rows.
struct InListRows {};

namespace forms {
// Rows of sections are grouped list rows: the backend puts controls at the trailing edge
// (FormTrailing) and has no titles inside controls (FieldLabel).
bool list_rows();
// Gives the control its accessible name from the title, unless it already has one; a
// reactive title is followed.
void name_control(RNode control, const TextSource& title);
// Every labeled row of the column is measured again, from an empty column.
void remeasure_column(const FormLabelColumn& column);
}  // namespace forms

class Labeled : public Decorate<Labeled> {
 public:
  Labeled(TextSource title, qiv_core::AnyPiece control) : title_(std::move(title)), control_(std::move(control)) {}
  RNode build(BuildCx& cx) &&;

 private:
  TextSource title_;
  qiv_core::AnyPiece control_;
};

template <class X, class P>
  requires(IntoText<X> && qiv_core::Piece<P>)
Labeled labeled(X&& title, P&& control) {
  return Labeled(into_text(std::forward<X>(title)), qiv_core::AnyPiece(std::forward<P>(control)));
}

// A form: the labeled rows inside share one label column.
template <class P>
  requires qiv_core::Piece<P>
auto form(P&& content) {
  return qiv_core::with_environment(FormLabelColumn{}, std::forward<P>(content));
}

namespace forms {
// The section's container (rows already built inside it) with its header and footer.
struct SectionParts {
  std::optional<TextSource> header;
  std::optional<TextSource> footer;
};
RNode build_section(BuildCx& cx, const SectionParts& parts, std::move_only_function<void(BuildCx&)> rows);
}  // namespace forms

template <class S>
class FormSection : public Decorate<FormSection<S>> {
 public:
  explicit FormSection(S rows) : rows_(std::move(rows)) {}
  template <class X>
  FormSection header(X&& x) && {
    parts_.header = into_text(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  FormSection footer(X&& x) && {
    parts_.footer = into_text(std::forward<X>(x));
    return std::move(*this);
  }
  RNode build(BuildCx& cx) && {
    return forms::build_section(cx, parts_, [rows = std::move(rows_)](BuildCx& in) mutable {
      qiv_core::build_each(std::move(rows), in);
    });
  }

 private:
  S rows_;
  forms::SectionParts parts_;
};

template <class... Ps>
FormSection<std::tuple<held_t<Ps>...>> form_section(Ps&&... rows) {
  return FormSection<std::tuple<held_t<Ps>...>>(std::tuple<held_t<Ps>...>(hold(std::forward<Ps>(rows))...));
}
inline FormSection<std::vector<qiv_core::AnyPiece>> form_section(std::vector<qiv_core::AnyPiece> rows) {
  return FormSection<std::vector<qiv_core::AnyPiece>>(std::move(rows));
}

}  // namespace qiv_pieces
