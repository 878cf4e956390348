#pragma once
// The two interfaces between the engine and a native backend. A backend is one class that
// satisfies both; the engine is a template over it, so every call is direct.
//
//   struct MyBackend { using Handle = ...; ... };
//   static_assert(qiv_spec::Toolkit<MyBackend> && qiv_spec::Platform<MyBackend>);
//
// `Handle` is the backend's native handle of a realized node. The engine holds one per node,
// passes it back by reference, and gives it up only through `release`.
//
// Families (in order): identity · node lifecycle · geometry and text · events and input ·
// scrolling and lists · menus, toolbars, popovers and presentation · windows and the
// application · images, rendering and snapshots.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_geometry/transform.hpp"
#include "qiv_spec/a11y.hpp"
#include "qiv_spec/anim.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/draw_op.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/key.hpp"
#include "qiv_spec/launcher_shortcut.hpp"
#include "qiv_spec/list_source.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/native_state.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/pointer.hpp"
#include "qiv_spec/present.hpp"
#include "qiv_spec/props.hpp"
#include "qiv_spec/status_item.hpp"
#include "qiv_spec/support.hpp"
#include "qiv_spec/toolbar.hpp"
#include "qiv_spec/transfer.hpp"
#include "qiv_spec/window.hpp"
#include "qiv_spec/window_prop.hpp"

namespace qiv_spec {

// The event sink: every native event, synchronously, on the main thread.
using EventSink = std::function<void(NodeId, Event)>;
// Called once at the next display frame with the frame time in seconds.
using FrameCallback = std::move_only_function<void(double frame_time)>;
// A one-shot task for the main thread.
using MainTask = std::move_only_function<void()>;
// Builds a context menu for a point in the view.
using MenuAtFn = std::function<std::vector<MenuItem>(qiv_geometry::Point)>;
using MenuFn = std::function<std::vector<MenuItem>()>;
using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
// PNG bytes, or the reason there are none ("no window content").
using SnapshotResult = std::expected<Bytes, std::string>;

// A size offer for `measure`: an absent component asks for the natural length.
struct SizeProposal {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const SizeProposal&) const = default;
};

struct EncodeOptions {
  ImageFormat format = ImageFormat::Png;
  std::optional<double> quality;  // 0..1
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  bool operator==(const EncodeOptions&) const = default;
};

// One page of a PDF rendering.
struct PdfPage {
  std::vector<DrawOp> ops;
  double width = 0;   // points
  double height = 0;
  bool operator==(const PdfPage&) const = default;
};

// What a drag starting at a point of the view offers; none: no drag there.
using DragSourceFn = std::function<std::optional<transfer::Offer>(qiv_geometry::Point)>;

struct PdfInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  bool operator==(const PdfInfo&) const = default;
};

// The motion of a change: none, or the implicit animation to run it with.
using Motion = const AnimSpec*;

template <class B>
concept Platform = requires(B& b, MainTask task, std::uint32_t ms, std::move_only_function<void()> ready,
                            const WindowOptions& options) {
  b.post(std::move(task));
  b.post_delayed(ms, std::move(task));
  b.run(std::move(ready), options);
  { b.locale_hints() } -> std::convertible_to<std::vector<std::string>>;
};

template <class B>
concept Toolkit = requires(B& b, typename B::Handle& h, typename B::Handle& h2, typename B::Handle owned,
                           NodeId node, std::string_view kind, std::string_view text, const Props& props,
                           const A11yProps& a11y, std::size_t index, RawCell raw, Motion motion,
                           qiv_geometry::Rect rect, qiv_geometry::Size size, qiv_geometry::Point point,
                           const qiv_geometry::Transform& transform, const qiv_geometry::Insets& insets,
                           SizeProposal proposal, const FontSpec& font, std::optional<double> max_width,
                           FrameCallback frame, EventSink sink, GestureKind gesture, bool flag,
                           const InputTraits& traits, Cursor cursor, ScrollTarget target, ScrollAlign align,
                           ListSource list, TreeSource tree, const std::vector<MenuItem>& menu, MenuAtFn menu_at,
                           MenuFn menu_fn, const std::vector<StatusItemSpec>& status, const ToolbarPatch& tpatch,
                           const std::vector<ToolbarOp>& tops, const PresentSpec& present,
                           const ShareRequest& share, const WindowOptions& options, const WindowProp& wprop, std::span<const NodeId> roots,
                           std::uint8_t byte, SystemColorRole role, const AppBadge& badge,
                           std::optional<double> fraction, const OpenUrlOptions& url_options, const EditState& edit,
                           Edges edges, std::uint64_t request, BitmapId bitmap, SharedBytes bytes,
                           const EncodeOptions& encode, std::uint64_t id64, double number,
                           const std::vector<DrawOp>& ops, const std::vector<PdfPage>& pages, const PdfInfo& pdf,
                           DragSourceFn drag, const transfer::Target& drop,
                           const std::vector<LauncherShortcut>& shortcuts) {
  // identity
  { B::backend_name() } -> std::convertible_to<std::string_view>;
  { B::toolkit_key() } -> std::convertible_to<std::string_view>;
  { b.capabilities() } -> std::convertible_to<const CapTable&>;

  // node lifecycle
  { b.realize(node, kind, props, a11y) } -> std::same_as<typename B::Handle>;
  b.update(h, kind, props, motion);
  b.insert(h, h2, index);
  b.move_child(h, h2, index);
  b.remove(h, h2);
  b.release(std::move(owned));
  { b.adopt(raw) } -> std::same_as<typename B::Handle>;
  b.release_piece(kind, h);
  b.set_a11y(h, a11y);

  // geometry and text
  b.set_frame(h, rect, motion);
  { b.measure(h, kind, proposal) } -> std::same_as<qiv_geometry::Size>;
  { b.first_baseline(h, kind, size) } -> std::same_as<std::optional<double>>;
  { b.measure_text(text, font, max_width) } -> std::same_as<TextMetrics>;
  { b.font_families() } -> std::same_as<std::vector<FontFamilyInfo>>;
  b.set_layout_direction(h, kind, flag);
  b.set_transform(h, transform, motion);
  b.set_opacity(h, motion, number);
  { b.read_displayed(h) } -> std::same_as<Displayed>;
  b.request_frame(h, std::move(frame));

  // events and input
  b.set_event_sink(std::move(sink));
  b.enable_gesture(h, node, gesture);
  b.set_hit_slop(h, insets);
  b.set_subtree_enabled(h, flag);
  b.set_focusable(h, node, flag);
  b.focus(h, kind, flag);
  b.set_input_traits(h, traits);
  b.set_selectable(h, flag);
  b.set_cursor(h, cursor);
  b.set_tooltip(h, text);
  { b.modifiers() } -> std::same_as<Modifiers>;
  { b.primary_pointer() } -> std::same_as<PointerKind>;
  b.set_drag_source(h, std::move(drag));
  b.set_drop_target(h, drop);
  b.set_drag_region(h, flag);

  // scrolling and lists
  b.set_scroll_content(h, size);
  { b.scroll_offset(h) } -> std::same_as<qiv_geometry::Point>;
  b.scroll_to(h, target, flag);
  b.attach_list(h, std::move(list));
  b.attach_tree(h, std::move(tree));
  b.list_scroll(h, index, align, flag);
  b.attach_refresh(h, node);
  b.replay(h, ops, size);

  // menus, toolbars, popovers and presentation
  b.set_app_menu(menu);
  b.set_context_menu(h, menu);
  b.set_context_menu_fn(h, node, std::move(menu_at));
  b.set_button_menu(h, std::move(menu_fn));
  b.set_dock_menu(menu);
  b.set_status_items(status);
  b.update_toolbar(h, tpatch);
  { b.edit_toolbar(h, tops) } -> std::same_as<bool>;
  // Focuses the search item of the window's toolbar; false when it has none.
  { b.focus_toolbar_search(h) } -> std::same_as<bool>;
  { b.open_popover(h, h2, node, number, number) } -> std::same_as<bool>;
  b.resize_popover(h, size);
  b.close_popover(h);
  b.present(node, id64, present);
  b.dismiss(node, id64);
  b.set_presented(h, flag);
  b.show_toast(h, text);
  b.announce(text, flag);
  b.share(share, node);

  // windows and the application
  { b.open_window(node, options, flag) } -> std::same_as<typename B::Handle>;
  b.close_window(node);
  b.focus_window(node);
  b.apply_window(node, wprop);
  b.set_window_title(node, text);
  { b.window_frame(node) } -> std::same_as<std::optional<qiv_geometry::Rect>>;
  b.fit_window(node, size);
  b.group_windows(roots);
  { b.window_tab_order(node) } -> std::same_as<std::vector<NodeId>>;
  { b.toggle_sidebar(h) } -> std::same_as<bool>;
  { b.monitors() } -> std::same_as<std::vector<Monitor>>;
  b.set_appearance(byte);
  { b.dark_mode() } -> std::same_as<bool>;
  { b.system_color(role) } -> std::same_as<qiv_geometry::Color>;
  { b.reduce_motion() } -> std::same_as<bool>;
  b.set_app_badge(badge);
  b.set_app_progress(fraction);
  b.set_dock_visible(flag);
  b.set_keep_running(flag);
  // The launcher's quick actions (the desktop entry's actions on Linux).
  b.set_launcher_shortcuts(shortcuts);
  b.quit_app();
  b.open_url(text);
  b.open_url_with_application(text, text, url_options);
  { b.application_handlers(text) } -> std::same_as<std::vector<Application>>;
  b.set_edit_state(edit);
  b.set_undo_state(text, text, flag, flag);
  { b.ui_idle() } -> std::same_as<bool>;
  b.defer_system_gestures(edges);
  b.set_status_bar_hidden(flag);

  // images, rendering and snapshots
  b.decode_image(request, bitmap, bytes);
  b.encode_image(request, bitmap, encode);
  { b.encode_formats() } -> std::same_as<std::vector<ImageFormat>>;
  { b.image_info(bitmap) } -> std::same_as<std::optional<BitmapInfo>>;
  { b.image_properties(bitmap) } -> std::same_as<std::optional<ImageProperties>>;
  b.release_image(bitmap);
  b.render_bitmap(request, bitmap, ops, number, number, number);
  b.render_pdf(request, pages, pdf);
  { b.snapshot_window() } -> std::same_as<SnapshotResult>;
  { b.snapshot_window_chrome() } -> std::same_as<SnapshotResult>;
  { b.snapshot_window_of(h) } -> std::same_as<SnapshotResult>;
  { b.read_native(h) } -> std::same_as<NativeSnapshot>;
  (void)id64;
};

// A complete backend.
template <class B>
concept Backend = Toolkit<B> && Platform<B>;

}  // namespace qiv_spec
