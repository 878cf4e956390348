#pragma once
// Props patch records of the built-in kinds, carried in `Props`. Realize receives one as the
// initial props; `update` receives one as a patch: absent fields are left as they are.
//
//   tree.patch(node, Props::of(props::LabelPatch{.text = "Hello"}), true);
//
// Records: ContainerPatch · LabelPatch · ButtonPatch · TogglePatch · SliderPatch ·
// TextFieldPatch · ImagePatch · ProgressPatch · ScrollPatch · DocumentTabsPatch · PagerPatch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_spec/image.hpp"
#include "qiv_spec/paint.hpp"

namespace qiv_spec::props {

enum class TextAlign : std::uint8_t { Leading = 0, Center = 1, Trailing = 2 };

// A shadow cast by a container's surface (offset and blur radius in points).
struct SurfaceShadow {
  qiv_geometry::Color color{0, 0, 0, 0.2};
  double radius = 4;
  qiv_geometry::Point offset{0, 2};
  bool operator==(const SurfaceShadow&) const = default;
};

// Hairlines between the rows of a grouped section: one across the container at each top (in
// points from its top), from the leading inset to the trailing edge, in the Separator colour.
struct SectionSeparators {
  std::vector<double> tops;
  double leading = 0;
  bool operator==(const SectionSeparators&) const = default;
};

struct ContainerPatch {
  std::optional<qiv_geometry::Color> background;
  // The fill as a paint, inks resolved; a gradient is drawn instead of `background`, which
  // then carries its first colour for readers that know only colours.
  std::optional<Paint> fill;
  std::optional<double> corner_radius;
  std::optional<qiv_geometry::Color> border_color;
  std::optional<double> border_width;
  std::optional<bool> clips;
  // A shadow with a transparent colour removes it.
  std::optional<SurfaceShadow> shadow;
  // Empty tops remove them.
  std::optional<SectionSeparators> separators;
  bool operator==(const ContainerPatch&) const = default;
};

// A styled run over the byte range [start, end) of a label's text.
struct LabelRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool monospace = false;
  bool small_caps = false;
  double size_factor = 1.0;                  // relative to the label's font size
  std::optional<qiv_geometry::Color> color;
  std::optional<std::string> link;
  bool operator==(const LabelRun&) const = default;
};

struct LabelPatch {
  std::optional<std::string> text;
  std::optional<double> font_size;           // points; none: the default size
  std::optional<std::uint16_t> weight;       // CSS weight
  std::optional<bool> italic;
  std::optional<qiv_geometry::Color> color;
  std::optional<bool> secondary;             // the secondary label colour
  std::optional<TextAlign> alignment;
  std::optional<std::uint32_t> max_lines;    // 0: unlimited
  std::optional<double> line_height;         // multiple of the font size
  std::optional<std::vector<LabelRun>> runs;
  bool operator==(const LabelPatch&) const = default;
};

struct ButtonPatch {
  std::optional<std::string> title;
  // The image name shown beside (or, with an empty title, instead of) the title: a built-in
  // symbol's "qiv_symbol_..." name or an asset name; empty removes it.
  std::optional<std::string> icon;
  std::optional<bool> enabled;
  std::optional<bool> destructive;
  // 0 bordered, 1 prominent, 2 plain, 3 compact (bordered), 4 compact prominent
  std::optional<std::uint8_t> style;
  std::optional<qiv_geometry::Color> tint;        // the bezel's colour
  std::optional<qiv_geometry::Color> text_color;  // the title's colour
  std::optional<bool> selectable;            // an on/off button
  std::optional<bool> selected;
  bool operator==(const ButtonPatch&) const = default;
};

struct TogglePatch {
  std::optional<bool> on;
  std::optional<std::string> title;
  std::optional<bool> enabled;
  std::optional<std::uint8_t> style;         // 0 switch, 1 checkbox
  bool operator==(const TogglePatch&) const = default;
};

struct SliderPatch {
  std::optional<double> value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;                // 0: continuous
  std::optional<bool> enabled;
  bool operator==(const SliderPatch&) const = default;
};

struct TextFieldPatch {
  std::optional<std::string> text;
  std::optional<std::string> placeholder;
  std::optional<bool> secure;                // realize only
  std::optional<bool> borderless;
  std::optional<bool> enabled;
  std::optional<TextAlign> alignment;
  bool operator==(const TextFieldPatch&) const = default;
};

struct ImagePatch {
  std::optional<ImageSource> source;
  std::optional<std::uint8_t> scaling;       // 0 fit, 1 fill, 2 stretch
  std::optional<qiv_geometry::Color> tint;
  bool operator==(const ImagePatch&) const = default;
};

struct ProgressPatch {
  std::optional<double> value;               // 0..1; none with `indeterminate`
  std::optional<bool> indeterminate;
  std::optional<bool> animating;             // indeterminate only; false: shown still
  std::optional<bool> spinner;               // realize only
  std::optional<bool> large;
  bool operator==(const ProgressPatch&) const = default;
};

struct ScrollPatch {
  std::optional<bool> horizontal;
  std::optional<bool> vertical;
  std::optional<bool> shows_indicators;
  std::optional<std::uint8_t> bounce;  // 0 none, 1 allowed, 2 automatic
  std::optional<bool> zoom_enabled;
  std::optional<double> min_magnification, max_magnification;
  std::optional<double> magnification;  // a zoom request (animated when the patch has motion)
  std::optional<std::uint8_t> snap;     // 0 none, 1 paging, 2 interval
  std::optional<double> snap_interval;  // points, for interval snapping
  std::optional<bool> reports_offsets;  // Scrolled on every change
  std::optional<bool> reports_phases;   // ScrollPhaseChanged
  bool operator==(const ScrollPatch&) const = default;
};

// A native document tab view ("qiv.document_tabs"): the strip's tabs in order and the one
// shown. The pages are the node's children, placed below the strip by the engine.
struct DocumentTabsPatch {
  std::optional<std::vector<std::string>> titles;
  std::optional<std::vector<bool>> closable;  // one per title; missing entries: not closable
  std::optional<std::uint64_t> selected;      // index into titles
  std::optional<bool> reorderable;            // the user may drag tabs to reorder them
  bool operator==(const DocumentTabsPatch&) const = default;
};

// A native pager: the page shown (it reports the user's page changes as `ev::Selected`).
struct PagerPatch {
  std::optional<std::uint64_t> index;
  std::optional<std::uint64_t> count;
  bool operator==(const PagerPatch&) const = default;
};

}  // namespace qiv_spec::props
