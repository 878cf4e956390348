/*
 * Exercises message lookup from a locale and a key down to the final text: application table, core
 * table and named scoped catalogs, plus pseudo-locales, tag helpers and locale negotiation. The
 * tests share one fixture that resets the environment, the launch locales and the installed table,
 * because lookups read this state implicitly. Launch locales have to be set before install, which
 * picks the current locale from them. Two tests build bundle tables directly and so bypass the
 * installed state.
 */
#include "qiv_localization/catalog.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"

using namespace qiv_localization;
using qiv_localization_test::capture_log;
using qiv_localization_test::on_fresh_thread;

namespace {

// The gaps matter as much as the entries. There is no de table, so German requests show the step
// to the application's English, and fr holds a single key, so qiv_ok in French has to come from
// the English entry here.
constexpr CatalogEntry kApp[] = {
    {"en",
     "greeting = Hello (app)\n"
     "qiv_ok = App OK\n"
     "msg = M\n    .attr = A\n"
     "only-attrs =\n    .title = T\n"
     "hello = Hello { $name }\n"},
    {"fr", "greeting = Bonjour\n"},
    {"zh-CN", "greeting = 你好\n"},
    {"ar", "greeting = مرحبا\n"},
};

constexpr CatalogEntry kGtkEntries[] = {
    {"en", "about_app = About { $app }\nsettings = Settings…\n"},
    {"fr", "settings = Réglages…\n"},
};
// Its French table lacks about_app, which forces a fallback to English inside the same catalog.
const ScopedCatalog kGtk{"qiv_toolkit_gtk", "en", kGtkEntries};

constexpr CatalogEntry kTwinEntries[] = {{"en", "x = twin\n"}};
const ScopedCatalog kTwinA{"twin", "en", kTwinEntries};
// Same name and entries as kTwinA, so the two differ just as objects; this is what makes a lookup
// by name ambiguous.
const ScopedCatalog kTwinB{"twin", "en", kTwinEntries};

// Clears what earlier tests left behind. QIV_LOCALE would win over the launch locales, so it is
// unset before install negotiates; with no launch locales the result is the fallback, en.
class Catalog : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QIV_LOCALE");
    set_launch_locales({});
    install(kApp, "en");
  }
};

TEST_F(Catalog, LookupChain) {
  struct Case {
    const char* locale;
    const char* key;
    const char* expected;
  };
  // Two German rows show the order. For greeting, kApp has no de entry, so its English text is
  // used. For qiv_cancel, kApp has the key in no language, so the core German text is found once
  // the -u- extension is dropped. A key found nowhere comes back between U+27E8 and U+27E9 rather
  // than as an empty string.
  const Case cases[] = {
      {"en-US", "greeting", "Hello (app)"},          // language subtag
      {"fr-CA", "greeting", "Bonjour"},
      {"zh-Hans-CN", "greeting", "你好"},              // Chinese script mapping in the app table
      {"zh-Hans-CN", "qiv_cancel", "取消"},            // core zh through the language subtag
      {"zh-SG", "greeting", "你好"},
      {"de-u-ca-gregory", "qiv_cancel", "Abbrechen"},  // base locale
      {"de", "greeting", "Hello (app)"},             // application fallback before core
      {"pt", "qiv_cancel", "Cancel"},                // no Portuguese core catalog: English
      {"fr", "qiv_ok", "App OK"},                    // an application key shadows the core one
      {"ja", "qiv_ok", "App OK"},
      {"en", "the_key", "\u27E8the_key\u27E9"},
      {"en", "msg.attr", "A"},
      {"en", "msg.nope", "\u27E8msg.nope\u27E9"},
      {"en", "only-attrs", "\u27E8only-attrs\u27E9"},  // attributes only: no value
      {"en", "only-attrs.title", "T"},
      {"en", "hello", "Hello \u2068{$name}\u2069"},     // the resolver's fallback stays visible
  };
  for (const Case& c : cases) EXPECT_EQ(format_in(c.locale, c.key), c.expected) << c.locale << " " << c.key;
}

// A name before "::" confines the lookup to that catalog. qiv_ok exists in the application table,
// yet asking for it through qiv_toolkit_gtk yields the bracketed key, with the catalog name kept
// in it. An unregistered name ends the same way.
TEST_F(Catalog, ScopedCatalogsResolveAlone) {
  register_catalog(kGtk);
  const FArgs app{{"app", into_farg("Notes")}};
  EXPECT_EQ(format_in("fr", "qiv_toolkit_gtk::settings"), "Réglages…");
  EXPECT_EQ(format_in("fr", "qiv_toolkit_gtk::about_app", app), "About \u2068Notes\u2069");
  EXPECT_EQ(format_in("fr", "qiv_toolkit_gtk::nope"), "\u27E8qiv_toolkit_gtk::nope\u27E9");
  EXPECT_EQ(format_in("en", "qiv_toolkit_gtk::qiv_ok"), "\u27E8qiv_toolkit_gtk::qiv_ok\u27E9");
  EXPECT_EQ(format_in("en", "not_registered::settings"), "\u27E8not_registered::settings\u27E9");
  // Passing the catalog object skips the search by name, and the pseudo-locale is applied to the
  // catalog's English text.
  EXPECT_EQ(format_catalog(kGtk, "en-XA", "settings"), "Séttíngs… \u30FB\u30ED\u30F3\u30B0");
  // Two catalogs of one name are ambiguous for the "::" form; format_catalog still knows which.
  register_catalog(kTwinA);
  register_catalog(kTwinB);
  EXPECT_EQ(format_in("en", "twin::x"), "\u27E8twin::x\u27E9");
  EXPECT_EQ(format_catalog(kTwinA, "en", "x"), "twin");
}

// The part before -XA selects the real text, so fr-XA starts from Bonjour. Vowels, y included,
// then get an accent and a fixed suffix lengthens the result. The suffix lies outside Latin
// script. A bare XA has no language in front and does not count as pseudo.
TEST_F(Catalog, PseudoLocale) {
  EXPECT_EQ(format_in("en-XA", "qiv_cancel"), "Cáncél \u30FB\u30ED\u30F3\u30B0");
  EXPECT_EQ(format_in("fr-XA", "greeting"), "Bónjóúr \u30FB\u30ED\u30F3\u30B0");
  EXPECT_EQ(pseudolocalize("AEIOUY aeiouy xyz"), "ÁÉÍÓÚÝ áéíóúý xýz \u30FB\u30ED\u30F3\u30B0");
  EXPECT_TRUE(is_pseudo("en-XA"));
  EXPECT_FALSE(is_pseudo("XA"));
  EXPECT_FALSE(is_pseudo("en-XB"));
}

// Formatted arguments are wrapped in U+2068 and U+2069. Stripping removes these two characters and
// leaves other direction marks, such as U+2067, in place.
TEST_F(Catalog, IsolatesAndStripping) {
  const std::string text = format_in("en", "qiv_about_app", {{"app", into_farg("Notes")}});
  EXPECT_EQ(text, "About \u2068Notes\u2069");
  EXPECT_EQ(strip_isolates(text), "About Notes");
  EXPECT_EQ(strip_isolates("a\u2068b\u2069c\u2067d"), "abc\u2067d");
}

// Normalizing turns underscores into hyphens. The base locale loses the -u- extension but keeps
// the region, so de-CH is unchanged.
TEST_F(Catalog, TagHelpers) {
  EXPECT_EQ(normalize("fr_FR"), "fr-FR");
  EXPECT_EQ(normalize("zh_Hant_TW"), "zh-Hant-TW");
  EXPECT_EQ(base_locale("de-u-ca-gregory"), "de");
  EXPECT_EQ(base_locale("de-CH"), "de-CH");
}

TEST_F(Catalog, NegotiationTakesTheFirstCandidateTheCatalogServes) {
  struct Case {
    std::vector<std::string> launch;
    const char* expected;
  };
  // Trace of the first row: ja has no entry in kApp and is passed over, fr_CA is served through fr
  // and accepted, and en is never reached. The result keeps its region as fr-CA.
  const Case cases[] = {
      {{"ja", "fr_CA", "en"}, "fr-CA"},  // accepted through fr, kept as written (normalised)
      {{"de-u-ca-gregory"}, "en"},       // no de in the application table: the fallback
      {{"xx", "en-XA"}, "en-XA"},        // a pseudo-locale is always accepted
      {{"zh-Hans-CN"}, "en"},            // no Chinese mapping during negotiation
      {{}, "en"},
  };
  for (const Case& c : cases) {
    set_launch_locales(c.launch);
    // Installing again runs the negotiation over the launch locales just set; changing the list
    // alone is not what this test relies on.
    install(kApp, "en");
    EXPECT_EQ(locale().get_untracked(), c.expected);
  }
  // Without an application table the core table decides.
  set_launch_locales(std::vector<std::string>{"ja-JP"});
  // An empty table leaves the choice to the core catalog, which has ja, so ja-JP is accepted here
  // although kApp would have refused it.
  install({}, "en");
  EXPECT_EQ(locale().get_untracked(), "ja-JP");
  EXPECT_EQ(t("qiv_cancel"), "キャンセル");
}

// Starts from the empty list left by SetUp. Adding appends what is new and skips the second fr,
// while set_launch_locale replaces the whole list.
TEST_F(Catalog, LaunchLocalesKeepFirstOccurrences) {
  add_launch_locales(std::vector<std::string>{"en", "fr"});
  add_launch_locales(std::vector<std::string>{"fr", "de"});
  EXPECT_THAT(launch_locales(), testing::ElementsAre("en", "fr", "de"));
  set_launch_locale("ar");
  EXPECT_THAT(launch_locales(), testing::ElementsAre("ar"));
}

// The initial locale is read from the environment on first use in a thread, so the variable has to
// be set before locale() is called, and on a new thread. The environment belongs to the whole
// process, hence the unsetenv before the second thread checks the default.
TEST_F(Catalog, QivLocaleSetsTheInitialLocaleAndWinsNegotiation) {
  on_fresh_thread([] {
    setenv("QIV_LOCALE", "fr_FR", 1);
    EXPECT_EQ(locale().get_untracked(), "fr-FR");
    set_launch_locales(std::vector<std::string>{"de"});
    install(kApp, "en");
    EXPECT_EQ(locale().get_untracked(), "fr-FR");
    EXPECT_EQ(t("greeting"), "Bonjour");
    unsetenv("QIV_LOCALE");
  });
  on_fresh_thread([] { EXPECT_EQ(locale().get_untracked(), "en"); });
}

TEST_F(Catalog, SyntaxErrorsWarnAndKeepTheValidEntries) {
  auto& log = capture_log();
  // The unclosed placeable in bad ends at the next line that starts an entry, so also-ok survives.
  // bad and worse make the two errors, reported together in one log line.
  constexpr CatalogEntry broken[] = {{"de", "ok = fine\nbad = { $x\nalso-ok = yes\nworse = }\n"}};
  BundleTable table = build_bundles(broken);
  EXPECT_THAT(log.take(), testing::ElementsAre(testing::EndsWith("qiv_localization: qiv-localization: de: 2 syntax error(s)")));
  EXPECT_EQ(message_from(table, "de", "ok"), "fine");
  EXPECT_EQ(message_from(table, "de", "also-ok"), "yes");
  EXPECT_EQ(message_from(table, "de", "bad"), std::nullopt);
}

TEST_F(Catalog, TableKeysStayAsWrittenAndBadTagsUseEnglishRules) {
  constexpr CatalogEntry odd[] = {
      {"not a tag!", "n = { $n ->\n    [one] one\n   *[other] other\n}\n"},
      {"en", "first = 1\n"},
      {"en", "second = 2\n"},  // a later pair with the same tag replaces the bundle
  };
  BundleTable table = build_bundles(odd);
  // With n = 1 the English plural rules choose [one]. The lambda lets the argument set be built
  // step by step and still be const.
  const fluent::FluentArgs one = [] {
    fluent::FluentArgs a;
    a.set("n", fluent::FluentValue::number(1));
    return a;
  }();
  EXPECT_EQ(message_from(table, "not a tag!", "n", &one), "one");
  // The second en pair replaces the bundle instead of merging into it, so first is gone.
  EXPECT_EQ(message_from(table, "en", "first"), std::nullopt);
  EXPECT_EQ(message_from(table, "en", "second"), "2");
  EXPECT_EQ(message_from(BundleTable{}, "en", "second"), std::nullopt);
}

}  // namespace
