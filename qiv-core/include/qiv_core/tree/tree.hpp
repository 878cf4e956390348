/*
 * Keeps the node tree as records in a generational SlotMap keyed by RNode and carries operations
 * on those nodes to the backend's native views. Inline operations on a node's view go through
 * with_view or with_view_or, which skip a virtual or removed node or answer a given default; app
 * and window calls go straight to the backend, with a NodeId where a window or anchor is meant.
 * The same object is the layout pass's LayoutHost: mark_layout_dirty raises layout_pending_, and
 * the pass reports scroll sizes and section separators back. State that only some nodes have sits
 * in side tables keyed by RNode, beside the record.
 */
#pragma once
// Tree<B>: the node tree over backend B. Each backend module instantiates it once
// (`template class qiv_core::Tree<B>;` with tree_impl.hpp); everyone else sees
// `extern template` and this declaration only.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "qiv_core/conformance_records.hpp"
#include "qiv_core/layout/layout_host.hpp"
#include "qiv_core/tree/slot_map.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/accessible.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv_core {

// One node's state, stored by value in the tree's SlotMap; H is the backend's handle type. A node
// without a view is still a full record with parent, children, id and probe, so lookups and tree
// walks treat it like the others.
template <class H>
struct NodeRecord {
  // Handed to the backend's update next to the props, as set_section_separators does.
  std::string kind;
  // The kinds the layout pass treats apart, decided once: it asks for every node it visits.
  bool is_cover = false;
  bool is_list = false;
  std::optional<H> view;  // none: a virtual node
  // Not the whole way up: a list cell can have no parent here while a node hosts it, so code that
  // climbs through lists needs up_of.
  std::optional<RNode> parent;
  std::vector<RNode> children;
  // Must change together with children. A virtual child has no view of its own, so while this is
  // above zero a position in children is not a position among the native views.
  std::size_t virtual_children = 0;  // children without a view (native indexes need a walk)
  std::optional<std::string> id;
  std::optional<std::string> alias;
  // What node_a11y returns. The record the backend is told is a separate one, derived by
  // accessible_of and remembered in told_accessible_.
  qiv_spec::A11yProps a11y;
  // The node's own state. node_probe turns enabled off in its copy for a disabled subtree, so the
  // control's own value is still here once the subtree is enabled again.
  NodeProbe probe;
  std::optional<std::string> tooltip;
  bool tweaked = false;  // a tweak touched the native view
  std::optional<qiv_spec::AnimSpec> implicit_anim;
  // Three states: none means nothing was set on this node, while false is an explicit left to
  // right and not the same as unset.
  std::optional<bool> right_to_left;  // explicit layout direction
  layout::LayoutState layout_state;
  std::shared_ptr<layout::Layout> layout;
  layout::Flex flex;
  qiv_reactive::ScopeKey owner;
  std::uint8_t flags = 0;
};

// B must satisfy Toolkit. Abilities beyond that concept are looked for with `if constexpr
// (requires ...)` inside the methods, so a backend without them still compiles and takes the
// fallback branch. Copying is deleted, so the node keys, the handles and the side tables stay with
// one tree.
template <class B>
  requires qiv_spec::Toolkit<B>
class Tree final : public TreeOps, public layout::LayoutHost {
 public:
  using Handle = typename B::Handle;
  using Record = NodeRecord<Handle>;
  // A fixed list of entries or a function of the point where the menu opens.
  using ContextMenu = std::variant<std::vector<qiv_spec::MenuItem>, qiv_spec::MenuAtFn>;

  // The backend must not be null: the methods dereference it without a check.
  explicit Tree(std::shared_ptr<B> backend);
  ~Tree() override;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  B& backend() { return *backend_; }
  // Copying the pointer keeps the backend alive past the tree; a reference from backend() does
  // not.
  const std::shared_ptr<B>& backend_ptr() const { return backend_; }

  // A window root whose native view the backend already made (the window's content view).
  RNode create_root(Handle view, double width, double height);
  // The native handle of a node, when it has one.
  Handle* view_of(RNode node);
  // Counts handles still parked in released_views_, which are no longer reachable through a node's
  // record once that record is gone.
  std::size_t released_pending() const { return released_views_.size(); }
  bool layout_pending() const { return layout_pending_; }
  // Direct access to the records. Erasing through it touches the slot alone: the side tables, the
  // parent's child list and the native view do not follow, so nodes are to be removed with
  // remove_subtree.
  SlotMap<Record>& storage() { return nodes_; }

  // ---- TreeOps
  RNode create_node(std::string_view kind, qiv_spec::Props props, std::shared_ptr<layout::Layout> layout,
                    layout::Flex flex, CreateFlags flags) override;
  void attach(RNode parent, RNode child) override;
  bool reparent(RNode child, RNode new_parent) override;
  void attach_at(RNode parent, RNode child, std::size_t index) override;
  void reorder_children(RNode parent, std::span<const RNode> order) override;
  void remove_subtree(RNode node) override;
  bool detach(RNode node) override;
  // A key counts only while its version matches the slot's. Erase {3, 1} and the next insert into
  // slot 3 returns {3, 2}, so the old key answers false although the slot is in use.
  bool node_exists(RNode node) const override { return nodes_.contains(node); }

  bool dark_mode() override { return backend_->dark_mode(); }
  qiv_geometry::Color system_color(qiv_spec::SystemColorRole role) override { return backend_->system_color(role); }
  bool reduce_motion() override { return backend_->reduce_motion(); }
  void set_appearance(std::uint8_t appearance) override { backend_->set_appearance(appearance); }
  void set_app_badge(const qiv_spec::AppBadge& badge) override { backend_->set_app_badge(badge); }

  void on_event(RNode node, EventHandler handler) override;
  // Returns a copy of the list, so a handler run from it may add handlers or remove the node
  // without disturbing the caller's loop.
  std::vector<EventHandler> handlers_for(RNode node) const override;
  std::optional<RNode> native_view_of(RNode node) const override;
  std::vector<RNode> wrappers_above(RNode node) const override;
  std::optional<RNode> gesture_target(RNode node, qiv_spec::GestureKind kind) const override;

  void set_element_outer(RNode inner, RNode outer) override;
  void set_element_target(RNode outer, RNode inner) override;
  std::optional<RNode> element_target(RNode outer) const override;

  void set_id(RNode node, std::string_view id) override;
  void set_id_alias(RNode node, std::string_view alias) override;
  std::vector<std::string> mounted_id_families() const override;

  void set_tooltip(RNode node, std::string_view text) override;
  bool needs_touch_tooltip() override {
    // Decided at compile time: a backend without this method, or whose result does not convert to
    // bool, gets the false branch.
    if constexpr (requires(B& b) { { b.needs_touch_tooltip() } -> std::convertible_to<bool>; })
      return backend_->needs_touch_tooltip();
    else
      return false;
  }
  bool open_popover(RNode anchor, RNode content) override;
  void close_popover(RNode content) override;
  void show_toast(RNode anchor, std::string_view text) override;

  void set_a11y(RNode node, const qiv_spec::A11yProps& props) override;
  void announce(std::string_view text, bool urgent) override;
  void enable_gesture(RNode node, qiv_spec::GestureKind kind) override;
  void focus_node(RNode node, bool focused) override;
  void set_focusable(RNode node, bool focusable) override;
  // The set_probe_ methods write the record alone and tell the backend nothing. A removed node is
  // ignored, a virtual one is updated like the others.
  void set_probe_focused(RNode node, bool focused) override {
    if (Record* r = rec(node)) r->probe.focused = focused;
  }
  void set_probe_selected(RNode node, bool selected) override {
    if (Record* r = rec(node)) r->probe.selected = selected;
  }
  // None clears the stored value here. That differs from the probe::value field map, where an
  // absent patch member leaves the value as it was.
  void set_probe_value(RNode node, std::optional<double> value) override {
    if (Record* r = rec(node)) r->probe.value = value;
  }
  void note_probe_event(RNode node, const qiv_spec::Event& event) override;

  void set_app_menu(const std::vector<qiv_spec::MenuItem>& items) override { backend_->set_app_menu(items); }
  void set_context_menu(RNode node, const std::vector<qiv_spec::MenuItem>& items) override;
  void set_context_menu_fn(RNode node, qiv_spec::MenuAtFn fn) override;
  void set_button_menu(RNode node, qiv_spec::MenuFn fn) override;
  std::optional<qiv_spec::MenuAtFn> context_menu_of(RNode node) const override;

  // The source is moved into the backend only when the list has a view. For a virtual or removed
  // node it is dropped on return and the caller gets no sign of it, so the view must exist before
  // this call.
  void attach_list_source(RNode list, qiv_spec::ListSource source) override {
    with_view(list, [&](Handle& v) { backend_->attach_list(v, std::move(source)); });
  }
  void attach_tree_source(RNode tree, qiv_spec::TreeSource source) override {
    with_view(tree, [&](Handle& v) { backend_->attach_tree(v, std::move(source)); });
  }
  void list_scroll(RNode list, std::size_t row, qiv_spec::ScrollAlign align, bool animated) override {
    with_view(list, [&](Handle& v) { backend_->list_scroll(v, row, align, animated); });
  }
  RNode create_cell(qiv_spec::RawCell raw, std::shared_ptr<layout::Layout> layout) override;
  qiv_geometry::Size layout_detached(RNode root, double width, std::optional<double> height) override;
  void set_ids_hidden(RNode root, bool hidden) override;
  bool layout_dirty(RNode node) const override;
  void attach_refresh(RNode node) override {
    with_view(node, [&](Handle& v) { backend_->attach_refresh(v, to_node_id(node)); });
  }
  // A node without a view answers the default point, which a caller cannot tell from a real offset
  // of the same value; has_view separates the two.
  qiv_geometry::Point scroll_offset(RNode node) override {
    return with_view_or(node, qiv_geometry::Point{}, [&](Handle& v) { return backend_->scroll_offset(v); });
  }
  // Answers from the size last stored by set_scroll_content, without asking the native view. None
  // until a layout pass has reported a size for this node.
  std::optional<qiv_geometry::Size> scroll_content(RNode node) const override {
    auto it = scroll_contents_.find(node);
    return it == scroll_contents_.end() ? std::nullopt : std::optional(it->second);
  }
  void scroll_to_target(RNode scroll, const qiv_spec::ScrollTarget& target, bool animated) override {
    with_view(scroll, [&](Handle& v) { backend_->scroll_to(v, target, animated); });
  }

  void patch(RNode node, const qiv_spec::Props& patch, bool affects_size) override;
  // With no view the callback is destroyed without being called, so a caller must not wait on it
  // for a virtual or removed node.
  void request_frame(RNode node, std::move_only_function<void(double)> callback) override {
    with_view(node, [&](Handle& v) { backend_->request_frame(v, std::move(callback)); });
  }
  void replay(RNode canvas, const std::vector<qiv_spec::DrawOp>& ops, qiv_geometry::Size size) override {
    with_view(canvas, [&](Handle& v) { backend_->replay(v, ops, size); });
  }
  void set_drag_source(RNode node, qiv_spec::DragSourceFn source) override {
    with_view(node, [&](Handle& v) { backend_->set_drag_source(v, std::move(source)); });
  }
  void set_drop_target(RNode node, const qiv_spec::transfer::Target& target) override;
  bool is_presented(RNode node) const override;
  // Null when the node has no target. The shared pointer keeps a target alive for a drop in
  // progress even if the table lets go of it meanwhile.
  std::shared_ptr<qiv_spec::transfer::Target> drop_target_of(RNode node) const override {
    auto it = drop_targets_.find(node);
    return it == drop_targets_.end() ? nullptr : it->second;
  }
  void set_implicit_anim(RNode node, std::optional<qiv_spec::AnimSpec> anim) override;
  // The motion is chosen from the node at the moment of the call, and only when there is a view to
  // move. set_node_transform does the same.
  void set_node_opacity(RNode node, double opacity) override {
    with_view(node, [&](Handle& v) { backend_->set_opacity(v, choose_animation(node), opacity); });
  }
  void set_node_transform(RNode node, const qiv_geometry::Transform& transform) override {
    with_view(node, [&](Handle& v) { backend_->set_transform(v, transform, choose_animation(node)); });
  }
  void set_node_selectable(RNode node, bool selectable) override;
  void set_node_direction(RNode node, std::optional<bool> right_to_left) override;
  bool node_direction(RNode node) const override;
  void set_node_input_traits(RNode node, const qiv_spec::InputTraits& traits) override {
    with_view(node, [&](Handle& v) { backend_->set_input_traits(v, traits); });
  }
  void set_node_cursor(RNode node, qiv_spec::Cursor cursor) override {
    with_view(node, [&](Handle& v) { backend_->set_cursor(v, cursor); });
  }
  void set_node_drag_region(RNode node, bool region) override {
    with_view(node, [&](Handle& v) { backend_->set_drag_region(v, region); });
  }
  // The fallback of 1.0 leaves sizes as they are: 16 times 1.0 stays 16.
  double text_scale(TextStyle style) override {
    if constexpr (requires(B& b) { { b.text_scale(style) } -> std::convertible_to<double>; })
      return backend_->text_scale(style);
    else
      return 1.0;
  }
  void note_node_tweaked(RNode node) override {
    if (Record* r = rec(node)) r->tweaked = true;
  }
  bool node_tweaked(RNode node) const override {
    const Record* r = rec(node);
    return r && r->tweaked;
  }

  void mark_needs_measure(RNode node) override;
  // Raises the flag alone and marks no node. When a node's size may have changed, its stored
  // measurement has to be dropped as well, through mark_needs_measure or
  // invalidate_all_measurements.
  void mark_layout_dirty() override { layout_pending_ = true; }
  void invalidate_all_measurements() override;
  bool layout_if_needed() override;
  void set_window_size(RNode root, double width, double height) override;
  void set_measure_boundary(RNode node, bool boundary) override;
  void set_layout(RNode node, std::shared_ptr<layout::Layout> layout) override;

  std::size_t child_count(RNode node) const override;
  std::optional<RNode> first_child(RNode node) const override;
  std::vector<RNode> children_of(RNode node) const override;
  std::optional<RNode> parent_of(RNode node) const override;
  std::optional<std::string> node_kind(RNode node) const override { return field(node, &Record::kind); }
  std::optional<std::string> node_id(RNode node) const override;
  std::optional<std::uint8_t> node_flags(RNode node) const override { return field(node, &Record::flags); }
  std::optional<qiv_reactive::ScopeKey> node_owner(RNode node) const override { return field(node, &Record::owner); }
  bool has_view(RNode node) const override;
  std::optional<qiv_geometry::Rect> node_frame(RNode node) const override;
  // Enabled as the user sees it: a control inside a disabled subtree probes disabled.
  std::optional<NodeProbe> node_probe(RNode node) const override {
    // field copies the probe, so the change below stays out of the record.
    auto probe = field(node, &Record::probe);
    // The subtree is asked only after the cheaper tests pass, and its answer can only turn enabled
    // off, never on.
    if (probe && probe->enabled && subtree_disabled(node)) probe->enabled = false;
    return probe;
  }
  std::optional<qiv_spec::A11yProps> node_a11y(RNode node) const override { return field(node, &Record::a11y); }
  std::optional<qiv_spec::Accessible> node_accessible(RNode node) const override;
  // None when the node has no view; otherwise the backend's own answer is passed on.
  // read_displayed works the same way.
  std::optional<qiv_spec::NativeSnapshot> read_native(RNode node) override {
    return with_view_or(node, std::optional<qiv_spec::NativeSnapshot>{},
                        [&](Handle& v) { return backend_->read_native(v); });
  }
  std::optional<qiv_spec::Displayed> read_displayed(RNode node) override {
    return with_view_or(node, std::optional<qiv_spec::Displayed>{},
                        [&](Handle& v) { return backend_->read_displayed(v); });
  }
  std::optional<RNode> find_by_id(std::string_view id) const override;
  std::vector<RNode> nodes_with_id(std::string_view id) const override;
  std::optional<RNode> focused_node() const override;
  // False stands both for a node without a view and for a backend that answered false.
  bool toggle_sidebar(RNode node) override {
    return with_view_or(node, false, [&](Handle& v) { return backend_->toggle_sidebar(v); });
  }
  // The wish is stored whether or not the backend has such a method, so system_back_armed tells
  // what was asked for and not what the platform does with it.
  void set_system_back(bool armed) override {
    system_back_ = armed;
    if constexpr (requires(B& b) { b.set_system_back(armed); }) backend_->set_system_back(armed);
  }
  bool system_back_armed() const override { return system_back_; }
  void set_route(std::string_view route) override {
    // Copied because the view's text belongs to the caller and may be gone by the time route() is
    // read. An empty route is stored as a present empty string; none means no route was ever set.
    route_ = std::string(route);
    if constexpr (requires(B& b) { b.set_route(route); }) backend_->set_route(route);
  }
  std::optional<std::string> route() const override { return route_; }
  // Counts live records, virtual nodes included, so it can be larger than the number of native
  // views.
  std::size_t node_count() const override { return nodes_.size(); }
  std::vector<RNode> a11y_nodes() const override;
  std::optional<qiv_geometry::Point> offset_in(RNode node, RNode ancestor) const override;

  std::vector<std::uint8_t> snapshot_of_or_empty(RNode node) override;
  // Gives no result back to the caller; the request number is passed through unchanged, as in
  // encode_image, render_bitmap and render_pdf. The bytes are shared, so handing them on copies
  // only the pointer.
  void decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap,
                    std::shared_ptr<const std::vector<std::uint8_t>> bytes) override {
    backend_->decode_image(request, bitmap, std::move(bytes));
  }
  std::optional<qiv_spec::BitmapInfo> image_info(qiv_spec::BitmapId bitmap) override {
    return backend_->image_info(bitmap);
  }
  std::optional<qiv_spec::ImageProperties> image_properties(qiv_spec::BitmapId bitmap) override {
    return backend_->image_properties(bitmap);
  }
  std::vector<qiv_spec::ImageFormat> image_encode_formats() override { return backend_->encode_formats(); }
  void release_image(qiv_spec::BitmapId bitmap) override { backend_->release_image(bitmap); }
  void encode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, const qiv_spec::EncodeOptions& options) override {
    backend_->encode_image(request, bitmap, options);
  }
  void render_bitmap(std::uint64_t request, qiv_spec::BitmapId bitmap, const std::vector<qiv_spec::DrawOp>& ops,
                     double width, double height, double scale) override {
    backend_->render_bitmap(request, bitmap, ops, width, height, scale);
  }
  void render_pdf(std::uint64_t request, const std::vector<qiv_spec::PdfPage>& pages,
                  const qiv_spec::PdfInfo& info) override {
    backend_->render_pdf(request, pages, info);
  }
  qiv_spec::SnapshotResult snapshot() override { return backend_->snapshot_window(); }
  qiv_spec::SnapshotResult snapshot_window(RNode root) override;
  qiv_spec::capture::Readiness capture_readiness(RNode root, std::uint64_t request) override;
  qiv_spec::SnapshotResult snapshot_chrome() override { return backend_->snapshot_window_chrome(); }

  std::vector<qiv_spec::FontFamilyInfo> font_families() override { return backend_->font_families(); }
  qiv_spec::TextMetrics measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                     std::optional<double> max_width) override {
    return backend_->measure_text(text, font, max_width);
  }
  bool ui_idle() override { return backend_->ui_idle(); }

  std::optional<RNode> root_node() const override;
  // A copy, so a caller can open or close windows while going through it.
  std::vector<WindowRootEntry> window_roots() const override { return window_roots_; }
  void adopt_window_root(RNode root, double width, double height) override;
  RNode open_window_root(const qiv_spec::WindowOptions& options, bool secondary) override;
  void remove_window_root(RNode root) override;
  // The toolkit has no window tabs of its own; document tabs are native when the backend
  // says so (`native_document_tabs()`), else composed by the pieces.
  bool native_window_tabs() const override { return false; }
  bool native_document_tabs() const override {
    if constexpr (requires(const B& b) { { b.native_document_tabs() } -> std::convertible_to<bool>; })
      return backend_->native_document_tabs();
    else
      return false;
  }
  void add_extra_layout_root(RNode root, double width, double height) override;
  // An extra layout root is dropped by the same path as a window's root, so a change to
  // remove_window_root affects both.
  void drop_extra_layout_root(RNode root) override { remove_window_root(root); }
  void set_root_size(RNode root, double width, double height) override;
  // These window calls name the window by the root's NodeId and not by a handle, so they run
  // without looking the root up and reach the backend for a virtual root too. The toolbar calls
  // below go through the root's handle instead and do nothing without one.
  void fit_window(RNode root, qiv_geometry::Size size) override { backend_->fit_window(to_node_id(root), size); }
  void close_native_window(RNode root) override { backend_->close_window(to_node_id(root)); }
  void focus_native_window(RNode root) override { backend_->focus_window(to_node_id(root)); }
  void apply_window(RNode root, const qiv_spec::WindowProp& prop) override { backend_->apply_window(to_node_id(root), prop); }
  bool edit_window_toolbar(RNode root, const std::vector<qiv_spec::ToolbarOp>& ops) override {
    return with_view_or(root, false, [&](Handle& v) { return backend_->edit_toolbar(v, ops); });
  }
  void patch_window_toolbar(RNode root, const qiv_spec::ToolbarPatch& patch) override {
    with_view(root, [&](Handle& v) { backend_->update_toolbar(v, patch); });
  }
  bool focus_toolbar_search(RNode root) override {
    return with_view_or(root, false, [&](Handle& v) { return backend_->focus_toolbar_search(v); });
  }
  void set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts) override {
    backend_->set_launcher_shortcuts(shortcuts);
  }
  void set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items) override { backend_->set_status_items(items); }
  void set_native_window_title(RNode root, std::string_view title) override {
    backend_->set_window_title(to_node_id(root), title);
  }
  std::optional<qiv_geometry::Rect> native_window_frame(RNode root) override {
    return backend_->window_frame(to_node_id(root));
  }
  void group_windows(std::span<const RNode> roots) override;
  std::vector<RNode> window_tab_order(RNode root) override;
  void set_dock_menu(const std::vector<qiv_spec::MenuItem>& items) override { backend_->set_dock_menu(items); }
  void set_app_progress(std::optional<double> fraction) override { backend_->set_app_progress(fraction); }
  void set_dock_visible(bool visible) override { backend_->set_dock_visible(visible); }
  void set_keep_running(bool keep) override { backend_->set_keep_running(keep); }
  std::vector<qiv_spec::Monitor> monitors() override { return backend_->monitors(); }
  void quit_app() override { backend_->quit_app(); }

  // The enum's numeric value is the index into the backend's capability table, so the order of Cap
  // and of that table must agree.
  qiv_spec::Support capability(qiv_spec::Cap cap) const override {
    return backend_->capabilities().get(static_cast<std::size_t>(cap));
  }
  // Use it for differences only: 12.5 minus 12.0 is half a second, but the starting point is
  // unspecified for the steady clock and may be another for a backend's own clock. The steady
  // clock does not jump when the system time is changed.
  double now_secs() const override {
    // Tested on a const B, so a backend's now_secs must be a const method; a non-const one does
    // not match and the fallback is used without a compile error. native_document_tabs and
    // renders_kind are tested the same way.
    if constexpr (requires(const B& b) { { b.now_secs() } -> std::convertible_to<double>; }) {
      return backend_->now_secs();
    } else {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
  }
  // Without a backend answer only the built-in keys count, so a backend that draws extension kinds
  // has to provide renders_kind for them to be reported.
  bool renders_kind(std::string_view kind) const override {
    if constexpr (requires(const B& b) { { b.renders_kind(kind) } -> std::convertible_to<bool>; })
      return backend_->renders_kind(kind);
    else
      return qiv_spec::Builtin::from_key(kind) != qiv_spec::Builtin::kNotBuiltin;
  }
  void set_presented(RNode node, bool presented) override {
    // unpresented_ holds the exceptions: false inserts the node, true erases it, and a node absent
    // from the set counts as not hidden this way. The record test keeps removed nodes out of the
    // set, while a virtual node is recorded even though the backend call below is skipped.
    if (rec(node)) set_member(unpresented_, node, !presented);
    with_view(node, [&](Handle& v) { backend_->set_presented(v, presented); });
  }
  void present(RNode anchor, std::uint64_t id, const qiv_spec::PresentSpec& spec) override {
    backend_->present(to_node_id(anchor), id, spec);
  }
  void dismiss(RNode anchor, std::uint64_t id) override { backend_->dismiss(to_node_id(anchor), id); }
  // The conformance hook sees the url first, and when it answers true the backend is not called.
  // open_url_with_application does not pass through this hook.
  void open_url(std::string_view url) override {
    if (!conformance::intercept_open_url(url)) backend_->open_url(url);
  }
  void share(const qiv_spec::ShareRequest& request, std::optional<RNode> anchor) override;
  std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type) override {
    return backend_->application_handlers(url_or_type);
  }
  void open_url_with_application(std::string_view url, std::string_view application,
                                 const qiv_spec::OpenUrlOptions& options) override {
    backend_->open_url_with_application(url, application, options);
  }
  void defer_system_gestures(qiv_spec::Edges edges) override { backend_->defer_system_gestures(edges); }
  void set_status_bar_hidden(bool hidden) override { backend_->set_status_bar_hidden(hidden); }

  void set_undo_state(std::string_view undo_title, std::string_view redo_title, bool can_undo,
                      bool can_redo) override {
    backend_->set_undo_state(undo_title, redo_title, can_undo, can_redo);
  }
  void set_edit_state(const qiv_spec::EditState& state) override { backend_->set_edit_state(state); }
  qiv_spec::Modifiers modifiers() override { return backend_->modifiers(); }
  qiv_spec::PointerKind primary_pointer() override { return backend_->primary_pointer(); }
  void set_hit_slop(RNode node, const qiv_geometry::Insets& slop) override;
  std::optional<qiv_geometry::Insets> hit_slop(RNode node) const override;
  void set_subtree_enabled(RNode node, bool enabled) override;
  bool subtree_disabled(RNode node) const override;
  std::optional<RNode> gesture_ancestor(RNode node, qiv_spec::GestureKind kind) const override;
  std::vector<qiv_spec::GestureKind> gestures_of(RNode node) const override;
  void set_drag_axis(RNode node, std::uint8_t axis) override;
  qiv_spec::Support gesture_support(qiv_spec::GestureKind kind) const override;

  // ---- LayoutHost
  layout::LayoutNode node(RNode n) override;
  layout::Flex flex_of(RNode n) override;
  // LayoutHost's non-const overload. as_const selects the const one from TreeOps; without it the
  // call would resolve to this very method and recurse without end.
  std::optional<RNode> parent_of(RNode n) override { return std::as_const(*this).parent_of(n); }
  layout::Size measure_leaf(RNode n, layout::Proposal proposal) override;
  std::optional<double> leaf_baseline(RNode n, layout::Size size) override;
  void send_frame(RNode n, const layout::Rect& frame_in_realized_ancestor) override;
  void list_placed(RNode n, bool size_changed) override;
  layout::LayoutDirection place_direction(RNode n) override;
  // The record test comes first so that a pass still holding a removed node's key adds no entry
  // for it. The size is stored before the backend call and also for a virtual node, so
  // scroll_content can answer for both.
  void set_scroll_content(RNode n, layout::Size size) override {
    if (!rec(n)) return;
    scroll_contents_[n] = size;
    with_view(n, [&](Handle& v) { backend_->set_scroll_content(v, size); });
  }
  // Each pass reports them again: only a change reaches the backend.
  void set_section_separators(RNode n, std::span<const double> row_tops, double leading) override {
    Record* r = rec(n);
    if (!r) return;
    qiv_spec::props::SectionSeparators lines{{row_tops.begin(), row_tops.end()}, leading};
    // Finds the last report or makes an empty entry in one step. For tops {44, 88}, the first pass
    // inserts and sends them, a second equal pass stops at the comparison, and a later empty
    // report differs from the stored one and is sent, which clears the lines.
    auto [it, inserted] = section_separators_.try_emplace(n);
    if (!inserted && it->second == lines) return;
    // A first report without rows has no earlier lines to clear, so the backend is not told.
    if (inserted && lines.tops.empty()) return;
    // Must come before the move below: storing afterwards would remember a moved-from list, and
    // the next equal report would then look like a change.
    it->second = lines;
    qiv_spec::props::ContainerPatch p;
    p.separators = std::move(lines);
    // An own copy, since r points into the slot storage, which can move if the backend call leads
    // to a new node being created.
    std::string kind = r->kind;
    // For a virtual node nothing is sent, yet the report is already stored, so an equal one later
    // is still skipped.
    with_view(n, [&](Handle& v) { backend_->update(v, kind, qiv_spec::Props::of(std::move(p)), nullptr); });
  }
  bool take_layout_pending() override;
  std::size_t layout_root_count() override { return window_roots_.size(); }
  layout::LayoutRoot layout_root(std::size_t index) override;
  void refresh_popover(std::size_t index) override;
  void finish_pass() override;

 private:
  // Null for a removed node. The pointer lasts only until the next insert, because the slots lie
  // in a vector that may reallocate when it grows; look the record up again after creating a node
  // or calling out to code that might.
  Record* rec(RNode n) { return nodes_.get(n); }
  const Record* rec(RNode n) const { return nodes_.get(n); }
  Record& must(RNode n, std::string_view message);
  // The shape most operations share: act on the node's native view, nothing for a virtual
  // or removed node; the returning form answers `absent` then.
  template <class F>
  void with_view(RNode node, F&& f) {
    // f runs before this returns, so the callers' lambdas may capture by reference and move their
    // arguments out. The handle is passed by reference to the one in the record and must not be
    // kept afterwards.
    if (Handle* v = view_of(node)) std::forward<F>(f)(*v);
  }
  template <class R, class F>
  R with_view_or(RNode node, R absent, F&& f) {
    // The result is converted to R explicitly so that both branches have one type. `absent` is
    // built by the caller in either case, so it should be cheap.
    Handle* v = view_of(node);
    return v ? R(std::forward<F>(f)(*v)) : absent;
  }
  // Repeating a call changes nothing: inserting a member again or erasing one that is not there
  // leaves the set as it is.
  static void set_member(std::unordered_set<RNode>& set, RNode node, bool member) {
    if (member)
      set.insert(node);
    else
      set.erase(node);
  }
  // A copy of one field of the node's record; none for a removed node.
  template <class T>
  std::optional<T> field(RNode node, T Record::*member) const {
    const Record* r = rec(node);
    return r ? std::optional<T>(r->*member) : std::nullopt;
  }
  std::optional<RNode> native_ancestor(RNode start) const;
  // The node above: the parent, or for a list cell without one the node hosting it.
  std::optional<RNode> up_of(RNode node) const;
  // Where a context menu of the node goes: its view or its first realized descendant; none
  // (with the warning `dropped`) when the subtree has no view.
  std::optional<RNode> menu_target(RNode node, std::string_view dropped) const;
  void record_menu(RNode node, RNode target, std::optional<ContextMenu> menu);
  void tell_direction(RNode node, bool right_to_left);
  qiv_geometry::Size fit_popover(RNode anchor, RNode content);
  void contributions(RNode n, std::vector<RNode>& out) const;
  std::size_t native_index(RNode ancestor, RNode view_node) const;
  std::size_t view_count(RNode n) const;
  bool is_descendant_or_self(RNode maybe_descendant, RNode of) const;
  void mark_from(RNode node);
  qiv_spec::Motion choose_animation(RNode node) const;
  void release_now(std::string_view kind, Handle view);
  // A leftover entry would not reach the slot's next node, whose key has another version, but it
  // would stay in memory with whatever it owns, such as handlers or a drop target. A new table
  // keyed by node belongs here too.
  void forget_side_tables(RNode n);
  // Derives the node's accessible record and tells the backend when it changed.
  void tell_accessible(RNode node);
  qiv_spec::Accessible accessible_of(RNode node) const;
  // The labels' text inside a control whose name comes from its content.
  std::string content_text(RNode node) const;
  void check_names();
  void note_family(const std::optional<std::string>& old_id, std::string_view id);
  void drop_family(const std::optional<std::string>& id);
  RNode window_root_of(RNode node) const;
  bool is_window_root(RNode node) const;
  // After a backend call that may have replaced the node's native view (`before` is the view
  // it had): on a replacement, warns when a tweak was lost and re-applies the tooltip.
  void after_possible_rebuild(RNode node, const void* before, std::string_view lost_tweak_warning);

  // Declared first and therefore destroyed last: the handles in nodes_ and released_views_ go away
  // while the tree still holds the backend.
  std::shared_ptr<B> backend_;
  SlotMap<Record> nodes_;
  std::vector<WindowRootEntry> window_roots_;
  std::unordered_map<RNode, std::vector<EventHandler>> handlers_;
  std::unordered_set<RNode> disabled_;
  // A count and not a set, since several ids can share a family: with two mounted, dropping one
  // leaves 1 and the family is still in use. The ordered map yields families sorted by name.
  std::map<std::string, std::size_t> id_families_;  // family -> ids mounted with it
  // The kind travels with the handle because release_now needs both and the node's record may be
  // gone by then.
  std::vector<std::pair<std::string, Handle>> released_views_;
  std::size_t animated_nodes_ = 0;
  bool layout_pending_ = false;
  std::size_t explicit_directions_ = 0;
  std::unordered_map<RNode, std::vector<qiv_spec::GestureKind>> gestures_;
  // This and element_outers_ are the two directions of one relation, so a link that is made or
  // dropped in one has to change in the other.
  std::unordered_map<RNode, RNode> element_targets_;  // outer -> inner
  std::unordered_map<RNode, RNode> element_outers_;   // inner -> outer
  // Keyed by content because close_popover is given only that; one anchor may therefore have
  // several popovers open.
  std::unordered_map<RNode, RNode> popovers_;         // content -> anchor
  // For the node a menu was attached to and for its target.
  std::unordered_map<RNode, ContextMenu> context_menus_;
  std::unordered_map<RNode, qiv_spec::MenuFn> button_menus_;
  std::unordered_map<RNode, bool> told_directions_;  // only where the told one is not the global one
  std::unordered_map<RNode, qiv_spec::Props> enable_patches_;  // the last enable patch of each control
  std::unordered_map<RNode, qiv_geometry::Size> scroll_contents_;
  // The last report, which set_section_separators compares with to keep unchanged passes away from
  // the backend.
  std::unordered_map<RNode, qiv_spec::props::SectionSeparators> section_separators_;
  std::unordered_map<RNode, qiv_geometry::Insets> hit_slops_;
  std::unordered_set<RNode> focusable_;
  std::unordered_map<RNode, std::shared_ptr<qiv_spec::transfer::Target>> drop_targets_;
  // Ids of recycled list cells' subtrees, out of lookups until the cell is shown again.
  std::unordered_map<RNode, std::pair<std::optional<std::string>, std::optional<std::string>>> hidden_ids_;
  bool system_back_ = false;
  std::optional<std::string> route_;
  std::unordered_map<RNode, qiv_geometry::Size> detached_sizes_;  // cells laid out by layout_detached
  std::unordered_set<RNode> unpresented_;
  // What the backend was last told for assistive technology, per realized node.
  std::unordered_map<RNode, qiv_spec::Accessible> told_accessible_;
  std::unordered_set<RNode> name_checks_;    // controls told without a name, checked after the build
  std::unordered_set<RNode> content_named_;  // controls named by the labels inside them
  std::unordered_set<RNode> warned_unnamed_;
};

}  // namespace qiv_core
