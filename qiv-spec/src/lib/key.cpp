/*
 * Converts keys to and from their names, builds key events and decides whether an event matches a
 * shortcut. Key::from_name and Key::name share one table indexed by the kind's number, so "Home"
 * survives a round trip. The event factories derive the key from a name or from the typed text,
 * and Shortcut::matches compares the key's shortcut spelling with the stored name.
 */
#include <array>
#include <ostream>

#include "qiv_spec/key.hpp"
#include "qiv_spec/shortcut.hpp"
#include "utf8.hpp"

namespace qiv_spec {
namespace {

// Texts of the named keys, ArrowLeft .. Insert.
constexpr std::array<std::string_view, 14> kNamed = {"ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Enter",
                                                     "Tab",       "Escape",     "Backspace", "Delete",  "Home",
                                                     "End",       "PageUp",     "PageDown",  "Insert"};

// Kind 1 is the first table entry, so the index is one less; from_name adds the one back. Char, F
// and Unknown have no entry and must not be passed.
constexpr std::size_t named_index(Key::Kind k) { return static_cast<std::size_t>(k) - 1; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Key::name() const {
  switch (kind_) {
    case Kind::Char: {
      std::string out;
      detail::append_utf8(out, value_);
      return out;
    }
    case Kind::F: return "F" + std::to_string(value_);
    case Kind::Unknown: return "";
    default: return std::string(kNamed[named_index(kind_)]);
  }
}

Key Key::from_name(std::string_view name) {
  if (name.empty()) return unknown();
  // The name is one-way: name() returns a literal space for this key.
  if (name == "Space") return character(' ');
  for (std::size_t i = 0; i < kNamed.size(); ++i)
    if (kNamed[i] == name) return Key(static_cast<Kind>(i + 1));
  // "F5", "F05" and "F+5" all give F5, while "F0" and "F13" are unknown. A lone "F" is too short
  // for this branch and becomes a character below.
  if (name.size() >= 2 && name[0] == 'F') {
    std::string_view digits = name.substr(1);
    if (digits.front() == '+') digits.remove_prefix(1);
    if ((digits.size() == 1 || digits.size() == 2) && is_digit(digits[0]) && (digits.size() == 1 || is_digit(digits[1]))) {
      int n = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
      return n >= 1 && n <= 12 ? f(static_cast<std::uint8_t>(n)) : unknown();
    }
  }
  if (auto c = detail::single_scalar(name)) return character(*c);
  return unknown();
}

std::string Key::shortcut_name() const {
  switch (kind_) {
    case Kind::ArrowLeft: return "Left";
    case Kind::ArrowRight: return "Right";
    case Kind::ArrowUp: return "Up";
    case Kind::ArrowDown: return "Down";
    case Kind::Enter: return "Return";
    default: return name();
  }
}

std::ostream& operator<<(std::ostream& out, const Key& key) { return out << key.name(); }

KeyEvent KeyEvent::typed_text(std::string text, Modifiers modifiers) {
  // The key is worked out before the text is moved into the event. Text of several characters, or
  // none, gives an unknown key but is still carried.
  auto c = detail::single_scalar(text);
  return {std::move(text), c ? Key::character(*c) : Key::unknown(), KeyPhase::Down, modifiers};
}

KeyEvent KeyEvent::named(std::string_view name, Modifiers modifiers) {
  return {std::nullopt, Key::from_name(name), KeyPhase::Down, modifiers};
}

KeyEvent KeyEvent::typed_by(std::string_view name, std::string text, Modifiers modifiers) {
  return {std::move(text), Key::from_name(name), KeyPhase::Down, modifiers};
}

KeyEvent KeyEvent::with_phase(KeyPhase p) const {
  KeyEvent e = *this;
  e.phase = p;
  // A release types nothing, so the copied text is dropped.
  if (p == KeyPhase::Up) e.text.reset();
  return e;
}

std::optional<std::string> KeyEvent::digit_name(char32_t c) {
  if (c < U'0' || c > U'9') return std::nullopt;
  return std::string(1, static_cast<char>(c));
}

ShortcutKey::ShortcutKey(char32_t c) { detail::append_utf8(name, c); }

bool Shortcut::matches(const KeyEvent& event) const {
  // Modifiers must be equal, so an extra one held down prevents the match.
  if (event.modifiers != modifiers()) return false;
  std::string actual = event.key.shortcut_name();
  // An unknown key has no name; it never matches, not even a shortcut with an empty key.
  if (actual.empty()) return false;
  // Letter case is ignored for ASCII only; other characters must agree byte for byte.
  if (actual.size() != key.name.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (ascii_lower(actual[i]) != ascii_lower(key.name[i])) return false;
  return true;
}

}  // namespace qiv_spec
