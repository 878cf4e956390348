/*
 * Gives each window change its own struct and gathers them in one variant, so a caller builds one
 * struct and the receiver picks the case by type or index. Several structs hold the same single
 * bool and differ in type only, which is what keeps, say, Resizable apart from Closable. Because
 * the index serves as the tag, the number beside each struct must match its place in WindowProp:
 * inserting or reordering alternatives renumbers those after them, while appending keeps the
 * existing tags.
 */
#pragma once
// One change of a window's properties, applied by `Toolkit::apply_window`. The variant index
// is the change's tag.

#include <cstdint>
#include <optional>
#include <variant>

#include "qiv_geometry/point.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_spec/window.hpp"

namespace qiv_spec {

namespace window_prop {
// As the first alternative, this is also what a default-constructed WindowProp holds: a change to
// the Normal state.
struct State { WindowState state = WindowState::Normal; bool operator==(const State&) const = default; };           // 0
struct ContentProtection { bool on = false; bool operator==(const ContentProtection&) const = default; };           // 1
// The two optionals are independent, so a size can be given without a position; an empty top_left
// differs from a point at 0, 0.
struct Geometry {                                                                                                      // 2
  std::optional<qiv_geometry::Size> size;
  std::optional<qiv_geometry::Point> top_left;  // top-left desktop coordinates
  bool operator==(const Geometry&) const = default;
};
// Both bounds travel in one change, and equality tells an empty bound from an explicit one: no min
// and a min of 0 × 0 compare unequal.
struct Limits {                                                                                                        // 3
  std::optional<qiv_geometry::Size> min;  // none: 0 × 0
  std::optional<qiv_geometry::Size> max;  // none: unlimited
  bool operator==(const Limits&) const = default;
};
struct Floating { bool on = false; bool operator==(const Floating&) const = default; };                              // 4
struct OnAllWorkspaces { bool on = false; bool operator==(const OnAllWorkspaces&) const = default; };                // 5
struct SkipTaskbar { bool on = false; bool operator==(const SkipTaskbar&) const = default; };                        // 6
struct Resizable { bool on = true; bool operator==(const Resizable&) const = default; };                             // 7
struct Minimizable { bool on = true; bool operator==(const Minimizable&) const = default; };                         // 8
struct Maximizable { bool on = true; bool operator==(const Maximizable&) const = default; };                         // 9
struct Closable { bool on = true; bool operator==(const Closable&) const = default; };                               // 10
struct Visible { bool on = true; bool operator==(const Visible&) const = default; };                                 // 11
struct Appearance { std::uint8_t mode = 2; bool operator==(const Appearance&) const = default; };                    // 12: 0 light, 1 dark, 2 system
struct RequestAttention { bool critical = false; bool operator==(const RequestAttention&) const = default; };        // 13
}  // namespace window_prop

using WindowProp = std::variant<window_prop::State, window_prop::ContentProtection, window_prop::Geometry,
                                window_prop::Limits, window_prop::Floating, window_prop::OnAllWorkspaces,
                                window_prop::SkipTaskbar, window_prop::Resizable, window_prop::Minimizable,
                                window_prop::Maximizable, window_prop::Closable, window_prop::Visible,
                                window_prop::Appearance, window_prop::RequestAttention>;

}  // namespace qiv_spec
