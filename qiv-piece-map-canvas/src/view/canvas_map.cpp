/*
 * Puts a map view on a canvas node and connects the two. Frames flow outward: the view asks the
 * node for a frame through the requester and hands its draw operations back through the presenter.
 * Changes in the map model reach the view through two effects, one asking for a redraw and one
 * passing on camera requests. Input flows inward through a single event handler, which checks the
 * allowed interactions and keeps the gesture state that has to last between events.
 */
#include "qiv_piece_map_canvas/canvas_map.hpp"

#include <cmath>
#include <memory>
#include <unordered_map>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/keys.hpp"
#include "qiv_spec/kinds.hpp"

namespace qiv_piece_map_canvas {

namespace {

constexpr double kArrowStep = 80;  // points per arrow press

// Shared by the event handler, which writes it, and the presenter, which reads the size, so it
// lives in a shared_ptr that both closures hold.
struct Input {
  qiv_geometry::Point last_translation;
  bool drag_zoom = false;
  double pinch_start_zoom = 0;
  qiv_geometry::Size size;
};

std::unordered_map<std::uint64_t, CanvasMapView>& registry() {
  // One table per thread: canvas_map_view finds a view only on the thread that built its canvas,
  // and only until the scope's cleanup removes the entry.
  thread_local std::unordered_map<std::uint64_t, CanvasMapView> views;
  return views;
}

}  // namespace

std::optional<CanvasMapView> canvas_map_view(qiv_core::RNode canvas) {
  auto it = registry().find(canvas.bits());
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

qiv_core::RNode CanvasMap::build(qiv_core::BuildCx& cx) && {
  CanvasMapView view = view_;
  qiv_core::RNode node = cx.leaf(qiv_spec::kinds::canvas, qiv_spec::Props{});
  auto input = std::make_shared<Input>();
  registry().insert_or_assign(node.bits(), view);
  qiv_reactive::Scope::on_cleanup([bits = node.bits()] { registry().erase(bits); });

  view.set_frame_requester([node](std::function<void(double)> callback) {
    qiv_core::try_with_tree([&](qiv_core::TreeOps& t) { t.request_frame(node, std::move(callback)); });
  });
  view.set_presenter([node, input](std::vector<qiv_spec::DrawOp> ops) {
    qiv_core::try_with_tree([&](qiv_core::TreeOps& t) { t.replay(node, ops, input->size); });
  });
  for (auto kind : {qiv_spec::GestureKind::Drag, qiv_spec::GestureKind::Pinch, qiv_spec::GestureKind::Rotate,
                    qiv_spec::GestureKind::Pan, qiv_spec::GestureKind::Tap})
    qiv_core::enable_gesture(node, kind);
  qiv_spec::keys::mark(qiv_core::to_node_id(node));

  const MapView& map = view.map();
  // Anything drawn changing asks for a frame; the view's own commits ask nothing new.
  qiv_reactive::Effect watch([map, view] {
    map.center().track();
    map.zoom().track();
    map.bearing().track();
    map.markers().track();
    map.overlays().track();
    map.status().track();
    view.set_dark(qiv_core::dark_mode());
    view.redraw();
  });
  qiv_reactive::Effect requests([map, view] {
    auto request = map.request().get();
    if (request) view.apply_request(*request);
  });

  cx.on(node, [view, input](const qiv_spec::Event& e) {
    const MapView& map = view.map();
    auto allowed = map.interaction().get_untracked();
    if (const auto* r = e.get<qiv_spec::ev::Resized>()) {
      input->size = r->size;
      view.set_viewport(r->size.width, r->size.height);
    } else if (const auto* d = e.get<qiv_spec::ev::Drag>()) {
      using P = qiv_spec::GesturePhase;
      if (d->phase == P::Began) {
        input->last_translation = {};
        // Location minus translation is the point where the finger went down, which is what has to
        // lie near the last tap. If it does, the whole drag zooms instead of panning.
        input->drag_zoom = view.tap_zoom_by(0, d->location.x - d->translation.x, d->location.y - d->translation.y, 0);
        if (!input->drag_zoom) view.begin_touch();
        return;
      }
      if (input->drag_zoom) {
        view.tap_zoom_by(d->phase == P::Ended ? 2 : 1, d->location.x, d->location.y, d->translation.y);
        if (d->phase == P::Ended) input->drag_zoom = false;
        return;
      }
      if (!allowed.pan) return;
      // Translation counts from the start of the drag, so only the growth since the last event is
      // panned: 12 and then 20 moves the map by 12 and then 8.
      double dx = d->translation.x - input->last_translation.x, dy = d->translation.y - input->last_translation.y;
      input->last_translation = d->translation;
      view.pan_by(dx, dy);
    } else if (const auto* f = e.get<qiv_spec::ev::Fling>()) {
      if (allowed.pan && !input->drag_zoom) view.end_touch(f->velocity.x, f->velocity.y);
    } else if (const auto* p = e.get<qiv_spec::ev::Pinch>()) {
      if (!allowed.zoom) return;
      using P = qiv_spec::GesturePhase;
      if (p->phase == P::Began) {
        view.begin_touch();
        input->pinch_start_zoom = view.camera_now().zoom();
      } else if (p->phase == P::Changed && p->scale > 0) {
        // A scale of 2 adds one zoom level to the zoom at the start of the pinch and 0.5 takes one
        // off; log2 needs the scale above zero.
        view.zoomed_about(input->pinch_start_zoom + std::log2(p->scale), p->center.x, p->center.y);
      } else if (p->phase == P::Ended) {
        view.end_pinch();
      }
    } else if (const auto* r = e.get<qiv_spec::ev::Rotate>()) {
      // rotate_by takes 0 as the start and 2 as the end, so the numeric values of GesturePhase
      // matter here.
      if (allowed.rotate) view.rotate_by(static_cast<int>(r->phase), r->angle);
    } else if (const auto* s = e.get<qiv_spec::ev::Pan>()) {
      // The wheel: half a zoom level per notch, about the pointer (down zooms out).
      if (!allowed.zoom || s->delta.y == 0) return;
      // camera_now includes a camera still waiting for its frame, so several wheel events between
      // two frames add up.
      Camera c = view.camera_now();
      view.move_to(c.zoomed_about(c.zoom() - s->delta.y * 0.5, s->location.x, s->location.y));
    } else if (const auto* t = e.get<qiv_spec::ev::Tap>()) {
      view.tap_at(t->point.x, t->point.y);
    } else if (const auto* k = e.get<qiv_spec::ev::Key>()) {
      if (!allowed.pan || k->event.phase == qiv_spec::KeyPhase::Up) return;
      using K = qiv_spec::Key::Kind;
      switch (k->event.key.kind()) {
        // The content moves against the arrow: the left key shifts it right, which brings the west
        // into view.
        case K::ArrowLeft: view.pan_by(kArrowStep, 0); break;
        case K::ArrowRight: view.pan_by(-kArrowStep, 0); break;
        case K::ArrowUp: view.pan_by(0, kArrowStep); break;
        case K::ArrowDown: view.pan_by(0, -kArrowStep); break;
        default: break;
      }
    }
  });
  return node;
}

}  // namespace qiv_piece_map_canvas
