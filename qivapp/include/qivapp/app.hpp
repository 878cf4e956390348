#pragma once
// Qiv Travel: the root piece, the window options and the page builders.
//
//   qiv::launch(qivapp::res::window_options(), [] { return qivapp::root(); });
//
// The page builders read the planner's state from the environment that `root` provides, so
// they are built inside it (a test provides its own with `with_state`).

#include <cstddef>
#include <optional>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_piece_map/map_view.hpp"
#include "qiv_piece_map_canvas/view.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/window.hpp"
#include "qivapp/page.hpp"
#include "qivapp/trip.hpp"

namespace qivapp {

// Everything the planner remembers while it runs; nothing is stored.
struct AppState {
  qiv_reactive::Signal<std::vector<Page>> stack;  // the navigation stack; empty: Discover
  Draft draft;
  qiv_reactive::Signal<std::optional<Trip>> saved;
  // The discover page's world map (drawn by this program from the offline world) and its
  // markers, one per city in index order.
  qiv_piece_map_canvas::CanvasMapView world_view;
  qiv_piece_map::MapView world;
  std::vector<qiv_piece_map::MarkerId> markers;

  // Fresh signals in the current scope, with the launch's initial values for `today`: the
  // world map over longitude 15, latitude 22 at zoom 0.7 with a marker on every city.
  static AppState starting(const CalendarDate& today);
};

// A map drawn from the offline world, light or dark with the appearance.
qiv_piece_map_canvas::CanvasMapView offline_map(double lng, double lat, double zoom);

// The markers' colour.
inline constexpr qiv_geometry::Color kMarkerRed{0.86, 0.2, 0.18, 1};
// A city's marker in the current locale (tracked): its title, position and index as tag.
qiv_piece_map::Marker city_marker(std::size_t index);
// The city a marker tag names: its decimal index, below 28; anything else names none.
std::optional<std::size_t> city_of_tag(std::string_view tag);
// Keeps every marker of `app.world` in the current locale, and opens the city whose marker
// is tapped (the stack then holds that city alone).
void follow_world_map(const AppState& app);

// The navigation's selection over the stack: reads the last page (Discover when the stack is
// empty); writing Discover empties the stack, writing any other page makes it the only one.
class SelectedPage {
 public:
  explicit SelectedPage(qiv_reactive::Signal<std::vector<Page>> stack) : stack_(stack) {}
  Page peek() const;
  Page read() const;
  void write(Page page) const;
  void write_preview(Page page) const { write(page); }
  void write_commit(Page page) const { write(page); }
  void write_teardown() const {}
  // Goes one level deeper: the page goes on top of the stack.
  void push(Page page) const;

 private:
  qiv_reactive::Signal<std::vector<Page>> stack_;
};

// The state of the planner being built (fatal outside `root` or `with_state`).
AppState state();
// Builds `piece` with `state` as the planner's state.
qiv_core::AnyPiece with_state(AppState state, qiv_core::AnyPiece piece);

qiv_core::AnyPiece root();
// The root over a given state (tests and tours keep a copy to reach the map and the draft).
qiv_core::AnyPiece root_for(AppState app);

// The pages, and the artwork of a city (16:9, the full width).
qiv_core::AnyPiece home();
qiv_core::AnyPiece city_page(std::size_t index);
qiv_core::AnyPiece trip_page();
qiv_core::AnyPiece settings();

// A city's artwork, the full width at 16:9 and cropped to it, named for accessibility by the
// city's title.
class Photo : public qiv_pieces::Decorate<Photo> {
 public:
  explicit Photo(std::size_t index) : index_(index) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  std::size_t index_;
};
inline Photo photo(std::size_t index) { return Photo(index); }
// The page builder of a page.
qiv_core::AnyPiece page_content(Page page);

namespace res {
// Title from app_title (following the locale), 1040 × 860 content, at least 320 × 400,
// version mark "0.2.0", the seven compiled catalogs with English as the fallback.
qiv_spec::WindowOptions window_options();
}  // namespace res

}  // namespace qivapp
