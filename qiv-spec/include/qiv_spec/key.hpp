#pragma once
// Keys, modifiers and key events.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_spec {

class Key {
 public:
  // Char first, then the named keys in their fixed order, then F(n), then Unknown.
  enum class Kind : std::uint8_t {
    Char,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Enter, Tab, Escape, Backspace, Delete, Home, End,
    PageUp, PageDown, Insert,
    F,
    Unknown,
  };

  constexpr Key() = default;
  constexpr Key(Kind named) : kind_(named) {}  // NOLINT: a named key is its kind
  static constexpr Key character(char32_t c) { return Key(Kind::Char, c); }
  // n is expected in 1..12.
  static constexpr Key f(std::uint8_t n) { return Key(Kind::F, n); }
  static constexpr Key unknown() { return Key(Kind::Unknown); }

  constexpr Kind kind() const { return kind_; }
  // The scalar of a Char key; 0 for every other key.
  constexpr char32_t scalar() const { return kind_ == Kind::Char ? value_ : 0; }
  // n of an F(n) key; 0 for every other key.
  constexpr std::uint8_t function_number() const { return kind_ == Kind::F ? static_cast<std::uint8_t>(value_) : 0; }

  // "ArrowLeft", "F5", the character itself for Char, "" for Unknown. Also the display form.
  std::string name() const;
  // The inverse of name(), case-sensitive; "Space" is Char(' '), "F+5" is F(5).
  static Key from_name(std::string_view name);
  // Menu form: "Left", "Right", "Up", "Down", "Return" for the arrows and Enter; name() otherwise.
  std::string shortcut_name() const;

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(Kind kind, char32_t value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::Unknown;
  char32_t value_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Key& key);

// Modifier bit set: 1 shift, 2 primary (Ctrl here), 4 alt, 8 control.
struct Modifiers {
  static constexpr std::uint8_t kShift = 1, kPrimary = 2, kAlt = 4, kControl = 8;

  std::uint8_t bits = 0;

  static constexpr Modifiers none() { return {}; }
  static constexpr Modifiers shift() { return {kShift}; }
  static constexpr Modifiers primary() { return {kPrimary}; }
  static constexpr Modifiers alt() { return {kAlt}; }
  static constexpr Modifiers control() { return {kControl}; }

  constexpr bool has_shift() const { return bits & kShift; }
  constexpr bool has_primary() const { return bits & kPrimary; }
  constexpr bool has_alt() const { return bits & kAlt; }
  constexpr bool has_control() const { return bits & kControl; }
  constexpr bool empty() const { return bits == 0; }

  constexpr Modifiers operator|(Modifiers o) const { return {static_cast<std::uint8_t>(bits | o.bits)}; }
  constexpr bool operator==(const Modifiers&) const = default;
};

enum class KeyPhase : std::uint8_t { Down = 0, Repeat = 1, Up = 2 };

struct KeyEvent {
  std::optional<std::string> text;  // absent for named keys and on key-up
  Key key;
  KeyPhase phase = KeyPhase::Down;
  Modifiers modifiers;

  // Text typed; the key is Char of it when it is exactly one scalar, else Unknown.
  static KeyEvent typed_text(std::string text, Modifiers modifiers = {});
  // A key by name (Key::from_name), no text.
  static KeyEvent named(std::string_view name, Modifiers modifiers = {});
  // Both a key name and the text it produced.
  static KeyEvent typed_by(std::string_view name, std::string text, Modifiers modifiers = {});

  // The same event in another phase; key-up carries no text.
  KeyEvent with_phase(KeyPhase p) const;

  // "0".."9" for a decimal digit character; none for anything else.
  static std::optional<std::string> digit_name(char32_t c);

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace qiv_spec
