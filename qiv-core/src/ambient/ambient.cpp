/*
 * Holds the surroundings a built interface reads: size class, safe area and fold per window, and
 * appearance, motion, text size, direction and modifiers for the whole thread. Getters backed by a
 * signal subscribe their reader, and the set_ and note_ functions push new values into those
 * signals, running layout where needed. The state sits in one thread-local record, so a value set
 * on one thread is not seen on another; the forced motion switches are shared by the process.
 * Per-window signals appear on first use through ambient_of and go away with forget_window or
 * reset_ambient.
 */
#include "qiv_core/ambient/ambient.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/direction.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core {
namespace {

using qiv_reactive::Scope;
using qiv_reactive::Signal;
using qiv_spec::HeightClass;
using qiv_spec::SizeClass;
using qiv_spec::WidthClass;

constexpr std::string_view kNoTree = "qiv: no tree installed on this thread";

struct KeyboardEntry {
  std::optional<RNode> root;
  qiv_geometry::Size size;
  double overlap = 0;
};

// An empty signal slot means that nothing has needed the signal yet, not that the value is
// unknown.
struct AmbientState {
  std::vector<std::pair<RNode, WindowAmbient>> windows;  // AMBIENT
  // At most one entry per root value. An empty root stands for the primary window.
  std::vector<KeyboardEntry> keyboard;                   // KEYBOARD
  // Used once: the next window entry that ambient_of creates takes it and clears it.
  std::optional<qiv_geometry::Insets> safe_area_seed;
  // While set, it wins over the primary root in current_window.
  std::optional<RNode> building_window;
  std::optional<Signal<bool>> dark;                      // DARK_SIGNAL
  std::optional<Signal<qiv_spec::Palette>> palette;      // PALETTE_SIGNAL
  std::optional<Signal<bool>> reduce_motion;             // REDUCE_MOTION_SIGNAL
  std::optional<Signal<std::uint64_t>> text_scale_epoch; // TEXT_SCALE_EPOCH
  bool system_reduce_motion = false;                     // REDUCE_MOTION
  std::optional<bool> direction;                         // DIRECTION: true right to left
  std::optional<qiv_spec::Modifiers> modifier_override;  // MODIFIER_OVERRIDE
};

AmbientState& state() {
  thread_local AmbientState s;
  return s;
}

// The forced switches, read once per process.
struct MotionEnv {
  bool forced = false;
};
MotionEnv read_motion_env() {
  return {qiv_process::env_is("QIV_TEST_FAST", "1") || qiv_process::env_is("QIV_REDUCE_MOTION", "1")};
}
// Returned by mutable reference so that reload_motion_environment can replace the cached value.
MotionEnv& motion_env() {
  static MotionEnv env = read_motion_env();
  return env;
}

void layout_pass() {
  try_with_tree([](TreeOps& t) { t.layout_if_needed(); });
}

// Folds two cases into one empty result: no tree could be reached, or the tree has no root yet.
std::optional<RNode> primary_root_if_any() {
  auto root = try_with_tree([](TreeOps& t) { return t.root_node(); });
  return root ? *root : std::nullopt;
}

std::optional<RNode> current_window() {
  if (state().building_window) return state().building_window;
  return primary_root_if_any();
}

// Colours and the dark flag are read in one tree access, so they belong to the same appearance.
// Without a tree the current palette is returned unchanged.
qiv_spec::Palette system_palette() {
  auto built = try_with_tree([](TreeOps& t) {
    using R = qiv_spec::SystemColorRole;
    // Palette roles in their byte order, as system colour roles.
    constexpr R roles[qiv_spec::Palette::kRoles] = {
        R::Accent,    R::Label,  R::SecondaryLabel, R::TertiaryLabel, R::Background, R::SecondaryBackground,
        R::Separator, R::Selection, R::Link,        R::Red,           R::Orange,     R::Yellow,
        R::Green,     R::Blue,   R::Purple,         R::Gray};
    qiv_spec::Palette p;
    for (std::size_t i = 0; i < qiv_spec::Palette::kRoles; ++i) p.colors[i] = t.system_color(roles[i]);
    p.dark = t.dark_mode();
    return p;
  });
  return built ? *built : qiv_spec::Palette::current();
}

bool effective_reduce_motion() { return motion_env().forced || state().system_reduce_motion; }

}  // namespace

// ---- per-window values

WindowAmbient ambient_of(RNode root) {
  // Asking about an unknown root creates its entry, so callers need no setup step. The result is a
  // copy, and setters work on that copy, which relies on its signals sharing state with the stored
  // ones.
  auto& s = state();
  for (auto& [r, a] : s.windows)
    if (r == root) return a;
  qiv_geometry::Insets insets;
  // The seed goes to whichever window is created first after it was set. Only without a seed is
  // the environment consulted, and then just for the top inset, with a non-finite number turned
  // into 0.
  if (s.safe_area_seed) {
    insets = *s.safe_area_seed;
    s.safe_area_seed.reset();
  } else {
    insets.top = qiv_process::env_number_or<double>("QIV_SAFE_AREA_TOP", 0.0);
    if (!std::isfinite(insets.top)) insets.top = 0;
  }
  // The caller may be inside a short-lived scope. Owning the signals from the root scope keeps
  // them from being disposed with it while the window still uses them.
  Scope r = Scope::root();
  WindowAmbient a{Signal<std::optional<SizeClass>>::new_in(r, std::nullopt),
                  Signal<std::optional<SizeClass>>::new_in(r, std::nullopt), Signal<bool>::new_in(r, false),
                  Signal<qiv_geometry::Insets>::new_in(r, insets), Signal<std::optional<Fold>>::new_in(r, std::nullopt)};
  s.windows.emplace_back(root, a);
  return a;
}

// Unlike primary_root_if_any, this panics when the tree has no root, so callers may use the result
// unchecked.
RNode primary_root() {
  auto root = with_tree([](TreeOps& t) { return t.root_node(); });
  if (!root) qiv_process::panic(std::string(kNoTree));
  return *root;
}

// Empty covers three cases: no tree, no window, or a window whose size has not been reported or
// overridden.
std::optional<SizeClass> size_class() {
  if (!has_tree()) return std::nullopt;
  auto root = current_window();
  if (!root) return std::nullopt;
  return window_size_class(*root);
}

std::optional<SizeClass> window_size_class(RNode root) { return ambient_of(root).effective.get(); }
std::optional<SizeClass> window_size_class_untracked(RNode root) {
  return ambient_of(root).effective.get_untracked();
}

// Lower bounds are inclusive: 840 is Expanded and 839.5 is Medium. Negative numbers and NaN fail
// each test and end as Compact.
WidthClass width_class_for(double w) {
  if (w >= 1600) return WidthClass::ExtraLarge;
  if (w >= 1200) return WidthClass::Large;
  if (w >= 840) return WidthClass::Expanded;
  if (w >= 600) return WidthClass::Medium;
  return WidthClass::Compact;
}

HeightClass height_class_for(double h) {
  if (h >= 900) return HeightClass::Expanded;
  if (h >= 480) return HeightClass::Medium;
  return HeightClass::Compact;
}

// Keeps a keyboard from changing the height class. If an overlap of 420 was noted with content 800
// by 500, a resize to exactly 800 by 500 is classed by height 920, giving Expanded instead of
// Medium, while width 800 stays Medium.
std::pair<HeightClass, WidthClass> resized_size_class(RNode root, double width, double height) {
  std::optional<RNode> primary = primary_root_if_any();
  for (const auto& e : state().keyboard) {
    bool same_root = e.root ? *e.root == root : (primary && *primary == root);
    // The match is exact on purpose of telling the keyboard's own resize from another one: a size
    // that differs from the noted one is classed as it stands.
    if (same_root && e.size.width == width && e.size.height == height) {
      height += e.overlap;
      break;
    }
  }
  return {height_class_for(height), width_class_for(width)};
}

// The report is stored even while an override is active, because restore_reported_size_class
// returns to it later. Height comes first in the parameters but width comes first in SizeClass.
void set_window_size_class(RNode root, HeightClass height, WidthClass width) {
  WindowAmbient a = ambient_of(root);
  SizeClass next{width, height};
  a.reported.set(next);
  if (a.overridden.get_untracked()) return;
  // An unchanged class stops here, so resizing within one class neither wakes readers nor runs
  // layout.
  if (a.effective.get_untracked() == next) return;
  a.effective.set(next);
  layout_pass();
}

// The flag is set even when the class is already the wanted one, since it is what makes later
// window reports leave the effective value alone.
void override_size_class(WidthClass width, HeightClass height) {
  WindowAmbient a = ambient_of(primary_root());
  a.overridden.set(true);
  SizeClass next{width, height};
  if (a.effective.get_untracked() != next) {
    a.effective.set(next);
    layout_pass();
  }
}

// If no size was ever reported, the overridden class stays in effect, but the next report can
// replace it.
void restore_reported_size_class() {
  WindowAmbient a = ambient_of(primary_root());
  a.overridden.set(false);
  auto reported = a.reported.get_untracked();
  if (reported && a.effective.get_untracked() != reported) {
    a.effective.set(reported);
    layout_pass();
  }
}

void set_window_safe_area(RNode root, const qiv_geometry::Insets& insets) { ambient_of(root).safe_area.set(insets); }
void set_safe_area(const qiv_geometry::Insets& insets) { set_window_safe_area(primary_root(), insets); }
qiv_geometry::Insets window_safe_area(RNode root) { return ambient_of(root).safe_area.get(); }
qiv_geometry::Insets safe_area() {
  auto root = current_window();
  return root ? window_safe_area(*root) : qiv_geometry::Insets{};
}
// Must run before the window's entry exists; windows already known keep their insets. A second
// seed before that replaces the first.
void seed_safe_area(const qiv_geometry::Insets& insets) { state().safe_area_seed = insets; }

// An empty root means the primary window, which must then exist or primary_root panics.
void set_window_fold(std::optional<RNode> root, std::optional<Fold> fold) {
  RNode r = root ? *root : primary_root();
  WindowAmbient a = ambient_of(r);
  if (a.fold.get_untracked() == fold) return;
  a.fold.set(std::move(fold));
}
std::optional<Fold> window_fold(RNode root) { return ambient_of(root).fold.get(); }
std::optional<Fold> fold() {
  auto root = current_window();
  return root ? window_fold(*root) : std::nullopt;
}

// Stays in force until called again, so pass an empty root when building ends; otherwise later
// lookups still resolve to that window.
void set_building_window(std::optional<RNode> root) { state().building_window = root; }

// ---- keyboard overlaps

void note_keyboard_overlap(std::optional<RNode> root, qiv_geometry::Size content, double overlap) {
  // Removing before adding keeps one entry per root. An overlap of zero or less only removes,
  // which is how a hidden keyboard is recorded. An empty root and the primary root given by name
  // count as different keys here.
  auto& k = state().keyboard;
  std::erase_if(k, [&](const KeyboardEntry& e) { return e.root == root; });
  if (overlap > 0) k.push_back({root, content, overlap});
}

void forget_window(RNode root) {
  auto& s = state();
  std::erase_if(s.windows, [&](const auto& e) { return e.first == root; });
  std::erase_if(s.keyboard, [&](const KeyboardEntry& e) { return e.root == root; });
}

// Clears the per-window values only; the seed, the direction and the thread-wide signals survive.
void reset_ambient() {
  auto& s = state();
  s.windows.clear();
  s.keyboard.clear();
}

// ---- appearance

bool dark_mode() {
  auto& s = state();
  // A first read without a tree starts as light, and note_appearance_changed corrects it once a
  // tree can be read.
  if (!s.dark) {
    auto dark = try_with_tree([](TreeOps& t) { return t.dark_mode(); });
    s.dark = Signal<bool>::global(dark.value_or(false));
  }
  return s.dark->get();
}

void note_appearance_changed() {
  // The new values come from the tree, so a call made while the tree is already borrowed returns
  // without changing anything.
  if (!has_tree() || tree_borrowed()) return;
  auto dark = try_with_tree([](TreeOps& t) { return t.dark_mode(); });
  if (!dark) return;
  auto& s = state();
  if (!s.dark)
    s.dark = Signal<bool>::global(*dark);
  else
    s.dark->set(*dark);
  qiv_spec::Palette p = system_palette();
  // The current palette is replaced before the signal is set, so readers woken by the signal find
  // the same colours in both places.
  qiv_spec::Palette::set_current(p);
  if (s.palette) s.palette->set(p);
}

void set_appearance(std::uint8_t appearance) {
  try_with_tree([&](TreeOps& t) { t.set_appearance(appearance); });
  // Runs after the closure above has given the tree back; from inside it, the borrow check would
  // return early.
  note_appearance_changed();
}

qiv_spec::Palette palette() {
  auto& s = state();
  // Starts from the current palette rather than from the tree, so call read_system_palette first
  // to have system colours here.
  if (!s.palette) s.palette = Signal<qiv_spec::Palette>::global(qiv_spec::Palette::current());
  return s.palette->get();
}

qiv_spec::Palette read_system_palette() {
  qiv_spec::Palette p = system_palette();
  qiv_spec::Palette::set_current(p);
  return p;
}

// ---- motion

bool reduce_motion() {
  auto& s = state();
  if (!s.reduce_motion) s.reduce_motion = Signal<bool>::global(effective_reduce_motion());
  return s.reduce_motion->get();
}

void note_motion_changed() {
  if (!has_tree() || tree_borrowed()) return;
  auto system = try_with_tree([](TreeOps& t) { return t.reduce_motion(); });
  if (!system) return;
  auto& s = state();
  // Stored even when no signal exists, so one created later by reduce_motion starts from the right
  // value. With a forced switch on, the effective value stays true whatever the system says.
  s.system_reduce_motion = *system;
  if (s.reduce_motion) s.reduce_motion->set_if_changed(effective_reduce_motion());
}

namespace testing {
bool fast_animations() { return effective_reduce_motion(); }
// Replaces the forced switches only. An existing reduce_motion signal keeps its value until the
// next note_motion_changed.
void reload_motion_environment() { motion_env() = read_motion_env(); }
}  // namespace testing

// ---- text size

double text_scale_of(TextStyle style) {
  if (!has_tree()) return 1.0;
  auto& s = state();
  // The scale itself stays in the tree; the signal is just a change counter. Tracking it makes
  // readers of any style run again after note_text_size_changed, without one signal per style.
  if (!s.text_scale_epoch) s.text_scale_epoch = Signal<std::uint64_t>::global(0);
  s.text_scale_epoch->track();
  double scale = try_with_tree([style](TreeOps& t) { return t.text_scale(style); }).value_or(1.0);
  // Zero, negative and non-finite scales become 1, so text sizes multiplied by the result stay
  // usable.
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

double text_scale() { return text_scale_of(TextStyle::Body); }

void note_text_size_changed() {
  auto& s = state();
  if (s.text_scale_epoch) s.text_scale_epoch->update([](std::uint64_t& n) { ++n; });
  try_with_tree([](TreeOps& t) {
    // Old measurements must be dropped before the pass, or layout could reuse sizes taken at the
    // previous scale.
    t.invalidate_all_measurements();
    t.layout_if_needed();
  });
}

// ---- direction

bool direction_of_locale(std::string_view tag) {
  return qiv_localization::direction_of_locale(tag) == qiv_localization::LayoutDirection::RightToLeft;
}

bool is_rtl() {
  auto& d = state().direction;
  // The locale is read once and cached until set_layout_direction or reset_layout_direction.
  // Without QIV_LOCALE the direction is left to right.
  if (!d) {
    auto locale = qiv_process::env("QIV_LOCALE");
    d = locale ? direction_of_locale(*locale) : false;
  }
  return *d;
}

void set_layout_direction(bool right_to_left) {
  auto& d = state().direction;
  // An empty direction differs from both true and false, so the first explicit set counts as a
  // change even when it says left to right.
  bool changed = d != right_to_left;
  d = right_to_left;
  // Placed frames mirror with the direction: the next pass places everything again.
  if (changed && has_tree() && !tree_borrowed()) with_tree([](TreeOps& t) { t.mark_layout_dirty(); });
}

void reset_layout_direction() { state().direction.reset(); }

// ---- modifiers

qiv_spec::Modifiers modifiers() {
  // The override is checked before the tree, so it also works with no tree installed.
  if (auto o = state().modifier_override) return *o;
  if (!has_tree()) qiv_process::panic(std::string(kNoTree));
  return with_tree([](TreeOps& t) { return t.modifiers(); });
}

void set_modifier_override(std::optional<qiv_spec::Modifiers> m) { state().modifier_override = m; }

// ---- tint

std::optional<qiv_geometry::Tint> app_tint() {
  auto text = qiv_process::env("QIV_APP_TINT");
  if (!text) return std::nullopt;
  return qiv_geometry::Tint::parse(*text);
}

}  // namespace qiv_core
