#pragma once
// Menu shortcuts.

#include <string>
#include <string_view>
#include <utility>

#include "qiv_spec/key.hpp"

namespace qiv_spec {

// The text name of a key as menus show it.
struct ShortcutKey {
  std::string name;

  ShortcutKey() = default;
  explicit ShortcutKey(char32_t c);
  explicit ShortcutKey(const Key& key) : name(key.shortcut_name()) {}
  explicit ShortcutKey(std::string text) : name(std::move(text)) {}
  explicit ShortcutKey(const char* text) : name(text) {}

  bool operator==(const ShortcutKey&) const = default;
};

struct Shortcut {
  ShortcutKey key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;

  // Only the primary flag set (`primary` itself names the flag).
  static Shortcut primary_of(ShortcutKey key) { return {std::move(key), true, false, false, false}; }

  constexpr Modifiers modifiers() const {
    return {static_cast<std::uint8_t>((primary ? Modifiers::kPrimary : 0) | (shift ? Modifiers::kShift : 0) |
                                      (alt ? Modifiers::kAlt : 0) | (control ? Modifiers::kControl : 0))};
  }

  // Exact modifiers, key compared with the event key's shortcut_name ignoring ASCII case.
  bool matches(const KeyEvent& event) const;

  bool operator==(const Shortcut&) const = default;
};

}  // namespace qiv_spec
