#pragma once
// Per-thread key claims: nodes that handle keys themselves and nodes that take text.

#include <string_view>

#include "qiv_spec/key.hpp"
#include "qiv_spec/node_id.hpp"

namespace qiv_spec::keys {

void mark(NodeId node);
void mark_text(NodeId node);
bool handled(NodeId node);
// True only for a node marked both ways.
bool text(NodeId node);
void forget(NodeId node);

// Whether a text field's own key handler takes the key before native editing: no modifiers,
// the key is "Escape", "ArrowUp" or "ArrowDown", and the node handles keys.
bool field_claims(NodeId node, std::string_view key_name, Modifiers modifiers);

}  // namespace qiv_spec::keys
