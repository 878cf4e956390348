#pragma once
// Events a backend reports to the engine, each with the NodeId of the node that produced it
// (the all-ones id for application-level events). The variant index is the event's tag.
//
// Tags not fixed elsewhere, as this engine and its backends use them:
//   21 Metrics            four numbers (menus, sheets, the cursor, the map camera)
//   34 NavCommand         one byte: 0 back, 1 forward, 2 toggle sidebar, 3 pop to root
//   37 RouteRequest       a route text
//   46 SearchChanged      search text (navigation surface; toolbar script step)
//   47 NavSelect          64-bit route token chosen in the sidebar
//   48 NavPop             64-bit stack depth the user popped to
//   49 SearchSubmitted    search text submitted
//   55 CoverShown         no payload: a cover or sheet finished appearing
//   57 SheetAttached      no payload: a cover's sheet was realized in its window
//   60 CoverDismissed     no payload: a cover's dismissal finished
//   61 SidebarVisibility  one byte: 0 hidden, 1 shown, 2 overlaid

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/key.hpp"
#include "qiv_spec/lifecycle.hpp"
#include "qiv_spec/list_events.hpp"
#include "qiv_spec/pointer.hpp"
#include "qiv_spec/present.hpp"
#include "qiv_spec/toolbar.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_spec {

// Results of long operations. clang 14 (the fuzzing compiler) cannot use libstdc++'s
// <expected>; there the fields fall back to a plain variant so that this library still builds
// for the fuzz targets, which never read them.
#if defined(__cpp_lib_expected)
template <class T, class E>
using Result = std::expected<T, E>;
template <class E>
constexpr std::unexpected<E> result_error(E e) {
  return std::unexpected<E>(std::move(e));
}
#else
template <class T, class E>
using Result = std::variant<T, E>;
template <class E>
constexpr E result_error(E e) {
  return e;
}
#endif

enum class EditCommandKind : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };

namespace ev {
  // 0
  struct Activate {
    bool operator==(const Activate&) const = default;
  };
  // 1
  struct TextChanged {
    std::string text;
    bool operator==(const TextChanged&) const = default;
  };
  // 2
  struct Submit {
    bool operator==(const Submit&) const = default;
  };
  // 3
  struct Toggled {
    bool on = false;
    bool operator==(const Toggled&) const = default;
  };
  // 4
  struct ValueChanged {
    double value = 0;
    bool operator==(const ValueChanged&) const = default;
  };
  // 5
  struct ValueCommitted {
    double value = 0;
    bool operator==(const ValueCommitted&) const = default;
  };
  // 6
  struct Selected {
    std::uint64_t index = 0;
    bool operator==(const Selected&) const = default;
  };
  // 7
  struct RowActivated {
    std::uint64_t index = 0;
    bool operator==(const RowActivated&) const = default;
  };
  // 8: false: undo, true: redo
  struct UndoRedo {
    bool redo = false;
    bool operator==(const UndoRedo&) const = default;
  };
  // 9
  struct EditCommand {
    EditCommandKind command = EditCommandKind::Cut;
    bool operator==(const EditCommand&) const = default;
  };
  // 10
  struct SelectionChanged {
    std::vector<std::uint64_t> indices;
    bool operator==(const SelectionChanged&) const = default;
  };
  // 11
  struct FocusChanged {
    bool focused = false;
    bool operator==(const FocusChanged&) const = default;
  };
  // 12
  struct Tap {
    qiv_geometry::Point point;
    bool operator==(const Tap&) const = default;
  };
  // 13
  struct LinkActivated {
    std::string url;
    bool operator==(const LinkActivated&) const = default;
  };
  // 14: length 0: cleared
  struct LabelSelection {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool operator==(const LabelSelection&) const = default;
  };
  // 15
  struct LongPress {
    qiv_geometry::Point point;
    bool operator==(const LongPress&) const = default;
  };
  // 16
  struct DoubleTap {
    qiv_geometry::Point point;
    bool operator==(const DoubleTap&) const = default;
  };
  // 17
  struct Press {
    qiv_geometry::Point point;
    bool pressed = false;
    bool operator==(const Press&) const = default;
  };
  // 18
  struct Touches {
    std::vector<Touch> touches;
    bool operator==(const Touches&) const = default;
  };
  // 19
  struct Fling {
    qiv_geometry::Point velocity;
    GestureKind gesture = GestureKind::Drag;
    bool operator==(const Fling&) const = default;
  };
  // 20
  struct PointerChanged {
    PointerKind kind = PointerKind::Mouse;
    bool operator==(const PointerChanged&) const = default;
  };
  // 21: four numbers, read by the receiver: a context menu or sheet frame (x, y, width, height), the cursor's position and delta (x, y, dx, dy), a map camera (longitude, latitude, zoom, bearing)
  struct Metrics {
    std::array<double, 4> values{};
    bool operator==(const Metrics&) const = default;
  };
  // 22
  struct Drag {
    qiv_geometry::Point location;
    qiv_geometry::Point translation;
    GesturePhase phase = GesturePhase::Began;
    bool operator==(const Drag&) const = default;
  };
  // 23: scale 1 at rest
  struct Pinch {
    qiv_geometry::Point center;
    double scale = 1;
    GesturePhase phase = GesturePhase::Began;
    bool operator==(const Pinch&) const = default;
  };
  // 24: radians
  struct Rotate {
    qiv_geometry::Point center;
    double angle = 0;
    GesturePhase phase = GesturePhase::Began;
    bool operator==(const Rotate&) const = default;
  };
  // 25
  struct Pan {
    qiv_geometry::Point location;
    qiv_geometry::Point delta;
    GesturePhase phase = GesturePhase::Began;
    bool operator==(const Pan&) const = default;
  };
  // 26: began: entered, changed: moved, ended: left
  struct Hover {
    qiv_geometry::Point point;
    GesturePhase phase = GesturePhase::Began;
    bool operator==(const Hover&) const = default;
  };
  // 27
  struct Scrolled {
    qiv_geometry::Point offset;
    bool operator==(const Scrolled&) const = default;
  };
  // 28
  struct ScrollPhaseChanged {
    ScrollPhase phase = ScrollPhase::Began;
    bool operator==(const ScrollPhaseChanged&) const = default;
  };
  // 29
  struct Zoomed {
    double magnification = 1;
    bool operator==(const Zoomed&) const = default;
  };
  // 30
  struct ListViewportChanged {
    ListViewport viewport;
    bool operator==(const ListViewportChanged&) const = default;
  };
  // 31
  struct ListNeedsRows {
    bool operator==(const ListNeedsRows&) const = default;
  };
  // 32
  struct Resized {
    qiv_geometry::Size size;
    bool operator==(const Resized&) const = default;
  };
  // 33: 0: Escape in a sheet, 1: the back action of a navigation stack
  struct Dismiss {
    std::uint8_t reason = 0;
    bool operator==(const Dismiss&) const = default;
  };
  // 34: navigation selector: 0 back, 1 forward, 2 toggle sidebar, 3 pop to root
  struct NavCommand {
    std::uint8_t command = 0;
    bool operator==(const NavCommand&) const = default;
  };
  // 35
  struct Key {
    KeyEvent event;
    bool operator==(const Key&) const = default;
  };
  // 36
  struct WindowResized {
    qiv_geometry::Size size;
    bool operator==(const WindowResized&) const = default;
  };
  // 37: a route text to navigate to (deep link, sidebar or script)
  struct RouteRequest {
    std::string route;
    bool operator==(const RouteRequest&) const = default;
  };
  // 38: id: the presentation id given to present
  struct Presented {
    std::uint64_t id = 0;
    PresentResult result;
    bool operator==(const Presented&) const = default;
  };
  // 39
  struct ImageDecoded {
    std::uint64_t request = 0;
    Result<BitmapInfo, ImageError> result = result_error(ImageError::Unavailable);
    bool operator==(const ImageDecoded&) const = default;
  };
  // 40
  struct ImageEncoded {
    std::uint64_t request = 0;
    Result<std::vector<std::uint8_t>, ImageError> result = result_error(ImageError::Unavailable);
    bool operator==(const ImageEncoded&) const = default;
  };
  // 41
  struct BitmapRendered {
    std::uint64_t request = 0;
    Result<BitmapInfo, ExportError> result = result_error(ExportError{});
    bool operator==(const BitmapRendered&) const = default;
  };
  // 42
  struct PdfRendered {
    std::uint64_t request = 0;
    Result<std::vector<std::uint8_t>, ExportError> result = result_error(ExportError{});
    bool operator==(const PdfRendered&) const = default;
  };
  // 43: name says what (the names below)
  struct Control {
    // The names backends report and pieces match, kept here so that both spell them alike.
    static constexpr std::string_view kStepperValue = "stepper:value";
    static constexpr std::string_view kColorPickerValue = "colorpicker:value";
    static constexpr std::string_view kDatePickerValue = "datepicker:value";
    static constexpr std::string_view kTimePickerValue = "timepicker:value";
    static constexpr std::string_view kPullRefreshBegin = "pullrefresh:begin";
    // A document tab's close button; `extra` is the tab's index.
    static constexpr std::string_view kDocumentTabsClose = "documenttabs:close";
    // Status items, sent for the application: `value` is the item's id; hosts: status hosts
    // (a tray) came or went.
    static constexpr std::string_view kStatusMenuOpened = "statusitem:opened";
    static constexpr std::string_view kStatusMenuClosed = "statusitem:closed";
    static constexpr std::string_view kStatusHosts = "statusitem:hosts";

    std::string value;
    std::string name;
    std::uint64_t extra = 0;
    bool operator==(const Control&) const = default;
  };
  // 44: a menu item, share service or toolbar item was chosen
  struct Action {
    std::uint64_t id = 0;
    bool operator==(const Action&) const = default;
  };
  // 45: item: the toolbar item id
  struct ToolbarInput {
    std::string item;
    ToolbarValue value;
    bool operator==(const ToolbarInput&) const = default;
  };
  // 46: the navigation surface's search text changed (also the toolbar script step)
  struct SearchChanged {
    std::string text;
    bool operator==(const SearchChanged&) const = default;
  };
  // 47: the sidebar selected the row with this route token
  struct NavSelect {
    std::uint64_t token = 0;
    bool operator==(const NavSelect&) const = default;
  };
  // 48: the stack was popped by the user to this depth
  struct NavPop {
    std::uint64_t depth = 0;
    bool operator==(const NavPop&) const = default;
  };
  // 49: the navigation surface's search was submitted
  struct SearchSubmitted {
    std::string text;
    bool operator==(const SearchSubmitted&) const = default;
  };
  // 50
  struct Lifecycle {
    qiv_spec::Lifecycle phase = qiv_spec::Lifecycle::WillLaunch;
    bool operator==(const Lifecycle&) const = default;
  };
  // 51
  struct WindowClosing {
    bool operator==(const WindowClosing&) const = default;
  };
  // 52
  struct WindowKey {
    bool key = false;
    bool operator==(const WindowKey&) const = default;
  };
  // 53
  struct WindowStateChanged {
    WindowState state = WindowState::Normal;
    bool operator==(const WindowStateChanged&) const = default;
  };
  // 54
  struct ListReorder {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const ListReorder&) const = default;
  };
  // 55: a cover or sheet finished appearing
  struct CoverShown {
    bool operator==(const CoverShown&) const = default;
  };
  // 56
  struct ListDelete {
    std::uint64_t index = 0;
    bool operator==(const ListDelete&) const = default;
  };
  // 57: a cover's sheet was realized and attached to its window
  struct SheetAttached {
    bool operator==(const SheetAttached&) const = default;
  };
  // 58
  struct ListSwipe {
    std::uint64_t index = 0;
    SwipeEdge edge = SwipeEdge::Trailing;
    std::uint64_t action = 0;
    bool operator==(const ListSwipe&) const = default;
  };
  // 59
  struct PopoverDismissed {
    bool operator==(const PopoverDismissed&) const = default;
  };
  // 60: a cover's dismissal finished; the engine tears it down
  struct CoverDismissed {
    bool operator==(const CoverDismissed&) const = default;
  };
  // 61: 0 hidden, 1 shown, 2 overlaid (compact)
  struct SidebarVisibility {
    std::uint8_t visibility = 0;
    bool operator==(const SidebarVisibility&) const = default;
  };
  // 62
  struct TreeDisclosure {
    std::uint64_t token = 0;
    bool expanded = false;
    bool operator==(const TreeDisclosure&) const = default;
  };
  // 63
  struct TreeMove {
    TreeMoves moves;
    bool operator==(const TreeMove&) const = default;
  };
  // 64
  struct TreeSelection {
    std::vector<std::uint64_t> tokens;
    bool operator==(const TreeSelection&) const = default;
  };
}  // namespace ev

using EventValue = std::variant<
    ev::Activate,
    ev::TextChanged,
    ev::Submit,
    ev::Toggled,
    ev::ValueChanged,
    ev::ValueCommitted,
    ev::Selected,
    ev::RowActivated,
    ev::UndoRedo,
    ev::EditCommand,
    ev::SelectionChanged,
    ev::FocusChanged,
    ev::Tap,
    ev::LinkActivated,
    ev::LabelSelection,
    ev::LongPress,
    ev::DoubleTap,
    ev::Press,
    ev::Touches,
    ev::Fling,
    ev::PointerChanged,
    ev::Metrics,
    ev::Drag,
    ev::Pinch,
    ev::Rotate,
    ev::Pan,
    ev::Hover,
    ev::Scrolled,
    ev::ScrollPhaseChanged,
    ev::Zoomed,
    ev::ListViewportChanged,
    ev::ListNeedsRows,
    ev::Resized,
    ev::Dismiss,
    ev::NavCommand,
    ev::Key,
    ev::WindowResized,
    ev::RouteRequest,
    ev::Presented,
    ev::ImageDecoded,
    ev::ImageEncoded,
    ev::BitmapRendered,
    ev::PdfRendered,
    ev::Control,
    ev::Action,
    ev::ToolbarInput,
    ev::SearchChanged,
    ev::NavSelect,
    ev::NavPop,
    ev::SearchSubmitted,
    ev::Lifecycle,
    ev::WindowClosing,
    ev::WindowKey,
    ev::WindowStateChanged,
    ev::ListReorder,
    ev::CoverShown,
    ev::ListDelete,
    ev::SheetAttached,
    ev::ListSwipe,
    ev::PopoverDismissed,
    ev::CoverDismissed,
    ev::SidebarVisibility,
    ev::TreeDisclosure,
    ev::TreeMove,
    ev::TreeSelection>;

inline constexpr std::size_t kEventTagCount = std::variant_size_v<EventValue>;
static_assert(kEventTagCount == 65);

class Event {
 public:
  Event() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Event> && std::is_constructible_v<EventValue, T &&>)
  Event(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: each payload is an event

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value_.index()); }
  std::string_view name() const;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }
  const EventValue& value() const { return value_; }

  bool operator==(const Event&) const = default;

 private:
  EventValue value_;
};

namespace detail {
template <class T, std::size_t... I>
constexpr std::size_t event_index(std::index_sequence<I...>) {
  std::size_t found = kEventTagCount;
  (void)((std::is_same_v<T, std::variant_alternative_t<I, EventValue>> ? (found = I, true) : false) || ...);
  return found;
}
}  // namespace detail

// The tag of a payload type: event_tag<ev::Key> == 35.
template <class T>
inline constexpr std::uint8_t event_tag =
    static_cast<std::uint8_t>(detail::event_index<T>(std::make_index_sequence<kEventTagCount>{}));

// The variant's name for a tag; empty past the last tag.
std::string_view event_name(std::uint8_t tag);
std::ostream& operator<<(std::ostream& out, const Event& event);

}  // namespace qiv_spec
