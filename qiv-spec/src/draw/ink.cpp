/*
 * Holds the built-in light and dark palettes and the process-wide current one, and turns an ink
 * into a concrete colour against a palette. The current palette starts as light and is reached
 * only under its mutex, being copied in and out, so a caller's palette does not change when
 * another thread sets a new one.
 */
#include "qiv_spec/ink.hpp"

#include <mutex>

namespace qiv_spec {

namespace {

// Splits 0xRRGGBB into components from 0 to 1: 0x007AFF gives 0, 122/255 and 1.
constexpr Color hex(std::uint32_t rgb, double alpha = 1) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

std::mutex& current_mutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the shared palette, so the caller must hold current_mutex() for as long
// as it uses it.
Palette& current_palette() {
  static Palette p = Palette::light();
  return p;
}

}  // namespace

Color Palette::role(std::uint8_t role) const {
  // A role number past the table falls back to the label colour instead of reading out of bounds.
  return role < kRoles ? colors[role] : colors[static_cast<std::size_t>(PaletteRole::Label)];
}

// Order follows PaletteRole.
Palette Palette::light() {
  Palette p;
  p.colors = {hex(0x007AFF), hex(0x000000, 0.85), hex(0x000000, 0.5), hex(0x000000, 0.26),
              hex(0xFFFFFF), hex(0xF2F2F7), hex(0x000000, 0.1), hex(0xB3D7FF),
              hex(0x0068DA), hex(0xFF3B30), hex(0xFF9500), hex(0xFFCC00),
              hex(0x34C759), hex(0x007AFF), hex(0xAF52DE), hex(0x8E8E93)};
  p.dark = false;
  return p;
}

Palette Palette::dark_default() {
  Palette p;
  p.colors = {hex(0x0A84FF), hex(0xFFFFFF, 0.85), hex(0xFFFFFF, 0.55), hex(0xFFFFFF, 0.25),
              hex(0x1C1C1E), hex(0x2C2C2E), hex(0xFFFFFF, 0.1), hex(0x3F638B),
              hex(0x419CFF), hex(0xFF453A), hex(0xFF9F0A), hex(0xFFD60A),
              hex(0x30D158), hex(0x0A84FF), hex(0xBF5AF2), hex(0x98989D)};
  p.dark = true;
  return p;
}

Palette Palette::current() {
  std::lock_guard lock(current_mutex());
  return current_palette();
}

void Palette::set_current(const Palette& palette) {
  std::lock_guard lock(current_mutex());
  current_palette() = palette;
}

Color Ink::resolve(const Palette& palette) const {
  if (const auto* c = std::get_if<Color>(&value)) return *c;
  if (const auto* a = std::get_if<Adaptive>(&value)) return palette.dark ? a->dark : a->light;
  const auto& r = std::get<Role>(value);
  Color c = palette.role(r.role);
  // The ink's alpha replaces the role's own and is not multiplied with it: 0.5 on a colour of
  // alpha 0.85 gives 0.5.
  if (r.alpha) c.a = *r.alpha;
  return c;
}

}  // namespace qiv_spec
