/*
 * Keeps a tree of UI records in step with the native views of a backend. A record may have no
 * view; native calls for it then go to the nearest realized ancestor, or to the topmost views
 * below it. Mutations edit records, tell the backend where a view exists and set layout_pending_;
 * layout_if_needed later runs the pass, which works through the layout host methods. Facts held
 * outside the record sit in side tables keyed by node, which removal must clear. Views of removed
 * nodes, list cells apart, wait in released_views_ until finish_pass or the destructor. Pointers
 * from rec() are fetched again after calls that may run backend or hook code.
 */
#pragma once
// Definitions of Tree<B>. Included only by the backend module that instantiates the tree.
//
// Sections: construction · structure (native ancestors and indexes, attach, reparent,
// reorder, removal) · events and targets · ids · overlays and menus · properties ·
// layout host · queries · windows · services.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/gesture/recognizer.hpp"
#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/frame_hooks.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/accessible_kinds.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/tree.hpp"
#include "qiv_core/tree/tree_rebuild_impl.hpp"
#include "qiv_core/tree/warnings.hpp"
#include "qiv_core/element_id.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/kinds.hpp"

namespace qiv_core {

// ---- construction

template <class B>
  requires qiv_spec::Toolkit<B>
Tree<B>::Tree(std::shared_ptr<B> backend) : backend_(std::move(backend)) {}

template <class B>
  requires qiv_spec::Toolkit<B>
Tree<B>::~Tree() {
  // Views removed since the last layout pass would otherwise never reach the backend.
  auto pending = std::move(released_views_);
  for (auto& [kind, view] : pending) {
    // Each view gets its own try block: a destructor is noexcept by default, so an escaping
    // exception would end the process, and one failed release must not keep the remaining views
    // from theirs.
    try {
      release_now(kind, std::move(view));
    } catch (...) {
    }
  }
}

// Wraps a view that already exists as a layout root. The first entry in window_roots_ matters
// beyond layout: native_ancestor, root_node and the id lookups fall back on it.
template <class B>
  requires qiv_spec::Toolkit<B>
RNode Tree<B>::create_root(Handle view, double width, double height) {
  Record record;
  record.kind = "qiv.container";
  record.layout = std::make_shared<layout::FillThrough>();  // without one the content is never placed
  record.view.emplace(std::move(view));
  RNode root = nodes_.insert(std::move(record));
  // The empty second field is the popover anchor; open_popover fills it, and that is how a
  // popover's entry is told from a window's.
  window_roots_.push_back({root, std::nullopt, width, height});
  layout_pending_ = true;
  return root;
}

// Null both for a node that is gone and for one without a view. The pointer leads into the record,
// so it must not be kept past the record's removal.
template <class B>
  requires qiv_spec::Toolkit<B>
typename Tree<B>::Handle* Tree<B>::view_of(RNode node) {
  Record* r = rec(node);
  return r && r->view ? &*r->view : nullptr;
}

// For callers to whom a missing node is a programming error: it panics with their message, where
// most methods here quietly return on a stale node.
template <class B>
  requires qiv_spec::Toolkit<B>
typename Tree<B>::Record& Tree<B>::must(RNode n, std::string_view message) {
  Record* r = rec(n);
  if (!r) qiv_process::panic(std::string(message));
  return *r;
}

// Builds a record with no parent and, if asked, its native view. A node made without realize_now
// is virtual: it takes part in layout, while its children's views go into a realized ancestor.
// Nothing shows until attach links the node below a root.
template <class B>
  requires qiv_spec::Toolkit<B>
RNode Tree<B>::create_node(std::string_view kind, qiv_spec::Props props, std::shared_ptr<layout::Layout> layout,
                           layout::Flex flex, CreateFlags flags) {
  Record record;
  record.kind = std::string(kind);
  // Kept as flags so that node() can hand them to the layout engine without comparing strings each
  // time.
  record.is_cover = kind == "qiv.cover";
  record.is_list = kind == "qiv.list";
  record.layout = std::move(layout);
  record.flex = flex;
  record.owner = flags.owner;
  record.flags = flags.flags;
  // The probe is filled for virtual nodes too, since it is the tree's own copy of what the props
  // say.
  apply_probe(props, record.probe);
  // Inserted before realize, because the backend is given the node's id, which exists only from
  // here on.
  RNode node = nodes_.insert(std::move(record));
  if (flags.realize_now) {
    Handle view = backend_->realize(to_node_id(node), kind, props, qiv_spec::A11yProps{});
    // The local record has been moved into the store, so the view must be set on the stored one.
    rec(node)->view.emplace(std::move(view));
    tell_accessible(node);
  }
  return node;
}

// ---- structure

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::native_ancestor(RNode start) const {
  // The search starts at the node itself, so a realized node is its own native ancestor. A node
  // that is gone, at the start or on the way, gives nullopt.
  std::optional<RNode> at = start;
  while (at) {
    const Record* r = rec(*at);
    if (!r) return std::nullopt;
    if (r->view) return at;
    if (!r->parent) break;
    at = r->parent;
  }
  // Reached when the chain ends in a virtual node without a parent, as in a subtree not attached
  // yet. The first window's root then stands in, and native_index answers for it by appending.
  if (window_roots_.empty()) return std::nullopt;
  return window_roots_.front().root;
}

// One step up, crossing from a list cell to its list. Cells have no parent link and are in no
// children list, so walks that must reach the window from inside a cell use this instead of the
// parent.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::up_of(RNode node) const {
  const Record* r = rec(node);
  if (!r) return std::nullopt;
  if (r->parent) return r->parent;
  auto& host_of = tree_hooks().cell_host;
  if (r->kind != "qiv.list_cell" || !host_of) return std::nullopt;
  auto host = host_of(node);
  // A cell reported as its own host counts as a top; otherwise a walk upwards would stay on it.
  return host == node ? std::nullopt : host;
}

// Appends the topmost views of a subtree in child order. It stops at each view, because deeper
// views sit inside that one natively. A virtual row holding a button and a virtual column of two
// labels yields three views; a realized node yields itself.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::contributions(RNode n, std::vector<RNode>& out) const {
  const Record* r = rec(n);
  if (!r) return;
  if (r->view) {
    out.push_back(n);
    return;
  }
  for (RNode c : r->children) contributions(c, out);
}

// The number of views contributions would append, counted without building the list.
template <class B>
  requires qiv_spec::Toolkit<B>
std::size_t Tree<B>::view_count(RNode n) const {
  const Record* r = rec(n);
  if (!r) return 0;
  if (r->view) return 1;
  std::size_t count = 0;
  for (RNode c : r->children) count += view_count(c);
  return count;
}

// Position of a view among the native children of its ancestor. Take an ancestor with children V,
// a virtual column of L1 and L2, and B. For L2 the column gives 1 and V before the column adds 1,
// so the index is 2. For B the earlier siblings count 1 + 2, so it is 3.
template <class B>
  requires qiv_spec::Toolkit<B>
std::size_t Tree<B>::native_index(RNode ancestor, RNode view_node) const {
  // Walk up from the view to the ancestor, counting the views contributed by the earlier
  // siblings at each level (a realized sibling counts one without a walk).
  std::size_t index = 0;
  RNode at = view_node;
  while (at != ancestor) {
    const Record* r = rec(at);
    if (!r || !r->parent) {
      // Not below the ancestor (a detached subtree attached to window entry 0): append.
      std::size_t all = 0;
      if (const Record* a = rec(ancestor))
        for (RNode c : a->children) all += view_count(c);
      return all;
    }
    const Record* p = rec(*r->parent);
    if (p->virtual_children == 0) {
      // Every earlier sibling is one view: the index is the position, and an appended child
      // is found at the end without a walk (attaching n children stays linear).
      const auto& kids = p->children;
      auto pos = !kids.empty() && kids.back() == at ? kids.size() - 1
                                                    : static_cast<std::size_t>(std::find(kids.begin(), kids.end(), at) - kids.begin());
      index += pos;
    } else {
      // With a virtual child present, positions no longer match: a virtual sibling may hold no
      // view, one or several, so each earlier sibling is counted.
      for (RNode sibling : p->children) {
        if (sibling == at) break;
        index += view_count(sibling);
      }
    }
    at = *r->parent;
  }
  return index;
}

// Follows parent links only, so a list cell does not count as lying below its list.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::is_descendant_or_self(RNode maybe_descendant, RNode of) const {
  std::optional<RNode> at = maybe_descendant;
  while (at) {
    if (*at == of) return true;
    const Record* r = rec(*at);
    if (!r) return false;
    at = r->parent;
  }
  return false;
}

// Asks for a layout pass even if the node is gone; only the marking of the node needs a live
// record.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::mark_from(RNode node) {
  if (rec(node)) layout::mark_needs_measure(*this, node);
  layout_pending_ = true;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::attach(RNode parent, RNode child) {
  // Converting -1 gives the largest size_t, which attach_at clamps to the number of children, so
  // the child is appended.
  attach_at(parent, child, static_cast<std::size_t>(-1));
}

// Links a parentless child at a position and inserts its topmost views into the native ancestor.
// The checks come before the first change to either record. An index past the end appends.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::attach_at(RNode parent, RNode child, std::size_t index) {
  Record& p = must(parent, "qiv: attach to missing parent");
  Record& c = must(child, "qiv: attach missing child");
  if (c.parent) qiv_process::panic("qiv: attach a child that already has a parent");
  // A cycle would keep the unguarded walks along parent links, such as native_ancestor, from
  // ending.
  if (is_descendant_or_self(parent, child))
    qiv_process::panic("qiv: attach a node under itself or its own descendant");
  auto ancestor = native_ancestor(parent);
  if (!ancestor || !rec(*ancestor)->view) qiv_process::panic("qiv: native ancestor");

  std::size_t at = std::min(index, p.children.size());
  // With a realized parent whose other children are all realized, native indexes are the
  // child positions: no walk.
  bool direct = *ancestor == parent && p.virtual_children == 0;
  // The shortcut was decided before this child is counted, so it holds for a virtual child as
  // well. With three realized children and a virtual child of two views attached at 1, its views
  // go to native positions 1 and 2.
  p.children.insert(p.children.begin() + static_cast<std::ptrdiff_t>(at), child);
  c.parent = parent;
  // This count must stay exact: attach_at and native_index take child positions for native indexes
  // when it is zero.
  if (!c.view) ++p.virtual_children;

  std::vector<RNode> views;
  contributions(child, views);
  // Works only after c.parent is set, since the walk must pass from the child into its new
  // ancestors. A subtree attached below a disabled node is thus disabled before its views are
  // inserted.
  if (subtree_disabled(child))
    for (RNode v : views) backend_->set_subtree_enabled(*rec(v)->view, false);
  Handle& ancestor_view = *rec(*ancestor)->view;
  // First to last matters: the index of a view counts the earlier views of this same subtree,
  // which must already be inserted for it to be right.
  for (std::size_t k = 0; k < views.size(); ++k) {
    std::size_t native = direct ? at + k : native_index(*ancestor, views[k]);
    backend_->insert(ancestor_view, *rec(views[k])->view, native);
  }
  mark_from(parent);
}

// Moves a child to the end of another parent. It returns false and changes nothing for a missing
// node, a window root or a move below itself, and true without any work if the parent is already
// the right one.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::reparent(RNode child, RNode new_parent) {
  Record* c = rec(child);
  if (!c || !rec(new_parent) || is_window_root(child)) return false;
  // Tested before detach, because attach would panic on the same condition with the child already
  // taken out.
  if (is_descendant_or_self(new_parent, child)) return false;
  if (c->parent == new_parent) return true;
  detach(child);
  attach(new_parent, child);
  return true;
}

// Puts the children in a new order, which must be a permutation of the present ones. Comparing
// sorted copies catches a missing, foreign or repeated child, and the panic comes before anything
// is changed.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::reorder_children(RNode parent, std::span<const RNode> order) {
  Record* p = rec(parent);
  if (!p) return;
  // An unchanged order costs neither native moves nor a layout pass.
  if (std::equal(order.begin(), order.end(), p->children.begin(), p->children.end())) return;
  std::vector<RNode> sorted_new(order.begin(), order.end());
  std::vector<RNode> sorted_old = p->children;
  // Any total order will do here; it serves just to compare the two lists as sets with repeats.
  auto less = [](RNode a, RNode b) { return a.bits() < b.bits(); };
  std::sort(sorted_new.begin(), sorted_new.end(), less);
  std::sort(sorted_old.begin(), sorted_old.end(), less);
  if (sorted_new != sorted_old) qiv_process::panic("qiv: reorder_children needs a permutation of the children");
  p->children.assign(order.begin(), order.end());
  // The parent may be virtual and share its native ancestor with other subtrees, so the ancestor's
  // full list of views is rebuilt. Moving them to 0, 1, 2 and so on settles one position per step
  // and leaves the earlier ones in place.
  if (auto ancestor = native_ancestor(parent); ancestor && rec(*ancestor)->view) {
    std::vector<RNode> views;
    // Starts from the ancestor's children, since contributions on the ancestor would return the
    // ancestor itself.
    for (RNode c : rec(*ancestor)->children) contributions(c, views);
    Handle& ancestor_view = *rec(*ancestor)->view;
    for (std::size_t i = 0; i < views.size(); ++i) backend_->move_child(ancestor_view, *rec(views[i])->view, i);
  }
  mark_from(parent);
}

// The order is fixed: release_piece still needs the handle, which release then takes over.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::release_now(std::string_view kind, Handle view) {
  backend_->release_piece(kind, view);
  backend_->release(std::move(view));
}

// Clears what is stored for a node outside its record. A new table keyed by node needs its line
// here, or its entries outlive the node.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::forget_side_tables(RNode n) {
  handlers_.erase(n);
  disabled_.erase(n);
  // The recogniser may hold state for a node with no entry in gestures_, so it is asked when the
  // erase found nothing.
  if (gestures_.erase(n) || gesture::has_state(to_node_id(n))) gesture::forget(to_node_id(n));
  // The node's own links; a link that names it from elsewhere is never followed once it is
  // gone, since keys are version-checked.
  element_targets_.erase(n);
  element_outers_.erase(n);
  // Keyed by the popover's content; remove_subtree deals with the entries in which this node is
  // the anchor.
  popovers_.erase(n);
  context_menus_.erase(n);
  button_menus_.erase(n);
  hit_slops_.erase(n);
  focusable_.erase(n);
  drop_targets_.erase(n);
  unpresented_.erase(n);
  told_directions_.erase(n);
  enable_patches_.erase(n);
  scroll_contents_.erase(n);
  section_separators_.erase(n);
  told_accessible_.erase(n);
  content_named_.erase(n);
  name_checks_.erase(n);
  warned_unnamed_.erase(n);
  // A frame hook ends with its node.
  layout::stop_frame_patches(n);
  layout::stop_frame_reports(n);
  hidden_ids_.erase(n);
  detached_sizes_.erase(n);
}

// Works in two phases. First the topmost views leave their native ancestor, which needs the links
// still intact; deeper views go along inside them. Then each record below is taken apart and
// erased, and its view is released or queued.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::remove_subtree(RNode node) {
  Record* r = rec(node);
  if (!r) return;
  std::optional<RNode> old_parent = r->parent;
  if (old_parent) {
    std::vector<RNode> views;
    contributions(node, views);
    // Last first: a backend's child list then shrinks from its end (removing many stays linear).
    if (auto ancestor = native_ancestor(*old_parent); ancestor && rec(*ancestor)->view)
      for (auto v = views.rbegin(); v != views.rend(); ++v) backend_->remove(*rec(*ancestor)->view, *rec(*v)->view);
    Record* op = rec(*old_parent);
    std::erase(op->children, node);
    // The record is still there, so whether it was virtual can be read; records are erased in the
    // loop below.
    if (!r->view && op->virtual_children > 0) --op->virtual_children;
  }

  std::vector<RNode> stack{node};
  while (!stack.empty()) {
    RNode n = stack.back();
    stack.pop_back();
    Record* cur = rec(n);
    if (!cur) continue;
    std::erase_if(window_roots_, [&](const WindowRootEntry& e) { return e.root == n; });
    // Here first is the content and second the anchor's node: a popover whose anchor goes away is
    // closed. Erasing returns the next iterator, which keeps the loop valid.
    for (auto it = popovers_.begin(); it != popovers_.end();) {
      if (it->second == n) {
        if (Handle* content = view_of(it->first)) backend_->close_popover(*content);
        it = popovers_.erase(it);
      } else {
        ++it;
      }
    }
    // Cells are not among the children, so the hook has to name them for their records to be
    // removed with the list.
    if (auto& cells = tree_hooks().cells_of_removed; cells)
      for (RNode cell : cells(n)) stack.push_back(cell);
    // Pushed now because the erase at the end of this round frees the list of children.
    for (RNode c : cur->children) stack.push_back(c);
    forget_side_tables(n);
    drop_family(cur->id);
    drop_family(cur->alias);
    // These two counters let choose_animation and node_direction skip their walks while no node
    // has a setting, so a removed node must give its share back.
    if (cur->implicit_anim && animated_nodes_ > 0) --animated_nodes_;
    if (cur->right_to_left && explicit_directions_ > 0) --explicit_directions_;
    if (cur->view) {
      // A cell's view is released on the spot; other views wait in the queue for finish_pass.
      if (cur->kind == "qiv.list_cell")
        release_now(cur->kind, std::move(*cur->view));
      else
        released_views_.emplace_back(cur->kind, std::move(*cur->view));
    }
    // Last in the round, since cur points into the record that goes here.
    nodes_.erase(n);
  }
  if (old_parent) mark_from(*old_parent);
  layout_pending_ = true;
}

// Takes a subtree out but keeps its records, ids, handlers and gestures, unlike remove_subtree. A
// node that has no parent already counts as detached and gives true; a missing node or a window
// root gives false.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::detach(RNode node) {
  Record* r = rec(node);
  if (!r || is_window_root(node)) return false;
  if (!r->parent) return true;
  RNode old_parent = *r->parent;
  // The views leave their native ancestor but stay realized: attach inserts them again.
  std::vector<RNode> views;
  contributions(node, views);
  if (auto ancestor = native_ancestor(old_parent); ancestor && rec(*ancestor)->view)
    for (auto v = views.rbegin(); v != views.rend(); ++v) backend_->remove(*rec(*ancestor)->view, *rec(*v)->view);
  Record* op = rec(old_parent);
  std::erase(op->children, node);
  if (!r->view && op->virtual_children > 0) --op->virtual_children;
  r->parent.reset();
  mark_from(old_parent);
  return true;
}

// ---- list cells

template <class B>
  requires qiv_spec::Toolkit<B>
RNode Tree<B>::create_cell(qiv_spec::RawCell raw, std::shared_ptr<layout::Layout> layout) {
  // The native cell exists already and is wrapped, not created. The record gets no parent: up_of
  // finds its list through the cell_host hook, and layout_detached gives it its size.
  Handle view = backend_->adopt(raw);
  Record record;
  record.kind = "qiv.list_cell";
  record.layout = std::move(layout);
  record.view.emplace(std::move(view));
  return nodes_.insert(std::move(record));
}

// Lays out a subtree that has no parent, such as a list cell, and returns its size. Without a
// height it is measured at the given width. A missing or attached node gives an empty size.
template <class B>
  requires qiv_spec::Toolkit<B>
qiv_geometry::Size Tree<B>::layout_detached(RNode root, double width, std::optional<double> height) {
  Record* r = rec(root);
  if (!r || r->parent) return {};
  // A width of NaN, infinity or -5 becomes 0, so the layout below gets a finite, non-negative
  // number.
  width = std::isfinite(width) && width > 0 ? width : 0;
  const double h = height ? *height : layout::measure_node(*this, root, layout::Proposal{width, std::nullopt}).height;
  const qiv_geometry::Size size{width, h};
  // Unchanged and laid out: nothing to do (lists ask for every shown cell after each pass).
  if (auto it = detached_sizes_.find(root);
      it != detached_sizes_.end() && it->second == size && r->layout_state.placed && !r->layout_state.needs_layout)
    return size;
  detached_sizes_[root] = size;
  layout::place_node(*this, root, {{0, 0}, size}, {}, {.skip_native_frame = true});
  // Placing can reach the backend and the hooks through send_frame, so the record is looked up
  // again.
  r = rec(root);
  if (r && r->view && (!r->layout_state.frame_sent || r->layout_state.sent.size != size)) {
    // Window roots get no frame from the pass; a cell's view is sized by the engine.
    r->layout_state.sent = {{0, 0}, size};
    r->layout_state.frame_sent = true;
    backend_->set_frame(*r->view, {{0, 0}, size}, nullptr);
  }
  return size;
}

// True also for a node that was never placed; false for one that is gone.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::layout_dirty(RNode node) const {
  const Record* r = rec(node);
  return r && (r->layout_state.needs_measure || r->layout_state.needs_layout || !r->layout_state.placed);
}

// Takes the ids of a subtree out of use and later puts them back. While hidden they sit in
// hidden_ids_, so find_by_id does not match them and their families are not counted.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_ids_hidden(RNode root, bool hidden) {
  std::vector<RNode> stack{root};
  while (!stack.empty()) {
    RNode n = stack.back();
    stack.pop_back();
    Record* r = rec(n);
    if (!r) continue;
    stack.insert(stack.end(), r->children.begin(), r->children.end());
    if (hidden) {
      // Besides saving an entry, this keeps a second hide from overwriting the saved pair with two
      // empty ids.
      if (!r->id && !r->alias) continue;
      // Before the move, as the family is read from the id's text.
      drop_family(r->id);
      drop_family(r->alias);
      hidden_ids_[n] = {std::move(r->id), std::move(r->alias)};
      // A moved-from optional still holds a value, so the reset is what makes it empty.
      r->id.reset();
      r->alias.reset();
    } else if (auto it = hidden_ids_.find(n); it != hidden_ids_.end()) {
      r->id = std::move(it->second.first);
      r->alias = std::move(it->second.second);
      hidden_ids_.erase(it);
      if (r->id) ++id_families_[std::string(family_of(*r->id))];
      if (r->alias) ++id_families_[std::string(family_of(*r->alias))];
    }
  }
}

// ---- events and targets

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::on_event(RNode node, EventHandler handler) {
  // Handlers add up: a later one joins the list and does not replace the earlier ones. An empty
  // handler is ignored.
  if (rec(node) && handler) handlers_[node].push_back(std::move(handler));
}

// Returns a copy, so a caller can run the handlers while they add others or remove the node.
template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<EventHandler> Tree<B>::handlers_for(RNode node) const {
  auto it = handlers_.find(node);
  return it == handlers_.end() ? std::vector<EventHandler>{} : it->second;
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::native_view_of(RNode node) const {
  return focus::native_view_under(*this, node);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<RNode> Tree<B>::wrappers_above(RNode node) const {
  if (!rec(node)) return {};
  return focus::wrappers_over(*this, node);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<qiv_spec::GestureKind> Tree<B>::gestures_of(RNode node) const {
  auto it = gestures_.find(node);
  return it == gestures_.end() ? std::vector<qiv_spec::GestureKind>{} : it->second;
}

// Finds the node that holds a gesture for an element in three steps: the node itself, then the
// ancestors up to each linked outer node, then the wrappers above the last point reached. The kind
// must be equal; gesture_ancestor matches more loosely.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::gesture_target(RNode node, qiv_spec::GestureKind kind) const {
  auto has = [&](RNode n) {
    auto it = gestures_.find(n);
    return it != gestures_.end() && std::find(it->second.begin(), it->second.end(), kind) != it->second.end();
  };
  if (!rec(node)) return std::nullopt;
  if (has(node)) return node;
  // A decorated element's gesture sits on its outer node, which may be realized (a background):
  // walk up to each outer node in turn.
  RNode at = node;
  // Suppose a text is linked to a padding, and the padding to a background with the tap. The first
  // round climbs from the text to the padding, the second follows the padding's own link and finds
  // the background. The nodes passed on the way are tested too.
  for (auto link = element_outers_.find(at); link != element_outers_.end(); link = element_outers_.find(at)) {
    bool reached = false;
    for (std::optional<RNode> up = rec(at)->parent; up && rec(*up); up = rec(*up)->parent) {
      if (has(*up)) return up;
      at = *up;
      if (*up == link->second) {
        reached = true;
        break;
      }
    }
    // The linked node is not among the ancestors, so there is no further link to follow.
    if (!reached) break;
  }
  for (RNode wrapper : focus::wrappers_over(*this, at))
    if (has(wrapper)) return wrapper;
  return std::nullopt;
}

// Nearest ancestor with an enabled gesture that fits the kind according to gesture_matches. The
// search starts at the parent, so the node's own gestures do not count.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::gesture_ancestor(RNode node, qiv_spec::GestureKind kind) const {
  const Record* r = rec(node);
  for (std::optional<RNode> at = r ? r->parent : std::nullopt; at && rec(*at); at = rec(*at)->parent) {
    auto it = gestures_.find(*at);
    if (it == gestures_.end()) continue;
    if (std::any_of(it->second.begin(), it->second.end(),
                    [&](qiv_spec::GestureKind enabled) { return focus::gesture_matches(kind, enabled); }))
      return at;
  }
  return std::nullopt;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_element_outer(RNode inner, RNode outer) {
  if (inner == outer || !rec(inner) || !rec(outer)) return;
  element_outers_[inner] = outer;
}

// Links both ways: element_target goes from outer to inner, gesture_target from inner to outer.
// set_element_outer sets just the second link. A later call for the same key replaces the earlier
// one.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_element_target(RNode outer, RNode inner) {
  if (inner == outer || !rec(inner) || !rec(outer)) return;
  element_targets_[outer] = inner;
  element_outers_[inner] = outer;
}

// An outer node without a live target stands for itself; nullopt means that the outer node is
// gone.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::element_target(RNode outer) const {
  if (!rec(outer)) return std::nullopt;
  auto it = element_targets_.find(outer);
  if (it != element_targets_.end() && rec(it->second)) return it->second;
  return outer;
}

// ---- ids

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::note_family(const std::optional<std::string>& old_id, std::string_view id) {
  // id_families_ counts the ids and aliases that share a family. Swapping one id for another of a
  // family counted 3 goes to 2 and back to 3.
  drop_family(old_id);
  ++id_families_[std::string(family_of(id))];
}

// The entry goes when its count reaches zero, so mounted_id_families can list the keys without
// looking at the counts.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::drop_family(const std::optional<std::string>& id) {
  if (!id) return;
  auto it = id_families_.find(std::string(family_of(*id)));
  if (it != id_families_.end() && --it->second == 0) id_families_.erase(it);
}

// Replaces the id, which also serves as the accessibility identifier. On a virtual node both are
// stored and nothing is sent.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_id(RNode node, std::string_view id) {
  Record* r = rec(node);
  if (!r) return;
  // Must run before the assignment below, as it still needs the old id.
  note_family(r->id, id);
  r->id = std::string(id);
  qiv_spec::A11yProps identifier;
  identifier.identifier = std::string(id);
  r->a11y.merge(identifier);
  if (r->view) {
    backend_->set_a11y(*r->view, r->a11y);
    // Sent again after the accessibility props, so that the tooltip is the later of the two on the
    // view.
    if (r->tooltip) backend_->set_tooltip(*r->view, *r->tooltip);
  }
}

// A second name that find_by_id and nodes_with_id match like the id. It is not sent to the
// backend.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_id_alias(RNode node, std::string_view alias) {
  Record* r = rec(node);
  if (!r) return;
  note_family(r->alias, alias);
  r->alias = std::string(alias);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<std::string> Tree<B>::mounted_id_families() const {
  std::vector<std::string> out;
  for (const auto& [family, count] : id_families_) out.push_back(family);
  return out;
}

// ---- overlays and menus

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_tooltip(RNode node, std::string_view text) {
  // The text is kept on the record, since set_id and, for buttons, patch send it again. Empty text
  // clears it.
  Record* r = rec(node);
  if (!r) return;
  if (text.empty())
    r->tooltip.reset();
  else
    r->tooltip = std::string(text);
  if (r->view) backend_->set_tooltip(*r->view, text);
}

// Size for a popover's content: measured at the width allowed for the anchor's window with the
// height left open, then fitted to that window by popover_size. The window is found through the
// anchor, as the content hangs in no window yet.
template <class B>
  requires qiv_spec::Toolkit<B>
qiv_geometry::Size Tree<B>::fit_popover(RNode anchor, RNode content) {
  RNode top = window_root_of(anchor);
  qiv_geometry::Size window;
  for (const auto& e : window_roots_)
    if (e.root == top) {
      window = {e.width, e.height};
      break;
    }
  layout::Size measured =
      layout::measure_node(*this, content, layout::Proposal{focus::popover_width_limit(window.width), std::nullopt});
  return focus::popover_size(window, measured);
}

// Shows a content node in a popover at the view of an anchor. It returns false, with nothing
// recorded, if either side lacks a view, if that view has a popover already, or if the backend
// refuses.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::open_popover(RNode anchor, RNode content) {
  auto anchor_view = focus::native_view_under(*this, anchor);
  if (!anchor_view || !view_of(content)) return false;
  // Entries of ordinary windows hold an empty anchor and cannot match, because anchor_view is
  // known to be set here.
  if (std::any_of(window_roots_.begin(), window_roots_.end(),
                  [&](const WindowRootEntry& e) { return e.popover_anchor == anchor_view; }))
    return false;
  qiv_geometry::Size size = fit_popover(*anchor_view, content);
  Handle* a = view_of(*anchor_view);
  Handle* c = view_of(content);
  if (!backend_->open_popover(*a, *c, to_node_id(content), size.width, size.height)) return false;
  popovers_[content] = *anchor_view;
  // As a layout root of its own the content takes part in later passes, and refresh_popover can
  // fit it again when its size changes.
  window_roots_.push_back({content, *anchor_view, size.width, size.height});
  layout_pending_ = true;
  // The backend sizes the popover's window; the content is laid out at once.
  layout::place_node(*this, content, {{0, 0}, size}, {}, {.skip_native_frame = true});
  return true;
}

// The erase is also the guard: a second call for the same content, even one made while the backend
// is closing it, finds no entry and returns.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::close_popover(RNode content) {
  if (popovers_.erase(content) == 0) return;
  std::erase_if(window_roots_, [&](const WindowRootEntry& e) { return e.root == content; });
  if (Handle* c = view_of(content)) backend_->close_popover(*c);
}

// The view that carries a node's menu: its first topmost one. A live node without any view logs
// the given message and the menu is dropped; a missing node returns in silence.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::menu_target(RNode node, std::string_view dropped) const {
  if (!rec(node)) return std::nullopt;
  std::vector<RNode> views;
  contributions(node, views);
  if (views.empty()) {
    qiv_process::log::warn(warnings::kTarget, "{}", dropped);
    return std::nullopt;
  }
  return views.front();
}

// Filed under both the node asked for and the view that carries the menu, so a lookup starting at
// either finds it. No menu erases both entries.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::record_menu(RNode node, RNode target, std::optional<ContextMenu> menu) {
  for (RNode n : {node, target}) {
    if (menu)
      context_menus_[n] = *menu;
    else
      context_menus_.erase(n);
  }
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_context_menu(RNode node, const std::vector<qiv_spec::MenuItem>& items) {
  // The entries' action families join the menu-family collection with the menus subsystem.
  auto target = menu_target(node, warnings::kContextMenuDropped);
  if (!target) return;
  // An empty list clears the record, yet is still sent, so the backend hears of the change as
  // well.
  record_menu(node, *target, items.empty() ? std::nullopt : std::optional<ContextMenu>(items));
  backend_->set_context_menu(*view_of(*target), items);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_context_menu_fn(RNode node, qiv_spec::MenuAtFn fn) {
  auto target = menu_target(node, warnings::kContextMenuFnDropped);
  if (!target) return;
  // The record takes its copy here, before the function is moved to the backend below.
  record_menu(node, *target, fn ? std::optional<ContextMenu>(fn) : std::nullopt);
  backend_->set_context_menu_fn(*view_of(*target), to_node_id(*target), std::move(fn));
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_button_menu(RNode node, qiv_spec::MenuFn fn) {
  if (!rec(node)) return;
  if (fn)
    button_menus_[node] = fn;
  else
    button_menus_.erase(node);
  with_view(node, [&](Handle& v) { backend_->set_button_menu(v, std::move(fn)); });
}

// Finds the menu for a node by walking up; the nearest node with one wins, and on the same node a
// button menu comes before a context menu. Each form is wrapped as a function of a point. The
// wrappers hold copies, so they stay usable after the node is gone.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<qiv_spec::MenuAtFn> Tree<B>::context_menu_of(RNode node) const {
  for (std::optional<RNode> at = node; at && rec(*at); at = rec(*at)->parent) {
    if (auto it = button_menus_.find(*at); it != button_menus_.end())
      return qiv_spec::MenuAtFn([fn = it->second](qiv_geometry::Point) { return fn(); });
    if (auto it = context_menus_.find(*at); it != context_menus_.end()) {
      if (const auto* fn = std::get_if<qiv_spec::MenuAtFn>(&it->second)) return *fn;
      return qiv_spec::MenuAtFn(
          [items = std::get<std::vector<qiv_spec::MenuItem>>(it->second)](qiv_geometry::Point) { return items; });
    }
  }
  return std::nullopt;
}

// ---- properties

template <class B>
  requires qiv_spec::Toolkit<B>
qiv_spec::Motion Tree<B>::choose_animation(RNode node) const {
  // The effective setting: the desktop's, or QIV_TEST_FAST / QIV_REDUCE_MOTION.
  if (testing::fast_animations() || backend_->reduce_motion()) return nullptr;
  // An animation currently in force outranks those set on nodes. The result is a borrowed pointer,
  // here or into a record below, so it is meant for immediate use.
  if (const auto& current = current_implicit_animation()) return &*current;
  // Spares the walk to the root on each update and frame while no node has an animation.
  if (animated_nodes_ == 0) return nullptr;
  for (std::optional<RNode> at = node; at;) {
    const Record* r = rec(*at);
    if (!r) break;
    if (r->implicit_anim) return &*r->implicit_anim;
    at = r->parent;
  }
  return nullptr;
}

// Sends changed props to the view and keeps the probe, accessibility and layout in line with them.
// For a virtual node just the probe and, if asked, the layout are touched.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::patch(RNode node, const qiv_spec::Props& patch, bool affects_size) {
  Record* r = rec(node);
  if (!r) return;
  // The probe takes the patch as the caller gave it, even where a disabled form is sent to the
  // view below.
  apply_probe(patch, r->probe);
  if (r->view) {
    qiv_spec::Motion motion = choose_animation(node);
    const qiv_spec::Props* sent = &patch;
    std::optional<qiv_spec::Props> disabled_form;
    if (is_enable_patch(patch)) {
      enable_patches_[node] = patch;  // applied again when the enablement of a subtree above changes
      if (subtree_disabled(node)) {
        // A kind may have no disabled form; the caller's patch then goes out unchanged.
        disabled_form = enabled_patch(r->kind, false);
        if (disabled_form) sent = &*disabled_form;
      }
    }
    // Taken before the update, so that after_possible_rebuild has the earlier identity to compare
    // with.
    const void* before = native_identity(*r->view);
    backend_->update(*r->view, r->kind, *sent, motion);
    r = rec(node);  // the backend may have raised events, never changed storage
    if (r->kind == "qiv.button" && r->tooltip) backend_->set_tooltip(*r->view, *r->tooltip);
    after_possible_rebuild(node, before,
                           r->kind == "qiv.text_field" ? messages::kSecureAfterTweak : std::string_view());
    tell_accessible(node);
  }
  if (affects_size) mark_from(node);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::announce(std::string_view text, bool urgent) {
  conformance::note_announcement(text);
  backend_->announce(text, urgent);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::show_toast(RNode anchor, std::string_view text) {
  if (!rec(anchor)) return;
  // A toast is heard as well as seen.
  conformance::note_announcement(text);
  with_view(anchor, [&](Handle& v) { backend_->show_toast(v, text); });
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::note_probe_event(RNode node, const qiv_spec::Event& event) {
  Record* r = rec(node);
  // The probe follows what the user did; accessibility is told again only if apply_probe_event
  // returned true.
  if (!r || !apply_probe_event(event, r->probe)) return;
  tell_accessible(node);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<qiv_spec::Accessible> Tree<B>::node_accessible(RNode node) const {
  if (!rec(node)) return std::nullopt;
  return accessible_of(node);
}

// Works out what assistive technology hears for a node from its kind, probe, accessibility props
// and enablement. The node must exist: the callers check this, and the record is used here without
// a test.
template <class B>
  requires qiv_spec::Toolkit<B>
qiv_spec::Accessible Tree<B>::accessible_of(RNode node) const {
  const Record* r = rec(node);
  // The wrappers above a view have no voice of their own: accessibility props set on them
  // (a form row naming its decorated control) belong to what they wrap, the nearest winning.
  auto wrappers = focus::wrappers_over(*this, node);
  std::optional<qiv_spec::A11yProps> merged;
  // Runs from the far end of the list so that nearer wrappers merge over farther ones, and the
  // node's own props are merged last.
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
    const Record* w = rec(*it);
    // Wrappers without props are skipped, so in the usual case nothing is merged and the node's
    // own props are used as they are.
    if (!w || w->a11y == qiv_spec::A11yProps{}) continue;
    if (!merged) merged.emplace();
    merged->merge(w->a11y);
  }
  if (merged) merged->merge(r->a11y);
  qiv_spec::Accessible a = derive_accessible({r->kind, r->probe, merged ? *merged : r->a11y, subtree_disabled(node)});
  // A control with custom content (a container in the button role) is named by its labels.
  if (a.name.empty() && !a.hidden && names_from_content(a.role)) a.name = content_text(node);
  return a;
}

// Joins the texts of the labels below a node, in order, with single spaces: an icon, "Save" and
// "all" give "Save all". The node's own text is not included, and a hidden node is skipped with
// everything below it.
template <class B>
  requires qiv_spec::Toolkit<B>
std::string Tree<B>::content_text(RNode node) const {
  std::string out;
  std::vector<RNode> pending{node};
  // Bounds the work for large contents: at most 64 nodes are looked at, the start and hidden ones
  // included, and labels beyond that do not join the name.
  for (std::size_t visited = 0; !pending.empty() && visited < 64; ++visited) {
    RNode n = pending.back();
    pending.pop_back();
    const Record* r = rec(n);
    if (!r || r->a11y.is_hidden()) continue;
    if (n != node && r->kind == "qiv.label" && r->probe.text && !r->probe.text->empty()) {
      if (!out.empty()) out += ' ';
      out += *r->probe.text;
    }
    // Pushed in reverse, so that the first child is taken from the stack first and the words keep
    // their order.
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) pending.push_back(*it);
  }
  return out;
}

// Sends a view's accessible form when it differs from the one sent last. For a backend without
// set_accessible the body compiles to nothing.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::tell_accessible(RNode node) {
  if constexpr (requires(B& b, Handle& h, const qiv_spec::Accessible& a) { b.set_accessible(h, std::string_view(), a); }) {
    Record* r = rec(node);
    if (!r) return;
    // A label inside a control named by its content renames that control.
    if (!content_named_.empty() && r->kind == "qiv.label") {
      // Climbs a limited number of steps to the nearest control in content_named_ and tells it
      // again, since its name is made from this label's text.
      std::optional<RNode> up = r->parent;
      for (int k = 0; up && k < focus::kWalkLimit; ++k) {
        if (content_named_.contains(*up)) {
          tell_accessible(*up);
          break;
        }
        const Record* u = rec(*up);
        up = u ? u->parent : std::nullopt;
      }
      r = rec(node);
    }
    if (!r->view) return;
    qiv_spec::Accessible a = accessible_of(node);
    // Updated before the comparison below, so that membership is right even when nothing needs
    // sending. A control with a label of its own, or a hidden one, does not depend on its content.
    if (names_from_content(a.role) && (r->a11y.label || a.hidden)) content_named_.erase(node);
    else if (names_from_content(a.role)) content_named_.insert(node);
    // The first call stores the form and sends it. A later equal one returns early, and a changed
    // one replaces the stored form and is sent.
    auto [it, fresh] = told_accessible_.try_emplace(node, a);
    if (!fresh) {
      if (it->second == a) return;
      it->second = a;
    }
    // Checked once the build that made the node is over: its label may come right after.
    if (needs_accessible_name(r->kind, a) && !warned_unnamed_.contains(node)) name_checks_.insert(node);
    backend_->set_accessible(*r->view, r->kind, a);
  }
}

// Warns about controls that still lack a name. tell_accessible collects them and layout_if_needed
// runs this first, which gives a name set later in the same build time to arrive.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::check_names() {
  if (name_checks_.empty()) return;
  // The set is emptied before the loop, so a node added meanwhile waits for the next check.
  for (RNode node : std::exchange(name_checks_, {})) {
    auto it = told_accessible_.find(node);
    const Record* r = rec(node);
    if (!r || it == told_accessible_.end() || !needs_accessible_name(r->kind, it->second)) continue;
    // A failed insert means that the node has been warned about, so each node is reported once in
    // its life.
    if (!warned_unnamed_.insert(node).second) continue;
    qiv_process::log::warn(warnings::kTarget, "{} {}{}", qiv_spec::to_debug_string(to_node_id(node)),
                           r->id ? "(id: " + *r->id + ")" : std::string("(no id)"), warnings::kUnnamedControl);
  }
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_implicit_anim(RNode node, std::optional<qiv_spec::AnimSpec> anim) {
  Record* r = rec(node);
  if (!r) return;
  // The counter moves only between having and not having an animation; replacing one with another
  // leaves it as it is.
  if (r->implicit_anim && !anim) --animated_nodes_;
  if (!r->implicit_anim && anim) ++animated_nodes_;
  r->implicit_anim = std::move(anim);
}

// Sets or, with nullopt, clears a node's own direction and passes the result down. An explicit
// value equal to the inherited one is still kept, as it protects the subtree from changes above.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_node_direction(RNode node, std::optional<bool> right_to_left) {
  Record* r = rec(node);
  if (!r || r->right_to_left == right_to_left) return;
  if (r->right_to_left && !right_to_left) --explicit_directions_;
  if (!r->right_to_left && right_to_left) ++explicit_directions_;
  r->right_to_left = right_to_left;
  // The subtree in order, with the live cells of the lists hosted in it; each node inherits
  // the direction of the node above unless it has its own.
  auto& cells_of = tree_hooks().live_cells;
  // node_direction runs after the new value is stored, so the start already has its new direction,
  // or the inherited one if the value was cleared.
  std::vector<std::pair<RNode, bool>> stack{{node, node_direction(node)}};
  while (!stack.empty()) {
    auto [n, inherited] = stack.back();
    stack.pop_back();
    const Record* cur = rec(n);
    if (!cur) continue;
    bool rtl = cur->right_to_left.value_or(inherited);
    // Copied before the hook runs, and in reverse so that the stack yields the children in order.
    // The cells go in front of them in this list and are therefore visited after the children.
    std::vector<RNode> below(cur->children.rbegin(), cur->children.rend());
    if (cells_of) {
      auto cells = cells_of(n);
      below.insert(below.begin(), cells.rbegin(), cells.rend());
    }
    for (RNode b : below) stack.emplace_back(b, rtl);
    tell_direction(n, rtl);
  }
  mark_from(node);
}

// The nearest explicit direction wins, and without one the global setting applies. The walk uses
// up_of, so a cell inherits from its list.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::node_direction(RNode node) const {
  std::optional<RNode> at = node;
  // The guard bounds the walk by the number of nodes, in case the host hook leads in a circle.
  // With no explicit direction in the tree the loop does not start.
  for (std::size_t guard = 0; explicit_directions_ > 0 && at && guard <= nodes_.size(); ++guard, at = up_of(*at)) {
    const Record* r = rec(*at);
    if (!r) break;
    if (r->right_to_left) return *r->right_to_left;
  }
  return is_rtl();
}

// Tells a view its direction if that is news. told_directions_ holds only nodes told something
// other than the global direction; no entry means global. With left-to-right as global, the first
// right-to-left is stored and sent, and going back erases the entry and is sent too.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::tell_direction(RNode node, bool right_to_left) {
  const bool global = is_rtl();
  auto it = told_directions_.find(node);
  if ((it == told_directions_.end() ? global : it->second) == right_to_left) return;
  if (right_to_left == global) {
    if (it != told_directions_.end()) told_directions_.erase(it);
  } else
    told_directions_[node] = right_to_left;
  Record* r = rec(node);
  if (r && r->view) backend_->set_layout_direction(*r->view, r->kind, right_to_left);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_a11y(RNode node, const qiv_spec::A11yProps& props) {
  Record* r = rec(node);
  if (!r) return;
  r->a11y.merge(props);
  // The probe text of a canvas comes from its accessibility props, the value before the label.
  if (r->kind == "qiv.canvas") {
    if (r->a11y.value)
      r->probe.text = r->a11y.value;
    else if (r->a11y.label)
      r->probe.text = r->a11y.label;
  }
  // Props on a virtual node speak for the view it wraps, which accessible_of merges, so that view
  // is told instead.
  if (r->view) {
    backend_->set_a11y(*r->view, r->a11y);
    tell_accessible(node);
  } else if (auto under = focus::native_view_under(*this, node)) {
    tell_accessible(*under);
  }
}

// Enables a gesture on the view under a node but under the node's own id. Asking twice for a kind
// stores it once.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::enable_gesture(RNode node, qiv_spec::GestureKind kind) {
  using qiv_spec::GestureKind;
  if (!rec(node)) return;
  auto& kinds = gestures_[node];
  // Stored even if no view is found below, so gesture_target still reports the node.
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  auto target = focus::native_view_under(*this, node);
  if (!target) {
    qiv_process::log::warn(warnings::kTarget, "enable_gesture({}{}", qiv_spec::gesture_kind_name(kind),
                           warnings::kGestureNoView);
    return;
  }
  const Record& owner = *rec(*target);
  if (kind == GestureKind::Tap && owner.kind == "qiv.button") {
    qiv_process::log::warn(warnings::kTarget, "tap gesture attached to native button NodeId({}) (id: {}{}",
                           to_node_id(*target).raw(), owner.id ? fmt::format("Some(\"{}\")", *owner.id) : "None",
                           warnings::kTapOnButton);
  }
  // Events come back for the node that enabled the gesture. Kinds the backend does not
  // recognise are made by the recogniser from what it does: touch reports, presses and long
  // presses from drags, double taps from taps.
  const bool emulate = gesture::effective_support(kind, gesture_support(kind)) == qiv_spec::Support::Emulated;
  // Noted before the backend is asked, so the recogniser knows the kind by the time the first
  // events can arrive.
  gesture::note_enabled(to_node_id(node), kind, emulate);
  // For an emulated long press the backend is asked for drags, while the recogniser has noted
  // LongPress for the node. A kind that is not emulated is asked for as it is.
  GestureKind asked = kind;
  if (emulate) {
    if (kind == GestureKind::Touches || kind == GestureKind::Press || kind == GestureKind::LongPress)
      asked = GestureKind::Drag;
    else if (kind == GestureKind::DoubleTap)
      asked = GestureKind::Tap;
  }
  backend_->enable_gesture(*rec(*target)->view, to_node_id(node), asked);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_drag_axis(RNode node, std::uint8_t axis) {
  if (rec(node)) gesture::set_axis(to_node_id(node), axis);
}

template <class B>
  requires qiv_spec::Toolkit<B>
qiv_spec::Support Tree<B>::gesture_support(qiv_spec::GestureKind kind) const {
  // Decided at compile time: a backend that does not answer for itself is taken to support every
  // kind natively except touches.
  if constexpr (requires(const B& b) { { b.gesture_support(kind) } -> std::convertible_to<qiv_spec::Support>; })
    return backend_->gesture_support(kind);
  else
    return kind == qiv_spec::GestureKind::Touches ? qiv_spec::Support::Unsupported : qiv_spec::Support::Native;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::focus_node(RNode node, bool focused) {
  Record* r = rec(node);
  if (r && r->view) backend_->focus(*r->view, r->kind, focused);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_focusable(RNode node, bool focusable) {
  Record* r = rec(node);
  if (!r) return;
  // Remembered for virtual nodes too; the backend hears of it just where there is a view.
  set_member(focusable_, node, focusable);
  if (r->view) backend_->set_focusable(*r->view, to_node_id(node), focusable);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_hit_slop(RNode node, const qiv_geometry::Insets& slop) {
  Record* r = rec(node);
  if (!r) return;
  hit_slops_[node] = slop;
  if (r->view) backend_->set_hit_slop(*r->view, slop);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<qiv_geometry::Insets> Tree<B>::hit_slop(RNode node) const {
  auto it = hit_slops_.find(node);
  if (it == hit_slops_.end()) return std::nullopt;
  return it->second;
}

// disabled_ holds the nodes switched off themselves; the state of everything below follows from
// the walk in subtree_disabled. A call that does not change the node's own flag ends early.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_subtree_enabled(RNode node, bool enabled) {
  if (!rec(node)) return;
  bool changed = enabled ? disabled_.erase(node) > 0 : disabled_.insert(node).second;
  if (!changed) return;
  // Inside a disabled ancestor the controls stay disabled.
  bool effective = enabled && !subtree_disabled(node);
  std::vector<RNode> views;
  contributions(node, views);
  // If A contains B and both were disabled, enabling B removes its own flag, but the views are
  // told false because A is still in the set.
  for (RNode v : views) backend_->set_subtree_enabled(*rec(v)->view, effective);
  // Gestures in flight under a disabled subtree end (a press is released), once the tree is
  // free to dispatch.
  if (!enabled) run_posted_or_defer([] { gesture::cancel_disabled(); });
  if (enable_patches_.empty()) return;
  // The controls' own enable patches again, in the disabled form where they now lie disabled.
  std::vector<RNode> stack{node};
  while (!stack.empty()) {
    RNode n = stack.back();
    stack.pop_back();
    const Record* cur = rec(n);
    if (!cur) continue;
    stack.insert(stack.end(), cur->children.rbegin(), cur->children.rend());
    if (auto it = enable_patches_.find(n); it != enable_patches_.end()) {
      // A copy, because patch assigns to the very table entry this would otherwise refer to.
      qiv_spec::Props own = it->second;
      patch(n, own, false);
    }
  }
}

// True if the node or a parent above it is in disabled_. Parent links are followed, not the hook
// from a cell to its list.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::subtree_disabled(RNode node) const {
  if (disabled_.empty()) return false;
  for (std::optional<RNode> at = node; at;) {
    if (disabled_.contains(*at)) return true;
    const Record* r = rec(*at);
    if (!r) break;
    at = r->parent;
  }
  return false;
}

// ---- layout host

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::mark_needs_measure(RNode node) {
  mark_from(node);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::invalidate_all_measurements() {
  // for_each hands out const records; the cast changes their layout state and leaves the store
  // itself alone. Detached nodes are included.
  nodes_.for_each([](RNode, const Record& r) { const_cast<Record&>(r).layout_state.invalidate_measure(); });
  layout_pending_ = true;
}

template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::layout_if_needed() {
  check_names();
  return layout::run_layout_pass(*this);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_window_size(RNode root, double width, double height) {
  set_root_size(root, width, height);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_measure_boundary(RNode node, bool boundary) {
  // Marks nothing, so on its own this does not cause a layout pass.
  if (Record* r = rec(node)) r->layout_state.measure_boundary = boundary;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_layout(RNode node, std::shared_ptr<layout::Layout> layout) {
  Record* r = rec(node);
  if (!r) return;
  r->layout = std::move(layout);
  mark_from(node);
}

// What the layout engine sees of a node. It carries raw pointers into the record, so it must not
// be kept once the node may have been removed. A missing node gives an empty one.
template <class B>
  requires qiv_spec::Toolkit<B>
layout::LayoutNode Tree<B>::node(RNode n) {
  Record* r = rec(n);
  if (!r) return {};
  return {&r->layout_state, r->layout.get(), r->children, r->view.has_value(), r->is_cover, r->is_list};
}

template <class B>
  requires qiv_spec::Toolkit<B>
layout::Flex Tree<B>::flex_of(RNode n) {
  const Record* r = rec(n);
  return r ? r->flex : layout::Flex{};
}

template <class B>
  requires qiv_spec::Toolkit<B>
layout::Size Tree<B>::measure_leaf(RNode n, layout::Proposal proposal) {
  Record* r = rec(n);
  if (!r || !r->view) return {};
  return backend_->measure(*r->view, r->kind, qiv_spec::SizeProposal{proposal.width, proposal.height});
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<double> Tree<B>::leaf_baseline(RNode n, layout::Size size) {
  Record* r = rec(n);
  if (!r || !r->view || !qiv_spec::kind_has_baseline(r->kind)) return std::nullopt;
  return backend_->first_baseline(*r->view, r->kind, size);
}

// Delivers a frame in a fixed order: the view gets its frame, then the patch a hook derives from
// the new size, then a Resized event for those who ask for it. Virtual nodes get none of these.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::send_frame(RNode n, const layout::Rect& frame) {
  Record* r = rec(n);
  if (!r || !r->view) return;
  backend_->set_frame(*r->view, frame, choose_animation(n));
  auto& hooks = tree_hooks();
  if (hooks.frame_patch) {
    if (auto patch = hooks.frame_patch(n, frame.size)) {
      // The hook may have changed the tree, so the record is looked up before the patch is
      // applied.
      r = rec(n);
      if (r && r->view) backend_->update(*r->view, r->kind, *patch, nullptr);
    }
  }
  r = rec(n);
  if (!r) return;
  // The event is queued here and not dispatched from within this method, so the frame is already
  // set when handlers see it.
  if (r->kind == "qiv.canvas" || (hooks.reports_frames && hooks.reports_frames(n)))
    enqueue_event(to_node_id(n), qiv_spec::ev::Resized{frame.size});
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::list_placed(RNode n, bool size_changed) {
  if (auto& hook = tree_hooks().list_placed; hook) hook(*this, n, size_changed);
}

template <class B>
  requires qiv_spec::Toolkit<B>
layout::LayoutDirection Tree<B>::place_direction(RNode n) {
  bool rtl = node_direction(n);
  // With no explicit direction in the tree each node has the global one, so there is nothing to
  // tell.
  if (explicit_directions_ > 0) tell_direction(n, rtl);
  return rtl ? layout::LayoutDirection::RightToLeft : layout::LayoutDirection::LeftToRight;
}

// Reads the flag and clears it in one step, so a mark made after this call raises it again for
// another pass.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::take_layout_pending() {
  bool pending = layout_pending_;
  layout_pending_ = false;
  return pending;
}

template <class B>
  requires qiv_spec::Toolkit<B>
layout::LayoutRoot Tree<B>::layout_root(std::size_t index) {
  const auto& e = window_roots_.at(index);
  return {e.root, e.width, e.height, e.popover_anchor.has_value()};
}

// Fits a popover again after its content or window changed, and resizes it only if the result
// differs. Entries of ordinary windows are left alone.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::refresh_popover(std::size_t index) {
  // A copy, since measuring may run backend code; the entry itself is fetched again for the write.
  const WindowRootEntry entry = window_roots_.at(index);
  if (!entry.popover_anchor) return;
  qiv_geometry::Size size = fit_popover(*entry.popover_anchor, entry.root);
  if (size.width == entry.width && size.height == entry.height) return;
  auto& e = window_roots_.at(index);
  e.width = size.width;
  e.height = size.height;
  if (Handle* c = view_of(e.root)) backend_->resize_popover(*c, size);
}

// Hidden cells aside, this ends a pass: the hook lays out list cells first, and views queued by
// then are released together with the earlier ones.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::finish_pass() {
  if (auto& hook = tree_hooks().relayout_cells; hook) hook(*this);
  auto pending = std::move(released_views_);
  // Moving from a container leaves its contents unspecified, so it is emptied explicitly. Views
  // queued during the release below then wait for the next time.
  released_views_.clear();
  for (auto& [kind, view] : pending) release_now(kind, std::move(view));
}

// ---- queries

template <class B>
  requires qiv_spec::Toolkit<B>
std::size_t Tree<B>::child_count(RNode node) const {
  const Record* r = rec(node);
  return r ? r->children.size() : 0;
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::first_child(RNode node) const {
  const Record* r = rec(node);
  if (!r || r->children.empty()) return std::nullopt;
  return r->children.front();
}

// A copy, so the caller may add or remove children while going through it.
template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<RNode> Tree<B>::children_of(RNode node) const {
  const Record* r = rec(node);
  return r ? r->children : std::vector<RNode>{};
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::parent_of(RNode node) const {
  const Record* r = rec(node);
  return r ? r->parent : std::nullopt;
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<std::string> Tree<B>::node_id(RNode node) const {
  const Record* r = rec(node);
  return r ? r->id : std::nullopt;
}

template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::has_view(RNode node) const {
  const Record* r = rec(node);
  return r && r->view.has_value();
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<qiv_geometry::Rect> Tree<B>::node_frame(RNode node) const {
  const Record* r = rec(node);
  if (!r || !r->layout_state.placed) return std::nullopt;
  return r->layout_state.frame;
}

// Climbs with up_of to the topmost node, from a cell through its list to the window. For a
// detached subtree this is its own top, which need not be in window_roots_, and a missing node
// comes back unchanged.
template <class B>
  requires qiv_spec::Toolkit<B>
RNode Tree<B>::window_root_of(RNode node) const {
  RNode at = node;
  for (std::size_t guard = 0; guard < nodes_.size() + 1; ++guard) {
    auto up = up_of(at);
    if (!up) return at;
    at = *up;
  }
  return at;
}

// True for popover contents as well, since open_popover enters them in the same list.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::is_window_root(RNode node) const {
  return std::any_of(window_roots_.begin(), window_roots_.end(),
                     [&](const WindowRootEntry& e) { return e.root == node; });
}

// Looks an id or alias up, preferring the focused window, or the first window if the hook names
// none. If two windows both have "save", the one in the preferred window wins; otherwise the first
// match in store order is returned.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::find_by_id(std::string_view id) const {
  std::optional<RNode> interest;
  if (auto& focused = tree_hooks().focused_window; focused) interest = focused();
  if (!interest && !window_roots_.empty()) interest = window_roots_.front().root;
  std::optional<RNode> first;
  std::optional<RNode> found;
  nodes_.for_each([&](RNode n, const Record& r) {
    // for_each has no early exit here, so once a match is settled the remaining records are passed
    // over.
    if (found) return;
    bool match = (r.id && *r.id == id) || (r.alias && *r.alias == id);
    if (!match) return;
    if (interest && window_root_of(n) == *interest) {
      found = n;
      return;
    }
    if (!first) first = n;
  });
  return found ? found : first;
}

// Like find_by_id but with every match: those in the preferred window if it has any, otherwise
// those from everywhere.
template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<RNode> Tree<B>::nodes_with_id(std::string_view id) const {
  std::optional<RNode> interest;
  if (auto& focused = tree_hooks().focused_window; focused) interest = focused();
  if (!interest && !window_roots_.empty()) interest = window_roots_.front().root;
  std::vector<RNode> all, there;
  nodes_.for_each([&](RNode n, const Record& r) {
    if (!((r.id && *r.id == id) || (r.alias && *r.alias == id))) return;
    all.push_back(n);
    if (interest && window_root_of(n) == *interest) there.push_back(n);
  });
  return there.empty() ? all : there;
}

// False if the node or anything above it is in unpresented_. The walk uses up_of, so a cell goes
// with its list.
template <class B>
  requires qiv_spec::Toolkit<B>
bool Tree<B>::is_presented(RNode node) const {
  if (unpresented_.empty()) return rec(node) != nullptr;
  for (std::optional<RNode> at = node; at; at = up_of(*at))
    if (unpresented_.contains(*at)) return false;
  return rec(node) != nullptr;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_drop_target(RNode node, const qiv_spec::transfer::Target& target) {
  if (!rec(node)) return;
  drop_targets_[node] = std::make_shared<qiv_spec::transfer::Target>(target);
  with_view(node, [&](Handle& v) { backend_->set_drop_target(v, target); });
}

template <class B>
  requires qiv_spec::Toolkit<B>
qiv_spec::SnapshotResult Tree<B>::snapshot_window(RNode root) {
  // The root's view is the window's content view.
  Handle* v = view_of(root);
  if (!v) return std::unexpected(std::string("no window content"));
  return backend_->snapshot_window_of(*v);
}

template <class B>
  requires qiv_spec::Toolkit<B>
qiv_spec::capture::Readiness Tree<B>::capture_readiness(RNode root, std::uint64_t request) {
  if constexpr (requires { backend_->capture_readiness(to_node_id(root), request); }) {
    // Layout the engine still owes counts as not drawn.
    if (layout_pending_) return qiv_spec::capture::Readiness::not_yet();
    return backend_->capture_readiness(to_node_id(root), request);
  } else {
    (void)root;
    (void)request;
    return qiv_spec::capture::Readiness::ready();
  }
}

// Goes by the focus flag in the probes, and prefers the same window as find_by_id when more than
// one node has it.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::focused_node() const {
  std::optional<RNode> interest;
  if (auto& focused = tree_hooks().focused_window; focused) interest = focused();
  if (!interest && !window_roots_.empty()) interest = window_roots_.front().root;
  std::optional<RNode> first;
  std::optional<RNode> found;
  nodes_.for_each([&](RNode n, const Record& r) {
    if (found || !r.probe.focused) return;
    if (interest && window_root_of(n) == *interest) found = n;
    else if (!first) first = n;
  });
  return found ? found : first;
}

// A node without a view and a failed snapshot both give an empty vector, so the caller cannot tell
// them apart.
template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<std::uint8_t> Tree<B>::snapshot_of_or_empty(RNode node) {
  Handle* v = view_of(node);
  if (!v) return {};
  auto png = backend_->snapshot_window_of(*v);
  return png ? std::move(*png) : std::vector<std::uint8_t>{};
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<RNode> Tree<B>::a11y_nodes() const {
  std::vector<RNode> out;
  nodes_.for_each([&](RNode n, const Record& r) {
    if (r.id || !(r.a11y == qiv_spec::A11yProps{})) out.push_back(n);
  });
  return out;
}

// Position of a node inside an ancestor. A label at (5, 6) in a realized panel at (10, 20) gives
// (15, 26), and a virtual node between them adds nothing. The ancestor's own frame is left out,
// and nullopt means that it is not above the node.
template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<qiv_geometry::Point> Tree<B>::offset_in(RNode node, RNode ancestor) const {
  qiv_geometry::Point offset;
  for (std::optional<RNode> at = node; at;) {
    if (*at == ancestor) return offset;
    const Record* r = rec(*at);
    if (!r) return std::nullopt;
    // Frames of realized nodes are relative to their realized ancestor, virtual nodes'
    // frames are already absolute inside it: only realized frames add up.
    if (r->view && r->layout_state.placed) offset = offset + r->layout_state.frame.origin;
    at = r->parent;
  }
  return std::nullopt;
}

// ---- windows

template <class B>
  requires qiv_spec::Toolkit<B>
std::optional<RNode> Tree<B>::root_node() const {
  if (window_roots_.empty()) return std::nullopt;
  return window_roots_.front().root;
}

// A root that is already listed keeps its entry and size; add_extra_layout_root updates the size
// in that case.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::adopt_window_root(RNode root, double width, double height) {
  if (!rec(root) || is_window_root(root)) return;
  window_roots_.push_back({root, std::nullopt, width, height});
  layout_pending_ = true;
}

template <class B>
  requires qiv_spec::Toolkit<B>
RNode Tree<B>::open_window_root(const qiv_spec::WindowOptions& options, bool secondary) {
  Record record;
  record.kind = "qiv.container";
  record.layout = std::make_shared<layout::FillThrough>();  // without one the content is never placed
  // The record comes first because the backend opens the window under the node's id. The view is
  // added afterwards, and only then does the root join the layout.
  RNode root = nodes_.insert(std::move(record));
  Handle view = backend_->open_window(to_node_id(root), options, secondary);
  rec(root)->view.emplace(std::move(view));
  window_roots_.push_back({root, std::nullopt, options.size.width, options.size.height});
  layout_pending_ = true;
  return root;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::add_extra_layout_root(RNode root, double width, double height) {
  if (!rec(root)) return;
  for (auto& e : window_roots_)
    if (e.root == root) return set_root_size(root, width, height);
  window_roots_.push_back({root, std::nullopt, width, height});
  layout_pending_ = true;
}

// Ends the layout of a root but keeps its record and view; remove_subtree is what takes those
// away.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::remove_window_root(RNode root) {
  std::erase_if(window_roots_, [&](const WindowRootEntry& e) { return e.root == root; });
}

// An unchanged size costs no layout pass, and an unknown root changes nothing. A new size drops
// the root's cached measurement before the pass is requested.
template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_root_size(RNode root, double width, double height) {
  for (auto& e : window_roots_) {
    if (e.root != root) continue;
    if (e.width == width && e.height == height) return;
    e.width = width;
    e.height = height;
    if (Record* r = rec(root)) r->layout_state.invalidate_measure();
    layout_pending_ = true;
  }
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::group_windows(std::span<const RNode> roots) {
  std::vector<qiv_spec::NodeId> ids;
  for (RNode r : roots) ids.push_back(to_node_id(r));
  backend_->group_windows(ids);
}

template <class B>
  requires qiv_spec::Toolkit<B>
std::vector<RNode> Tree<B>::window_tab_order(RNode root) {
  std::vector<RNode> out;
  for (auto id : backend_->window_tab_order(to_node_id(root))) out.push_back(to_rnode(id));
  return out;
}

// ---- services

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::share(const qiv_spec::ShareRequest& request, std::optional<RNode> anchor) {
  backend_->share(request, anchor ? to_node_id(*anchor) : qiv_spec::NodeId::none());
}

}  // namespace qiv_core
