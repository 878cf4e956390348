// The saved trip, or an invitation to plan one.
#include "pages.hpp"
#include "qiv_core/build/when.hpp"
#include "qivapp/destinations.hpp"

namespace qivapp {

using namespace pages;

namespace {

// Built only while a trip is saved; reads it only here.
AnyPiece saved_trip(AppState app) {
  using qiv_spec::Symbol;
  // The optional is dereferenced unchecked, so this may run only in the branch that trip_page()
  // guards with has_value(). The untracked read takes a copy, and every row below is built from
  // that one copy.
  const Trip trip = *app.saved.get_untracked();
  SelectedPage selected(app.stack);
  const std::string departure = iso_date(trip.departure);
  std::vector<AnyPiece> rows;
  // The date goes in as ISO text such as 2026-03-01; the message formats it for the reader's
  // language, so no date wording belongs here.
  rows.push_back(detail_row(Symbol::Calendar, label(str::departing_on(departure)).id("saved_departure")));
  if (trip.round_trip) {
    // The return date is derived from departure and stay at this point: 2026-03-01 with 4 nights
    // gives 2026-03-05. A one-way trip has no such row, so code looking for saved_return must not
    // expect it there.
    rows.push_back(detail_row(Symbol::Calendar,
                              label(str::return_on(iso_date(return_date(trip.departure, trip.stay)))).id("saved_return")));
  }
  rows.push_back(detail_row(Symbol::Moon, label(str::stay_length(trip.stay)).id("saved_stay")));
  rows.push_back(detail_row(Symbol::Person, label(str::traveler_count(trip.travelers)).id("saved_travelers")));
  rows.push_back(detail_row(Symbol::Heart, label(interest_title(trip.interest)).id("saved_interest")));
  rows.push_back(detail_row(Symbol::Airplane, label(ticket_title(trip.ticket)).id("saved_ticket")));
  rows.push_back(detail_row(Symbol::Refresh,
                            label(trip.round_trip ? str::round_trip() : str::one_way()).id("saved_trip_type")));
  // The name exactly as typed; an empty one reads as the hint.
  auto name = trip.name.empty() ? label(str::trip_name_hint()) : label(trip.name);
  // The edit action captures its own copy of the city index, because the local trip is gone by the
  // time the button is pressed. Writing the city page replaces the whole stack, so the saved page
  // is not left underneath.
  return column(photo(trip.city).id("saved_photo"),
                column(note(str::trip_saved()),
                       label(destinations::title(trip.city)).preset(LabelStyle::large_title()).id("saved_city"),
                       std::move(name).preset(LabelStyle::title()).id("saved_name"),
                       column(std::move(rows)).spacing(Space::Md).padding(Space::Lg).card().corner_radius(Radius::Lg),
                       button(str::edit_trip())
                           .style(ButtonStyle::Prominent)
                           .action([selected, city = trip.city] { selected.write(Page::city(city)); })
                           .id("edit_trip"),
                       note(str::saved_note()))
                    .spacing(Space::Md)
                    .padding(Space::Xl))
      .any();
}

// No trip yet: an invitation, and the way back to the cities.
AnyPiece no_trip(SelectedPage selected) {
  // Writing Discover empties the page stack, since an empty stack is what stands for Discover.
  return column(symbol(qiv_spec::Symbol::Suitcase, 48), label(str::trip_empty()).preset(LabelStyle::title()),
                button(str::discover()).action([selected] { selected.write(Page::discover()); }).id("trip_discover"))
      .spacing(Space::Md)
      .padding(Space::Xl)
      .any();
}

}  // namespace

// The condition reduces the saved trip to a yes or no, and that answer picks the branch. Both
// branches sit inside the same scroll, so the saved_screen id is present with or without a trip.
AnyPiece trip_page() {
  AppState app = state();
  return scroll(column(qiv_core::when([saved = app.saved] { return saved.with([](const auto& t) { return t.has_value(); }); },
                                      [app] { return saved_trip(app); })
                           .otherwise([app] { return no_trip(SelectedPage(app.stack)); })))
      .id("saved_screen")
      .any();
}

}  // namespace qivapp
