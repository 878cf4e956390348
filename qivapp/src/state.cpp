/*
 * Creates the planner's shared state and keeps its maps and navigation in step with it. The state
 * is made once, put in the environment around the root piece and fetched from there by the pages
 * as they are built. Effects reload a map's style when the appearance changes, retitle the markers
 * when the locale changes and turn a tap on a marker into a page selection. The stack of pages is
 * the single record of where the user is.
 */
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/environment.hpp"
#include <memory>

#include "qiv_piece_map_canvas/world.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qivapp/destinations.hpp"
#include "qiv_process/panic.hpp"
#include "qivapp/app.hpp"

namespace qivapp {

using qiv_reactive::Signal;

AppState AppState::starting(const CalendarDate& today) {
  auto view = offline_map(15, 22, 0.7);
  AppState app{Signal<std::vector<Page>>(std::vector<Page>{}), Draft::starting(today),
               Signal<std::optional<Trip>>(std::nullopt), view, view.map(), {}};
  qiv_reactive::untrack([&] {
    // Markers are added in city order, so markers[i] belongs to city i; follow_world_map relies on
    // that when it retitles them.
    for (std::size_t i = 0; i < kCityCount; ++i) app.markers.push_back(app.world.add_marker(city_marker(i)));
  });
  return app;
}

qiv_piece_map_canvas::CanvasMapView offline_map(double lng, double lat, double zoom) {
  namespace world = qiv_piece_map_canvas::world;
  qiv_piece_map_canvas::CanvasMapView view(lng, lat, zoom);
  // The world's own colours follow the appearance: the style is loaded again when it changes.
  auto shown_dark = std::make_shared<std::optional<bool>>();
  qiv_reactive::Effect([view, shown_dark] {
    const bool dark = qiv_core::dark_mode();
    // The optional starts empty, which equals neither true nor false, so the first run always
    // loads a style. Later runs load only on a real change.
    if (*shown_dark == dark) return;
    *shown_dark = dark;
    qiv_reactive::untrack([&] { view.load(world::style(dark), {{world::kSourceName, world::source()}}); });
  });
  return view;
}

// The title is formatted at the call, so a marker keeps its language until a new one replaces it.
// The tag is the index in decimal, which city_of_tag reads back after a tap.
qiv_piece_map::Marker city_marker(std::size_t index) {
  const auto info = destinations::info(index);
  return qiv_piece_map::Marker::at({info.longitude, info.latitude})
      .titled(destinations::title(index).format())
      .tagged(std::to_string(index))
      .colored(kMarkerRed);
}

// Borrows the page key parser and its range check: "5" becomes "city-5" and gives 5, while "trip"
// becomes "city-trip" and gives nothing.
std::optional<std::size_t> city_of_tag(std::string_view tag) {
  auto page = Page::from_key("city-" + std::string(tag));
  if (!page || !page->is_city()) return std::nullopt;
  return page->city_index();
}

void follow_world_map(const AppState& app) {
  qiv_reactive::Effect([world = app.world, markers = app.markers] {
    (void)qiv_localization::locale().get();
    for (std::size_t i = 0; i < markers.size(); ++i) {
      auto marker = city_marker(i);
      qiv_reactive::untrack([&] { world.update_marker(markers[i], std::move(marker)); });
    }
  });
  qiv_reactive::Effect([world = app.world, stack = app.stack] {
    auto tap = world.tap().get();
    // A tap that hit no marker, a marker that no longer exists and a tag that names no city all
    // leave the selection alone.
    if (!tap || !tap->marker) return;
    auto marker = world.marker(*tap->marker);
    if (!marker) return;
    if (auto city = city_of_tag(marker->tag)) qiv_reactive::untrack([&] { SelectedPage(stack).write(Page::city(*city)); });
  });
}

// Reads the top of the stack without subscribing the caller; read does the same with tracking. An
// empty stack means Discover in both.
Page SelectedPage::peek() const {
  return stack_.with_untracked([](const std::vector<Page>& s) { return s.empty() ? Page::discover() : s.back(); });
}

Page SelectedPage::read() const {
  return stack_.with([](const std::vector<Page>& s) { return s.empty() ? Page::discover() : s.back(); });
}

// Replaces the whole stack, dropping pages pushed earlier. Discover is stored as an empty stack
// and not as an entry, so from city 3 a write of Discover turns [city-3] into [].
void SelectedPage::write(Page page) const {
  if (page == Page::discover()) {
    stack_.set({});
  } else {
    stack_.set({page});
  }
}

// Keeps what is beneath: [city-3] becomes [city-3, trip].
void SelectedPage::push(Page page) const {
  stack_.update([&](std::vector<Page>& s) { s.push_back(page); });
}

// Works only inside a piece wrapped by with_state, which stores the state under its type;
// elsewhere it throws.
AppState state() {
  auto found = qiv_core::environment<AppState>();
  if (!found) throw qiv_process::Panic("qivapp: a page was built outside the planner's root");
  return *found;
}

qiv_core::AnyPiece with_state(AppState state, qiv_core::AnyPiece piece) {
  return qiv_core::with_environment(std::move(state), std::move(piece));
}

}  // namespace qivapp
