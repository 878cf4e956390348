/*
 * Builds a modal sheet out of ordinary nodes: a dimming backdrop over the whole area and a centred
 * panel that holds the content. The sheet's layout tells the two apart by their order, so the
 * backdrop must be built before the panel. A tap on the backdrop or a dismiss event on either node
 * ends in the same handler, which asks the shield first.
 */
#include "qiv_core/present/composed_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/shield.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_core::modal_sheet {

using qiv_geometry::Rect;

layout::Size SheetLayout::measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) {
  return {p.width.value_or(0), p.height.value_or(0)};
}

// A 1000 by 800 window gives a normal panel 640 by 620 at (180, 90). The window size is the last
// bound, so in a window 300 wide the minimum of 320 yields and the panel is 300 wide.
Rect SheetLayout::panel_rect(layout::Size window, bool large) {
  const double W = window.width, H = window.height;
  double w = std::max(W - 40, 320.0), h = std::max(H - 80, 300.0);
  w = std::min({w, large ? 1040.0 : 640.0, W});
  h = std::min({h, large ? 880.0 : 620.0, H});
  // Rounded down so the panel starts on whole units.
  return {{std::floor((W - w) / 2), std::floor((H - h) / 2)}, {w, h}};
}

void SheetLayout::place(layout::LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  if (children.empty()) return;
  ops.place_child(children[0], {{0, 0}, bounds.size});
  if (children.size() > 1) ops.place_child(children[1], panel_rect(bounds.size, large_));
}

layout::Size FillLayout::measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) {
  // An axis without a proposal counts as 0, so the layout has no size of its own.
  return {p.width.value_or(0), p.height.value_or(0)};
}

void FillLayout::place(layout::LayoutOps& ops, std::span<const RNode> children, Rect bounds) {
  for (RNode child : children) ops.place_child(child, {{0, 0}, bounds.size});
}

namespace {
qiv_spec::props::ContainerPatch fill(const qiv_geometry::Color& c) {
  qiv_spec::props::ContainerPatch p;
  p.background = c;
  p.fill = qiv_spec::Paint(c);
  return p;
}
qiv_geometry::Color panel_color(const qiv_spec::Palette& palette) {
  return palette.role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::SecondaryBackground));
}
}  // namespace

RNode ComposedSheet::build(BuildCx& cx) && {
  RNode sheet = cx.layout_only(std::make_shared<SheetLayout>(large_));
  BuildCx in = cx.inside(sheet);
  RNode backdrop = in.native("qiv.container", qiv_spec::Props::of(fill({0, 0, 0, kBackdropAlpha})),
                             std::make_shared<FillLayout>());
  const qiv_geometry::Color color = panel_color(qiv_spec::Palette::current());
  auto panel_props = [](const qiv_geometry::Color& c) {
    auto p = fill(c);
    p.corner_radius = kPanelRadius;
    p.clips = true;
    return p;
  };
  RNode panel = in.native("qiv.container", qiv_spec::Props::of(panel_props(color)), std::make_shared<FillLayout>());
  // Keeps the panel in step with the palette, starting from the colour it was built with. The
  // patch carries the radius and clipping again along with the new colour.
  qiv_reactive::bind_seeded(color, [] { return panel_color(palette()); }, [panel, panel_props](const qiv_geometry::Color& c) {
    with_tree([&](TreeOps& t) { t.patch(panel, qiv_spec::Props::of(panel_props(c)), false); });
  });
  BuildCx inside = in.inside(panel);
  // The content is moved out, which is why build can only be called on an expiring sheet.
  std::move(content_).build(inside);
  if (dismiss_) {
    // Copied because the handlers outlive this object.
    auto dismiss = dismiss_;
    auto handler = [dismiss](const qiv_spec::Event& e) {
      if (!e.is<qiv_spec::ev::Tap>() && !e.is<qiv_spec::ev::Dismiss>()) return;
      // Asked at each event, so a shield raised after the sheet was built still blocks dismissal.
      if (qiv_reactive::untrack([] { return shield::dismiss_disabled(); })) return;
      dismiss();
    };
    enable_gesture(backdrop, qiv_spec::GestureKind::Tap);
    cx.on(backdrop, handler);
    // Taps on the panel are not passed on, so touching the panel does not close the sheet.
    cx.on(panel, [handler](const qiv_spec::Event& e) {
      if (e.is<qiv_spec::ev::Dismiss>()) handler(e);
    });
  }
  return sheet;
}

}  // namespace qiv_core::modal_sheet
