#pragma once
// Surface: the style of a drawn surface (fill, corner radius, border, shadow, clip), resolved
// into container props for a frame size.

#include <optional>

#include "qiv_geometry/color.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_pieces/tokens.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_spec/paint.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

struct Surface {
  struct CornerRadius {
    double value = 0;
    bool relative = false;  // a fraction of half the shorter side (1: a capsule)
    bool operator==(const CornerRadius&) const = default;
  };

  std::optional<qiv_spec::Paint> fill;  // a colour, an ink or a gradient
  CornerRadius radius;
  std::optional<qiv_spec::Ink> border_color;
  double border_width = 0;
  std::optional<qiv_spec::props::SurfaceShadow> shadow;
  bool clip = false;

  // A card: the Background role with a Separator border, so it follows the appearance.
  static Surface card();
  Surface with_radius(Length points) const;
  Surface with_relative_radius(double fraction) const;
  Surface with_fill(qiv_spec::Paint paint) const;
  Surface with_shadow(qiv_spec::props::SurfaceShadow shadow) const;

  // The radius in points for a frame: absolute lengths below 0 count as 0; a relative one is
  // clamped to 0...1 of half the shorter side (NaN counts as 0).
  double radius_for(qiv_geometry::Size frame) const;
  // True when the fill or the border follows the palette (an adaptive or role ink); the
  // surface wrapper then re-resolves it whenever the ambient palette changes.
  bool is_dynamic() const;
  // Inks are resolved against `palette`. Every field is given (none: removed), so the props
  // of one surface patch a container showing another one completely.
  qiv_spec::props::ContainerPatch props(qiv_geometry::Size frame,
                                        const qiv_spec::Palette& palette = qiv_spec::Palette::current()) const;
  bool operator==(const Surface&) const = default;
};

}  // namespace qiv_pieces
