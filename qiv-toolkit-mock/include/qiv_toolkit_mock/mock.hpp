#pragma once
// Mock: the headless backend every engine and piece test runs on.
//
//   auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
//   mock->emit(node_id, qiv_spec::ev::Activate{});   // through the installed sink
//   mock->run_posted();                               // posted tasks, in order
//   mock->advance(250);                               // the clock; due delayed tasks run
//   mock->tick(0.016);                                // one display frame
//   mock->count("insert");                            // the operation log
//
// Views are in-memory records (`MockView`) holding what the engine set on them: props,
// frame, children, accessibility, side-table state. Every operation appends an `Op` to the
// log. Capabilities start Native and each test can switch them; native document tabs start
// off (`set_native_document_tabs`).
//
// Text metric (deterministic, font independent of the host): every Unicode scalar advances
// 0.6 × the font size (8 points at the default size 13⅓: `kCharWidth`), a line is 1.2 × the
// size high (`kLineHeight` = 16), the ascent is 0.8 × size. `measure` of a text kind wraps
// greedily at whole characters to the proposed width (at least one character per line) and
// breaks at "\n"; a button adds 12 points each side and 4 above and below. Other kinds
// measure their intrinsic size (`set_intrinsic`), by default: toggle 40 × 24, slider 120 × 24,
// progress 120 × 8, divider (proposed width or 1) × 1, a document tab strip (proposed width
// or 0) × 28, a stepper 80 × 24, a colour well 44 × 24, a combo box (proposed width or 160)
// × 24, everything else 0 × 0. Pickers and date pickers measure like buttons (a picker by
// its widest title).
//
// The input extension kinds (stepper, date picker, combo box, colour picker) realize
// natively; the text of a picker is its selected title, of a stepper its value, of a date
// picker its display text, of a colour well the colour's display form.
//
// Labels keep their merged props (`MockView::label`, runs included). A text field patched to
// the other secure state is rebuilt as a new view of the same node ("rebuild" in the log,
// tooltip not carried over); `set_selectable_rebuilds` does the same for selectable labels.
// The text scale (`set_text_scale`) and touch tooltips (`set_needs_touch_tooltip`) are
// switchable.
//
// Focus moves report FocusChanged at once (the view losing it first), as toolkits do. With a
// blocking run (`set_blocking_run`) `run` serves posted work until quit, so an application
// launched on the mock can be driven from another thread (automation).
//
// Operations: all Toolkit and Platform operations are implemented in memory. Natively
// "handled": everything (results are recorded, completion events are posted); nothing is
// shown on a screen.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "qiv_core/ambient/text_style.hpp"
#include "qiv_core/scroll/scroll_motion.hpp"
#include "qiv_spec/list_patches.hpp"
#include "qiv_spec/input_patches.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/transfer_native.hpp"
#include "qiv_spec/accessible.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv_toolkit_mock {

// Props the mock understands by itself, for tests that need text on a view without the
// pieces library's patch records.
struct TextProps {
  std::string text;
  bool operator==(const TextProps&) const = default;
};

struct MockView;
using ViewPtr = std::shared_ptr<MockView>;

struct MockWindow {
  qiv_spec::NodeId root;
  std::vector<qiv_spec::WindowProp> applied;  // every apply_window, in order
  qiv_spec::WindowState state = qiv_spec::WindowState::Normal;
  bool visible = true;
  qiv_spec::WindowOptions options;
  std::string title;
  qiv_geometry::Rect frame;
  bool secondary = false;
  bool open = true;
  ViewPtr content;
};

struct MockView {
  std::uint64_t serial = 0;  // creation order; identity in the log
  qiv_spec::NodeId node;
  std::string kind;
  qiv_spec::Props props;                  // initial props
  std::vector<qiv_spec::Props> patches;   // every update, in order
  std::optional<std::string> text;        // what a text kind shows
  // A label's props with every patch merged in (runs with their size factors and small
  // capitals, as the label would draw them); none for other kinds.
  std::optional<qiv_spec::props::LabelPatch> label;
  // A picker's props with every patch merged in; its text is the selected title.
  std::optional<qiv_spec::props::PickerPatch> picker;
  bool secure = false;                    // a text field made for secure entry
  bool placeholder = false;
  std::weak_ptr<MockView> parent;
  std::vector<ViewPtr> children;
  qiv_geometry::Rect frame;
  std::optional<qiv_geometry::Size> intrinsic;
  qiv_spec::A11yProps a11y;
  std::optional<qiv_spec::Accessible> accessible;  // what assistive technology was last told
  std::string tooltip;
  bool enabled = true;
  bool focusable = false;
  bool focused = false;
  bool selectable = false;
  bool drag_region = false;
  bool presented = false;
  bool right_to_left = false;
  double opacity = 1;
  qiv_geometry::Transform transform;
  std::optional<qiv_spec::Cursor> cursor;
  qiv_geometry::Insets hit_slop;
  std::vector<qiv_spec::GestureKind> gestures;
  std::optional<qiv_spec::InputTraits> input_traits;
  qiv_geometry::Size scroll_content;
  qiv_geometry::Point scroll_offset;
  std::optional<qiv_spec::ScrollTarget> scrolled_to;  // the last scroll_to
  double magnification = 1;                            // a scroll view's zoom
  std::shared_ptr<struct MockScroll> scroll;           // a scroll view's props and motion
  std::optional<qiv_spec::ListSource> list;
  std::optional<qiv_spec::TreeSource> tree;
  std::vector<qiv_spec::MenuItem> context_menu;
  std::vector<qiv_spec::DrawOp> drawing;  // the canvas's last replayed list
  qiv_spec::DragSourceFn drag_source;
  std::optional<qiv_spec::transfer::Target> drop_target;
  qiv_spec::MenuAtFn context_menu_fn;
  qiv_spec::MenuFn button_menu;
  bool released = false;
  bool adopted = false;

  // Children's kinds / nodes, for compact assertions.
  std::vector<qiv_spec::NodeId> child_nodes() const;
};

// A list or outline as the mock shows it: a viewport moved by hand (`show_rows`). Rows that
// come into view are bound with cells the mock makes (or reuses); rows that leave it are
// recycled. Splices are checked against the rows as native views do (a splice that does not
// fit reloads) and everything the engine asked is recorded.
struct MockList {
  bool outline = false;
  std::size_t first = 0, count = 0;                 // the viewport, in display rows
  std::size_t known_rows = 0;                       // rows as of the last reload or splice
  std::vector<std::pair<std::size_t, ViewPtr>> bound;  // display row -> its cell, ascending
  std::vector<ViewPtr> free_cells;
  std::size_t made_cells = 0;
  std::vector<std::vector<qiv_spec::props::RowDelta>> splices;  // applied
  std::vector<bool> animated;                       // per applied splice
  std::size_t reloads = 0;
  std::size_t refused_splices = 0;                  // turned into reloads
  std::optional<std::vector<std::size_t>> selected;  // display rows the engine selected
  std::optional<bool> editing;
  // Outlines: the visible rows' tokens, what is expanded, what the engine asked.
  std::vector<std::uint64_t> rows;
  std::set<std::uint64_t> expanded;
  std::vector<std::uint64_t> expand_log, collapse_log;
  std::optional<std::uint64_t> revealed;
  std::optional<std::vector<std::uint64_t>> tree_selected;
  std::vector<std::pair<std::uint64_t, ViewPtr>> tree_bound;  // token -> cell
};

// A window's toolbar as the mock keeps it: created by the first edit as "qiv.toolbar.N"
// (N counts toolbars from 0), dropped when an edit leaves it empty.
struct MockToolbar {
  std::string identifier;
  std::vector<qiv_spec::ToolbarItem> items;
  std::vector<std::vector<qiv_spec::ToolbarOp>> edits;  // every edit_toolbar, in order
  std::vector<qiv_spec::ToolbarPatch> patches;          // every update_toolbar, in order
};

// One logged operation. `node` is the view's node (or the node argument); `other` the second
// view's node (insert, move_child, remove, open_popover) or the node argument
// (enable_gesture, with the kind's name as text); `index` the index argument; `anim` the
// spec an animated operation got (update, set_frame, set_transform, set_opacity).
struct Op {
  std::string name;
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  qiv_spec::NodeId other = qiv_spec::NodeId::none();
  std::size_t index = 0;
  std::string text;
  std::optional<qiv_spec::AnimSpec> anim;
  bool operator==(const Op&) const = default;
};

// A drag that started from a view: its press point, the encoded offer (under the internal
// type) and the native form of its first item.
struct MockDrag {
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  qiv_geometry::Point press;
  std::vector<std::uint8_t> encoded;
  qiv_spec::transfer::NativeItem native;
};

// What a drag over a view carries: an offer of this application, encoded, and data by type
// (another application's, or the native forms beside the encoded offer).
struct MockDropData {
  std::optional<std::vector<std::uint8_t>> internal;
  std::vector<qiv_spec::transfer::ForeignData> foreign;
  static MockDropData of(const MockDrag& drag);
  std::vector<std::string> types() const;
};

class Mock {
 public:
  using Handle = ViewPtr;

  static constexpr double kFontSize = 40.0 / 3.0;
  static constexpr double kCharWidth = 8;
  static constexpr double kLineHeight = 16;

  Mock();
  ~Mock();

  // ---- test controls
  const std::vector<Op>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  std::size_t count(std::string_view op) const;
  std::vector<Op> ops(std::string_view op) const;
  std::vector<std::string> op_names() const;

  // The live view realized for a node (the most recent one), or null.
  MockView* view(qiv_spec::NodeId node) const;
  std::size_t live_views() const;
  std::size_t released_views() const { return released_count_; }

  void set_support(qiv_spec::Cap cap, qiv_spec::Support support);
  void set_all_support(qiv_spec::Support support);
  // Native document tabs (off by default, as on most toolkits): on, "qiv.document_tabs"
  // realizes natively and measures (proposed width or 0) × 28, its strip.
  void set_native_document_tabs(bool native);
  bool native_document_tabs() const { return native_document_tabs_; }
  // Extension kinds that realize natively (others become placeholders).
  void register_kind(std::string kind) { extension_kinds_.insert(std::move(kind)); }
  // Built-in kinds and registered extension kinds (the switch for native map tests).
  bool renders_kind(std::string_view kind) const;
  void set_intrinsic(qiv_spec::NodeId node, qiv_geometry::Size size);
  // Reads the text a view shows from props of other types (the pieces' patch records).
  void set_text_reader(std::function<std::optional<std::string>(const qiv_spec::Props&)> reader) {
    text_reader_ = std::move(reader);
  }

  // Runs inside every `update`, after the patch is applied, as a native control that reports
  // a change synchronously would (tests emit events from here).
  std::function<void(MockView&, const qiv_spec::Props&)> on_update;

  // Lists and outlines (see MockList): the viewport shows display rows [first, first + count).
  void show_rows(qiv_spec::NodeId list, std::size_t first, std::size_t count);
  const MockList* list_state(qiv_spec::NodeId list) const;
  // The cell showing a display row (an outline: a row token), or null.
  MockView* row_cell(qiv_spec::NodeId list, std::size_t display_row) const;
  MockView* tree_cell(qiv_spec::NodeId tree, std::uint64_t token) const;
  // The native view lets a row's cell go for good (its source's release).
  void destroy_row_cell(qiv_spec::NodeId list, std::size_t display_row);
  // The user expands or collapses an outline row (TreeDisclosure is sent).
  void toggle_row(qiv_spec::NodeId tree, std::uint64_t token, bool expanded);
  bool system_back_armed() const { return system_back_; }
  void set_system_back(bool armed) { system_back_ = armed; }

  // Through the installed sink, as a native callback would; dropped when none is installed.
  void emit(qiv_spec::NodeId node, qiv_spec::Event event);
  bool has_sink() const { return sink_ != nullptr; }

  // Posted tasks and the hand-driven clock (milliseconds).
  std::size_t run_posted();  // runs queued and due tasks until idle; returns how many ran
  std::size_t advance(std::uint64_t ms);  // moves the clock, then run_posted
  std::uint64_t now_ms() const { return now_ms_; }
  std::size_t pending_tasks() const;

  // Blocking run: `run` keeps going after the ready function, running posted and delayed tasks
  // as they come (the clock then follows real time) and display frames about every 16 ms,
  // until the application quits. Off by default: tests drive tasks by hand.
  void set_blocking_run(bool blocking) { blocking_run_ = blocking; }
  // Focus changes are reported to the engine (FocusChanged) as a toolkit does; on by default.
  void set_reports_focus(bool reports) { reports_focus_ = reports; }

  // A user's scroll of a scroll view to `offset` (clamped to its content) by `input`, as a
  // toolkit sees it: Scrolled when the view reports offsets, phases and snapping by its props.
  // The quiet timer runs on the task clock; snaps, animated scrolls and zooms end at the next
  // `tick`.
  void user_scroll(qiv_spec::NodeId node, qiv_geometry::Point offset, qiv_core::scroll::ScrollInput input);
  // Drag and drop (transfer.cpp). A press at `from` moved to `to` on the node's view starts a
  // drag from 4 points away when the view has a drag source whose offer encodes.
  std::optional<MockDrag> start_drag(qiv_spec::NodeId node, qiv_geometry::Point from, qiv_geometry::Point to);
  const std::vector<MockDrag>& drags() const { return drags_; }
  // A drag hovering over the node's view: what its drop target answers; then its exit.
  qiv_spec::transfer::Operation drag_over(qiv_spec::NodeId node, const MockDropData& data, qiv_geometry::Point at,
                                          bool from_app = false);
  void drag_exit(qiv_spec::NodeId node);
  // A drop: whether the target took it. Data that breaks a limit or does not decode is no drop.
  bool drop(qiv_spec::NodeId node, const MockDropData& data, qiv_geometry::Point at, bool from_app = false);

  // A pinch to a magnification (clamped to the view's limits; Zoomed when it ends).
  void user_zoom(qiv_spec::NodeId node, double magnification);

  // The frame clock: runs the callbacks requested before this tick; returns how many ran.
  // Without a time the frame is stamped from the task clock (`now_ms`), so `advance` moves
  // tasks, gesture timers and frames together. A callback whose view is gone is dropped.
  std::size_t tick(double frame_time);
  std::size_t tick() { return tick(static_cast<double>(now_ms_) / 1000.0); }
  // The monotonic clock the engine reads (seconds): the task clock.
  double now_secs() const { return static_cast<double>(now_ms_) / 1000.0; }
  std::size_t pending_frames() const { return frames_.size(); }

  // How the mock says it recognises each gesture kind (`gesture_support`): at first natively,
  // touches not at all (the engine makes them from drags).
  void set_gesture_support(qiv_spec::GestureKind kind, qiv_spec::Support support) {
    gesture_support_[static_cast<std::size_t>(kind)] = support;
  }
  qiv_spec::Support gesture_support(qiv_spec::GestureKind kind) const {
    const auto i = static_cast<std::size_t>(kind);
    return i < gesture_support_.size() ? gesture_support_[i] : qiv_spec::Support::Unsupported;
  }

  void set_dark_mode(bool dark) { dark_ = dark; }
  void set_reduce_motion(bool reduce) { reduce_motion_ = reduce; }
  void set_modifiers(qiv_spec::Modifiers m) { modifiers_ = m; }
  void set_locale_hints(std::vector<std::string> hints) { locale_hints_ = std::move(hints); }
  void set_ui_idle(bool idle) { ui_idle_ = idle; }
  // The user's text-size factor: for every style, or for one (which then wins).
  void set_text_scale(double scale) { text_scale_ = scale; }
  void set_text_scale(qiv_core::TextStyle style, double scale) { style_scales_[style] = scale; }
  // Touch help instead of hover tooltips (off: a desktop).
  void set_needs_touch_tooltip(bool needed) { needs_touch_tooltip_ = needed; }
  // Makes set_selectable rebuild a label as a new view, as a toolkit whose selectable text is
  // another class would (off: switched in place, as GTK does).
  void set_selectable_rebuilds(bool rebuilds) { selectable_rebuilds_ = rebuilds; }
  void set_monitors(std::vector<qiv_spec::Monitor> monitors) { monitors_ = std::move(monitors); }
  // Image work (decode, encode, bitmap and PDF renders) answers through a posted task (later,
  // the default) or before the operation returns (at once), as backends may do either.
  void set_images_at_once(bool at_once) { images_at_once_ = at_once; }
  // Bitmaps the mock holds now (decoded or rendered and not released).
  std::size_t held_bitmaps() const { return bitmaps_.size(); }
  void set_handlers(std::vector<qiv_spec::Application> apps) { handlers_ = std::move(apps); }

  const std::map<std::uint64_t, MockWindow>& windows() const { return windows_; }
  const MockWindow* window(qiv_spec::NodeId root) const;
  bool quit_requested() const { return quit_; }
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<std::string>& announcements() const { return announcements_; }
  const std::vector<qiv_spec::MenuItem>& app_menu() const { return app_menu_; }
  const std::vector<qiv_spec::StatusItemSpec>& status_items() const { return status_items_; }
  const std::vector<qiv_spec::MenuItem>& dock_menu() const { return dock_menu_; }
  const std::vector<qiv_spec::LauncherShortcut>& launcher_shortcuts() const { return launcher_shortcuts_; }
  std::optional<bool> keep_running() const { return keep_running_; }
  const qiv_spec::AppBadge& app_badge() const { return badge_; }
  std::optional<double> app_progress() const { return app_progress_; }
  // The toolbar of a window (its root node), or null when it has none.
  const MockToolbar* toolbar(qiv_spec::NodeId root) const;
  // Presentations shown and not yet answered or dismissed, by id (several may share an anchor).
  struct Presentation {
    std::uint64_t id = 0;
    qiv_spec::NodeId anchor = qiv_spec::NodeId::none();
    qiv_spec::PresentSpec spec;
  };
  std::vector<Presentation> pending_presentations() const;
  std::optional<Presentation> presentation(std::uint64_t id) const;
  // Answers a pending presentation as the user would (Presented is posted); false when it is
  // not pending.
  bool answer_presentation(std::uint64_t id, qiv_spec::PresentResult result);
  qiv_spec::Edges deferred_edges() const { return deferred_edges_; }
  bool status_bar_hidden() const { return status_bar_hidden_; }
  const qiv_spec::EditState& edit_state() const { return edit_state_; }

  // A PNG of the view and its subtree at its frame size (at least 1 × 1): boxes outline
  // views, text kinds draw their text, canvases paint their replayed operations (plain
  // colours; gradients paint their first stop; adaptive and role inks paint mid grey).
  qiv_spec::SnapshotResult snapshot(const MockView& view) const;

  // ---- identity
  static std::string_view backend_name() { return "mock"; }
  static std::string_view toolkit_key() { return "mock"; }
  const qiv_spec::CapTable& capabilities() const { return caps_; }

  // ---- Platform
  void post(qiv_spec::MainTask task);
  void post_delayed(std::uint32_t ms, qiv_spec::MainTask task);
  void run(std::move_only_function<void()> ready, const qiv_spec::WindowOptions& options);
  std::vector<std::string> locale_hints() const { return locale_hints_; }

  // ---- node lifecycle
  Handle realize(qiv_spec::NodeId node, std::string_view kind, const qiv_spec::Props& props,
                 const qiv_spec::A11yProps& a11y);
  void update(Handle& view, std::string_view kind, const qiv_spec::Props& patch, qiv_spec::Motion motion);
  void insert(Handle& parent, Handle& child, std::size_t index);
  void move_child(Handle& parent, Handle& child, std::size_t index);
  void remove(Handle& parent, Handle& child);
  void release(Handle view);
  Handle adopt(qiv_spec::RawCell raw);
  void release_piece(std::string_view kind, Handle& view);
  void set_a11y(Handle& view, const qiv_spec::A11yProps& a11y);
  void set_accessible(Handle& view, std::string_view kind, const qiv_spec::Accessible& accessible);

  // ---- geometry and text
  void set_frame(Handle& view, qiv_geometry::Rect rect, qiv_spec::Motion motion);
  qiv_geometry::Size measure(Handle& view, std::string_view kind, qiv_spec::SizeProposal proposal);
  std::optional<double> first_baseline(Handle& view, std::string_view kind, qiv_geometry::Size size);
  qiv_spec::TextMetrics measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                     std::optional<double> max_width);
  std::vector<qiv_spec::FontFamilyInfo> font_families();
  double text_scale(qiv_core::TextStyle style) const;
  void set_layout_direction(Handle& view, std::string_view kind, bool right_to_left);
  void set_transform(Handle& view, const qiv_geometry::Transform& transform, qiv_spec::Motion motion);
  void set_opacity(Handle& view, qiv_spec::Motion motion, double opacity);
  qiv_spec::Displayed read_displayed(Handle& view);
  void request_frame(Handle& view, qiv_spec::FrameCallback callback);

  // ---- events and input
  void set_event_sink(qiv_spec::EventSink sink);
  void enable_gesture(Handle& view, qiv_spec::NodeId node, qiv_spec::GestureKind kind);
  void set_hit_slop(Handle& view, const qiv_geometry::Insets& insets);
  void set_subtree_enabled(Handle& view, bool enabled);
  void set_focusable(Handle& view, qiv_spec::NodeId node, bool focusable);
  void focus(Handle& view, std::string_view kind, bool focused);
  void set_input_traits(Handle& view, const qiv_spec::InputTraits& traits);
  void set_selectable(Handle& view, bool selectable);
  void set_cursor(Handle& view, qiv_spec::Cursor cursor);
  void set_tooltip(Handle& view, std::string_view text);
  bool needs_touch_tooltip() const { return needs_touch_tooltip_; }
  qiv_spec::Modifiers modifiers() { return modifiers_; }
  qiv_spec::PointerKind primary_pointer() { return qiv_spec::PointerKind::Mouse; }
  void set_drag_region(Handle& view, bool region);
  void set_drag_source(Handle& view, qiv_spec::DragSourceFn source);
  void set_drop_target(Handle& view, const qiv_spec::transfer::Target& target);

  // ---- scrolling and lists
  void set_scroll_content(Handle& view, qiv_geometry::Size size);
  qiv_geometry::Point scroll_offset(Handle& view);
  void scroll_to(Handle& view, qiv_spec::ScrollTarget target, bool animated);
  void attach_list(Handle& view, qiv_spec::ListSource source);
  void attach_tree(Handle& view, qiv_spec::TreeSource source);
  void list_scroll(Handle& view, std::size_t row, qiv_spec::ScrollAlign align, bool animated);
  void attach_refresh(Handle& view, qiv_spec::NodeId node);
  void replay(Handle& canvas, const std::vector<qiv_spec::DrawOp>& ops, qiv_geometry::Size size);

  // ---- menus, toolbars, popovers and presentation
  void set_app_menu(const std::vector<qiv_spec::MenuItem>& items);
  void set_context_menu(Handle& view, const std::vector<qiv_spec::MenuItem>& items);
  void set_context_menu_fn(Handle& view, qiv_spec::NodeId node, qiv_spec::MenuAtFn fn);
  void set_button_menu(Handle& view, qiv_spec::MenuFn fn);
  void set_dock_menu(const std::vector<qiv_spec::MenuItem>& items);
  void set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items);
  void update_toolbar(Handle& root, const qiv_spec::ToolbarPatch& patch);
  bool edit_toolbar(Handle& root, const std::vector<qiv_spec::ToolbarOp>& ops);
  // True when the window's toolbar has a search item (logged with the root's node).
  bool focus_toolbar_search(Handle& root);
  bool open_popover(Handle& anchor, Handle& content, qiv_spec::NodeId node, double width, double height);
  void resize_popover(Handle& content, qiv_geometry::Size size);
  void close_popover(Handle& content);
  void present(qiv_spec::NodeId node, std::uint64_t id, const qiv_spec::PresentSpec& spec);
  // Logged as "dismiss" (node: the anchor, index: the id); the presentation ends without an answer.
  void dismiss(qiv_spec::NodeId node, std::uint64_t id);
  void set_presented(Handle& view, bool presented);
  void show_toast(Handle& anchor, std::string_view text);
  void announce(std::string_view text, bool urgent);
  void share(const qiv_spec::ShareRequest& request, qiv_spec::NodeId anchor);

  // ---- windows and the application
  Handle open_window(qiv_spec::NodeId root, const qiv_spec::WindowOptions& options, bool secondary);
  void close_window(qiv_spec::NodeId root);
  void focus_window(qiv_spec::NodeId root);
  void apply_window(qiv_spec::NodeId root, const qiv_spec::WindowProp& prop);
  void set_window_title(qiv_spec::NodeId root, std::string_view title);
  std::optional<qiv_geometry::Rect> window_frame(qiv_spec::NodeId root);
  void fit_window(qiv_spec::NodeId root, qiv_geometry::Size size);
  void group_windows(std::span<const qiv_spec::NodeId> roots);
  std::vector<qiv_spec::NodeId> window_tab_order(qiv_spec::NodeId root);
  bool toggle_sidebar(Handle& view);
  std::vector<qiv_spec::Monitor> monitors() { return monitors_; }
  void set_appearance(std::uint8_t appearance);
  bool dark_mode() { return dark_; }
  qiv_geometry::Color system_color(qiv_spec::SystemColorRole role);
  bool reduce_motion() { return reduce_motion_; }
  void set_app_badge(const qiv_spec::AppBadge& badge);
  void set_app_progress(std::optional<double> fraction);
  void set_dock_visible(bool visible);
  void set_keep_running(bool keep);
  void set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts);
  void quit_app();
  void open_url(std::string_view url);
  void open_url_with_application(std::string_view url, std::string_view application,
                                 const qiv_spec::OpenUrlOptions& options);
  std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type);
  void set_edit_state(const qiv_spec::EditState& state);
  void set_undo_state(std::string_view undo, std::string_view redo, bool can_undo, bool can_redo);
  bool ui_idle() { return ui_idle_; }
  void defer_system_gestures(qiv_spec::Edges edges);
  void set_status_bar_hidden(bool hidden);

  // ---- images, rendering and snapshots
  void decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, qiv_spec::SharedBytes bytes);
  void encode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, const qiv_spec::EncodeOptions& options);
  std::vector<qiv_spec::ImageFormat> encode_formats();
  std::optional<qiv_spec::BitmapInfo> image_info(qiv_spec::BitmapId bitmap);
  std::optional<qiv_spec::ImageProperties> image_properties(qiv_spec::BitmapId bitmap);
  void release_image(qiv_spec::BitmapId bitmap);
  void render_bitmap(std::uint64_t request, qiv_spec::BitmapId bitmap, const std::vector<qiv_spec::DrawOp>& ops,
                     double width, double height, double scale);
  void render_pdf(std::uint64_t request, const std::vector<qiv_spec::PdfPage>& pages, const qiv_spec::PdfInfo& info);
  qiv_spec::SnapshotResult snapshot_window();
  qiv_spec::SnapshotResult snapshot_window_chrome();
  qiv_spec::SnapshotResult snapshot_window_of(Handle& view);
  qiv_spec::NativeSnapshot read_native(Handle& view);

 private:
  void record(Op op) { log_.push_back(std::move(op)); }
  void record(std::string name, const Handle& view, std::string text = {});
  void record_motion(std::string_view name, const Handle& view, qiv_spec::Motion motion, std::string text = {});
  std::optional<std::string> text_of(const qiv_spec::Props& props) const;
  void deliver_later(qiv_spec::NodeId node, qiv_spec::Event event);
  void deliver_image(qiv_spec::Event event);
  void run_until_quit();
  // Replaces `view` with a new view of the same node in the same place ("rebuild" in the log);
  // state a new native class starts without (the tooltip) is not carried over.
  void rebuild(Handle& view);
  // scroll.cpp
  MockScroll& scroll_of(MockView& view);
  void apply_scroll_patch(MockView& view, const qiv_spec::props::ScrollPatch& patch, qiv_spec::Motion motion);
  void run_scroll_effects(MockView& view, const qiv_core::scroll::ScrollMotion::Effects& fx);
  void report_scroll(MockView& view);
  void finish_scroll_animations();

  std::vector<Op> log_;
  std::vector<MockDrag> drags_;
  qiv_spec::CapTable caps_;
  bool native_document_tabs_ = false;
  std::set<std::string, std::less<>> extension_kinds_;
  std::function<std::optional<std::string>(const qiv_spec::Props&)> text_reader_;
  std::shared_ptr<qiv_spec::EventSink> sink_;
  std::uint64_t next_serial_ = 1;
  std::unordered_map<std::uint64_t, std::weak_ptr<MockView>> by_node_;
  std::vector<std::weak_ptr<MockView>> all_views_;
  std::size_t released_count_ = 0;
  std::unordered_map<std::uint64_t, qiv_geometry::Size> intrinsic_;

  mutable std::mutex task_lock_;
  std::condition_variable task_posted_;
  bool blocking_run_ = false;
  bool reports_focus_ = true;
  std::weak_ptr<MockView> focused_view_;
  std::deque<qiv_spec::MainTask> tasks_;
  struct Delayed {
    std::uint64_t due;
    std::uint64_t seq;
    qiv_spec::MainTask task;
  };
  std::vector<Delayed> delayed_;
  std::uint64_t delayed_seq_ = 0;
  std::uint64_t now_ms_ = 0;

  std::vector<std::pair<std::weak_ptr<MockView>, qiv_spec::FrameCallback>> frames_;

  std::array<qiv_spec::Support, 10> gesture_support_ = [] {
    std::array<qiv_spec::Support, 10> s{};  // Native
    s[static_cast<std::size_t>(qiv_spec::GestureKind::Touches)] = qiv_spec::Support::Unsupported;
    return s;
  }();
  bool dark_ = false;
  bool reduce_motion_ = false;
  bool ui_idle_ = true;
  double text_scale_ = 1.0;
  std::map<qiv_core::TextStyle, double> style_scales_;
  bool needs_touch_tooltip_ = false;
  bool selectable_rebuilds_ = false;
  bool quit_ = false;
  qiv_spec::Modifiers modifiers_;
  std::vector<std::string> locale_hints_{"en-US"};
  std::vector<qiv_spec::Monitor> monitors_;
  std::vector<qiv_spec::Application> handlers_;
  std::map<std::uint64_t, MockWindow> windows_;
  std::vector<qiv_spec::NodeId> window_order_;
  std::vector<std::vector<qiv_spec::NodeId>> tab_groups_;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> announcements_;
  std::vector<qiv_spec::MenuItem> app_menu_;
  std::vector<qiv_spec::MenuItem> dock_menu_;
  std::vector<qiv_spec::StatusItemSpec> status_items_;
  std::map<std::uint64_t, Presentation> presentations_;  // by id
  std::map<std::uint64_t, MockToolbar> toolbars_;
  std::uint64_t next_toolbar_ = 0;
  std::vector<qiv_spec::LauncherShortcut> launcher_shortcuts_;
  std::optional<bool> keep_running_;
  qiv_spec::AppBadge badge_;
  std::optional<double> app_progress_;
  qiv_spec::Edges deferred_edges_;
  bool status_bar_hidden_ = false;
  qiv_spec::EditState edit_state_;
  std::map<std::uint64_t, qiv_spec::BitmapInfo> bitmaps_;
  // The pixels of rendered bitmaps (cairo image surfaces), so pictures can paint them.
  std::map<std::uint64_t, std::shared_ptr<void>> bitmap_pixels_;
  bool images_at_once_ = false;
  std::map<std::uint64_t, std::vector<ViewPtr>> adopted_;
  std::map<std::uint64_t, MockList> lists_;
  bool system_back_ = false;

  // lists.cpp
  MockList& list_of(const Handle& view);
  ViewPtr make_cell(MockList& list);
  void sync_viewport(MockView& view, MockList& list);
  void reload_list(MockView& view, MockList& list);
  void apply_list_patch(MockView& view, const qiv_spec::props::ListPatch& patch);
  void apply_tree_patch(MockView& view, const qiv_spec::props::TreePatch& patch);
  std::vector<std::uint64_t> outline_rows(MockView& view, MockList& list);
};

static_assert(qiv_spec::Toolkit<Mock>);
static_assert(qiv_spec::Platform<Mock>);

}  // namespace qiv_toolkit_mock
