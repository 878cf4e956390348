#pragma once
#include <chrono>
// Internal state of the GTK backend: the per-widget record, the frame container type, the
// posting queue and the helpers the source files share.

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qiv_spec/kinds.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/toolkit.hpp"
#include "qiv_toolkit_gtk/gtk.hpp"

namespace qiv_toolkit_gtk {

struct Renderer;

// What we know about a realized widget, attached to it as object data; released with it.
struct ViewState {
  qiv_spec::NodeId node = qiv_spec::NodeId::none();
  std::string kind;
  std::uint8_t builtin = qiv_spec::Builtin::kNotBuiltin;
  bool placeholder = false;
  const Renderer* renderer = nullptr;  // the kinds drawn by renderers.hpp's renderers
  GtkWidget* widget = nullptr;  // not owned
  GtkWidget* inner = nullptr;   // the control inside a wrapper (text view of a text area)
  GtkWidget* document = nullptr;  // where children go (the widget itself for frames)

  qiv_geometry::Rect frame;
  bool placed = false;
  std::optional<qiv_geometry::Transform> transform;
  qiv_geometry::Insets hit_slop;

  qiv_spec::props::LabelPatch label;   // the label's merged props (attributes are rebuilt)
  qiv_spec::props::ContainerPatch surface;
  qiv_spec::props::ButtonPatch button;
  qiv_spec::A11yProps a11y;
  std::optional<qiv_spec::Accessible> accessible;  // what assistive technology was last told
  std::uint64_t role_turn = 0;  // the accessibility turn it was made in (its role may change then)

  int suppress = 0;           // engine-driven change in progress: no events
  bool slider_dragging = false;
  bool focusable = false;
  std::set<qiv_spec::GestureKind> gestures;
  std::uint64_t tap_generation = 0;
  guint held_tap = 0;
  // The click in progress: a Press down was sent and awaits its release; where it began and
  // where the pointer is; whether its release may still be a tap (not after the pointer
  // passed the drag threshold, nor after a long press).
  bool press_down = false;
  qiv_geometry::Point press_start, press_last;
  bool tap_void = false;
  std::set<guint> keys_down;
  std::vector<qiv_spec::MenuItem> context_menu;
  qiv_spec::MenuAtFn context_menu_fn;
  qiv_spec::MenuFn button_menu;
  bool drag_region = false;
  bool window_root = false;
  guint resize_report = 0;  // a pending size report of a window's content
  int reported_width = -1, reported_height = -1;
  qiv_spec::NodeId window_of = qiv_spec::NodeId::none();  // for window roots: the record key
  double content_width = 0, content_height = 0;           // scroll documents
  bool has_content_size = false;
  double magnification = 1;  // a zoomed scroll document: its children are scaled by it
  std::string tooltip;
  std::vector<qiv_spec::DrawOp> ops;  // a canvas's last replayed list
  std::optional<double> rotate_angle;  // radians turned since the rotation began
  std::optional<qiv_spec::ImageSource> image_source;  // an image's source and tint, merged
  std::optional<qiv_geometry::Color> image_tint;

  // Implicit animations: `frame`, `transform` and the widget's opacity are what is shown now;
  // a tween moves them to its target on the frame clock.
  template <class T>
  struct Tween {
    T from, to;
    qiv_spec::AnimSpec spec;
    gint64 start = -1;  // frame time of the first tick
  };
  std::optional<Tween<qiv_geometry::Rect>> frame_tween;
  std::optional<Tween<qiv_geometry::Transform>> transform_tween;
  std::optional<Tween<double>> opacity_tween;
  // A container's shown background and border colour (`surface`) while they change.
  std::optional<Tween<qiv_geometry::Color>> background_tween, border_tween;
  guint tick_id = 0;
  std::optional<qiv_spec::transfer::Target> drop_target;
  bool drag_source = false;
  // A list or outline cell the engine adopted: measures as its engine frame's height.
  bool cell_host = false;
  // A sidebar row wrapping one engine row node: its child sits at the row's origin and the
  // row is as tall as the child's frame.
  bool row_host = false;
};

// The frame container: allocates each child at its engine frame, draws the surface.
GType qiv_frame_get_type();
GtkWidget* qiv_frame_new(GtkAccessibleRole role);
bool is_frame(GtkWidget* widget);

// The native document tab view: a frame (its pages are children) with a GtkNotebook strip.
GtkWidget* document_tabs_new(GtkAccessibleRole role);
bool is_document_tabs(GtkWidget* widget);
void apply_document_tabs(ViewState& vs, const qiv_spec::props::DocumentTabsPatch& patch);

// The canvas (canvas.cpp): a drawing area that lets the pointer through while its node takes
// no input, and takes text through an input method while a text-taking node is focused.
GtkWidget* canvas_new();
bool is_canvas(GtkWidget* widget);
bool canvas_takes_input(GtkWidget* canvas);
// Input-method text not yet committed; the range is in UTF-16 code units.
struct MarkedText {
  std::string text;
  std::size_t location = 0, length = 0;
};
std::optional<MarkedText> canvas_marked(GtkWidget* canvas);
GtkIMContext* canvas_im_context(GtkWidget* canvas);  // none until a text-taking node is focused

ViewState* state_of(GtkWidget* widget);
ViewState& attach_state(GtkWidget* widget);

// The backend of this process (set while a Gtk exists).
Gtk* current_backend();
void emit_event(qiv_spec::NodeId node, qiv_spec::Event event);
// Ends every presentation still shown (each answers none); the backend's teardown.
void end_presentations(Gtk& gtk);

// One FIFO of main-thread tasks on the default GLib main context, safe to feed from any thread.
class PostQueue {
 public:
  static std::shared_ptr<PostQueue> create();
  void push(qiv_spec::MainTask task);
  void push_after(std::uint32_t ms, qiv_spec::MainTask task);
  std::size_t run_ready();  // runs the tasks queued before the call
  bool empty() const;
  void close();
  ~PostQueue();

 private:
  PostQueue() = default;
  mutable std::mutex lock_;
  std::deque<qiv_spec::MainTask> tasks_;
  GSource* source_ = nullptr;
  std::weak_ptr<PostQueue> self_;
};

// Keys: a GDK key press as the engine's key event; none for keys it does not name.
std::optional<qiv_spec::KeyEvent> key_event_for(guint keyval, GdkModifierType state, qiv_spec::KeyPhase phase);
qiv_spec::Modifiers modifiers_of(GdkModifierType state);
// A key press on a focusable view (true: consumed) and on a text field (true: the node claimed it).
bool view_key_pressed(GtkWidget* widget, guint keyval, GdkModifierType state);
bool field_key_pressed(GtkWidget* field, guint keyval, GdkModifierType state);

// A primary-button press and release on a view (n: the click count), as its click gesture
// reports them: Press, Tap (held back while a double tap may follow), DoubleTap.
void click_pressed(GtkWidget* widget, int n_press, double x, double y);
void click_released(GtkWidget* widget, int n_press, double x, double y);
// The pointer moved during the click; the click ended without a release (denied, claimed,
// cancelled) or the view was unmapped: the press is released at the last point.
void click_moved(GtkWidget* widget, double x, double y);
void click_ended(GtkWidget* widget);

// Controls to events; the slider's pointer press and release (also driven by tests).
void slider_pointer(GtkWidget* scale, bool pressed);

// Starts the widget's animation clock (its tweens are set); false when it cannot animate now.
bool animate(GtkWidget* widget);
// A 2-D transform as the parts it is animated through: the translation (the centre's offset,
// as transforms apply about the view's centre), the scale along x, the second scale (shear
// corrected) and the rotation in radians.
struct TransformParts {
  double tx = 0, ty = 0;
  double scale_x = 1, scale_y = 1;
  double rotation = 0;
};
TransformParts decompose(const qiv_geometry::Transform& t);
qiv_geometry::Transform compose(const TransformParts& parts);

// Measurement of a kind by the table of rules.
qiv_geometry::Size measure_widget(ViewState& state, qiv_spec::SizeProposal proposal);

// Label attributes from the merged props (explicit sizes times the desktop text scale).
void apply_label(ViewState& state);
// Installs the engine's CSS rules (compact buttons, secondary labels) on the display once.
void ensure_engine_css();

// The desktop's text scaling: gtk-xft-dpi / (96 × 1024), 1.0 when unset or not positive.
double desktop_text_scale();
// Watches gtk-xft-dpi while the backend lives: labels are drawn again at the new scale and
// the engine is told (note_text_size_changed).
class TextSizeWatch {
 public:
  TextSizeWatch();
  ~TextSizeWatch();
  TextSizeWatch(const TextSizeWatch&) = delete;
  TextSizeWatch& operator=(const TextSizeWatch&) = delete;

 private:
  GtkSettings* settings_ = nullptr;
  gulong handler_ = 0;
};

// Before a patch is applied: when it asks a text field for the other kind of entry (secure or
// not), `view` is replaced by a new widget of that class in the same place, with the state the
// engine set on the old one (the tree re-applies the tooltip). True when it was replaced.
bool rebuild_for_patch(Gtk& gtk, Gtk::Handle& view, const qiv_spec::Props& patch);
// Watches the desktop's theme, dark preference and animations while the backend lives; each
// change posts a task that tells the engine (note_appearance_changed, note_motion_changed).
class DesktopWatch {
 public:
  DesktopWatch();
  ~DesktopWatch();
  DesktopWatch(const DesktopWatch&) = delete;
  DesktopWatch& operator=(const DesktopWatch&) = delete;

 private:
  GtkSettings* settings_ = nullptr;
  gulong handlers_[3] = {};
};
// Posts the task that has the engine read the appearance and palette again.
void post_appearance_changed();

// PNG of a widget as it is drawn now.
qiv_spec::SnapshotResult snapshot_widget(GtkWidget* widget);

// Admission limits for decoded images.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 67108864;
bool image_admitted(std::uint64_t width, std::uint64_t height);

// What decode_image learns from the bytes before any loader sees them: the gdk-pixbuf loader
// that will read them (the one gdk-pixbuf itself would pick) and the largest size their
// headers declare (none for SVG, which scales and is checked when the loader reports its size).
// None for bytes whose headers we do not read; those are refused.
struct DeclaredImage {
  std::string loader;
  std::optional<qiv_spec::PixelSize> size;
};
std::optional<DeclaredImage> declared_image(std::span<const std::uint8_t> bytes);
// The picture of encoded bytes through that admission (owned; null when refused or not
// decodable): the one way untrusted bytes become pixels. With a target (admitted, non-zero)
// the picture comes out at exactly that size: JPEG and SVG decode at it, the loader scales
// the others after decoding. Safe on any thread.
GdkPixbuf* load_admitted_pixbuf(std::span<const std::uint8_t> bytes,
                                std::optional<qiv_spec::PixelSize> target = std::nullopt);

const char* cursor_css_name(qiv_spec::Cursor cursor);
GtkAccessibleRole accessible_role(qiv_spec::Role role, std::string_view kind);
// Secure fields (secret_buffer.cpp): a password entry whose buffer shows every reader (GTK's
// accessibility text included) a mask, and the text of any editable, the secret of a
// protected one included.
void protect_secret(GtkWidget* password_entry);
std::string editable_text(GtkEditable* editable);
// Marks a new widget as made in the current accessibility turn (accessible.cpp).
void open_role_turn(Gtk& gtk, ViewState& vs);
// The widget that carries a view's accessible name (the switch of a titled switch).
GtkWidget* accessible_control(ViewState& vs);
// Applies the name and the hidden state again: GTK's own labels and buttons reset the name
// when their text changes, and showing a widget clears its hidden state.
void reapply_accessible(ViewState& vs);

// The menu model and actions of a list of items (actions send `Action`); with `owner`, its
// "qiv" group is installed and checkable entries get their stateful actions there.
GMenu* build_menu(const std::vector<qiv_spec::MenuItem>& items, GtkWidget* owner = nullptr);
void install_menu_actions(GtkWidget* widget);

// The main menu bar: the default one, or the engine's items laid out around the application
// menu. Items act through application actions ("app.qiv-action" with the id, ...).
struct MainMenuInput {
  std::string app_name;
  const std::vector<qiv_spec::MenuItem>* items = nullptr;  // the engine's menu; none: the default
  // What the application registered (the default menu offers only those).
  bool new_window = false, preferences = false, check_for_updates = false;
};
struct MainMenu {
  GMenu* bar = nullptr;  // the caller's reference
  // Detailed action names ("app.qiv-item-42") and the accelerators that activate them.
  std::vector<std::pair<std::string, std::vector<std::string>>> accels;
  // The engine ids the menu acts with: "app.qiv-item-<id>", stateful when checkable.
  struct ItemAction {
    std::uint64_t id = 0;
    bool enabled = true;
    std::optional<bool> checked;
  };
  std::vector<ItemAction> actions;
};
MainMenu build_main_menu(const MainMenuInput& input);
// A shortcut as a GTK accelerator ("<Control><Shift>z"); empty when the key has no name.
std::string accel_of(const qiv_spec::Shortcut& shortcut);
// A menu title as GTK and dbusmenu show it: valid UTF-8, control characters as spaces (warned
// once), "_" as "__".
std::string escaped_menu_label(std::string_view title);
// Edit actions' enabled state from the focus and the engine's edit and undo state.
void update_edit_actions(Gtk& gtk);
// A window's bubble-phase edit keys, and its focus followed by the edit actions.
void install_edit_shortcuts(Gtk& gtk, GtkWidget* window);

struct ToolbarRow;
struct Tray;

struct Bitmap {
  GdkPixbuf* pixbuf = nullptr;  // owned
  qiv_spec::BitmapInfo info;
  qiv_spec::ImageProperties properties;
};

class ImageViews;

struct Gtk::State {
  int main_tid = 0;
  std::shared_ptr<PostQueue> queue;
  GtkApplication* app = nullptr;
  bool running = false;
  bool quit_requested = false;
  std::move_only_function<void()> ready;
  qiv_spec::WindowOptions options;
  bool app_menu_installed = false;
  std::vector<std::string> menu_accels;  // detailed actions the main menu gave accelerators
  // The installed menu bar (referenced), for the application it was set on, with each
  // top-level item's model text; items replaced or removed since.
  GMenu* menubar = nullptr;
  GtkApplication* menubar_app = nullptr;
  std::vector<std::string> menubar_items;
  std::set<std::uint64_t> item_actions;
  std::uint64_t menu_mutations = 0;
  std::string app_id;                          // empty: none (no session uniqueness either)
  std::vector<std::string> pending_shortcuts;  // chosen at launch, run once the engine is up
  bool entry_marked = false;                   // our desktop entry is installed
  qiv_spec::CapTable caps;                     // the last table capabilities() answered
  std::shared_ptr<Tray> tray;                  // status items on the session bus (status_items.cpp)
  DesktopWatch desktop_watch;
  // The application is active while any of its windows is; a switch between two windows
  // settles before it is judged (activity_check pending), so it reports nothing.
  bool app_active = false;
  guint activity_check = 0;
  bool held = false;  // g_application_hold for keep-running
  std::map<std::uint64_t, Bitmap> bitmaps;
  std::shared_ptr<ImageViews> image_views;  // image views' texture cache and loads (image_views.cpp)
  std::map<GtkWidget*, std::pair<GtkWidget*, qiv_spec::NodeId>> popovers;  // content -> popover, node
  std::map<std::uint64_t, GObject*> dialogs;  // presentation id -> dialog or file chooser (presentations.cpp)
  std::string undo_title, redo_title;
  bool can_undo = false, can_redo = false;
  // Toolbar rows by window key; `ui_idle` waits for the window to settle after an edit.
  std::map<std::uint64_t, std::shared_ptr<ToolbarRow>> toolbars;
  std::uint64_t next_toolbar = 0;
  gint64 chrome_deadline = 0;
  std::vector<std::string> announcements;
  // Roles can change until assistive technology first sees a widget: within the turn it was
  // made in, which a high-priority idle ends before GTK serves any request.
  std::uint64_t a11y_turn = 1;
  guint a11y_turn_idle = 0;
  // An announcement lent to the focused widget's description, given back when focus leaves.
  GtkWidget* announced_on = nullptr;
  TextSizeWatch text_size_watch;
  // Render checkpoints for automation: per window key, its frame clock's after-paint count and
  // the count each request first saw.
  struct PaintWatch {
    GdkFrameClock* clock = nullptr;  // referenced
    gulong handler = 0;
    std::shared_ptr<std::uint64_t> paints = std::make_shared<std::uint64_t>(0);
    std::map<std::uint64_t, std::uint64_t> requests;
    PaintWatch() = default;
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;
    ~PaintWatch();
  };
  std::map<std::uint64_t, PaintWatch> paint_watches;
  ~State();
};

// A second launch's arguments with its relative file paths made absolute against its working
// directory (links, options and the operand of "--qiv-open-url" stay as they are).
std::vector<std::string> absolute_launch_args(std::span<const std::string> args, std::string_view cwd);

// One line per widget under `root`, indented by depth: type, node id, frame, and the text of
// labels and buttons. A secure field shows only its length.
std::string describe_widget_tree(GtkWidget* root);
// After `delay`, a background thread posts a task that logs the primary window's tree.
void start_tree_dump(Gtk& gtk, std::chrono::milliseconds delay);

// Reaches the backend's private parts from the C callbacks.
struct GtkAccess {
  static Gtk::State& state(Gtk& gtk) { return *gtk.state_; }
  static void frame_resized(Gtk& gtk, qiv_spec::NodeId window_key, int width, int height);
  static void window_state_changed(Gtk& gtk, qiv_spec::NodeId window_key);
  static void window_laid_out(Gtk& gtk, qiv_spec::NodeId window_key);
  static gboolean close_request(Gtk& gtk, qiv_spec::NodeId window_key);
  static void window_active(Gtk& gtk, qiv_spec::NodeId window_key, bool active);
  static void judge_activity(Gtk& gtk);
  static WindowRecord* window(Gtk& gtk, qiv_spec::NodeId key) { return gtk.find_window(key); }
  static std::map<std::uint64_t, WindowRecord>& windows(Gtk& gtk) { return gtk.windows_; }
  static void activate(Gtk& gtk);
  static void install_default_menu(Gtk& gtk);
  static void open_files(Gtk& gtk, GFile** files, int n);
  static void command_line(Gtk& gtk, GApplicationCommandLine* line);
  static const qiv_spec::EditState& edit_state(Gtk& gtk) { return gtk.edit_state_; }
  static const std::string& app_name(Gtk& gtk) { return gtk.app_name_; }
  static const std::vector<qiv_spec::LauncherShortcut>& launcher_shortcuts(Gtk& gtk) { return gtk.launcher_shortcuts_; }
};

}  // namespace qiv_toolkit_gtk
