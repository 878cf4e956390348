// The discover page: the hero artwork, the collection's heading and the world map.
#include "pages.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_piece_map_canvas/canvas_map.hpp"

namespace qivapp {

using namespace pages;
using qiv_piece_map::MapStatus;

namespace {

// The world map with its hint, its camera buttons and what it says while it cannot show yet.
AnyPiece world_map(qiv_piece_map_canvas::CanvasMapView view) {
  auto world = view.map();
  auto status = world.status();
  // Makes a condition for one kind of status. The status is read when the condition runs, not
  // here, so each note can come and go as the map loads, becomes ready or fails.
  auto is = [status](MapStatus::Kind kind) { return [status, kind] { return status.get().kind == kind; }; };
  // The actions hold their own copy of the map handle, since they run long after this function has
  // returned. The bounds give longitude first: from -130, -40 to 155, 65 they take in every city
  // of the table, from Vancouver at -123.12 to Sydney at 151.21 and from Melbourne at -37.81 to
  // Moscow at 55.75.
  auto buttons = row(button(str::map_world())
                         .compact()
                         .action([world] { world.fit_bounds({-130, -40}, {155, 65}, 24); })
                         .id("map_world"),
                     button(str::map_zoom_in()).compact().action([world] { world.zoom_by(1); }).id("map_zoom_in"),
                     button(str::map_zoom_out()).compact().action([world] { world.zoom_by(-1); }).id("map_zoom_out"))
                     .spacing(Space::Sm);
  // The three notes answer to different kinds, so at most one shows at a time. The buttons stay in
  // every state, while the map itself is left out only after a failure.
  return column(qiv_core::when(is(MapStatus::Kind::Ready), [] { return note(str::map_hint()).any(); }),
                std::move(buttons),
                qiv_core::when(is(MapStatus::Kind::Loading), [] { return note(str::map_loading()).any(); }),
                qiv_core::when(is(MapStatus::Kind::Failed), [] { return note(str::map_unavailable()).any(); }),
                qiv_core::when([status] { return !status.get().is_failed(); },
                               [view] {
                                 // The height is fixed at 320 and the width is left open, to be
                                 // taken from the parent by growing.
                                 return map_area(view)
                                     .frame(std::optional<double>(), std::optional<double>(320))
                                     .grow(Dimension::Width)
                                     .id("destination_map")
                                     .any();
                               }))
      .spacing(Space::Sm)
      .any();
}

}  // namespace

// Builds the page around the world view kept in the planner's state, so the map and the city
// markers made at launch are reused and not created again on each visit.
AnyPiece home() {
  AppState app = state();
  SelectedPage selected(app.stack);
  // Both buttons replace the navigation stack with a single page, unlike the city page's save
  // button, which pushes on top of what is there.
  auto intro = column(label(str::collection(static_cast<double>(kCityCount))).preset(LabelStyle::title()),
                      label(str::choose_city()).preset(LabelStyle::headline()), note(str::escape_caption()),
                      row(button(str::my_trip())
                              .style(ButtonStyle::Prominent)
                              .action([selected] { selected.write(Page::trip()); })
                              .id("open_trip"),
                          button(str::preferences()).action([selected] { selected.write(Page::settings()); }).id("open_settings"))
                          .spacing(Space::Sm))
                   .spacing(Space::Sm)
                   .padding(Space::Md);
  auto map_section = column(label(str::map_heading()).preset(LabelStyle::headline()), world_map(app.world_view))
                         .spacing(Space::Sm)
                         .padding(Space::Md);
  return scroll(column(photo(0).id("home_photo"), std::move(intro), std::move(map_section)).spacing(Space::Sm))
      .id("home_screen")
      .any();
}

}  // namespace qivapp
