#include "qiv_core/build/environment.hpp"
#include "qiv_process/panic.hpp"
#include "qivapp/app.hpp"

namespace qivapp {

using qiv_reactive::Signal;

AppState AppState::starting(const CalendarDate& today) {
  return AppState{Signal<std::vector<Page>>(std::vector<Page>{}), Draft::starting(today),
                  Signal<std::optional<Trip>>(std::nullopt)};
}

Page SelectedPage::peek() const {
  return stack_.with_untracked([](const std::vector<Page>& s) { return s.empty() ? Page::discover() : s.back(); });
}

Page SelectedPage::read() const {
  return stack_.with([](const std::vector<Page>& s) { return s.empty() ? Page::discover() : s.back(); });
}

void SelectedPage::write(Page page) const {
  if (page == Page::discover()) {
    stack_.set({});
  } else {
    stack_.set({page});
  }
}

void SelectedPage::push(Page page) const {
  stack_.update([&](std::vector<Page>& s) { s.push_back(page); });
}

AppState state() {
  auto found = qiv_core::environment<AppState>();
  if (!found) throw qiv_process::Panic("qivapp: a page was built outside the planner's root");
  return *found;
}

qiv_core::AnyPiece with_state(AppState state, qiv_core::AnyPiece piece) {
  return qiv_core::with_environment(std::move(state), std::move(piece));
}

}  // namespace qivapp
