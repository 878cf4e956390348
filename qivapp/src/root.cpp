// The root piece: the planner's state, its navigation and the window title.
#include "pages.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv/localization.hpp"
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

// The sidebar's navigation controller: its segment is the page's key, a deep link or route
// request naming a page opens it, and back leaves a page pushed above another.
void register_pages(SelectedPage selected, qiv_reactive::Signal<std::vector<Page>> stack) {
  namespace nav = qiv_core::nav;
  nav::NavController controller;
  controller.is_active = [] { return true; };
  controller.current_segment = [selected] { return selected.peek().key(); };
  controller.segments = [selected] { return std::vector<std::string>{selected.peek().key()}; };
  controller.open = [selected](const std::string& segment) {
    auto page = segment.empty() ? std::optional<Page>(Page::discover()) : Page::from_key(segment);
    if (!page) return false;
    selected.write(*page);
    return true;
  };
  controller.back = [stack] {
    if (stack.with_untracked([](const std::vector<Page>& s) { return s.size() < 2; })) return false;
    stack.update([](std::vector<Page>& s) { s.pop_back(); });
    return true;
  };
  controller.apply_pending = [open = controller.open](std::vector<std::string>& pending) {
    if (pending.empty() || !open(pending.front())) return false;
    pending.erase(pending.begin());
    return true;
  };
  const nav::NavToken token = nav::register_nav(std::move(controller));
  qiv_reactive::Scope::on_cleanup([token] { nav::unregister_nav(token); });
  qiv_reactive::Effect([stack] {
    stack.track();
    qiv_core::nav::note_navigation();
  });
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
  register_pages(SelectedPage(app.stack), app.stack);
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
