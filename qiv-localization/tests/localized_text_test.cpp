/*
 * Tests text objects that hold a key and arguments and look up their wording when formatted.
 * Formatting inside an effect subscribes it to the locale and to signal arguments, so a later
 * change reruns the effect at the next flush. The rest covers scoped catalogs, generated accessors
 * and layout direction. Locale state belongs to the thread, so tests that need a clean start run
 * on a new one.
 */
#include "qiv_localization/localized_text.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "qiv_localization/res/str.hpp"
#include "qiv_localization_test/res/str.hpp"
#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_localization;
using qiv_localization_test::on_fresh_thread;
using qiv_reactive::Effect;
using qiv_reactive::Scope;
using qiv_reactive::Signal;

namespace {

constexpr CatalogEntry kApp[] = {
    {"en", "stay = { $count ->\n    [one] One night\n   *[other] { $count } nights\n}\nwho = Hi { $name }\n"},
    {"de", "stay = { $count ->\n    [one] Eine Nacht\n   *[other] { $count } Nächte\n}\n"},
    {"ar", "stay = ليلة\n"},
};

constexpr CatalogEntry kScopedEntries[] = {{"en", "settings = Settings…\n"}};
// Shares its name with the generated catalog used in the last test, and is passed as an object
// here, so it needs no registration.
const ScopedCatalog kScoped{"qiv_toolkit_gtk", "en", kScopedEntries};

// Effects and signals are created inside a child scope, and disposing it after each test keeps an
// old effect from reacting to a later test's locale change. The root value of scope_ is a
// placeholder that SetUp replaces.
class LocalizedTextTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QIV_LOCALE");
    set_launch_locales({});
    install(kApp, "en");
    scope_ = Scope::create_child(Scope::root());
  }
  void TearDown() override { scope_.dispose(); }
  Scope scope_ = Scope::root();
};

TEST_F(LocalizedTextTest, FollowsTheLocaleSignalAtTheNextFlush) {
  scope_.enter([] {
    std::vector<std::string> shown;
    // The effect runs once on creation, which records "Cancel", then once per flush. Both ways of
    // changing the locale, set_locale and the signal itself, reach it.
    Effect e([&] { shown.push_back(res::str::qiv_cancel().format()); });
    set_locale("de");
    qiv_reactive::flush_sync();
    locale().set("fr");
    qiv_reactive::flush_sync();
    EXPECT_THAT(shown, testing::ElementsAre("Cancel", "Abbrechen", "Annuler"));
  });
}

TEST_F(LocalizedTextTest, SignalArgumentsAreTracked) {
  scope_.enter([] {
    Signal<std::int64_t> nights(1);
    Signal<std::string> name(std::string("Ann"));
    std::vector<std::string> shown;
    // Both texts are formatted in one effect, so a change to either signal records the whole line
    // again. Going from 1 to 3 nights also switches the plural variant.
    Effect e([&] {
      shown.push_back(strip_isolates(tr("stay").arg("count", nights).format() + " / " +
                                     tr("who").arg("name", name).format()));
    });
    nights.set(3);
    qiv_reactive::flush_sync();
    name.set("Bo");
    qiv_reactive::flush_sync();
    EXPECT_THAT(shown, testing::ElementsAre("One night / Hi Ann", "3 nights / Hi Ann", "3 nights / Hi Bo"));
  });
}

TEST_F(LocalizedTextTest, ArgumentsKeepInsertionOrderAndTheLastValueWins) {
  LocalizedText text = tr("who").arg("name", "A").arg("name", std::string("B"));
  // Repeating a name adds a second entry instead of overwriting the first; the later value wins
  // when the text is formatted.
  ASSERT_EQ(text.args().size(), 2u);
  EXPECT_EQ(text.format(), "Hi \u2068B\u2069");
  // Conversion to std::string formats as well, and a double with no fraction prints as 2, not 2.0.
  EXPECT_EQ(std::string(tr("stay").arg("count", 2.0)), "\u20682\u2069 nights");
}

TEST_F(LocalizedTextTest, ScopedTextNeverFallsBackToTheCoreCatalog) {
  EXPECT_EQ(tr_in(kScoped, "settings").format(), "Settings…");
  // qiv_ok is a core key, but a scoped text stops at its own catalog and shows the key with the
  // catalog name.
  EXPECT_EQ(tr_in(kScoped, "qiv_ok").format(), "\u27E8qiv_toolkit_gtk::qiv_ok\u27E9");
  EXPECT_EQ(tr("missing_everywhere").format(), "\u27E8missing_everywhere\u27E9");
}

TEST_F(LocalizedTextTest, GeneratedAccessorsTakePlainValuesAndSignals) {
  set_locale("de");
  EXPECT_EQ(res::str::qiv_about_app("Notes").format(), "Über \u2068Notes\u2069");
  EXPECT_EQ(res::str::qiv_about_app("Notes").key(), "qiv_about_app");
  scope_.enter([] {
    Signal<double> version(2.5);
    // The German locale formats the signal's number too, so 2.5 appears as 2,5.
    EXPECT_EQ(res::str::qiv_about_version(version).format(), "Version \u20682,5\u2069");
  });
  // The locale outlives the test on this thread, so it is put back.
  set_locale("en");
}

TEST_F(LocalizedTextTest, DirectionOfLocale) {
  struct Case {
    const char* tag;
    LayoutDirection expected;
  };
  // Letter case and the underscore form don't matter, as HE and ku_IQ show. The language subtag is
  // compared as a whole: arz does not match just because it starts with ar. An empty tag reads
  // left to right.
  const Case cases[] = {
      {"ar-EG", LayoutDirection::RightToLeft}, {"en", LayoutDirection::LeftToRight},
      {"ckb", LayoutDirection::LeftToRight},   {"ku_IQ", LayoutDirection::RightToLeft},
      {"HE", LayoutDirection::RightToLeft},    {"", LayoutDirection::LeftToRight},
      {"fa-IR", LayoutDirection::RightToLeft}, {"arz", LayoutDirection::LeftToRight},
  };
  for (const Case& c : cases) EXPECT_EQ(direction_of_locale(c.tag), c.expected) << c.tag;
}

TEST_F(LocalizedTextTest, InstallReturnsTheNegotiatedDirectionOnce) {
  on_fresh_thread([] {
    unsetenv("QIV_LOCALE");
    set_launch_locales(std::vector<std::string>{"ar-EG", "en"});
    // ar-EG is served through the ar entry of kApp, and the direction follows from the negotiated
    // tag.
    EXPECT_EQ(install_localized(kApp, "en"), LayoutDirection::RightToLeft);
    EXPECT_EQ(locale().get_untracked(), "ar-EG");
    set_launch_locales(std::vector<std::string>{"de-DE"});
    EXPECT_EQ(install_localized(kApp, "en"), LayoutDirection::LeftToRight);
  });
}

}  // namespace

namespace {

TEST_F(LocalizedTextTest, GeneratedScopedAccessorsResolveInTheirCatalog) {
  // A thread of its own: other tests register test catalogs under the same name, which makes
  // the "name::key" form ambiguous.
  on_fresh_thread([] {
    // Registration has to precede the lookups by "name::key" below.
    qiv_localization_test::res::locales::register_catalog();
    EXPECT_EQ(qiv_localization_test::res::catalog().name, "qiv_toolkit_gtk");
    set_locale("fr");
    EXPECT_EQ(qiv_localization_test::res::str::quit_app("Notes").format(), "Quitter \u2068Notes\u2069");
    EXPECT_EQ(format_in("ja", "qiv_toolkit_gtk::hide_others"), "ほかを隠す");
    // The catalog has no Portuguese, so the text falls back to its English.
    EXPECT_EQ(format_in("pt", "qiv_toolkit_gtk::show_all"), "Show All");
  });
}

}  // namespace
