#pragma once
// How the pump and dispatch classify events.

#include <optional>

#include "qiv_spec/event.hpp"

namespace qiv_core::event_facts {

namespace ev = qiv_spec::ev;
using qiv_spec::Event;
using qiv_spec::GestureKind;

// The gesture kind an event reports, when it is a gesture event.
inline std::optional<GestureKind> gesture_kind(const Event& e) {
  if (e.is<ev::Tap>()) return GestureKind::Tap;
  if (e.is<ev::LongPress>()) return GestureKind::LongPress;
  if (e.is<ev::DoubleTap>()) return GestureKind::DoubleTap;
  if (e.is<ev::Press>()) return GestureKind::Press;
  if (e.is<ev::Touches>()) return GestureKind::Touches;
  if (e.is<ev::Drag>()) return GestureKind::Drag;
  if (e.is<ev::Hover>()) return GestureKind::Hover;
  if (e.is<ev::Pinch>()) return GestureKind::Pinch;
  if (e.is<ev::Rotate>()) return GestureKind::Rotate;
  if (e.is<ev::Pan>()) return GestureKind::Pan;
  return std::nullopt;
}

// Input that a disabled subtree swallows. A press ending and a hover leaving still arrive so
// that pressed and hovered states can reset.
inline bool blocked_when_disabled(const Event& e) {
  if (e.is<ev::Activate>() || e.is<ev::Tap>() || e.is<ev::LinkActivated>() ||
      e.is<ev::LongPress>() || e.is<ev::DoubleTap>() || e.is<ev::Touches>() || e.is<ev::Drag>() ||
      e.is<ev::Pinch>() || e.is<ev::Rotate>() || e.is<ev::Pan>() || e.is<ev::Key>() ||
      e.is<ev::Metrics>())
    return true;
  if (const auto* press = e.get<ev::Press>()) return press->pressed;
  if (const auto* hover = e.get<ev::Hover>()) return hover->phase != qiv_spec::GesturePhase::Ended;
  return false;
}

// Pointer gestures that pass through the recogniser.
inline bool is_pointer_gesture(const Event& e) {
  return e.is<ev::Tap>() || e.is<ev::Press>() || e.is<ev::Drag>() || e.is<ev::Pan>();
}

// Results that pending work (presentations, image requests) is waiting for.
// A backend's status-item report for the application ("statusitem:…").
inline bool is_status_report(qiv_spec::NodeId node, const Event& e) {
  const auto* c = e.get<ev::Control>();
  return node.is_none() && c && c->name.starts_with("statusitem:");
}

inline bool is_completion(const Event& e) {
  return e.is<ev::Presented>() || e.is<ev::ImageDecoded>() || e.is<ev::ImageEncoded>() ||
         e.is<ev::BitmapRendered>() || e.is<ev::PdfRendered>();
}

// Reports of what a native control now shows, kept in its node's probe.
inline bool shows_native_state(const Event& e) {
  return e.is<ev::TextChanged>() || e.is<ev::Toggled>() || e.is<ev::ValueChanged>() ||
         e.is<ev::ValueCommitted>() || e.is<ev::Selected>();
}

inline bool reaches_wrappers(const Event& e) { return e.is<ev::Key>() || e.is<ev::FocusChanged>(); }

}  // namespace qiv_core::event_facts
