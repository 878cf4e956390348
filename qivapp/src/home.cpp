// The discover page: the hero artwork, the collection's heading and the world map.
#include "pages.hpp"

namespace qivapp {

using namespace pages;

AnyPiece home() {
  AppState app = state();
  SelectedPage selected(app.stack);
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
  auto map_section = column(label(str::map_heading()).preset(LabelStyle::headline()), note(str::map_unavailable()))
                         .spacing(Space::Sm)
                         .padding(Space::Md);
  return scroll(column(photo(0).id("home_photo"), std::move(intro), std::move(map_section)).spacing(Space::Sm))
      .id("home_screen")
      .any();
}

}  // namespace qivapp
