// GDK key values become the engine's key names; Ctrl is the primary modifier.
#include <gtest/gtest.h>

#include "internal.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Pairs one GDK key value with the engine name it must produce.
struct Named {
  guint keyval;
  const char* name;
};

TEST(GtkInput, NamedKeysTakeTheirNames) {
  // The mapping is many to one: Return and KP_Enter both give "Enter", KP_Down gives the same name
  // as a plain down arrow would, and ISO_Left_Tab, which arrives for Shift+Tab, is still "Tab".
  const Named cases[] = {
      {GDK_KEY_Return, "Enter"},     {GDK_KEY_KP_Enter, "Enter"},   {GDK_KEY_Tab, "Tab"},
      {GDK_KEY_ISO_Left_Tab, "Tab"}, {GDK_KEY_BackSpace, "Backspace"}, {GDK_KEY_Escape, "Escape"},
      {GDK_KEY_Home, "Home"},        {GDK_KEY_Page_Up, "PageUp"},   {GDK_KEY_Delete, "Delete"},
      {GDK_KEY_End, "End"},          {GDK_KEY_Page_Down, "PageDown"}, {GDK_KEY_Insert, "Insert"},
      {GDK_KEY_Left, "ArrowLeft"},   {GDK_KEY_Right, "ArrowRight"}, {GDK_KEY_Up, "ArrowUp"},
      {GDK_KEY_KP_Down, "ArrowDown"}, {GDK_KEY_F1, "F1"},           {GDK_KEY_F12, "F12"},
  };
  for (const auto& c : cases) {
    auto event = key_event_for(c.keyval, GdkModifierType(0), qiv_spec::KeyPhase::Down);
    // Must be an ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(event.has_value()) << c.name;
    EXPECT_EQ(event->key.name(), c.name);
    // Named keys carry no text even on Down, so Enter or Tab is never taken for typed characters.
    EXPECT_FALSE(event->text.has_value()) << c.name;
  }
}

TEST(GtkInput, CharactersCarryTheirTextAndModifiers) {
  auto a = key_event_for(GDK_KEY_a, GdkModifierType(0), qiv_spec::KeyPhase::Down);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->key, qiv_spec::Key::character(U'a'));
  EXPECT_EQ(a->text, "a");
  // GDK has already applied Shift to the key value, giving A rather than a, yet the Shift modifier
  // is still reported beside it.
  auto shifted = key_event_for(GDK_KEY_A, GDK_SHIFT_MASK, qiv_spec::KeyPhase::Repeat);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->key.name(), "A");
  EXPECT_EQ(shifted->phase, qiv_spec::KeyPhase::Repeat);
  EXPECT_EQ(shifted->modifiers, qiv_spec::Modifiers::shift());
  auto e_acute = key_event_for(GDK_KEY_eacute, GdkModifierType(0), qiv_spec::KeyPhase::Down);
  ASSERT_TRUE(e_acute);
  EXPECT_EQ(e_acute->text, "é");
  // A release yields an event but no text; otherwise one press of b would deliver its letter
  // twice.
  auto up = key_event_for(GDK_KEY_b, GdkModifierType(0), qiv_spec::KeyPhase::Up);
  ASSERT_TRUE(up);
  EXPECT_FALSE(up->text.has_value());
}

TEST(GtkInput, ModifierBitsFollowTheHost) {
  EXPECT_EQ(modifiers_of(GDK_CONTROL_MASK), qiv_spec::Modifiers::primary());
  EXPECT_EQ(modifiers_of(GDK_ALT_MASK), qiv_spec::Modifiers::alt());
  // Ctrl already stands for primary, so Super takes the engine's control modifier and the two stay
  // distinct.
  EXPECT_EQ(modifiers_of(GDK_SUPER_MASK), qiv_spec::Modifiers::control());
  EXPECT_EQ(modifiers_of(GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK)),
            qiv_spec::Modifiers::shift() | qiv_spec::Modifiers::primary());
}

TEST(GtkInput, KeysWithoutANameAreNotReported) {
  // Modifier keys alone, Caps Lock and VoidSymbol give an empty optional, not an event with an
  // empty name.
  for (guint keyval : {GDK_KEY_Shift_L, GDK_KEY_Control_R, GDK_KEY_Caps_Lock, GDK_KEY_VoidSymbol})
    EXPECT_FALSE(key_event_for(keyval, GdkModifierType(0), qiv_spec::KeyPhase::Down).has_value()) << keyval;
}

}  // namespace
}  // namespace qiv_toolkit_gtk
