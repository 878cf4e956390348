/*
 * Tests how key names turn into keys and back, how key events are built, when a shortcut matches
 * an event, and which keys a node claims. Names tie these parts together: events and shortcuts can
 * both be made from name strings, so the first tests fix the rules the later ones depend on. The
 * claims live in shared state behind free functions, so the last test removes what it marked.
 */
#include <gtest/gtest.h>

#include "qiv_spec/key.hpp"
#include "qiv_spec/keys.hpp"
#include "qiv_spec/shortcut.hpp"

namespace qiv_spec {
namespace {

TEST(Key, FromNameTable) {
  struct Case {
    const char* name;
    Key want;
  };
  // Named keys are case-sensitive, and a name that is one whole UTF-8 scalar becomes a character
  // key. "F" followed by a number from 1 to 12 is a function key, with a leading zero or plus sign
  // tolerated, while "F" alone is the letter. Anything else, including broken UTF-8, is unknown.
  const Case cases[] = {
      {"", Key::unknown()},
      {"Space", Key::character(' ')},
      {"space", Key::unknown()},
      {"ArrowLeft", Key::Kind::ArrowLeft},
      {"Insert", Key::Kind::Insert},
      {"enter", Key::unknown()},
      {"F1", Key::f(1)},
      {"F12", Key::f(12)},
      {"F05", Key::f(5)},
      {"F+5", Key::f(5)},
      {"F13", Key::unknown()},
      {"F0", Key::unknown()},
      {"F123", Key::unknown()},
      {"F+", Key::unknown()},
      {"F", Key::character('F')},
      {"a", Key::character('a')},
      {"\xC3\xA9", Key::character(U'\u00e9')},            // é
      {"\xF0\x9F\x98\x80", Key::character(U'\U0001F600')},  // one scalar, four bytes
      {"e\xCC\x81", Key::unknown()},                       // two scalars
      {"\xC3", Key::unknown()},                            // truncated
      {"ab", Key::unknown()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Key::from_name(c.name), c.want);
  }
}

TEST(Key, NamesRoundTripAndShortcutNames) {
  // Walks the enumerators by value, so it relies on ArrowLeft to Insert being contiguous; a kind
  // added outside that range would go untested.
  for (int k = static_cast<int>(Key::Kind::ArrowLeft); k <= static_cast<int>(Key::Kind::Insert); ++k) {
    Key key(static_cast<Key::Kind>(k));
    EXPECT_EQ(Key::from_name(key.name()), key) << key.name();
  }
  for (std::uint8_t n = 1; n <= 12; ++n) EXPECT_EQ(Key::from_name(Key::f(n).name()), Key::f(n));
  EXPECT_EQ(Key::character(U'\u00e9').name(), "\xC3\xA9");
  EXPECT_EQ(Key::unknown().name(), "");
  // Shortcut names differ from key names for some keys: arrows lose their "Arrow" prefix and Enter
  // becomes "Return".
  EXPECT_EQ(Key(Key::Kind::ArrowUp).shortcut_name(), "Up");
  EXPECT_EQ(Key(Key::Kind::Enter).shortcut_name(), "Return");
  EXPECT_EQ(Key(Key::Kind::Escape).shortcut_name(), "Escape");
  EXPECT_EQ(Key::character('n').shortcut_name(), "n");
}

TEST(Key, KeyEventConstructors) {
  auto typed = KeyEvent::typed_text("x", Modifiers::shift());
  EXPECT_EQ(typed.key, Key::character('x'));
  EXPECT_EQ(typed.text, "x");
  // Two characters cannot name one key, so the key is unknown.
  EXPECT_EQ(KeyEvent::typed_text("xy").key, Key::unknown());
  auto named = KeyEvent::named("Tab");
  EXPECT_EQ(named.key, Key(Key::Kind::Tab));
  EXPECT_FALSE(named.text);
  // Key and text are given separately, as when Shift turns the "a" key into the text "A".
  auto both = KeyEvent::typed_by("a", "A", Modifiers::shift());
  EXPECT_EQ(both.key, Key::character('a'));
  EXPECT_EQ(both.text, "A");
  // Releasing a key types nothing, so the Up phase drops the text, while Repeat keeps it.
  auto up = both.with_phase(KeyPhase::Up);
  EXPECT_EQ(up.phase, KeyPhase::Up);
  EXPECT_FALSE(up.text);
  EXPECT_EQ(both.with_phase(KeyPhase::Repeat).text, "A");
  EXPECT_NE(both, both.with_phase(KeyPhase::Repeat));
  EXPECT_EQ(KeyEvent::digit_name(U'7'), "7");
  EXPECT_FALSE(KeyEvent::digit_name(U'a'));
  EXPECT_FALSE(KeyEvent::digit_name(U'\u0663'));  // ARABIC-INDIC DIGIT THREE is not decimal ASCII
}

TEST(Key, ShortcutMatches) {
  struct Case {
    Shortcut shortcut;
    KeyEvent event;
    bool want;
  };
  Shortcut ctrl_n = Shortcut::primary_of(ShortcutKey(U'n'));
  // The first flag stands for primary and the second for shift, as the matching cases below show.
  Shortcut ctrl_shift_z{ShortcutKey("z"), true, true, false, false};
  Shortcut ret{ShortcutKey(Key(Key::Kind::Enter)), true, false, false, false};
  // Modifiers must agree exactly, so an extra Shift or a missing primary rejects the event. In the
  // last case both sides have an empty name, and still an empty shortcut must not match an unknown
  // key.
  const Case cases[] = {
      {ctrl_n, KeyEvent::typed_text("n", Modifiers::primary()), true},
      {ctrl_n, KeyEvent::typed_text("N", Modifiers::primary()), true},  // ASCII case ignored
      {ctrl_n, KeyEvent::typed_text("n", Modifiers::primary() | Modifiers::shift()), false},
      {ctrl_n, KeyEvent::typed_text("n", {}), false},
      {ctrl_n, KeyEvent::typed_text("m", Modifiers::primary()), false},
      {ctrl_shift_z, KeyEvent::typed_by("Z", "Z", Modifiers::primary() | Modifiers::shift()), true},
      {ret, KeyEvent::named("Enter", Modifiers::primary()), true},
      {ret, KeyEvent::named("Tab", Modifiers::primary()), false},
      {Shortcut{ShortcutKey(""), true, false, false, false}, KeyEvent::named("", Modifiers::primary()), false},
  };
  // The cases carry no name, so the index identifies a failure.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].shortcut.matches(cases[i].event), cases[i].want) << "case " << i;
  EXPECT_EQ(ShortcutKey(Key(Key::Kind::ArrowLeft)).name, "Left");
  EXPECT_EQ(ShortcutKey(U'\u00e9').name, "\xC3\xA9");
}

TEST(Key, ClaimsAreKeptPerNode) {
  NodeId a(1), b(2);
  keys::mark(a);
  // Marking for text alone is not enough: until a node is also marked as handling keys, it neither
  // reports text nor claims any key tested here.
  keys::mark_text(b);
  EXPECT_TRUE(keys::handled(a));
  EXPECT_FALSE(keys::text(a));
  EXPECT_FALSE(keys::text(b));  // takes text but does not handle keys
  keys::mark_text(a);
  EXPECT_TRUE(keys::text(a));
  EXPECT_TRUE(keys::field_claims(a, "Escape", {}));
  EXPECT_TRUE(keys::field_claims(a, "ArrowDown", {}));
  // Of the keys tried, Escape and ArrowDown are claimed and ArrowLeft is not; holding Shift also
  // gives Escape up.
  EXPECT_FALSE(keys::field_claims(a, "ArrowLeft", {}));
  EXPECT_FALSE(keys::field_claims(a, "Escape", Modifiers::shift()));
  EXPECT_FALSE(keys::field_claims(b, "Escape", {}));
  // Without this the marks would remain for later code that uses the same node ids.
  keys::forget(a);
  keys::forget(b);
  EXPECT_FALSE(keys::handled(a));
  EXPECT_FALSE(keys::field_claims(a, "Escape", {}));
}

}  // namespace
}  // namespace qiv_spec
