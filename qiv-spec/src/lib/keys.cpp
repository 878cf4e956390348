/*
 * Records which nodes handle keys and which take text, in two sets kept per thread, so a mark made
 * on one thread is not seen on another. A text mark counts only while the node is also marked as
 * handling keys.
 */
#include "qiv_spec/keys.hpp"

#include <unordered_set>

namespace qiv_spec::keys {
namespace {

struct Claims {
  std::unordered_set<NodeId> handles_keys;
  std::unordered_set<NodeId> takes_text;
};

Claims& claims() {
  thread_local Claims c;
  return c;
}

}  // namespace

void mark(NodeId node) { claims().handles_keys.insert(node); }
void mark_text(NodeId node) { claims().takes_text.insert(node); }
bool handled(NodeId node) { return claims().handles_keys.contains(node); }
bool text(NodeId node) { return handled(node) && claims().takes_text.contains(node); }

void forget(NodeId node) {
  claims().handles_keys.erase(node);
  claims().takes_text.erase(node);
}

// Claims are limited to three keys pressed without modifiers.
bool field_claims(NodeId node, std::string_view key_name, Modifiers modifiers) {
  if (!modifiers.empty()) return false;
  if (key_name != "Escape" && key_name != "ArrowUp" && key_name != "ArrowDown") return false;
  return handled(node);
}

}  // namespace qiv_spec::keys
