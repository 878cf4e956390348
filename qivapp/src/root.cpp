// The root piece: the planner's state, its navigation and the window title.
#include "pages.hpp"
#include "qiv/launch_hooks.hpp"
#include "qiv/localization.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/lifecycle/identity.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_core/windows/window_handle.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/effect.hpp"
#include "qivapp/destinations.hpp"
#include "standins.hpp"

namespace qivapp {

using namespace pages;

namespace {

// The planner speaks American English for every English locale.
void settle_locale() {
  const std::string locale = qiv_localization::locale().get_untracked();
  if (locale.starts_with("en") && locale != "en-US") qiv_localization::set_locale("en-US");
}

// Until the engine's navigation takes routes itself, the planner does: a deep link at launch
// (QIV_DEEPLINK) or a route request naming a page opens it; any other route opens nothing.
void take_routes(SelectedPage selected) {
  auto& hooks = qiv::launch_hooks();
  if (hooks.navigate) return;
  hooks.navigate = [selected](const std::string& route) {
    auto page = Page::from_key(route);
    if (!page) return false;
    selected.write(*page);
    return true;
  };
  hooks.launch_deep_link = [] { return qiv_process::env("QIV_DEEPLINK"); };
  hooks.current_route = [selected] { return std::optional<std::string>(selected.peek().key()); };
  hooks.handle_route_request = [](const std::string& route) {
    if (!qiv::launch_hooks().navigate(route))
      qiv_process::log::warn("qivapp", "route request \"{}\" did not match a page", route);
  };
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

AnyPiece root() {
  settle_locale();
  AppState app = AppState::starting(local_today());
  follow_world_map(app);
  take_routes(SelectedPage(app.stack));
  follow_title();
  std::vector<standin::NavEntry> entries;
  entries.push_back({Page::discover(), into_text(str::discover())});
  for (std::size_t i = 0; i < kCityCount; ++i) entries.push_back({Page::city(i), into_text(destinations::title(i))});
  entries.push_back({Page::trip(), into_text(str::my_trip())});
  entries.push_back({Page::settings(), into_text(str::preferences())});
  return with_state(app, standin::sidebar_nav(into_text(str::app_title()), std::move(entries), SelectedPage(app.stack),
                                              [](Page page) { return page_content(page); }));
}

}  // namespace qivapp
