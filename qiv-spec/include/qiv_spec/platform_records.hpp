#pragma once
// Small records that Toolkit operations take or answer: monitors, applications that open a URL,
// edit and input state, cursors, screen edges, system colour roles and text measurement.

#include <cstdint>
#include <optional>
#include <tuple>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_geometry/size.hpp"

namespace qiv_spec {

// A screen, frames in top-left desktop coordinates.
struct Monitor {
  std::string name;
  qiv_geometry::Rect frame;
  qiv_geometry::Rect work_area;  // without panels and docks
  double scale = 1;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// An application that can open a URL or file type.
struct Application {
  std::string identifier;  // desktop file id on Linux
  std::string name;
  std::optional<std::string> path;
  bool is_default = false;
  bool operator==(const Application&) const = default;
  // Sorted by name, then identifier; `application_handlers` answers in this order.
  friend bool operator<(const Application& a, const Application& b) {
    return std::tie(a.name, a.identifier) < std::tie(b.name, b.identifier);
  }
};

struct OpenUrlOptions {
  bool activate = true;
  bool new_instance = false;
  bool operator==(const OpenUrlOptions&) const = default;
};

// Which standard edit commands the focused node supports.
struct EditState {
  bool cut = false;
  bool copy = false;
  bool paste = false;
  bool select_all = false;
  bool operator==(const EditState&) const = default;
};

enum class TextContentKind : std::uint8_t {
  Plain = 0, Email = 1, Url = 2, Number = 3, Decimal = 4, Phone = 5, Password = 6, Search = 7,
  Name = 8, OneTimeCode = 9,
};
enum class ReturnKey : std::uint8_t { Default = 0, Done = 1, Go = 2, Next = 3, Search = 4, Send = 5 };

// Keyboard and editing traits of a text input.
struct InputTraits {
  TextContentKind content = TextContentKind::Plain;
  std::optional<bool> autocorrect;   // none: the platform default
  std::optional<bool> spell_check;
  std::optional<bool> autocapitalize;
  ReturnKey return_key = ReturnKey::Default;
  bool submit_on_return = true;      // Return submits instead of inserting a line break
  bool operator==(const InputTraits&) const = default;
};

enum class Cursor : std::uint8_t {
  Arrow, IBeam, VerticalIBeam, Crosshair, OpenHand, ClosedHand, PointingHand, ResizeLeftRight,
  ResizeUpDown, ColumnResize, RowResize, ContextualMenu, DisappearingItem, DragCopy, DragLink,
  NotAllowed, ZoomIn, ZoomOut,
};
std::string_view cursor_name(Cursor cursor) noexcept;

// Screen edges as one byte of flags.
struct Edges {
  static constexpr std::uint8_t kTop = 1, kLeft = 2, kBottom = 4, kRight = 8;
  std::uint8_t bits = 0;

  static constexpr Edges none() { return {}; }
  static constexpr Edges top() { return {kTop}; }
  static constexpr Edges left() { return {kLeft}; }
  static constexpr Edges bottom() { return {kBottom}; }
  static constexpr Edges right() { return {kRight}; }
  static constexpr Edges all() { return {kTop | kLeft | kBottom | kRight}; }

  constexpr bool empty() const { return bits == 0; }
  constexpr bool contains(Edges e) const { return (bits & e.bits) == e.bits; }
  constexpr Edges operator|(Edges o) const { return {static_cast<std::uint8_t>(bits | o.bits)}; }
  constexpr bool operator==(const Edges&) const = default;
};

// System colour roles the backend resolves in the current appearance.
enum class SystemColorRole : std::uint8_t {
  Accent, Label, SecondaryLabel, TertiaryLabel, Background, SecondaryBackground, Separator,
  Selection, Link, ControlBackground, WindowBackground, Placeholder, Red, Orange, Yellow, Green,
  Blue, Purple, Pink, Gray,
};

// The launcher badge: a count, a text, a dot, or nothing.
struct AppBadge {
  enum class Kind : std::uint8_t { None, Count, Text, Dot };
  Kind kind = Kind::None;
  std::int64_t count = 0;
  std::string text;
  static AppBadge none() { return {}; }
  static AppBadge of_count(std::int64_t n) { return {Kind::Count, n, {}}; }
  static AppBadge of_text(std::string t) { return {Kind::Text, 0, std::move(t)}; }
  static AppBadge dot() { return {Kind::Dot, 0, {}}; }
  bool operator==(const AppBadge&) const = default;
};

// What the share picker offers.
struct ShareRequest {
  std::vector<std::string> texts;
  std::vector<std::string> urls;
  std::vector<std::string> files;  // paths
  bool operator==(const ShareRequest&) const = default;
};

// Where `scroll_to` brings the content: a rectangle, or one edge.
struct ScrollTarget {
  enum class Kind : std::uint8_t { Rect, Top, Bottom, Leading, Trailing };
  Kind kind = Kind::Rect;
  qiv_geometry::Rect rect;
  bool operator==(const ScrollTarget&) const = default;
};

// Alignment of a row in `list_scroll`.
enum class ScrollAlign : std::uint8_t { Nearest = 0, Top = 1, Center = 2, Bottom = 3 };

// A font for text measurement without a view.
struct FontSpec {
  double size = 13;
  std::optional<std::string> family;
  std::uint16_t css_weight = 0;  // 0: the regular weight
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

// The result of `measure_text`: the ink rectangle (y from the top of the line), the advance
// width, the line height, the ascent and the cap height.
struct TextMetrics {
  double ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
  double advance = 0;
  double line_height = 0;
  double ascent = 0;
  double cap_height = 0;
  bool operator==(const TextMetrics&) const = default;
};

struct FontFamilyInfo {
  std::string name;
  bool regular = true;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontFamilyInfo&) const = default;
};

}  // namespace qiv_spec
