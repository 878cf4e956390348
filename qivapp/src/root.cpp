// The root piece: the planner's state, its navigation and the window title.
#include "pages.hpp"
#include "qiv/localization.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/lifecycle/identity.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_core/windows/window_handle.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/effect.hpp"
#include "qivapp/destinations.hpp"
#include "qiv_pieces/nav.hpp"

namespace qivapp {

using namespace pages;

namespace {

// The planner speaks American English for every English locale.
void settle_locale() {
  const std::string locale = qiv_localization::locale().get_untracked();
  if (locale.starts_with("en") && locale != "en-US") qiv_localization::set_locale("en-US");
}

// The window's title follows the locale (the launch sets it once, from app_title).
void follow_title() {
  qiv_reactive::Effect([] {
    std::string title = str::app_title().format();
    if (auto window = qiv_core::windows::initial_window())
      qiv_reactive::untrack([&] { window->set_title(qiv_core::decorate_window_title(title)); });
  });
}

}  // namespace

AnyPiece page_content(Page page) {
  switch (page.kind()) {
    case Page::Kind::Discover: return home();
    case Page::Kind::City: return city_page(page.city_index());
    case Page::Kind::Trip: return trip_page();
    case Page::Kind::Settings: return settings();
  }
  return home();
}

AnyPiece root() { return root_for(AppState::starting(local_today())); }

AnyPiece root_for(AppState app) {
  settle_locale();
  follow_world_map(app);
  follow_title();
  std::vector<NavItem<Page>> cities;
  for (std::size_t i = 0; i < kCityCount; ++i) cities.push_back(item(Page::city(i), destinations::title(i)));
  // No persistence key: every launch starts on Discover unless a deep link names a page.
  return with_state(app, nav<Page>(SelectedPage(app.stack))
                             .title(str::app_title())
                             .items(std::tuple{item(Page::discover(), str::discover()), std::move(cities),
                                               item(Page::trip(), str::my_trip()), item(Page::settings(), str::preferences())})
                             .destination([](Page page) { return page_content(page); })
                             .id("city_sidebar")
                             .any());
}

}  // namespace qivapp
