#pragma once
// Colours that may depend on the appearance, and the palette that resolves them.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "qiv_geometry/color.hpp"

namespace qiv_spec {

using qiv_geometry::Color;

// The sixteen palette roles, by their byte.
enum class PaletteRole : std::uint8_t {
  Accent, Label, SecondaryLabel, TertiaryLabel, Background, SecondaryBackground, Separator,
  Selection, Link, Red, Orange, Yellow, Green, Blue, Purple, Gray,
};

struct Palette {
  static constexpr std::size_t kRoles = 16;

  std::array<Color, kRoles> colors{};
  bool dark = false;

  bool operator==(const Palette&) const = default;

  // The colour of a role byte; a byte beyond the sixteen roles reads as Label.
  Color role(std::uint8_t role) const;

  // The system's light and dark defaults, used until the backend reports its own.
  static Palette light();
  static Palette dark_default();

  // The process-wide palette in force (light until replaced); safe from any thread.
  static Palette current();
  static void set_current(const Palette& palette);
};

struct Ink {
  struct Adaptive {
    Color light;
    Color dark;
    bool operator==(const Adaptive&) const = default;
  };
  struct Role {
    std::uint8_t role = 0;
    std::optional<double> alpha;
    bool operator==(const Role&) const = default;
  };

  std::variant<Color, Adaptive, Role> value = Color::black();

  Ink() = default;
  Ink(Color color) : value(color) {}  // NOLINT: a colour is an ink
  Ink(Adaptive adaptive) : value(adaptive) {}
  Ink(Role role) : value(role) {}

  static Ink fixed(Color color) { return Ink(color); }
  static Ink adaptive(Color light, Color dark) { return Ink(Adaptive{light, dark}); }
  static Ink role(PaletteRole role, std::optional<double> alpha = std::nullopt) {
    return Ink(Role{static_cast<std::uint8_t>(role), alpha});
  }

  bool operator==(const Ink&) const = default;

  // True for the adaptive and role forms.
  bool is_dynamic() const { return !std::holds_alternative<Color>(value); }
  // Adaptive: the dark colour when the palette is dark; role: the role's colour with the
  // ink's alpha when given.
  Color resolve(const Palette& palette) const;
  Color resolve() const { return resolve(Palette::current()); }
};

}  // namespace qiv_spec
