// The canvas piece: a "qiv.canvas" leaf that takes its proposed size and draws again when a
// signal its function read changes or it is resized, sending only lists that differ.
#include <memory>

#include "qiv_core/layout/layout.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/canvas.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_pieces {
namespace {

namespace layout = qiv_core::layout;

class CanvasLayout final : public layout::Layout {
 public:
  layout::Size measure(layout::LayoutOps&, std::span<const RNode>, layout::Proposal p) override {
    return {p.width.value_or(0), p.height.value_or(0)};
  }
  void place(layout::LayoutOps&, std::span<const RNode>, qiv_geometry::Rect) override {}
};

struct CanvasState {
  qiv_reactive::Trigger resized;
  std::optional<qiv_geometry::Size> size;  // the last Resized, else the placed frame
  std::vector<DrawOp> sent;
};

}  // namespace

RNode Canvas::build(BuildCx& cx) && {
  RNode node = cx.native("qiv.canvas", {}, std::make_shared<CanvasLayout>());
  auto state = std::make_shared<CanvasState>();
  cx.on(node, [state](const qiv_spec::Event& e) {
    if (const auto* r = e.get<qiv_spec::ev::Resized>()) {
      state->size = r->size;
      state->resized.notify();
    }
  });
  qiv_reactive::create_reaction(
      [state, node, draw = std::move(draw_)] {
        state->resized.track();
        qiv_geometry::Size size = state->size.value_or(
            qiv_core::try_with_tree([&](qiv_core::TreeOps& t) { return t.node_frame(node); })
                .value_or(std::nullopt)
                .value_or(qiv_geometry::Rect{})
                .size);
        Draw d;
        if (draw) draw(d, size);
        std::vector<DrawOp> ops = d.take();
        if (ops == state->sent) return;
        state->sent = std::move(ops);
        qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.replay(node, state->sent, size); });
      },
      0);
  return node;
}

}  // namespace qiv_pieces
