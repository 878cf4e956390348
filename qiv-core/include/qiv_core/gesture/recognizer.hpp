#pragma once
// The gesture recogniser (module qiv_core::gesture): inside the event pump it turns the raw
// pointer events backends send (Tap, Press, Drag) into what pieces subscribe to — long
// presses, double taps, press feedback for taps that came without pointer events, touch
// reports made from drags, axis-locked drags, the swallowing of the tap that ends a long press —
// keeps a velocity estimate per node and passes taps and drags on to the nearest ancestor that
// takes them. Kinds the backend recognises natively (`gesture_support`) are left to it: the
// emulation paths run only for kinds it does not.
//
// State is per thread and per node, created on the first event or `note_enabled` and dropped
// when the node is released. Times are `frame::now_secs`; timers are executor tasks that carry
// a token, so a superseded or orphaned timer does nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qiv_core/gesture/velocity.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/pointer.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_core::gesture {

// The drag axis byte: 0 horizontal, 1 vertical, 2 free (any other byte is free).
enum class Axis : std::uint8_t { Horizontal = 0, Vertical = 1, Free = 2 };

// Installs the recogniser as the pump's hook and the pointer-kind watch (the tree does this
// when it is installed).
void install();
// Drops every node's state (remounts).
void reset();

// Enablement, called by the tree's enable_gesture: `emulate` when the engine and not the
// backend recognises the kind.
void note_enabled(qiv_spec::NodeId node, qiv_spec::GestureKind kind, bool emulate);
void set_axis(qiv_spec::NodeId node, std::uint8_t axis);
void forget(qiv_spec::NodeId node);

// One pointer event for a node (already retargeted by gesture_target): the pairs to dispatch.
std::vector<EventPair> recognize(qiv_spec::NodeId node, const qiv_spec::Event& event);
// Moves the Tap or Drag events produced for `node` to the nearest ancestor that takes the kind
// when the node has not enabled it itself, shifted into the ancestor's coordinates.
void pass_on(std::vector<EventPair>& pairs, qiv_spec::NodeId node, qiv_spec::GestureKind kind);

// Applies the flag through the tree, runs pending pumps and, when disabling, cancels gestures
// in flight under it (`cancel_disabled`).
void set_subtree_enabled(RNode node, bool enabled);
// For every node with state inside a disabled subtree: a press in flight is released (one
// Press up), a held-back tap and a drag in progress are dropped.
void cancel_disabled();

// Points per second, from the node's drags.
qiv_geometry::Point velocity(qiv_spec::NodeId node);
// The backend's support for a kind; Unsupported for LongPress, DoubleTap, Press and Touches
// reads Emulated (the recogniser makes those).
qiv_spec::Support gesture_support(qiv_spec::GestureKind kind);
// The same from the backend's own answer.
qiv_spec::Support effective_support(qiv_spec::GestureKind kind, qiv_spec::Support backend);
// The ambient pointer kind (tracked): the backend's, then what PointerChanged reported.
qiv_spec::PointerKind primary_pointer();

// Whether the node has recogniser state (tests, the tree).
bool has_state(qiv_spec::NodeId node);

}  // namespace qiv_core::gesture
