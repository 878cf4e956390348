// The data model: page keys, trip dates, the draft and the destinations.
#include <gtest/gtest.h>

#include <string>

#include <cmath>

#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/binding.hpp"
#include "qivapp/app.hpp"
#include "qivapp/destinations.hpp"
#include "qivapp/page.hpp"
#include "qivapp/trip.hpp"

namespace {

using qivapp::CalendarDate;
using qivapp::Page;

// An empty page means that the key must be rejected.
struct KeyCase {
  std::string key;
  std::optional<Page> page;
};

TEST(Model, FromKeyAcceptsExactlyThePageKeys) {
  // After "city-" the accepted form is one optional plus sign and then digits only, with a value
  // below 28. Leading zeros are fine, so "city-007" is city 7. Spaces, a minus sign, a second
  // plus, trailing characters and other letter case are refused, and a number too large for 64
  // bits must be refused rather than wrapped.
  const std::vector<KeyCase> cases = {
      {"discover", Page::discover()},
      {"trip", Page::trip()},
      {"settings", Page::settings()},
      {"city-0", Page::city(0)},
      {"city-27", Page::city(27)},
      {"city-+3", Page::city(3)},
      {"city-007", Page::city(7)},
      {"city-28", std::nullopt},
      {"city-", std::nullopt},
      {"city-+", std::nullopt},
      {"city-++3", std::nullopt},
      {"city--3", std::nullopt},
      {"city-+3x", std::nullopt},
      {"city- 3", std::nullopt},
      {"city-3 ", std::nullopt},
      {"city-18446744073709551619", std::nullopt},  // wraps to 3 in 64 bits
      {"City-3", std::nullopt},
      {"Discover", std::nullopt},
      {"discover/", std::nullopt},
      {"", std::nullopt},
      {"city-" + std::string(9995, '9'), std::nullopt},
      {std::string(10000, 'x'), std::nullopt},
  };
  // The key is cut to 40 characters in the message, because the last two cases are 10,000
  // characters long.
  for (const auto& c : cases) EXPECT_EQ(Page::from_key(c.key), c.page) << '"' << c.key.substr(0, 40) << '"';
}

// Checks the direction from page to key and back. The other direction is not one to one: "city-+3"
// and "city-3" both read as city 3, whose key has a single spelling.
TEST(Model, EveryPageKeyReadsBack) {
  std::vector<Page> pages = {Page::discover(), Page::trip(), Page::settings()};
  for (std::size_t i = 0; i < qivapp::kCityCount; ++i) pages.push_back(Page::city(i));
  for (const Page& p : pages) EXPECT_EQ(Page::from_key(p.key()), p) << p.key();
  EXPECT_EQ(Page::city(12).key(), "city-12");
  EXPECT_EQ(Page::city(28), Page::city(0));  // an invalid index is Paris
}

// The nights are a double, so fractions, NaN and infinity are possible inputs and have their own
// cases.
struct ReturnCase {
  CalendarDate departure;
  double nights;
  CalendarDate expected;
};

TEST(Model, ReturnDateCrossesMonthsYearsAndLeapDays) {
  // The nights are rounded to whole days before being added: 4.4 gives 4 and 4.5 gives 5. NaN and
  // infinity add nothing, so the departure itself comes back. The calendar follows the Gregorian
  // leap rule for all years: 2000 is divisible by 400 and has a 29 February, 2100 is not and has
  // none.
  const std::vector<ReturnCase> cases = {
      {{2026, 3, 1}, 4, {2026, 3, 5}},
      {{2026, 1, 29}, 4, {2026, 2, 2}},
      {{2025, 12, 30}, 4, {2026, 1, 3}},
      {{2024, 2, 27}, 3, {2024, 3, 1}},    // 2024 has a 29 February
      {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},
      {{2100, 2, 28}, 1, {2100, 3, 1}},    // a century that is not a leap year
      {{2000, 2, 28}, 1, {2000, 2, 29}},   // one that is
      {{1582, 10, 4}, 1, {1582, 10, 5}},   // proleptic: no Julian gap
      {{2026, 3, 1}, 4.4, {2026, 3, 5}},
      {{2026, 3, 1}, 4.5, {2026, 3, 6}},   // halves round away from zero
      {{2026, 3, 1}, 0, {2026, 3, 1}},
      {{2026, 3, 1}, 365, {2027, 3, 1}},
      {{2026, 3, 1}, std::nan(""), {2026, 3, 1}},
      {{2026, 3, 1}, HUGE_VAL, {2026, 3, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qivapp::return_date(c.departure, c.nights), c.expected)
        << qivapp::iso_date(c.departure) << " + " << c.nights;
  }
}

TEST(Model, IsoDatesArePadded) {
  // Month and day are padded to two digits and the year to four, so 987 becomes 0987.
  EXPECT_EQ(qivapp::iso_date({2026, 3, 1}), "2026-03-01");
  EXPECT_EQ(qivapp::iso_date({987, 12, 31}), "0987-12-31");
}

TEST(Model, DraftStartsAMonthAheadAndSnapshotsWithoutTracking) {
  // The draft's signals and the effect are created inside this scope, and disposing of it at the
  // end releases them.
  auto scope = qiv_reactive::Scope::child();
  scope.enter([] {
    auto draft = qivapp::Draft::starting({2026, 1, 15});
    // The start is 30 days ahead, not the same day of the next month: 15 January plus 16 days is
    // 31 January, and 14 more make 14 February.
    EXPECT_EQ(draft.departure.get_untracked(), (CalendarDate{2026, 2, 14}));
    // The city is passed in by the caller and becomes the trip's first field; the other fields
    // come from the draft's starting values.
    auto first = draft.snapshot(5);
    EXPECT_EQ(first, (qivapp::Trip{5, {2026, 2, 14}, 4, 2, 0, 0, "", true}));

    int runs = 0;
    // The effect runs once when it is created. It would run again after a change to anything it
    // had subscribed to, so the counter shows whether snapshot() tracks its reads.
    qiv_reactive::Effect effect([&] {
      ++runs;
      (void)draft.snapshot(1);
    });
    draft.name.set("Honeymoon");
    draft.stay.set(9);
    // Runs whatever effects are pending; without it the count could still be 1 merely because a
    // second run had not happened yet.
    qiv_reactive::flush_sync();
    EXPECT_EQ(runs, 1);  // reading a snapshot subscribed to nothing
    EXPECT_EQ(draft.snapshot(1).name, "Honeymoon");
  });
  scope.dispose();
}

TEST(Model, DestinationsFallBackToParis) {
  EXPECT_EQ(qivapp::destinations::artwork(0), "photo_paris");
  EXPECT_EQ(qivapp::destinations::artwork(26), "photo_rio_de_janeiro");
  EXPECT_EQ(qivapp::destinations::info(13).country, "Singapore");
  EXPECT_DOUBLE_EQ(qivapp::destinations::info(12).longitude, 55.296249);
  // 28 is the first index past the end, and -1 converted to size_t is the largest value there is.
  // Both have to end at entry 0, with no read outside the table.
  for (std::size_t bad : {std::size_t{28}, std::size_t{1000}, static_cast<std::size_t>(-1)}) {
    EXPECT_EQ(qivapp::destinations::name_part(bad), "paris");
    EXPECT_EQ(qivapp::destinations::title(bad).key(), "city_paris");
    EXPECT_EQ(qivapp::destinations::tagline(bad).key(), "caption_paris");
  }
  // The last valid index keeps its own city, so the fallback does not start one too early.
  EXPECT_EQ(qivapp::destinations::title(27).key(), "city_cairo");
}

TEST(Model, SelectedPageIsTheTopOfTheStack) {
  auto scope = qiv_reactive::Scope::child();
  scope.enter([] {
    qiv_reactive::Signal<std::vector<Page>> stack(std::vector<Page>{});
    qivapp::SelectedPage selected(stack);
    // An empty stack reads as Discover, so there is a selected page even when nothing has been
    // pushed.
    EXPECT_EQ(selected.peek(), Page::discover());
    // write() replaces the stack while push() adds on top of it, which is why city 4 is still
    // below the trip page in the next check.
    selected.write(Page::city(4));
    selected.push(Page::trip());
    EXPECT_EQ(stack.get_untracked(), (std::vector<Page>{Page::city(4), Page::trip()}));
    EXPECT_EQ(selected.peek(), Page::trip());
    selected.write(Page::settings());  // another page: that page alone
    EXPECT_EQ(stack.get_untracked(), std::vector<Page>{Page::settings()});
    selected.write(Page::discover());  // Discover: an empty stack
    EXPECT_TRUE(stack.get_untracked().empty());
    // Checked at compile time: SelectedPage has to keep the interface that a two-way binding to a
    // Page requires.
    static_assert(qiv_reactive::Binding<qivapp::SelectedPage, Page>);
  });
  scope.dispose();
}

// An index past the end gives the last option here, so ticket 9 is first class. Destinations
// behave differently and fall back to their first entry.
TEST(Model, OptionTitles) {
  const std::vector<std::pair<std::size_t, std::string>> tickets = {
      {0, "ticket_economy"}, {1, "ticket_business"}, {2, "ticket_first_class"}, {9, "ticket_first_class"}};
  for (const auto& [i, key] : tickets) EXPECT_EQ(qivapp::ticket_title(i).key(), key);
  const std::vector<std::pair<std::size_t, std::string>> interests = {
      {0, "interest_mixed"}, {1, "interest_culture"}, {2, "interest_nature"}, {7, "interest_nature"}};
  for (const auto& [i, key] : interests) EXPECT_EQ(qivapp::interest_title(i).key(), key);
}

}  // namespace
