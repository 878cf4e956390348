/*
 * Lets the layout engine run against nodes held in memory and keeps what it reports, so tests can
 * check frames and call counts. `add` and `add_leaf` build the tree with parents first, and
 * `layout` then starts a pass in which the engine calls back into the host methods with node keys.
 * Those methods read the node records and scripted leaf sizes, or store results in public fields
 * such as `sent` and `overflow`. A key's slot is its index in `nodes_`; nodes are never removed,
 * so a key stays usable as long as its tree.
 */
#include "layout_test_tree.hpp"

#include <cmath>

#include "qiv_core/layout/wrapper_layouts.hpp"

namespace qiv_core::layout::testing {

namespace {

// Counts the cache misses of one node, then defers to its real layout.
class Counting final : public Layout {
 public:
  // `count` refers to the `measures` field of the node that owns this wrapper, so it is valid only
  // while that node keeps its address.
  Counting(std::shared_ptr<Layout> inner, int& count) : inner_(std::move(inner)), count_(count) {}
  Size measure(LayoutOps& ops, std::span<const RNode> children, Proposal p) override {
    ++count_;
    return inner_->measure(ops, children, p);
  }
  void place(LayoutOps& ops, std::span<const RNode> children, Rect bounds) override {
    inner_->place(ops, children, bounds);
  }
  std::optional<double> baseline(LayoutOps& ops, std::span<const RNode> children, Size size) override {
    return inner_->baseline(ops, children, size);
  }

 private:
  std::shared_ptr<Layout> inner_;
  int& count_;
};

}  // namespace

// Fixed ignores the proposal and Shrink caps each proposed axis at the natural size. Text wraps: a
// natural 100 by 10 offered a width of 40 needs ceil(2.5) = 3 lines and answers 40 by 30.
Size LeafModel::measure(Proposal p) const {
  switch (kind) {
    case Kind::Fixed: return size;
    case Kind::Shrink:
      return {p.width ? std::min(*p.width, size.width) : size.width,
              p.height ? std::min(*p.height, size.height) : size.height};
    case Kind::Text: {
      // Zero and negative widths also answer the natural size, which keeps the division below away
      // from zero.
      if (!p.width || *p.width >= size.width || *p.width <= 0) return size;
      return {*p.width, std::ceil(size.width / *p.width) * size.height};
    }
  }
  return size;
}

RNode TestTree::add(std::string name, std::shared_ptr<Layout> layout, std::optional<RNode> parent, Flex flex) {
  // Taken before the node is appended, when the count still equals the slot the new node will get.
  const RNode key = this->key(nodes_.size());
  Node& n = nodes_.emplace_back();
  n.name = std::move(name);
  n.flex = flex;
  n.parent = parent;
  if (layout) n.layout = std::make_shared<Counting>(std::move(layout), n.measures);
  if (parent) at(*parent).children.push_back(key);
  return key;
}

RNode TestTree::add_leaf(std::string name, LeafModel leaf, std::optional<RNode> parent, Flex flex) {
  const RNode key = add(std::move(name), std::make_shared<LeafLayout>(), parent, flex);
  at(key).leaf = leaf;
  return key;
}

// Returns the first node added under this name. An unknown name gives a key that `node` answers
// with an empty record, but `at` does not check its slot, so it must not be passed there.
RNode TestTree::find(const std::string& name) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].name == name) return key(i);
  }
  return {UINT32_MAX, 0};
}

void TestTree::layout(RNode root, Size size) {
  measure_node(*this, root, Proposal::exact(size));
  place_node(*this, root, {{0, 0}, size}, {}, {.skip_native_frame = true});
}

LayoutNode TestTree::node(RNode n) {
  // Keys made by this tree carry version 1; another version or a slot past the end yields an empty
  // record.
  if (n.slot >= nodes_.size() || n.version != 1) return {};
  Node& r = nodes_[n.slot];
  return {&r.state, r.layout.get(), r.children, r.has_view, r.is_cover, r.is_list};
}

Flex TestTree::flex_of(RNode n) { return n.slot < nodes_.size() ? nodes_[n.slot].flex : Flex{}; }

std::optional<RNode> TestTree::parent_of(RNode n) {
  return n.slot < nodes_.size() ? nodes_[n.slot].parent : std::nullopt;
}

Size TestTree::measure_leaf(RNode n, Proposal proposal) {
  Node& r = at(n);
  ++r.leaf_measures;
  return r.leaf.measure(proposal);
}

std::optional<double> TestTree::leaf_baseline(RNode n, Size) { return at(n).leaf.baseline; }

void TestTree::send_frame(RNode n, const Rect& frame) { sent.push_back({n, frame}); }

void TestTree::list_placed(RNode n, bool size_changed) { lists_placed.emplace_back(n, size_changed); }

LayoutDirection TestTree::place_direction(RNode) { return direction; }

void TestTree::set_scroll_content(RNode n, Size size) { scroll_content[n.slot] = size; }

double TestTree::scroll_bar_inset(RNode) { return scroll_bar; }

void TestTree::report_overflow(RNode n, double total, double available) {
  overflow[n.slot] = {total, available};
}

// Reading clears the flag, so one request is reported to one caller only.
bool TestTree::take_layout_pending() {
  const bool was = pending;
  pending = false;
  return was;
}

}  // namespace qiv_core::layout::testing
