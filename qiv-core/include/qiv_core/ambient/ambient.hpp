#pragma once
// Ambient values: what pieces adapt to — window size class, safe area, fold, appearance,
// palette, reduce motion, text scale, layout direction, modifiers and the application tint.
// Reactive reads track; all state is per thread (main thread only).
//
// Sections: per-window values · keyboard overlaps · appearance · motion · text size ·
// direction · modifiers · tint.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qiv_core/ambient/text_style.hpp"
#include "qiv_core/rnode.hpp"
#include "qiv_geometry/insets.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_geometry/tint.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_spec/key.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_core {

// A hinge or fold across a window: a rectangle and two further numbers, its kind and state.
struct Fold {
  std::array<double, 6> numbers{};
  std::array<std::uint8_t, 3> bytes{};
  bool operator==(const Fold&) const = default;
};

struct WindowAmbient {
  qiv_reactive::Signal<std::optional<qiv_spec::SizeClass>> reported;
  qiv_reactive::Signal<std::optional<qiv_spec::SizeClass>> effective;
  qiv_reactive::Signal<bool> overridden;
  qiv_reactive::Signal<qiv_geometry::Insets> safe_area;
  qiv_reactive::Signal<std::optional<Fold>> fold;
};

// ---- per-window values
WindowAmbient ambient_of(RNode root);
RNode primary_root();  // fatal without a tree
std::optional<qiv_spec::SizeClass> size_class();
std::optional<qiv_spec::SizeClass> window_size_class(RNode root);
std::optional<qiv_spec::SizeClass> window_size_class_untracked(RNode root);
void set_window_size_class(RNode root, qiv_spec::HeightClass height, qiv_spec::WidthClass width);
std::pair<qiv_spec::HeightClass, qiv_spec::WidthClass> resized_size_class(RNode root, double width, double height);
qiv_spec::WidthClass width_class_for(double width);
qiv_spec::HeightClass height_class_for(double height);
void override_size_class(qiv_spec::WidthClass width, qiv_spec::HeightClass height);
void restore_reported_size_class();
void set_window_safe_area(RNode root, const qiv_geometry::Insets& insets);
void set_safe_area(const qiv_geometry::Insets& insets);
qiv_geometry::Insets window_safe_area(RNode root);
qiv_geometry::Insets safe_area();
void seed_safe_area(const qiv_geometry::Insets& insets);
void set_window_fold(std::optional<RNode> root, std::optional<Fold> fold);
std::optional<Fold> window_fold(RNode root);
std::optional<Fold> fold();
// The window whose content is being built (set by the toolbar machinery); none: the primary.
void set_building_window(std::optional<RNode> root);

// ---- keyboard overlaps
void note_keyboard_overlap(std::optional<RNode> root, qiv_geometry::Size content, double overlap);
void forget_window(RNode root);
void reset_ambient();

// ---- appearance
bool dark_mode();
void set_appearance(std::uint8_t appearance);  // 0 light, 1 dark, 2 follow the system
void note_appearance_changed();
qiv_spec::Palette palette();
qiv_spec::Palette read_system_palette();

// ---- motion
bool reduce_motion();
void note_motion_changed();
namespace testing {
bool fast_animations();
// Reads QIV_TEST_FAST / QIV_REDUCE_MOTION again (they are otherwise read once per process).
void reload_motion_environment();
}  // namespace testing

// ---- text size
// The backend's factor for the style (a factor that is not positive and finite counts as
// 1.0); 1.0 without a tree or while it is borrowed. Tracked: re-runs after
// note_text_size_changed.
double text_scale_of(TextStyle style);
double text_scale();
void note_text_size_changed();

// ---- direction
bool is_rtl();
void set_layout_direction(bool right_to_left);
bool direction_of_locale(std::string_view tag);  // true: right to left
// Forgets the thread's decided direction (the next is_rtl decides again).
void reset_layout_direction();

// ---- modifiers
qiv_spec::Modifiers modifiers();
void set_modifier_override(std::optional<qiv_spec::Modifiers> modifiers);

// ---- tint
std::optional<qiv_geometry::Tint> app_tint();

}  // namespace qiv_core
