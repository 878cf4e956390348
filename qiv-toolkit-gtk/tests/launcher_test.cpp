// The desktop entry's text and escapes, files we own and files we do not, and the launcher
// entry's tile state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop_entry.hpp"
#include "launcher.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

namespace de = desktop_entry;

// Two separate layers are checked on the same inputs. One escapes a string for use as a value in
// the file, the other quotes it as one argument of a command line, and a string may need either,
// both or neither. The other tests build on this: whole entries are put together as text, written
// to and removed from disk under an ownership rule, and the launcher's tile state and launch
// arguments are compared with exact expected results.
TEST(GtkDesktopEntry, ValuesAreEscapedAndExecQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* in;
    const char* value;
    const char* exec;
  };
  // As a value, a leading space becomes \s while inner spaces stay, and a control character such
  // as the bell turns into a space. As an argument, a space forces quotes, and a backslash,
  // dollar, backtick or quote gets a backslash inside them. A percent sign is doubled because a
  // single one starts a field code in Exec.
  const Case cases[] = {
      {"/opt/qiv/travel", "/opt/qiv/travel", "/opt/qiv/travel"},
      {"/opt/My Apps/qiv", "/opt/My Apps/qiv", "\"/opt/My Apps/qiv\""},
      {" lead\\tab\tnl\n", "\\slead\\\\tab\\tnl\\n", "\" lead\\\\tab\tnl\n\""},
      {"/a/$HOME/`x`\"q\"", "/a/$HOME/`x`\"q\"", "\"/a/\\$HOME/\\`x\\`\\\"q\\\"\""},
      {"/a/100%", "/a/100%", "/a/100%%"},
      {"bell\x07", "bell ", "bell\x07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(de::escape_value(c.in), c.value) << c.in;
    EXPECT_EQ(de::exec_arg(c.in), c.exec) << c.in;
  }
}

TEST(GtkDesktopEntry, TheTextNamesTheProgramAndItsShortcutActions) {
  // The id "bad id" contains a space, so that shortcut has to be missing both from the Actions
  // list and from the groups; its neighbours keep their order.
  de::Entry e{"Qiv Travel", "/opt/My Apps/qiv", "org.qiv.app.QivTravel", "Qivapp",
              {{"new-trip", "New Trip", std::nullopt, std::nullopt},
               {"bad id", "Left out", std::nullopt, std::nullopt},
               {"open-2", "Open\nAgain", std::nullopt, std::nullopt}}};
  // Each action starts the same program with --qiv-shortcut= and its id, the form that
  // take_shortcut_args() picks out at launch.
  EXPECT_EQ(de::text(e),
            "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Qiv Travel\n"
            "Exec=\"/opt/My Apps/qiv\"\nIcon=org.qiv.app.QivTravel\nStartupWMClass=Qivapp\nTerminal=false\n"
            "Actions=new-trip;open-2;\nX-Qiv-Generated=true\n"
            "\n[Desktop Action new-trip]\nName=New Trip\nExec=\"/opt/My Apps/qiv\" --qiv-shortcut=new-trip\n"
            "\n[Desktop Action open-2]\nName=Open\\nAgain\nExec=\"/opt/My Apps/qiv\" --qiv-shortcut=open-2\n");
  // GLib reads it back as written: the escapes hold.
  GKeyFile* kf = g_key_file_new();
  std::string text = de::text(e);
  ASSERT_TRUE(g_key_file_load_from_data(kf, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
  // GLib undoes the value escapes but not the Exec quoting, so the quotes are still there. Strings
  // it returns belong to the caller and are freed here.
  gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(exec, "\"/opt/My Apps/qiv\"");
  g_free(exec);
  gchar* name = g_key_file_get_string(kf, "Desktop Action open-2", "Name", nullptr);
  EXPECT_STREQ(name, "Open\nAgain");
  g_free(name);
  g_key_file_free(kf);
}

TEST(GtkDesktopEntry, OnlyAFileWeWroteIsReplacedOrRemoved) {
  // The process id keeps parallel runs apart, and clearing first removes what an earlier run with
  // the same id may have left.
  auto dir = std::filesystem::temp_directory_path() / ("qiv-desktop-entry-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  auto file = dir / "applications" / "org.qiv.app.T.desktop";
  de::Entry e{"T", "/bin/t", "", "", {}};
  EXPECT_EQ(de::remove(file), de::Outcome::Absent);
  // Nothing has made the applications directory yet, so write() has to create the missing parents.
  EXPECT_EQ(de::write(file, de::text(e)), de::Outcome::Written);
  EXPECT_TRUE(de::is_marked(file));
  // Writing the same text again is reported as Unchanged; the added shortcut then alters the text
  // and makes it Written.
  EXPECT_EQ(de::write(file, de::text(e)), de::Outcome::Unchanged);
  e.shortcuts = {{"go", "Go", std::nullopt, std::nullopt}};
  EXPECT_EQ(de::write(file, de::text(e)), de::Outcome::Written);
  EXPECT_EQ(de::remove(file), de::Outcome::Removed);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Someone else's file stays byte for byte.
  const std::string theirs = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/mine\n";
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the next check reads it. The directory is still there because remove() took only the
  // file.
  std::ofstream(file) << theirs;
  EXPECT_FALSE(de::is_marked(file));
  EXPECT_EQ(de::write(file, de::text(e)), de::Outcome::NotOurs);
  EXPECT_EQ(de::remove(file), de::Outcome::NotOurs);
  // The file is read after both refusals, so a change by either one would show.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
  std::filesystem::remove_all(dir);
}

TEST(GtkLauncherEntry, TheUpdateCarriesTheWholeTileState) {
  struct Case {
    qiv_spec::AppBadge badge;
    std::optional<double> progress;
    const char* expected;
  };
  // All four keys are present in each case, with hidden parts set to zero. A count of 0 and a text
  // badge both hide the count, a missing progress is sent as 0.0 and hidden, and 7.0 is cut to
  // 1.0.
  const Case cases[] = {
      {qiv_spec::AppBadge::of_count(12), std::nullopt,
       "('application://org.qiv.app.T.desktop', {'count': <int64 12>, 'count-visible': <true>, "
       "'progress': <0.0>, 'progress-visible': <false>})"},
      {qiv_spec::AppBadge::of_count(0), 0.25,
       "('application://org.qiv.app.T.desktop', {'count': <int64 0>, 'count-visible': <false>, "
       "'progress': <0.25>, 'progress-visible': <true>})"},
      {qiv_spec::AppBadge::of_text("new"), 7.0,
       "('application://org.qiv.app.T.desktop', {'count': <int64 0>, 'count-visible': <false>, "
       "'progress': <1.0>, 'progress-visible': <true>})"},
  };
  for (const auto& c : cases) {
    // Sinking the reference makes the variant ours whether or not it came floating, and pairs with
    // the unref below.
    GVariant* v = g_variant_ref_sink(launcher_entry_update("org.qiv.app.T", c.badge, c.progress));
    // FALSE drops the type annotation at the top level, but GLib still marks types inside nested
    // variants, hence int64 in the expected text.
    gchar* text = g_variant_print(v, FALSE);
    EXPECT_STREQ(text, c.expected);
    g_free(text);
    g_variant_unref(v);
  }
}

TEST(GtkLauncherEntry, ShortcutArgumentsAreTakenOutOfTheLaunchArguments) {
  std::vector<std::string> args = {"a.txt", "--qiv-shortcut=new-trip", "--qiv-shortcutx", "--qiv-shortcut="};
  // The equals sign is part of the match, so "--qiv-shortcutx" stays, while an argument with
  // nothing after the sign is still taken out. The vector is changed in place and the rest keep
  // their order.
  EXPECT_EQ(take_shortcut_args(args), (std::vector<std::string>{"new-trip", ""}));
  EXPECT_EQ(args, (std::vector<std::string>{"a.txt", "--qiv-shortcutx"}));
  EXPECT_EQ(application_id("Qiv Travel"), "org.qiv.app.QivTravel");
  // Part of an application id may not begin with a digit, so no id can be made from this name.
  EXPECT_EQ(application_id("7 Days"), "");
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
