// The world map's markers: one per city, titled in the current locale, and a tap on one opens
// its city while taps on anything else change nothing.
#include <gtest/gtest.h>

#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qivapp/app.hpp"
#include "qivapp/res/str.hpp"

namespace {

using qivapp::Page;

TEST(WorldMap, MarkerTagsNameCitiesBelow28) {
  // Tags follow the same number rules as city keys: one optional plus, digits, leading zeros
  // allowed, below 28. The 20-digit tag does not fit in 64 bits and must be refused, not wrapped.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"0", 0}, {"1", 1}, {"27", 27}, {"+3", 3}, {"007", 7},
      {"28", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
      {"1.0", std::nullopt}, {" 1", std::nullopt}, {"city-1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [tag, city] : cases) EXPECT_EQ(qivapp::city_of_tag(tag), city) << '"' << tag << '"';
}

class WorldMapState : public testing::Test {
 protected:
  void SetUp() override {
    qiv_localization::install(qivapp::res::catalog_source(), "en");
    // The locale is global, and the test below expects English titles before it switches to
    // Japanese.
    qiv_localization::set_locale("en-US");
  }
  void TearDown() override {
    // Undoes a change of language made by a test, so that the next one does not start in Japanese.
    qiv_localization::set_locale("en-US");
    scope.dispose();
  }
  qiv_reactive::Scope scope = qiv_reactive::Scope::child();
};

TEST_F(WorldMapState, MarkersFollowTheLocale) {
  scope.enter([] {
    auto app = qivapp::AppState::starting({2026, 1, 1});
    qivapp::follow_world_map(app);
    // This is a copy of the list, so it does not follow later changes and has to be read again
    // after the switch. City i is at position i and carries i as its tag.
    auto markers = app.world.markers().get_untracked();
    ASSERT_EQ(markers.size(), qivapp::kCityCount);
    EXPECT_EQ(markers[1].second.title, "Tokyo");
    EXPECT_EQ(markers[1].second.tag, "1");
    EXPECT_EQ(markers[1].second.color, qivapp::kMarkerRed);
    EXPECT_DOUBLE_EQ(markers[27].second.position.lng, 31.2357);
    qiv_localization::set_locale("ja");
    // Lets the pending update of the titles run before the list is read again.
    qiv_reactive::flush_sync();
    markers = app.world.markers().get_untracked();
    // Only the title changes with the language; the tag stays "27" for Cairo, and a tap relies on
    // it to find the city.
    EXPECT_EQ(markers[1].second.title, "東京");
    EXPECT_EQ(markers[27].second.title, "カイロ");
    EXPECT_EQ(markers[27].second.tag, "27");
  });
}

TEST_F(WorldMapState, ATapOnAMarkerOpensItsCityAndNothingElseDoes) {
  scope.enter([] {
    auto app = qivapp::AppState::starting({2026, 1, 1});
    qivapp::follow_world_map(app);
    qivapp::SelectedPage selected(app.stack);
    // Starts on Settings rather than Discover, so an unwanted reset to the empty stack would show
    // up in the checks.
    selected.write(Page::settings());
    auto tap = [&](std::optional<qiv_piece_map::MarkerId> marker) {
      // Every tap reports a spot near Tokyo, whichever marker is passed. The first checks
      // therefore also show that the position alone does not open a city.
      app.world.tap().set(qiv_piece_map::MapTap{{139.69, 35.69}, 10, 10, marker});
      qiv_reactive::flush_sync();
    };
    tap(std::nullopt);  // empty map area
    EXPECT_EQ(selected.peek(), Page::settings());
    tap(424242);  // no such marker
    EXPECT_EQ(selected.peek(), Page::settings());
    // A real marker on the map, but with a tag just past the last city, so the tag check is what
    // has to refuse it.
    auto stray = app.world.add_marker(qiv_piece_map::Marker::at({0, 0}).tagged("28"));
    tap(stray);
    EXPECT_EQ(selected.peek(), Page::settings());
    tap(app.markers[1]);
    EXPECT_EQ(app.stack.get_untracked(), std::vector<Page>{Page::city(1)});
    // The next tap writes the same value as the one before it. It must still count as a new tap,
    // or the trip page would stay on top.
    selected.push(Page::trip());
    tap(app.markers[1]);  // the same marker again: back to Tokyo alone
    EXPECT_EQ(app.stack.get_untracked(), std::vector<Page>{Page::city(1)});
  });
}

}  // namespace
