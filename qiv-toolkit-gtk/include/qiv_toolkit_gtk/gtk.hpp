#pragma once
// Gtk: the desktop backend on GTK 4. One per process, created and used on the main thread.
//
//   auto gtk = std::make_shared<qiv_toolkit_gtk::Gtk>();   // opens the display
//   gtk->run(ready, options);                              // GtkApplication, until quit
//
// Every realized node is a real GTK widget. Children of a node live in our frame container
// ("QivFrame"), which allocates each child exactly at the rectangle sent through `set_frame`.
// Intrinsic sizes come from gtk_widget_measure; text is Pango, drawing cairo.
//
// Native: the application and its loop, posting (one FIFO on the GLib main context), windows
// and their states, size limits, resizability, closability, visibility, title, decorations
// (frameless), the built-in controls (container, label with Pango runs, button, toggle,
// slider, text field, divider, scroll, image, progress, canvas), measurement, baselines,
// direction, transforms, opacity, control and key events, hover, press, taps, focus, cursors,
// tooltips, accessibility roles, the main menu, context menus, popovers, alerts and file
// panels, implicit animations of frames, transforms, opacity and container background and
// border colours (frame clock; transforms through centre, scales and rotation), canvas painting
// (cairo, Pango), image decode/encode, off-screen bitmaps ("qiv-paint-" workers), PDF, PNG
// snapshots, monitors, URLs through GIO, appearance (prefer-dark), system colours, text
// scaling (gtk-xft-dpi, watched); on X11 displays window positions (placement, frames with a
// position, QIV_WINDOW_SCREEN) through Xlib. A text field switched to or from secure entry is
// rebuilt (GtkEntry ↔ GtkPasswordEntry); labels become selectable in place.
// Lists ("qiv.list": GtkListView over our own list and selection model, cells the engine
// adopts, splices delta by delta, selection by token, aligned scrolling, drag reordering,
// row menus with swipe actions), outlines ("qiv.tree": GtkTreeListModel, GtkTreeExpander,
// type-select, drops as tree moves), the navigation sidebar ("qiv.nav_menu": GtkListBox,
// "navigation-sidebar"), the standard row ("qiv.list_item": icon, title, flag); the system
// back action (mouse button 8, Alt+Left) while the engine holds it.
// Simple realizations: nav, nav page, cover, split, inspector and their panes are frame
// containers (the engine places the navigation's panes). Drawn by their renderers (src/renderers.hpp; props of
// another type show the placeholder): the text area (GtkTextView in a frameless
// GtkScrolledWindow, its placeholder in the view's overlay), the picker (GtkDropDown, a linked
// box of GtkToggleButtons or GtkCheckButtons), the stepper (GtkSpinButton), the date picker
// (GtkMenuButton with a GtkCalendar popover), the combo box (GtkComboBoxText with an entry)
// and the colour well (GtkColorButton); Stepper, DateTimePicker, ColorPicker and ComboBox are
// Native, FormTrailing, FieldLabel and TextSpellCheck Unsupported.
// Document tabs are native ("qiv.document_tabs": a GtkNotebook strip above the engine's pages;
// `native_document_tabs()` is true); window tabbing has no GTK counterpart.
// Toolbars are native: a QivToolbarRow per window between the menu bar and the content
// (GtkButton, GtkToggleButton, GtkMenuButton, GtkSearchEntry, linked segment buttons, labels,
// spaces; an overflow menu when the row is too narrow).
// The launcher: a desktop entry written on request (--qiv-install-desktop-entry) whose
// actions are the launcher shortcuts ("--qiv-shortcut=<identifier>"), and the tile's count and
// progress as com.canonical.Unity.LauncherEntry signals on the session bus.
// Status items are StatusNotifierItems with their own dbusmenu, shown while a
// StatusNotifierWatcher is on the session bus.
// Engine-side state only (Unsupported): badge texts and dots, the dock menu, window tabbing, content protection, floating level, all workspaces, skip-taskbar,
// window positions off X11 (Wayland), announcements, sharing, drag and drop (other than a
// list's or outline's own rows), list editing and delete modes.
// Not rendered (placeholders, `renders_kind` false): native map views ("qiv.piece.map.apple",
// "qiv.piece.map.google"); maps draw themselves on a canvas instead.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/ambient/text_style.hpp"
#include "qiv_spec/capture.hpp"
#include "qiv_spec/accessible.hpp"
#include "qiv_spec/toolkit.hpp"

typedef struct _GtkWidget GtkWidget;

namespace qiv_toolkit_gtk {

// "qiv-toolkit-gtk runs on the main thread", ...
namespace messages {
inline constexpr std::string_view kMustStartOnMain = "qiv-toolkit-gtk must start on the main thread";
inline constexpr std::string_view kRunsOnMain = "qiv-toolkit-gtk runs on the main thread";
inline constexpr std::string_view kNoDisplay = "qiv-toolkit-gtk: cannot open a display";
inline constexpr std::string_view kNoWindowContent = "no window content";
inline constexpr std::string_view kNullCell = "adopt: null list cell handle";
}  // namespace messages

// A strong reference to a widget; the handle of a realized node.
class WidgetRef {
 public:
  WidgetRef() = default;
  explicit WidgetRef(GtkWidget* widget);  // takes a new reference (sinks a floating one)
  WidgetRef(const WidgetRef& other);
  WidgetRef(WidgetRef&& other) noexcept : widget_(other.widget_) { other.widget_ = nullptr; }
  WidgetRef& operator=(WidgetRef other) noexcept {
    std::swap(widget_, other.widget_);
    return *this;
  }
  ~WidgetRef();

  GtkWidget* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }
  bool operator==(const WidgetRef& other) const { return widget_ == other.widget_; }

 private:
  GtkWidget* widget_ = nullptr;
};

// Where a window goes once it is mapped and has its size (X11 only).
struct WindowPlacement {
  enum class Kind : std::uint8_t { Centre, Point };
  Kind kind = Kind::Centre;
  qiv_geometry::Point point;           // Point: the top-left corner in desktop coordinates
  std::optional<std::size_t> monitor;  // Centre: that monitor, else the one the window is on
  bool operator==(const WindowPlacement&) const = default;
};

// Engine-visible record of a window and the properties GTK cannot apply.
struct WindowRecord {
  qiv_spec::NodeId root = qiv_spec::NodeId::none();
  GtkWidget* window = nullptr;   // GtkWindow, owned by GTK while open
  WidgetRef content;             // the root QivFrame
  GtkWidget* box = nullptr;      // the window's child: a vertical box of the toolbar row and the content
  bool secondary = false;
  qiv_spec::WindowState last_state = static_cast<qiv_spec::WindowState>(255);
  qiv_geometry::Size last_size{-1, -1};
  double title_inset = 0;
  bool content_protected = false;
  bool floating = false;
  bool on_all_workspaces = false;
  bool skip_taskbar = false;
  bool maximizable = true;
  bool minimizable = true;
  bool active = false;  // the window has the keyboard focus
  // GTK 4 has no maximum window size: the limit is kept, and the sizes the engine sets are
  // clamped to it (a user's resize is not).
  std::optional<qiv_geometry::Size> max_size;
  // GTK has one attention request (presenting the window, which the window manager may turn
  // into an urgency hint): the kind asked for (true: critical) is kept until the window is active.
  std::optional<bool> attention;
  std::optional<std::string> tab_group;
  std::optional<WindowPlacement> placement;  // pending until the window is mapped
  bool position_set = false;                 // a frame with a position was applied
};

class Gtk {
 public:
  using Handle = WidgetRef;

  // Opens the display (gtk_init). Off the main thread: "qiv-toolkit-gtk must start on the main
  // thread"; without a display: "qiv-toolkit-gtk: cannot open a display".
  Gtk();
  ~Gtk();
  Gtk(const Gtk&) = delete;
  Gtk& operator=(const Gtk&) = delete;

  // Whether GTK can open a display here (tests skip without one). Main thread only.
  static bool display_available();

  // ---- backend-specific
  // The engine's answer to a window's close request (true: close). None installed: close.
  void set_close_request_handler(std::function<bool(qiv_spec::NodeId root)> handler) {
    close_handler_ = std::move(handler);
  }
  // Runs the main context until nothing is ready (tests, snapshots).
  std::size_t run_pending();
  // The engine's node of the primary window's root: window operations for it reach the
  // primary window (which the backend itself names NodeId::none()).
  void set_primary_root(qiv_spec::NodeId root) { primary_root_ = root; }
  // The window record of a root node (the primary window is NodeId::none()).
  const WindowRecord* window_record(qiv_spec::NodeId root) const;
  GtkWidget* primary_window() const;
  // The primary window's content view and its usable size (what start-up builds into).
  Handle primary_content() const;
  qiv_geometry::Size primary_usable_size() const;
  bool keep_running() const { return keep_running_; }
  // Keeps the primary window's frame under "qiv.main" in the remembered-frames file (the next
  // run starts there), unless QIV_SCRIPT or QIV_WINDOW is set. Run when the primary window
  // closes and when the application ends.
  void autosave_primary();
  const std::string& app_name() const { return app_name_; }

  // ---- identity
  static std::string_view backend_name() { return "linux-gtk"; }
  static std::string_view toolkit_key() { return "gtk"; }
  const qiv_spec::CapTable& capabilities() const;
  // The built-in kinds and native document tabs; extension kinds without a realizer (the
  // native map kinds among them) are placeholders.
  static bool renders_kind(std::string_view kind);
  // Document tab views realize natively (a GtkNotebook strip; the pages stay the engine's).
  bool native_document_tabs() const { return true; }

  // ---- Platform
  void post(qiv_spec::MainTask task);
  void post_delayed(std::uint32_t ms, qiv_spec::MainTask task);
  void run(std::move_only_function<void()> ready, const qiv_spec::WindowOptions& options);
  std::vector<std::string> locale_hints() const;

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
  // What assistive technology hears of the node (accessible.cpp): name, description, value,
  // range and states through GtkAccessible; the role while GTK still lets it change.
  void set_accessible(Handle& view, std::string_view kind, const qiv_spec::Accessible& accessible);

  // ---- geometry and text
  void set_frame(Handle& view, qiv_geometry::Rect rect, qiv_spec::Motion motion);
  qiv_geometry::Size measure(Handle& view, std::string_view kind, qiv_spec::SizeProposal proposal);
  std::optional<double> first_baseline(Handle& view, std::string_view kind, qiv_geometry::Size size);
  qiv_spec::TextMetrics measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                     std::optional<double> max_width);
  std::vector<qiv_spec::FontFamilyInfo> font_families();
  // The desktop's text scaling (gtk-xft-dpi / 96 dpi; 1.0 when unset), the same for every
  // style. Explicit label sizes are multiplied by it, as the theme's font is.
  double text_scale(qiv_core::TextStyle style);
  void set_layout_direction(Handle& view, std::string_view kind, bool right_to_left);
  void set_transform(Handle& view, const qiv_geometry::Transform& transform, qiv_spec::Motion motion);
  void set_opacity(Handle& view, qiv_spec::Motion motion, double opacity);
  qiv_spec::Displayed read_displayed(Handle& view);
  // A tick callback on the view (its toplevel's GdkFrameClock); an unmapped view, which gets
  // no ticks, is served by a 1/60 s timeout. A view destroyed first drops the callback unrun.
  void request_frame(Handle& view, qiv_spec::FrameCallback callback);
  // g_get_monotonic_time in seconds: the time base of frame times.
  static double now_secs();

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
  // A desktop shows hover tooltips.
  bool needs_touch_tooltip() const { return false; }
  qiv_spec::Modifiers modifiers();
  qiv_spec::PointerKind primary_pointer() { return pointer_; }
  // Native: taps, double taps and presses (GtkGestureClick), long presses, drags (and flings
  // from GtkGestureSwipe), pinches, rotations, pans (scroll), hover. Touch reports are not: the
  // engine makes them from drags.
  qiv_spec::Support gesture_support(qiv_spec::GestureKind kind) const {
    return kind == qiv_spec::GestureKind::Touches ? qiv_spec::Support::Unsupported : qiv_spec::Support::Native;
  }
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
  void set_dock_menu(const std::vector<qiv_spec::MenuItem>& items) { dock_menu_ = items; }
  void set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items);
  void update_toolbar(Handle& root, const qiv_spec::ToolbarPatch& patch);
  bool edit_toolbar(Handle& root, const std::vector<qiv_spec::ToolbarOp>& ops);
  bool focus_toolbar_search(Handle& root);
  bool open_popover(Handle& anchor, Handle& content, qiv_spec::NodeId node, double width, double height);
  void resize_popover(Handle& content, qiv_geometry::Size size);
  void close_popover(Handle& content);
  void present(qiv_spec::NodeId node, std::uint64_t id, const qiv_spec::PresentSpec& spec);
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
  // While armed, the mouse's back button and Alt+Left send the engine's system back action.
  void set_system_back(bool armed) { system_back_ = armed; }
  bool system_back_armed() const { return system_back_; }
  std::vector<qiv_spec::Monitor> monitors();
  void set_appearance(std::uint8_t appearance);
  bool dark_mode();
  qiv_geometry::Color system_color(qiv_spec::SystemColorRole role);
  bool reduce_motion();
  void set_app_badge(const qiv_spec::AppBadge& badge);
  void set_app_progress(std::optional<double> fraction);
  void set_dock_visible(bool visible) { dock_visible_ = visible; }
  void set_keep_running(bool keep);
  void set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts);
  void quit_app();
  void open_url(std::string_view url);
  void open_url_with_application(std::string_view url, std::string_view application,
                                 const qiv_spec::OpenUrlOptions& options);
  std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type);
  void set_edit_state(const qiv_spec::EditState& state);
  void set_undo_state(std::string_view undo, std::string_view redo, bool can_undo, bool can_redo);
  // False for 120 ms after a toolbar edit (the window is settling).
  bool ui_idle();
  void defer_system_gestures(qiv_spec::Edges edges) { deferred_edges_ = edges; }
  void set_status_bar_hidden(bool hidden) { status_bar_hidden_ = hidden; }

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
  // Ready for automation request `request` once the window's frame clock has passed
  // after-paint since the request first asked (a frame is queued then), so everything
  // changed before it has been laid out and drawn; the revision is the request's number.
  qiv_spec::capture::Readiness capture_readiness(qiv_spec::NodeId root, std::uint64_t request);

  // ---- image views
  // Pictures of files, bytes and vectors are decoded on the pool at the size they are shown
  // and kept as textures (4 bytes a pixel), least recently used first out, up to a limit.
  struct ImageCacheStats {
    std::size_t bytes = 0;
    std::size_t limit = 0;  // 96 MiB by default
    std::size_t entries = 0;
    std::uint64_t hits = 0, misses = 0, loads = 0, evictions = 0;
  };
  void set_image_cache_limit(std::size_t bytes);
  ImageCacheStats image_cache_stats();

  // Engine-side state kept for what GTK has no counterpart for (automation reads it).
  const qiv_spec::AppBadge& app_badge() const { return badge_; }
  std::optional<double> app_progress() const { return app_progress_; }
  bool dock_visible() const { return dock_visible_; }
  const std::vector<qiv_spec::StatusItemSpec>& status_items() const { return status_items_; }
  const std::vector<qiv_spec::MenuItem>& dock_menu() const { return dock_menu_; }

  // Sends an event through the installed sink (dropped when none), as native callbacks do.
  void emit(qiv_spec::NodeId node, qiv_spec::Event event);

  struct State;  // implementation side tables

 private:
  void check_main() const;
  WindowRecord& create_window(qiv_spec::NodeId key, qiv_spec::NodeId root, const qiv_spec::WindowOptions& options,
                              bool secondary);
  WindowRecord* find_window(qiv_spec::NodeId root);
  qiv_spec::NodeId window_key(qiv_spec::NodeId root) const {
    return root == primary_root_ ? qiv_spec::NodeId::none() : root;
  }
  void place_primary(WindowRecord& record);
  void place_new_window(WindowRecord& record, const qiv_spec::WindowOptions& options);
  void apply_placement(WindowRecord& record);
  void report_window_size(WindowRecord& record);
  void report_window_state(WindowRecord& record);

  std::unique_ptr<State> state_;
  std::shared_ptr<qiv_spec::EventSink> sink_;
  std::function<bool(qiv_spec::NodeId)> close_handler_;
  std::string app_name_ = "Qiv";
  std::map<std::uint64_t, WindowRecord> windows_;  // by root raw id; primary under none()
  qiv_spec::NodeId primary_root_ = qiv_spec::NodeId::none();
  std::optional<qiv_geometry::Point> cascade_;     // the last cascaded window's top-left
  bool keep_running_ = false;
  qiv_spec::PointerKind pointer_ = qiv_spec::PointerKind::Mouse;
  qiv_spec::AppBadge badge_;
  std::optional<double> app_progress_;
  bool dock_visible_ = true;
  std::vector<qiv_spec::StatusItemSpec> status_items_;
  std::vector<qiv_spec::MenuItem> dock_menu_;
  std::vector<qiv_spec::LauncherShortcut> launcher_shortcuts_;
  std::vector<qiv_spec::MenuItem> app_menu_;
  qiv_spec::EditState edit_state_;
  qiv_spec::Edges deferred_edges_;
  bool status_bar_hidden_ = false;
  std::optional<std::uint8_t> forced_appearance_;
  bool system_back_ = false;

  friend struct GtkAccess;
};

static_assert(qiv_spec::Toolkit<Gtk>);
static_assert(qiv_spec::Platform<Gtk>);

}  // namespace qiv_toolkit_gtk
