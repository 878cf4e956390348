/*
 * Offers free functions that borrow this thread's tree and pass it a request, such as reading a
 * node's label, announcing a text or opening a URL. It also keeps a table of piece operations by
 * kind and name. piece_operation asks the tree for the node's kind and calls the handler only
 * after that borrow has ended, so the handler can use the tree itself.
 */
#include "qiv_core/tree/services.hpp"

#include <map>
#include <utility>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/piece_ops.hpp"
#include "qiv_core/tree/tree_ops.hpp"

namespace qiv_core {

std::optional<RNode> focused_node() {
  return with_tree([](TreeOps& t) { return t.focused_node(); });
}

std::optional<std::string> id_of(RNode node) {
  return with_tree([&](TreeOps& t) { return t.node_id(node); });
}

std::optional<std::string> label_of(RNode node) {
  return with_tree([&](TreeOps& t) -> std::optional<std::string> {
    // An accessibility label wins over the text the node shows.
    if (auto a11y = t.node_a11y(node); a11y && a11y->label) return a11y->label;
    if (auto probe = t.node_probe(node)) return probe->text;
    return std::nullopt;
  });
}

void announce(std::string_view text) {
  with_tree([&](TreeOps& t) { t.announce(text, false); });
}
void announce_urgent(std::string_view text) {
  with_tree([&](TreeOps& t) { t.announce(text, true); });
}
void open_url(std::string_view url) {
  with_tree([&](TreeOps& t) { t.open_url(url); });
}

std::optional<qiv_spec::Application> default_browser() {
  auto apps = application_handlers("https://example.com");
  // The application flagged as default wins; without one, the first in the list is used.
  for (const auto& app : apps)
    if (app.is_default) return app;
  if (!apps.empty()) return apps.front();
  return std::nullopt;
}

qiv_spec::Support capability(qiv_spec::Cap cap) {
  return with_tree([&](TreeOps& t) { return t.capability(cap); });
}
qiv_spec::Support share_support() { return capability(qiv_spec::Cap::ShareActions); }

void present_share(const qiv_spec::ShareRequest& request, std::optional<RNode> anchor) {
  with_tree([&](TreeOps& t) { t.share(request, anchor); });
}

std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type) {
  return with_tree([&](TreeOps& t) { return t.application_handlers(url_or_type); });
}

namespace {
// Per thread, so it needs no lock, but an operation is found only on the thread that registered
// it.
thread_local std::map<std::pair<std::string, std::string>, PieceOpHandler, std::less<>> t_piece_ops;
}

void register_piece_operation(std::string_view kind, std::string_view name, PieceOpHandler handler) {
  t_piece_ops[{std::string(kind), std::string(name)}] = std::move(handler);
}

bool piece_operation(RNode node, std::string_view name, std::string_view argument, PieceOpCompletion done) {
  // Flattens two optionals, so a missing tree and an unknown node both end as no kind.
  auto kind = try_with_tree([&](TreeOps& t) { return t.node_kind(node); }).value_or(std::nullopt);
  if (!kind) return false;
  auto it = t_piece_ops.find(std::pair{*kind, std::string(name)});
  if (it == t_piece_ops.end() || !it->second) return false;
  PieceOpHandler handler = it->second;  // the handler may register operations
  handler(node, argument, std::move(done));
  // True means that a handler was called, not that its work succeeded.
  return true;
}

}  // namespace qiv_core
