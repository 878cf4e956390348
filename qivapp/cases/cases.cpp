// Qiv Travel's in-process test cases: each builds the whole planner and drives it by element id,
// on whichever backend runs it (the mock in qivapp_cases_tests, GTK in qivapp-test). The
// qivapp_tour cases take the screenshots of the guided tour (scripts/run-demo).
//
// Sections: planner fixture · helpers · trips · languages · maps and routes · appearance · tour.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qiv_async/task.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/conformance.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_localization/fluent_resource.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qivapp/app.hpp"
#include "qivapp/destinations.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp::cases {
namespace {

namespace cc = qiv_core::conformance;
namespace str = res::str;
using cc::Case;
using cc::Drive;
using cc::Fail;
using qiv_async::Task;

// ---- planner fixture: the case's page is the whole planner, in a given locale, and the body
// keeps its state (the map, the draft, the saved trip).
struct Planner {
  // The page builder and the test body hold copies of the Planner, so the state sits behind a
  // shared pointer: what the builder stores, the body reads. It stays empty until the page is
  // built.
  std::shared_ptr<std::optional<AppState>> app = std::make_shared<std::optional<AppState>>();

  // The builder captures the shared pointer itself, not this Planner, so it can run after the
  // Planner it came from is gone.
  cc::PageFn page(std::string locale = "en-US") const {
    return [app = app, locale] {
      // The locale comes first because the state built next puts a marker on every city, and a
      // marker's title follows the current locale.
      qiv_localization::set_locale(locale);
      *app = AppState::starting(CalendarDate{2026, 1, 31});
      // The root takes its state by value; the copy left in `app` lets a body reach the same map
      // and draft.
      return root_for(**app);
    };
  }
  // Valid only once the page has been built; before that it fails the case instead of reading an
  // empty optional. The reference lives as long as some copy of the Planner does.
  const AppState& state() const {
    if (!*app) throw Fail{"the planner was not built"};
    return **app;
  }
};

Case planner_case(const Planner& p, std::string locale = "en-US") {
  return Case().gui().build_page(p.page(std::move(locale)));
}

// ---- helpers

std::string message(std::string_view locale, std::string_view key, const qiv_localization::FArgs& args = {}) {
  // Formats in the named locale whatever the current one is, and drops the isolation marks around
  // formatted values so that the result compares equal to plain text.
  return qiv_localization::strip_isolates(qiv_localization::format_in(locale, key, args));
}

// A list of one named argument, for messages that take a single count or date.
qiv_localization::FArgs arg(std::string name, qiv_localization::FArg value) {
  qiv_localization::FArgs args;
  args.emplace_back(std::move(name), std::move(value));
  return args;
}

// A city's page, with the trip planned on it saved.
Task<void> save_on(Drive& d, std::size_t city) {
  // `Page::city` turns an index past 27 into Paris, so a wrong number here would quietly save
  // another city. With 3 the route is "city-3", London.
  co_await d.navigate(Page::city(city).key());
  co_await d.assert_visible("save_trip");
  co_await d.tap("save_trip");
  // Waiting for the trip route lets the caller read the saved texts straight away.
  co_await d.assert_route("trip");
}

// The page with the departure field must already be open. The date is year-month-day text such as
// "2026-03-01", and the input has to come before the submit.
Task<void> set_departure(Drive& d, const std::string& iso) {
  co_await d.input("departure_date", iso);
  co_await d.submit("departure_date");
}

// ---- trips

const cc::RegisterTest british{"qivapp::cases::qivapp_british_english_runs_in_en_us", [] {
  Planner p;
  return planner_case(p, "en-GB").run_body([p](Drive& d) -> Task<void> {
    co_await d.assert_visible("home_screen");
    // The planner was launched with "en-GB", yet the locale in use must be "en-US".
    Drive::check(qiv_localization::locale().get_untracked() == "en-US",
                 "the locale is " + qiv_localization::locale().get_untracked());
    // No departure is entered, so the text checked next shows the draft's initial date. It is 30
    // days after the fixture's January 31, 2026: 28 days reach February 28, two more reach March
    // 2.
    co_await save_on(d, 3);
    // American order, month first; British English would say "3 March 2026".
    co_await d.assert_text("saved_departure", "Departing March 2, 2026");
  });
}};

const cc::RegisterTest one_way{"qivapp::cases::qivapp_one_way_trip_hides_the_return_date", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await d.navigate("city-4");
    co_await d.toggle("round_trip_toggle", false);
    co_await d.tap("save_trip");
    co_await d.assert_route("trip");
    // A one-way trip must leave the element out altogether, not show it with an empty text.
    co_await d.assert_missing("saved_return");
    co_await d.assert_text("saved_trip_type", "One-way");
    // Checks the stored trip as well as the page. The arrow needs a saved trip, so this has to
    // follow the tap on save.
    Drive::check(!p.state().saved.get_untracked()->round_trip, "the saved trip is a round trip");
  });
}};

const cc::RegisterTest march{"qivapp::cases::qivapp_four_nights_from_march_first_return_on_march_fifth", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await d.navigate("city-0");
    // Departure, stay and trip type are set explicitly, so the expected dates do not hang on the
    // draft's initial values. March 1 plus 4 nights gives March 5.
    co_await set_departure(d, "2026-03-01");
    co_await d.set_value("stay_slider", 4);
    co_await d.toggle("round_trip_toggle", true);
    co_await d.tap("save_trip");
    co_await d.assert_route("trip");
    co_await d.assert_text("saved_departure", "Departing March 1, 2026");
    co_await d.assert_text("saved_return", "Return on March 5, 2026");
    co_await d.assert_text("saved_stay", "4 nights");
    co_await d.assert_text("saved_trip_type", "Round-trip");
  });
}};

const cc::RegisterTest unnamed{"qivapp::cases::qivapp_empty_trip_name_shows_the_hint", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    // Nothing is typed into the name field before saving, so the saved page has to supply the text
    // itself.
    co_await save_on(d, 2);
    co_await d.assert_text("saved_name", "A little time away");
    co_await d.assert_text("saved_city", "New York");
  });
}};

// Arabic, an emoji and a combining accent, far longer than the field is wide.
const cc::RegisterTest named{"qivapp::cases::qivapp_trip_name_is_kept_as_typed", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    std::string name = "رحلة العمر 🌍 Cafe\u0301 ";
    // Adds 40 times four letters and a space, 200 characters in all. The name ends in a space,
    // which must survive too.
    for (int i = 0; i < 40; ++i) name += "طويل ";
    co_await d.navigate("city-27");
    co_await d.input("trip_name", name);
    co_await d.tap("save_trip");
    co_await d.assert_route("trip");
    co_await d.assert_text("saved_name", name);
    // The page could show the right text over an altered value, so the stored string is compared
    // as well, byte for byte.
    Drive::check(p.state().saved.get_untracked()->name == name, "the saved name changed");
  });
}};

const cc::RegisterTest keep_exploring{"qivapp::cases::qivapp_keep_exploring_returns_to_the_saved_city", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await save_on(d, 5);
    // Save leads to the trip page, and this button must lead back to the city that was saved,
    // index 5, not to Discover.
    co_await d.tap("edit_trip");
    co_await d.assert_route("city-5");
    co_await d.assert_text("trip_title", "Barcelona");
  });
}};

// ---- languages

// Every text of every page, after the picker chose French, is French: none is an English
// text that French writes differently.
const cc::RegisterTest french{"qivapp::cases::qivapp_every_text_follows_the_language_picker", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await d.navigate("settings");
    co_await d.select("language_picker", 1);  // Français
    // The expected text is formatted in French directly from the catalog, so it does not depend on
    // the picker having worked.
    co_await d.assert_text("restart_note", message("fr", "restart_direction"));
    Drive::check(qiv_localization::locale().get_untracked() == "fr", "the picker did not switch to French");

    // The English texts the planner could show with its current values.
    const Draft& draft = p.state().draft;
    // The dates go in as ISO text, the form the catalogs' date function reads. The draft must keep
    // these values until the last scan, or the set would hold texts the pages no longer show.
    const std::string departure = iso_date(draft.departure.get_untracked());
    const std::string back = iso_date(return_date(draft.departure.get_untracked(), draft.stay.get_untracked()));
    std::set<std::string> english;
    // Formats each English message id in both languages with the given arguments and keeps the
    // English text only where the two differ. A word spelled alike in both, such as Tokyo,
    // therefore never counts as left over.
    auto add = [&](const qiv_localization::FArgs& args) {
      for (const auto& entry : res::catalog_source()) {
        // The other catalogs are skipped: the English one supplies the ids, and `message` looks up
        // the French text by the same id.
        if (entry.locale != "en") continue;
        qiv_localization::fluent::Resource resource(entry.source);
        for (auto key : resource.message_ids()) {
          std::string en = message("en-US", key, args), fr = message("fr", key, args);
          if (en != fr) english.insert(en);
        }
      }
    };
    // One round per argument value, because a message is formatted with one count or date at a
    // time. The set gathers the results of all rounds: plain texts, the 28 cities, the nights, the
    // travelers and both dates.
    add({});
    add(arg("count", qiv_localization::into_farg(28.0)));
    add(arg("count", qiv_localization::into_farg(draft.stay.get_untracked())));
    add(arg("count", qiv_localization::into_farg(draft.travelers.get_untracked())));
    add(arg("date", qiv_localization::into_farg(departure)));
    add(arg("date", qiv_localization::into_farg(back)));

    std::vector<std::string> left;
    auto scan = [&] {
      // A `std::function` because the walk has to call itself by name.
      std::function<void(qiv_core::RNode)> walk = [&](qiv_core::RNode n) {
        qiv_core::with_tree([&](qiv_core::TreeOps& t) {
          if (auto probe = t.node_probe(n); probe && probe->text) {
            std::string shown = qiv_localization::strip_isolates(*probe->text);
            // Only a whole text counts as a match; an English phrase inside a longer text is not
            // found. The node's kind goes into the report to help locate it.
            if (english.contains(shown)) left.push_back(shown + " (" + t.node_kind(n).value_or("?") + ")");
          }
        });
        // The child list is fetched before the loop starts, so the recursive walks run outside
        // this `with_tree` call and do not nest inside it.
        for (auto c : qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.children_of(n); })) walk(c);
      };
      // Starting at the primary root takes in the sidebar and titles around the page as well.
      walk(qiv_core::primary_root());
    };
    for (const char* route : {"settings", "discover", "city-1", "trip"}) {
      co_await d.navigate(route);
      // The scan reads the tree as it stands, so the new page has to settle first.
      co_await d.wait_idle();
      scan();
    }
    // The trip page was scanned above with nothing saved; saving Tokyo brings up its other texts
    // for a second scan.
    co_await save_on(d, 1);
    scan();
    // Joins the leftovers so that one failure names them all, not just the first.
    std::string list;
    for (const auto& s : left) list += " \"" + s + "\"";
    Drive::check(left.empty(), "English left in French:" + list);
    co_await d.assert_text("saved_city", "Tokyo");
  });
}};

const cc::RegisterTest restart_note{"qivapp::cases::qivapp_arabic_needs_a_restart_and_says_so", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    // Read before the language changes, since the check at the end compares against it.
    const bool rtl_before = qiv_core::is_rtl();
    co_await d.navigate("settings");
    co_await d.select("language_picker", 6);  // العربية
    co_await d.assert_text("restart_note", "أعد تشغيل التطبيق باللغة المختارة لتغيير اتجاه الواجهة.");
    // The button names the appearance it switches to, so a dark planner offers the light text.
    // Asking for the current mode lets the case run under either one.
    co_await d.assert_text("theme_toggle", message("ar", qiv_core::dark_mode() ? "use_light" : "use_dark"));
    // The texts are Arabic at once; the layout keeps its direction until the next launch.
    Drive::check(qiv_core::is_rtl() == rtl_before, "the layout direction changed without a restart");
  });
}};

// Runs only in a planner launched in Arabic: the whole interface is laid out right to left.
const cc::RegisterTest rtl{"qivapp::cases::qivapp_arabic_lays_out_right_to_left", [] {
  Planner p;
  return planner_case(p, "ar")
      .requires_support("a launch in a right-to-left language",
                        [] { return qiv_core::is_rtl() ? qiv_spec::Support::Native : qiv_spec::Support::Unsupported; })
      .run_body([p](Drive& d) -> Task<void> {
        co_await d.assert_visible("home_screen");
        co_await d.assert_text("open_trip", "رحلتي");
        // A row's first button is its rightmost (both frames are in the same row).
        auto frame = [](const std::string& id) {
          return qiv_core::with_tree([&](qiv_core::TreeOps& t) {
            auto node = t.find_by_id(id);
            if (!node) throw Fail{"no element " + id};
            auto f = t.node_frame(*node);
            if (!f) throw Fail{id + " has no frame"};
            return *f;
          });
        };
        Drive::check(frame("open_trip").origin.x > frame("open_settings").origin.x,
                     "My trip is not to the right of Settings");
      });
}};

// ---- maps and routes

// Where a city's marker is on the world map (after the map has drawn it).
Task<qiv_geometry::Point> marker_point(Drive& d, const AppState& app, std::size_t city) {
  // Polls because the marker has no point until the map is drawn. At most 100 tries with a pause
  // of 0.05 after each miss make 5 in total before the case fails.
  for (int tries = 0; tries < 100; ++tries) {
    // The point is the marker's head, the spot to tap. `city` indexes the markers unchecked, so it
    // must be below 28, and `app` must outlive the wait because it is held by reference.
    if (auto point = app.world_view.marker_point(app.markers[city])) co_return qiv_geometry::Point{point->head_x, point->head_y};
    co_await d.pause(0.05);
  }
  throw Fail{"the world map drew no marker for " + destinations::title(city).format()};
}

const cc::RegisterTest tokyo{"qivapp::cases::qivapp_tokyo_marker_opens_tokyo", [] {
  Planner p;
  return planner_case(p).proves("qiv.canvas").run_body([p](Drive& d) -> Task<void> {
    co_await d.assert_visible("destination_map");
    // Index 1 is Tokyo in the markers as in the routes, so the tap must end at "city-1".
    auto at = co_await marker_point(d, p.state(), 1);
    co_await d.tap_at("destination_map", at);
    co_await d.assert_route("city-1");
    co_await d.assert_text("trip_title", "Tokyo");
  });
}};

const cc::RegisterTest ignored{"qivapp::cases::qivapp_invalid_deep_links_and_marker_tags_are_ignored", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await d.navigate("settings");
    // In turn: one past the last index 27, no digits, a letter after an allowed "+3", 10,000
    // characters without the prefix, and a number of 9,995 digits that overflows any integer type.
    const std::vector<std::string> keys = {"city-28", "city-", "city-+3x", std::string(10000, '7'),
                                           "city-" + std::string(9995, '9')};
    for (const std::string& key : keys)
      Drive::check(!qiv_core::nav::navigate(key), "\"" + key.substr(0, 20) + "\" opened a page");
    // A refused key must also leave the current page alone, not fall back to Discover.
    co_await d.assert_route("settings");
    // Markers whose tags name no city: a tap on them opens nothing.
    const AppState& app = p.state();
    // Out of range, not a number, empty and negative.
    for (const char* tag : {"28", "x", "", "-1"}) {
      auto id = app.world.add_marker(qiv_piece_map::Marker::at({0, 0}).tagged(tag));
      // Writes the tap signal directly, as if the map had reported a tap on this marker, so no
      // screen position is needed.
      app.world.tap().set(qiv_piece_map::MapTap{{0, 0}, 1, 1, id});
      // Runs the reactions now; otherwise the next tag could overwrite this tap before anything
      // had seen it.
      qiv_reactive::flush_sync();
    }
    co_await d.assert_route("settings");
    // A valid key must still work after all the refused ones.
    co_await d.navigate("city-3");
    co_await d.assert_text("trip_title", "London");
  });
}};

// ---- appearance

const cc::RegisterTest theme{"qivapp::cases::qivapp_theme_toggle_switches_the_appearance", [] {
  Planner p;
  return planner_case(p).run_body([p](Drive& d) -> Task<void> {
    co_await d.navigate("settings");
    // The starting appearance depends on where the case runs, so the expected texts are derived
    // from it.
    const bool dark = qiv_core::dark_mode();
    co_await d.assert_text("theme_toggle", dark ? "Light mode" : "Dark mode");
    co_await d.tap("theme_toggle");
    co_await d.assert_text("theme_toggle", dark ? "Dark mode" : "Light mode");
    Drive::check(qiv_core::dark_mode() == !dark, "the appearance did not switch");
    // The second tap checks the way back and leaves the appearance as it was found.
    co_await d.tap("theme_toggle");
    co_await d.assert_text("theme_toggle", dark ? "Light mode" : "Dark mode");
  });
}};

// ---- tour: the stops scripts/run-demo saves.

const cc::RegisterTest tour{"qivapp::cases::qivapp_tour", [] {
  Planner p;
  // The names match the `shot` calls in the body, in the same order.
  return planner_case(p).shots({"01-discover", "02-tokyo", "03-form", "04-trip", "05-settings", "06-dark"})
      .run_body([p](Drive& d) -> Task<void> {
        co_await d.assert_visible("destination_map");
        co_await d.wait_idle();
        co_await d.pause(0.5);  // the map's tiles
        co_await d.shot("01-discover");
        auto at = co_await marker_point(d, p.state(), 1);
        co_await d.tap_at("destination_map", at);
        co_await d.assert_route("city-1");
        co_await d.pause(0.5);
        co_await d.shot("02-tokyo");
        co_await set_departure(d, "2026-04-03");
        co_await d.set_value("stay_slider", 6);
        co_await d.select("ticket_picker", 1);
        co_await d.select("interest_picker", 1);
        co_await d.input("trip_name", "Cherry blossoms");
        // Brings the end of the form into view, so the picture shows the filled fields and the tap
        // finds its button.
        co_await d.reveal("save_trip");
        co_await d.shot("03-form");
        co_await d.tap("save_trip");
        co_await d.assert_route("trip");
        co_await d.shot("04-trip");
        co_await d.navigate("settings");
        co_await d.shot("05-settings");
        // The toggle flips whatever is set, so it is tapped only from light; a planner that is
        // already dark would otherwise end up light in the last picture.
        if (!qiv_core::dark_mode()) co_await d.tap("theme_toggle");
        co_await d.navigate("discover");
        co_await d.pause(0.5);
        co_await d.shot("06-dark");
        qiv_core::set_appearance(2);  // back to the desktop's appearance
      });
}};

// The discover page in the language the planner was launched in.
const cc::RegisterTest tour_discover{"qivapp::cases::qivapp_tour_discover", [] {
  Planner p;
  // Does not use `planner_case`, whose builder sets a locale and would override the language of
  // the launch.
  return Case().gui().shots({"discover"}).build_page([app = p.app] {
    *app = AppState::starting(CalendarDate{2026, 1, 31});
    return root_for(**app);
  }).run_body([](Drive& d) -> Task<void> {
    co_await d.assert_visible("destination_map");
    co_await d.wait_idle();
    co_await d.pause(0.5);
    co_await d.shot("discover");
  });
}};

}  // namespace
}  // namespace qivapp::cases
