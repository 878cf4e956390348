#pragma once
// The composed sheet: a panel centred over a dimmed window, for presentations the backend
// does not show natively (covers on GTK).
//
//   ComposedSheet(editor()).on_dismiss([=] { shown.set(false); }).large()
//
// The backdrop (black at 0.32) fills the window; a tap on it, or Escape's `Dismiss` in the
// sheet, calls the dismiss action unless interactive dismissal is disabled
// (shield::dismiss_disabled). The panel: corner radius 12, the grouped-background colour,
// its content clipped.

#include <functional>
#include <type_traits>
#include <utility>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/layout/layout.hpp"

namespace qiv_core::modal_sheet {

// Backdrop and panel: the backdrop fills (0, 0, W, H); the panel is (W − 40, H − 80) raised to
// at least 320 × 300, at most 640 × 620 (large: 1040 × 880) and the window, centred on whole
// points. Measures as the proposal.
class SheetLayout final : public layout::Layout {
 public:
  explicit SheetLayout(bool large) : large_(large) {}
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal proposal) override;
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
  // The panel's rectangle in a window of that size.
  static qiv_geometry::Rect panel_rect(layout::Size window, bool large);

 private:
  bool large_;
};

// Every child fills the node; measures as the proposal.
class FillLayout final : public layout::Layout {
 public:
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal proposal) override;
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override;
};

inline constexpr double kBackdropAlpha = 0.32;
inline constexpr double kPanelRadius = 12;

class ComposedSheet {
 public:
  // Any piece; constrained so that moving a sheet never asks whether a sheet is an AnyPiece
  // (whose own constructor would ask back).
  template <class P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, ComposedSheet> && Piece<P>)
  explicit ComposedSheet(P&& content) : content_(std::forward<P>(content)) {}
  ComposedSheet on_dismiss(std::function<void()> dismiss) && {
    dismiss_ = std::move(dismiss);
    return std::move(*this);
  }
  ComposedSheet large(bool large = true) && {
    large_ = large;
    return std::move(*this);
  }
  RNode build(BuildCx& cx) &&;

 private:
  AnyPiece content_;
  std::function<void()> dismiss_;
  bool large_ = false;
};

}  // namespace qiv_core::modal_sheet
