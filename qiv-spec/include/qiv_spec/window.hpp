#pragma once
// Window states, size classes and the options a window is opened with.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/size.hpp"

namespace qiv_spec {

enum class WindowState : std::uint8_t { Normal, Minimized, Maximized, Fullscreen };

enum class WidthClass : std::uint8_t { Compact, Medium, Expanded, Large, ExtraLarge };
enum class HeightClass : std::uint8_t { Compact, Medium, Expanded };

struct SizeClass {
  WidthClass width = WidthClass::Compact;
  HeightClass height = HeightClass::Compact;
  constexpr bool operator==(const SizeClass&) const = default;
};

// Where a new window goes: nowhere in particular, centred, or its top-left corner at a point in
// screen coordinates measured from the top of the main screen.
struct PlaceCentered {
  constexpr bool operator==(const PlaceCentered&) const = default;
};
using Placement = std::variant<std::monostate, PlaceCentered, qiv_geometry::Point>;

// Window tabbing: automatic in a group (the default group "qiv.normal" when none is named),
// preferred in a named group, or disallowed.
struct Tabbing {
  enum class Mode : std::uint8_t { Automatic, Preferred, Disallowed };
  static constexpr std::string_view kDefaultGroup = "qiv.normal";

  Mode mode = Mode::Automatic;
  std::string group = std::string(kDefaultGroup);

  static Tabbing automatic() { return {}; }
  static Tabbing automatic_in(std::string group) { return {Mode::Automatic, std::move(group)}; }
  static Tabbing preferred_in(std::string group) { return {Mode::Preferred, std::move(group)}; }
  static Tabbing disallowed() { return {Mode::Disallowed, {}}; }

  bool operator==(const Tabbing&) const = default;
};

enum class WindowChrome : std::uint8_t {
  Standard,
  OverlayTitleBar,  // transparent title bar, title hidden, content underneath
  Frameless,
};

enum class WindowMaterial : std::uint8_t { Sidebar, HeaderView, UnderWindow, Transparent };

struct WindowOptions {
  std::string title = "Qiv";
  qiv_geometry::Size size{480, 640};
  std::optional<qiv_geometry::Size> min_size;
  std::optional<qiv_geometry::Size> max_size;
  Placement placement;
  Tabbing tabbing_mode;
  bool resizable = true;
  bool shadow = true;
  bool start_hidden = false;
  WindowChrome chrome = WindowChrome::Standard;
  std::optional<WindowMaterial> material;
  // Opening a window whose key is already open focuses that window instead.
  std::optional<std::string> window_key;
  // Version mark of remembered frames.
  std::optional<std::string> version_mark;
  // Name under which the window's frame is remembered.
  std::optional<std::string> frame_memory;

  // Launch fields (primary window).
  std::optional<std::string> app_name;
  // 0 for an ordinary window; anything else makes the window secondary.
  std::uint8_t window_kind = 0;
  // Shrink the window to its content's height after the first layout.
  bool fit_to_content = false;
  // Installs the application's catalogs and layout direction (the localization UI layer supplies
  // it); launch runs it before the title function.
  std::function<void()> localization;
  // Computes the title once the catalogs are installed.
  std::function<std::string()> title_fn;

  WindowOptions key(std::string k) && {
    window_key = std::move(k);
    return std::move(*this);
  }
  WindowOptions key(std::string k) const& { return WindowOptions(*this).key(std::move(k)); }
  WindowOptions version(std::string v) && {
    version_mark = std::move(v);
    return std::move(*this);
  }
  WindowOptions version(std::string v) const& { return WindowOptions(*this).version(std::move(v)); }
  WindowOptions tabbing(Tabbing t) && {
    tabbing_mode = std::move(t);
    return std::move(*this);
  }
  WindowOptions tabbing(Tabbing t) const& { return WindowOptions(*this).tabbing(std::move(t)); }
};

}  // namespace qiv_spec
