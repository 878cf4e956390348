// The seven catalogs: one key set, one set of variables per message, and every message
// formats in every language without a fallback.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "qiv_localization/catalog.hpp"
#include "qiv_localization/fluent_resource.hpp"
#include "qiv_localization/localized_text.hpp"
#include "qivapp/res/str.hpp"

namespace {

using qiv_localization::fluent::Resource;

// Parses every catalog directly, without installing anything, so the tests can look at each
// language on its own. The map is keyed by the locale tag, so two entries with the same tag would
// collapse into one.
std::map<std::string, std::shared_ptr<const Resource>> resources() {
  std::map<std::string, std::shared_ptr<const Resource>> out;
  for (const auto& entry : qivapp::res::catalog_source()) out[std::string(entry.locale)] = Resource::parse(entry.source);
  return out;
}

TEST(Catalogs, SevenLanguagesWithOneKeySet) {
  auto all = resources();
  std::set<std::string> tags;
  for (const auto& [tag, _] : all) tags.insert(tag);
  // The list is exact in both directions: a new language fails here until it is added, and so does
  // a dropped one.
  EXPECT_EQ(tags, (std::set<std::string>{"ar", "de", "en", "fr", "ja", "ko", "zh"}));

  // English is the reference that the other catalogs are compared with; it is also compared with
  // itself in the loop, which does no harm.
  const Resource& en = *all.at("en");
  // The set holds views rather than copies, so the parsed resources in `all` have to stay alive
  // while it is used.
  std::set<std::string_view> keys;
  for (auto id : en.message_ids()) keys.insert(id);
  // Adding or removing a message in all seven catalogs at once keeps them equal to each other but
  // still fails here, until this number is changed as well.
  EXPECT_EQ(keys.size(), 110u);
  for (const auto& [tag, resource] : all) {
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(resource->errors().empty()) << tag << ": " << resource->errors().front().message;
    std::set<std::string_view> own;
    for (auto id : resource->message_ids()) {
      own.insert(id);
      EXPECT_EQ(resource->variables_of(id), en.variables_of(id)) << tag << " " << id;
    }
    // Comparing whole sets catches both a missing translation and a leftover key that English no
    // longer has.
    EXPECT_EQ(own, keys) << tag;
  }
}

// Every message in every language, with the arguments the application passes.
TEST(Catalogs, EveryMessageFormatsEverywhere) {
  // The parsed resources serve only to list the tags and ids; the formatting itself goes through
  // the installed catalogs, the route the application uses.
  auto all = resources();
  qiv_localization::install(qivapp::res::catalog_source(), "en");
  for (const auto& [tag, resource] : all) {
    for (auto id : resource->message_ids()) {
      qiv_localization::FArgs args;
      // Every message gets all three arguments, whichever of them it uses. That spares a table of
      // arguments per message, but a message with a new variable needs its argument added here.
      args.emplace_back("count", qiv_localization::into_farg(28.0));
      args.emplace_back("date", qiv_localization::into_farg("2026-03-01"));
      args.emplace_back("city", qiv_localization::into_farg("Kyoto"));
      std::string text = qiv_localization::format_in(tag, id, args);
      EXPECT_FALSE(text.empty()) << tag << " " << id;
      // Fluent writes a variable it cannot resolve in braces, such as {$count}, so a remaining
      // brace shows that an argument did not arrive.
      EXPECT_EQ(text.find('{'), std::string::npos) << tag << " " << id << ": " << text;
      EXPECT_EQ(text.find("⟨"), std::string::npos) << tag << " " << id << ": " << text;
      // The raw ISO text in the output would mean that the date was inserted as a plain string
      // instead of being formatted for the language.
      EXPECT_EQ(text.find("2026-03-01"), std::string::npos) << tag << " " << id << ": the date was not formatted";
    }
  }
}

// One expected rendering: the message `key`, formatted in `locale` with `count` as its only
// argument.
struct Sample {
  std::string locale;
  std::string key;
  double count;
  std::string expected;
};

// Plural forms and long dates as a native reader expects them (isolation marks removed).
TEST(Catalogs, PluralsAndLongDates) {
  qiv_localization::install(qivapp::res::catalog_source(), "en");
  // The six Arabic stay lengths hit the six plural categories of that language: 0 zero, 1 one, 2
  // two, 3 few, 11 many and 100 other. Dropping one of them leaves a plural branch untested. The
  // higher counts also check Arabic digits.
  const std::vector<Sample> cases = {
      {"en-US", "stay_length", 1, "1 night"},
      {"en-US", "stay_length", 4, "4 nights"},
      {"en-US", "collection", 28, "28 cities. A world of possibility."},
      {"fr", "stay_length", 1, "1 nuit"},
      {"fr", "stay_length", 2, "2 nuits"},
      {"de", "stay_length", 1, "1 Nacht"},
      {"de", "stay_length", 14, "14 Nächte"},
      {"ar", "stay_length", 0, "دون مبيت"},
      {"ar", "stay_length", 1, "ليلة واحدة"},
      {"ar", "stay_length", 2, "ليلتان"},
      {"ar", "stay_length", 3, "٣ ليالٍ"},
      {"ar", "stay_length", 11, "١١ ليلة"},
      {"ar", "stay_length", 100, "١٠٠ ليلة"},
      {"ar", "collection", 28, "٢٨ مدينة. عالمٌ من الإمكانيات."},
      {"ja", "stay_length", 4, "4泊"},
      {"ko", "traveler_count", 2, "인원: 2명"},
      {"zh", "collection", 28, "28 座城市，无限可能。"},
  };
  for (const auto& c : cases) {
    qiv_localization::FArgs args;
    args.emplace_back("count", qiv_localization::into_farg(c.count));
    // Fluent can wrap inserted values in invisible direction marks. They are stripped before
    // comparing, as the expected strings are written without them.
    EXPECT_EQ(qiv_localization::strip_isolates(qiv_localization::format_in(c.locale, c.key, args)), c.expected)
        << c.locale << " " << c.key << " " << c.count;
  }
  // One date in every language, 2026-03-01, so the cases differ only in month name, order and
  // digits.
  const std::vector<std::pair<std::string, std::string>> departures = {
      {"en-US", "Departing March 1, 2026"},
      {"fr", "Départ le 1 mars 2026"},
      {"de", "Abreise am 1. März 2026"},
      {"ja", "出発日：2026年3月1日"},
      {"ko", "출발일: 2026년 3월 1일"},
      {"zh", "2026年3月1日出发"},
      {"ar", "المغادرة في ١ مارس ٢٠٢٦"},
  };
  for (const auto& [locale, expected] : departures) {
    qiv_localization::FArgs args;
    args.emplace_back("date", qiv_localization::into_farg("2026-03-01"));
    EXPECT_EQ(qiv_localization::strip_isolates(qiv_localization::format_in(locale, "departing_on", args)), expected)
        << locale;
  }
}

}  // namespace
