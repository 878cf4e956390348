#pragma once
// TreeOps: the operations of the node tree, the one way pieces and engine subsystems reach it.
// `Tree<B>` implements it over a backend. Operations on a node that no longer exists are
// ignored (answering a neutral value); fatal misuse raises a "qiv: " panic.
//
// Sections: structure · appearance · events · element targets · ids · overlays ·
// accessibility and focus · menus · properties · layout · queries · snapshots and images ·
// text · windows · platform services · editing and input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/ambient/text_style.hpp"
#include "qiv_core/layout/flex.hpp"
#include "qiv_core/layout/layout.hpp"
#include "qiv_core/layout/proposal.hpp"
#include "qiv_core/list/cells.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_core/tree/node_probe.hpp"
#include "qiv_geometry/color.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/transform.hpp"
#include "qiv_reactive/keys.hpp"
#include "qiv_spec/a11y.hpp"
#include "qiv_spec/accessible.hpp"
#include "qiv_spec/anim.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/capture.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/key.hpp"
#include "qiv_spec/launcher_shortcut.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/native_state.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/pointer.hpp"
#include "qiv_spec/present.hpp"
#include "qiv_spec/props.hpp"
#include "qiv_spec/status_item.hpp"
#include "qiv_spec/toolkit.hpp"
#include "qiv_spec/list_patches.hpp"
#include "qiv_spec/list_source.hpp"
#include "qiv_spec/support.hpp"
#include "qiv_spec/toolbar.hpp"
#include "qiv_spec/window.hpp"
#include "qiv_spec/window_prop.hpp"

namespace qiv_core {

using EventHandler = std::shared_ptr<const std::function<void(const qiv_spec::Event&)>>;

// Flags of create_node.
struct CreateFlags {
  qiv_reactive::ScopeKey owner;  // the scope that built the node
  bool realize_now = true;       // create the native view at once
  std::uint8_t flags = 0;        // stored on the node, read by the pieces that set it
};

// A window root entry: the root node, an optional popover anchor, the content size.
struct WindowRootEntry {
  RNode root;
  std::optional<RNode> popover_anchor;
  double width = 0;
  double height = 0;
};


class TreeOps {
 public:
  virtual ~TreeOps() = default;

  // ---- structure
  virtual RNode create_node(std::string_view kind, qiv_spec::Props props,
                            std::shared_ptr<layout::Layout> layout, layout::Flex flex,
                            CreateFlags flags) = 0;
  virtual void attach(RNode parent, RNode child) = 0;
  virtual bool reparent(RNode child, RNode new_parent) = 0;
  virtual void attach_at(RNode parent, RNode child, std::size_t index) = 0;
  virtual void reorder_children(RNode parent, std::span<const RNode> order) = 0;
  virtual void remove_subtree(RNode node) = 0;
  // Takes a node out of its parent and keeps it, views, handlers and state included, for a
  // later attach (a document tab moving to another tab view). False for a missing node or a
  // window root; true for a node that has no parent.
  virtual bool detach(RNode node) = 0;
  virtual bool node_exists(RNode node) const = 0;

  // ---- appearance and application
  virtual bool dark_mode() = 0;
  virtual qiv_geometry::Color system_color(qiv_spec::SystemColorRole role) = 0;
  virtual bool reduce_motion() = 0;
  virtual void set_appearance(std::uint8_t appearance) = 0;
  virtual void set_app_badge(const qiv_spec::AppBadge& badge) = 0;

  // ---- events
  virtual void on_event(RNode node, EventHandler handler) = 0;
  virtual std::vector<EventHandler> handlers_for(RNode node) const = 0;
  // The node whose view single-child descent from the node finds (the node itself when it has
  // one); none at a virtual node with no or several children.
  virtual std::optional<RNode> native_view_of(RNode node) const = 0;
  // The view-less single-child ancestors wrapping this node (decorator wrappers), nearest
  // first, at most 16.
  virtual std::vector<RNode> wrappers_above(RNode node) const = 0;
  // The node that takes a gesture of a kind addressed to a node: the node itself, then its
  // ancestors up through its outer links, then the wrappers above where that walk ended.
  virtual std::optional<RNode> gesture_target(RNode node, qiv_spec::GestureKind kind) const = 0;

  // ---- element targets
  // inner → outer only (a decorated build); set_element_target records both directions.
  virtual void set_element_outer(RNode inner, RNode outer) = 0;
  virtual void set_element_target(RNode outer, RNode inner) = 0;
  // The inner node set_element_target linked (while it exists), else the node itself; none
  // for a missing node.
  virtual std::optional<RNode> element_target(RNode outer) const = 0;

  // ---- ids
  virtual void set_id(RNode node, std::string_view id) = 0;
  virtual void set_id_alias(RNode node, std::string_view alias) = 0;
  virtual std::vector<std::string> mounted_id_families() const = 0;

  // ---- overlays
  virtual void set_tooltip(RNode node, std::string_view text) = 0;
  // Whether the backend shows touch help instead of hover tooltips (false when it cannot tell).
  virtual bool needs_touch_tooltip() = 0;
  // Opens the content over the native view under the anchor, sized for the anchor's window;
  // false without views, with a popover already open there, or when the backend refuses.
  virtual bool open_popover(RNode anchor, RNode content) = 0;
  virtual void close_popover(RNode content) = 0;
  virtual void show_toast(RNode anchor, std::string_view text) = 0;

  // ---- accessibility and focus
  virtual void set_a11y(RNode node, const qiv_spec::A11yProps& props) = 0;
  virtual void announce(std::string_view text, bool urgent) = 0;
  // Records the kind on the node and asks the backend, through the native view under it, to
  // report the gesture for the node (warning when there is no view, or for taps on buttons).
  virtual void enable_gesture(RNode node, qiv_spec::GestureKind kind) = 0;
  virtual void focus_node(RNode node, bool focused) = 0;
  virtual void set_focusable(RNode node, bool focusable) = 0;
  virtual void set_probe_focused(RNode node, bool focused) = 0;
  virtual void set_probe_selected(RNode node, bool selected) = 0;
  virtual void set_probe_value(RNode node, std::optional<double> value) = 0;
  // A native event's shown state (text, on, value, selected index) into the node's probe.
  virtual void note_probe_event(RNode node, const qiv_spec::Event& event) = 0;

  // ---- menus
  virtual void set_app_menu(const std::vector<qiv_spec::MenuItem>& items) = 0;
  // Context menus attach to the node's own view or its first realized descendant (dropped
  // with a warning when there is none); an empty list or function removes the menu.
  virtual void set_context_menu(RNode node, const std::vector<qiv_spec::MenuItem>& items) = 0;
  virtual void set_context_menu_fn(RNode node, qiv_spec::MenuAtFn fn) = 0;
  virtual void set_button_menu(RNode node, qiv_spec::MenuFn fn) = 0;
  // The menu of the nearest node (the node, then its parents) with a button or context menu.
  virtual std::optional<qiv_spec::MenuAtFn> context_menu_of(RNode node) const = 0;

  // ---- lists and outlines (the drivers build the sources)
  virtual void attach_list_source(RNode list, qiv_spec::ListSource source) = 0;
  virtual void attach_tree_source(RNode tree, qiv_spec::TreeSource source) = 0;
  // `row` qiv_spec::kListEnd scrolls to the end.
  virtual void list_scroll(RNode list, std::size_t row, qiv_spec::ScrollAlign align, bool animated) = 0;
  virtual void attach_refresh(RNode node) = 0;
  // A "qiv.list_cell" node adopting a native cell the backend made (Toolkit::adopt), with its
  // layout. It has no parent: the list or outline hosting it answers for it (tree hooks).
  virtual RNode create_cell(qiv_spec::RawCell raw, std::shared_ptr<layout::Layout> layout) = 0;
  // Lays a parentless node (a cell) out now at a width, measured for its height unless one is
  // given; its view gets the frame. Answers the size. Such nodes are no layout roots: their
  // owner lays them out again when `layout_dirty` says something inside changed.
  virtual qiv_geometry::Size layout_detached(RNode root, double width, std::optional<double> height) = 0;
  virtual bool layout_dirty(RNode node) const = 0;
  // Takes the element ids of a subtree out of lookups (a recycled cell's) or puts them back.
  virtual void set_ids_hidden(RNode root, bool hidden) = 0;

  // Lists and outlines, engine side (qiv_core::list and qiv_core::tree_driver; not virtual).
  // Each is called with the tree borrowed; building a row's content is the caller's step
  // between prepare and store.
  void install_list(RNode list, std::shared_ptr<list::ListDriver> driver);
  list::CellStep list_prepare_cell(RNode list, qiv_spec::RawCell cell, std::uint64_t token, list::CellClass cls);
  void list_store_cell(RNode list, std::uint64_t token, list::BoundCell cell);
  qiv_geometry::Size list_layout_cell(RNode list, std::uint64_t token);
  qiv_geometry::Size list_layout_cell_width(RNode list, std::uint64_t token, double width);
  std::optional<double> list_cell_height(RNode list, std::uint64_t token) const;
  std::vector<std::uint64_t> list_cell_keys(RNode list) const;
  void list_recycle_cell(RNode list, qiv_spec::RawCell cell);
  void list_release_cell(RNode list, qiv_spec::RawCell cell);
  void list_pin_cell(RNode list, std::uint64_t token, bool pinned);
  void list_reload(RNode list);
  void list_splice(RNode list, std::vector<qiv_spec::props::RowDelta> data_deltas);
  void list_splice_rows(RNode list, std::vector<qiv_spec::props::RowDelta> display_deltas);
  std::vector<list::LiveCell> list_live_cells(RNode list) const;
  void list_set_selected(RNode list, const std::vector<std::size_t>& rows);
  void list_set_editing(RNode list, bool editing);
  std::shared_ptr<list::ListDriver> list_driver(RNode list) const;
  void install_tree(RNode tree, std::shared_ptr<list::TreeDriver> driver);
  list::CellStep tree_prepare_cell(RNode tree, qiv_spec::RawCell cell, std::uint64_t token);
  void tree_store_cell(RNode tree, std::uint64_t token, list::BoundCell cell);
  qiv_geometry::Size tree_layout_cell(RNode tree, std::uint64_t token);
  qiv_geometry::Size tree_layout_cell_width(RNode tree, std::uint64_t token, double width);
  std::optional<double> tree_cell_height(RNode tree, std::uint64_t token) const;
  void tree_recycle_cell(RNode tree, qiv_spec::RawCell cell);
  void tree_reload(RNode tree);
  void tree_set_expanded(RNode tree, std::uint64_t token, bool expanded);
  void tree_set_selected(RNode tree, const std::vector<std::uint64_t>& tokens);
  void tree_reveal(RNode tree, std::uint64_t token);
  std::shared_ptr<list::TreeDriver> tree_driver(RNode tree) const;

  // ---- scrolling
  virtual qiv_geometry::Point scroll_offset(RNode node) = 0;
  // The content size the layout last gave a scroll view; none before the first.
  virtual std::optional<qiv_geometry::Size> scroll_content(RNode node) const = 0;
  virtual void scroll_to_target(RNode scroll, const qiv_spec::ScrollTarget& target, bool animated) = 0;

  // ---- properties
  // Updates the probe from the patch, forwards it to the backend (with the chosen animation,
  // the disabled form of an enable patch inside a disabled subtree) and marks layout when the
  // patch affects size.
  virtual void patch(RNode node, const qiv_spec::Props& patch, bool affects_size) = 0;
  virtual void request_frame(RNode node, std::move_only_function<void(double)> callback) = 0;
  // A canvas's drawing list.
  virtual void replay(RNode canvas, const std::vector<qiv_spec::DrawOp>& ops, qiv_geometry::Size size) = 0;
  virtual void set_drag_source(RNode node, qiv_spec::DragSourceFn source) = 0;
  virtual void set_drop_target(RNode node, const qiv_spec::transfer::Target& target) = 0;
  // The drop target set on the node itself (kept by the tree, so automation can deliver a drop
  // on any backend); null when none.
  virtual std::shared_ptr<qiv_spec::transfer::Target> drop_target_of(RNode node) const = 0;
  virtual void set_implicit_anim(RNode node, std::optional<qiv_spec::AnimSpec> anim) = 0;
  virtual void set_node_opacity(RNode node, double opacity) = 0;
  virtual void set_node_transform(RNode node, const qiv_geometry::Transform& transform) = 0;
  virtual void set_node_selectable(RNode node, bool selectable) = 0;
  // An explicit direction (none: inherit), told at once to the views of the subtree.
  virtual void set_node_direction(RNode node, std::optional<bool> right_to_left) = 0;
  // The effective direction (true: right to left): the node's own, else the nearest
  // ancestor's (a list cell continues at its host), else the global one.
  virtual bool node_direction(RNode node) const = 0;
  virtual void set_node_input_traits(RNode node, const qiv_spec::InputTraits& traits) = 0;
  virtual void set_node_cursor(RNode node, qiv_spec::Cursor cursor) = 0;
  virtual void set_node_drag_region(RNode node, bool region) = 0;
  // The backend's text-size factor for a style (1.0 when it reports none).
  virtual double text_scale(TextStyle style) = 0;
  // A tweak touched the node's native view: when the backend later replaces that view (a
  // props patch or set_node_selectable that needs another native class), the tree warns
  // that the tweak was lost.
  virtual void note_node_tweaked(RNode node) = 0;
  virtual bool node_tweaked(RNode node) const = 0;

  // ---- layout
  virtual void mark_needs_measure(RNode node) = 0;
  virtual void mark_layout_dirty() = 0;
  virtual void invalidate_all_measurements() = 0;
  virtual bool layout_if_needed() = 0;
  virtual void set_window_size(RNode root, double width, double height) = 0;
  virtual void set_measure_boundary(RNode node, bool boundary) = 0;
  // Replaces a node's layout (window roots get theirs after creation) and marks it.
  virtual void set_layout(RNode node, std::shared_ptr<layout::Layout> layout) = 0;

  // ---- queries
  virtual std::size_t child_count(RNode node) const = 0;
  virtual std::optional<RNode> first_child(RNode node) const = 0;
  virtual std::vector<RNode> children_of(RNode node) const = 0;
  virtual std::optional<RNode> parent_of(RNode node) const = 0;
  virtual std::optional<std::string> node_kind(RNode node) const = 0;
  virtual std::optional<std::string> node_id(RNode node) const = 0;
  virtual std::optional<std::uint8_t> node_flags(RNode node) const = 0;
  virtual std::optional<qiv_reactive::ScopeKey> node_owner(RNode node) const = 0;
  virtual bool has_view(RNode node) const = 0;
  virtual std::optional<qiv_geometry::Rect> node_frame(RNode node) const = 0;
  virtual std::optional<NodeProbe> node_probe(RNode node) const = 0;
  virtual std::optional<qiv_spec::A11yProps> node_a11y(RNode node) const = 0;
  // What assistive technology is told about the node (its kind's presentation under its
  // accessibility props), derived now; none for a missing node.
  virtual std::optional<qiv_spec::Accessible> node_accessible(RNode node) const = 0;
  virtual std::optional<qiv_spec::NativeSnapshot> read_native(RNode node) = 0;
  virtual std::optional<qiv_spec::Displayed> read_displayed(RNode node) = 0;
  virtual std::optional<RNode> find_by_id(std::string_view id) const = 0;
  // Every node with the id (or alias), in storage order: those in the window of interest, or
  // all of them when none is there.
  virtual std::vector<RNode> nodes_with_id(std::string_view id) const = 0;
  // The node whose probe is focused, in the window of interest first.
  virtual std::optional<RNode> focused_node() const = 0;
  virtual bool toggle_sidebar(RNode node) = 0;
  // Navigation: whether the backend hands its system back action (a back button, Alt+Left)
  // to the engine; a backend without one ignores it. The application's current route.
  virtual void set_system_back(bool armed) = 0;
  virtual bool system_back_armed() const = 0;
  virtual void set_route(std::string_view route) = 0;
  virtual std::optional<std::string> route() const = 0;
  virtual std::size_t node_count() const = 0;
  // Nodes that carry an id or accessibility properties, in storage order.
  virtual std::vector<RNode> a11y_nodes() const = 0;
  // The node's origin in the coordinates of an ancestor (placed frames summed); none when
  // `ancestor` is not above it.
  virtual std::optional<qiv_geometry::Point> offset_in(RNode node, RNode ancestor) const = 0;

  // ---- snapshots and images
  virtual std::vector<std::uint8_t> snapshot_of_or_empty(RNode node) = 0;
  virtual void decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap,
                            std::shared_ptr<const std::vector<std::uint8_t>> bytes) = 0;
  virtual std::optional<qiv_spec::BitmapInfo> image_info(qiv_spec::BitmapId bitmap) = 0;
  virtual std::optional<qiv_spec::ImageProperties> image_properties(qiv_spec::BitmapId bitmap) = 0;
  virtual std::vector<qiv_spec::ImageFormat> image_encode_formats() = 0;
  virtual void release_image(qiv_spec::BitmapId bitmap) = 0;
  virtual void encode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, const qiv_spec::EncodeOptions& options) = 0;
  virtual void render_bitmap(std::uint64_t request, qiv_spec::BitmapId bitmap, const std::vector<qiv_spec::DrawOp>& ops,
                             double width, double height, double scale) = 0;
  virtual void render_pdf(std::uint64_t request, const std::vector<qiv_spec::PdfPage>& pages,
                          const qiv_spec::PdfInfo& info) = 0;
  // Whole-window pictures ("no window content" when there is none).
  virtual qiv_spec::SnapshotResult snapshot() = 0;
  virtual qiv_spec::SnapshotResult snapshot_chrome() = 0;
  // The window of a root node (its content view) as PNG.
  virtual qiv_spec::SnapshotResult snapshot_window(RNode root) = 0;
  // Whether the window's picture shows everything changed before automation request
  // `request` (a backend that keeps no checkpoints: ready at once, without a revision).
  virtual qiv_spec::capture::Readiness capture_readiness(RNode root, std::uint64_t request) = 0;

  // ---- text
  virtual std::vector<qiv_spec::FontFamilyInfo> font_families() = 0;
  virtual qiv_spec::TextMetrics measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                             std::optional<double> max_width) = 0;
  virtual bool ui_idle() = 0;

  // ---- windows
  virtual std::optional<RNode> root_node() const = 0;
  virtual std::vector<WindowRootEntry> window_roots() const = 0;
  // Registers a root node (created with create_node) as a window root entry.
  virtual void adopt_window_root(RNode root, double width, double height) = 0;
  // Creates a window for a root node (realizing it through the backend).
  virtual RNode open_window_root(const qiv_spec::WindowOptions& options, bool secondary) = 0;
  virtual void remove_window_root(RNode root) = 0;
  // Native window tabs (windows grouped by the system) and document tabs inside a window.
  virtual bool native_window_tabs() const = 0;
  virtual bool native_document_tabs() const = 0;
  // Extra layout roots: detached subtrees laid out every pass at a given size (list cells
  // measured off screen, presented covers).
  virtual void add_extra_layout_root(RNode root, double width, double height) = 0;
  virtual void drop_extra_layout_root(RNode root) = 0;
  virtual void set_root_size(RNode root, double width, double height) = 0;
  virtual void fit_window(RNode root, qiv_geometry::Size size) = 0;
  virtual void close_native_window(RNode root) = 0;
  virtual void focus_native_window(RNode root) = 0;
  virtual void apply_window(RNode root, const qiv_spec::WindowProp& prop) = 0;
  // Toolbars: false when the root is in no window.
  virtual bool edit_window_toolbar(RNode root, const std::vector<qiv_spec::ToolbarOp>& ops) = 0;
  virtual void patch_window_toolbar(RNode root, const qiv_spec::ToolbarPatch& patch) = 0;
  // Focuses the search item of the window's toolbar; false when there is none.
  virtual bool focus_toolbar_search(RNode root) = 0;
  virtual void set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts) = 0;
  virtual void set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items) = 0;
  virtual void set_native_window_title(RNode root, std::string_view title) = 0;
  virtual std::optional<qiv_geometry::Rect> native_window_frame(RNode root) = 0;
  virtual void group_windows(std::span<const RNode> roots) = 0;
  virtual std::vector<RNode> window_tab_order(RNode root) = 0;
  virtual void set_dock_menu(const std::vector<qiv_spec::MenuItem>& items) = 0;
  virtual void set_app_progress(std::optional<double> fraction) = 0;
  virtual void set_dock_visible(bool visible) = 0;
  virtual void set_keep_running(bool keep) = 0;
  virtual std::vector<qiv_spec::Monitor> monitors() = 0;
  virtual void quit_app() = 0;

  // ---- platform services
  virtual qiv_spec::Support capability(qiv_spec::Cap cap) const = 0;
  // The backend's monotonic clock in seconds (the time base of its display frames).
  virtual double now_secs() const = 0;
  // Whether the backend draws nodes of this kind itself (otherwise it shows a placeholder).
  // Backends without an answer of their own render every built-in kind and nothing else.
  virtual bool renders_kind(std::string_view kind) const = 0;
  virtual void set_presented(RNode node, bool presented) = 0;
  // False when the node or one of its ancestors was unpresented with set_presented.
  virtual bool is_presented(RNode node) const = 0;
  virtual void present(RNode anchor, std::uint64_t id, const qiv_spec::PresentSpec& spec) = 0;
  // Ends the presentation `id` (shown for `anchor`) early; no Presented follows for it.
  virtual void dismiss(RNode anchor, std::uint64_t id) = 0;
  virtual void open_url(std::string_view url) = 0;
  virtual void share(const qiv_spec::ShareRequest& request, std::optional<RNode> anchor) = 0;
  virtual std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type) = 0;
  virtual void open_url_with_application(std::string_view url, std::string_view application,
                                         const qiv_spec::OpenUrlOptions& options) = 0;
  virtual void defer_system_gestures(qiv_spec::Edges edges) = 0;
  virtual void set_status_bar_hidden(bool hidden) = 0;

  // ---- editing and input
  virtual void set_undo_state(std::string_view undo_title, std::string_view redo_title,
                              bool can_undo, bool can_redo) = 0;
  virtual void set_edit_state(const qiv_spec::EditState& state) = 0;
  virtual qiv_spec::Modifiers modifiers() = 0;
  virtual qiv_spec::PointerKind primary_pointer() = 0;
  virtual void set_hit_slop(RNode node, const qiv_geometry::Insets& slop) = 0;
  virtual std::optional<qiv_geometry::Insets> hit_slop(RNode node) const = 0;
  virtual void set_subtree_enabled(RNode node, bool enabled) = 0;
  virtual bool subtree_disabled(RNode node) const = 0;
  virtual std::optional<RNode> gesture_ancestor(RNode node, qiv_spec::GestureKind kind) const = 0;
  virtual std::vector<qiv_spec::GestureKind> gestures_of(RNode node) const = 0;
  // The axis a node's drags are locked to (0 horizontal, 1 vertical, 2 and above free).
  virtual void set_drag_axis(RNode node, std::uint8_t axis) = 0;
  // How the backend recognises a gesture kind (without `gesture_support` of its own: natively,
  // touches not at all).
  virtual qiv_spec::Support gesture_support(qiv_spec::GestureKind kind) const = 0;
};

// RNode and the backend's NodeId convert one to one.
constexpr qiv_spec::NodeId to_node_id(RNode node) { return qiv_spec::NodeId(node.bits()); }
constexpr RNode to_rnode(qiv_spec::NodeId id) { return RNode::from_bits(id.raw()); }

}  // namespace qiv_core
