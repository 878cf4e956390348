// The saved trip, or an invitation to plan one.
#include "pages.hpp"
#include "qiv_core/build/when.hpp"
#include "qivapp/destinations.hpp"

namespace qivapp {

using namespace pages;

namespace {

// Built only while a trip is saved; reads it only here.
AnyPiece saved_trip(AppState app) {
  const Trip trip = *app.saved.get_untracked();
  SelectedPage selected(app.stack);
  const std::string departure = iso_date(trip.departure);
  auto details = column(label(str::departing_on(departure)).id("saved_departure"),
                        qiv_core::when([round = trip.round_trip] { return round; },
                                       [trip] {
                                         return label(str::return_on(iso_date(return_date(trip.departure, trip.stay))))
                                             .id("saved_return")
                                             .any();
                                       }),
                        label(str::stay_length(trip.stay)).id("saved_stay"),
                        label(str::traveler_count(trip.travelers)).id("saved_travelers"),
                        label(interest_title(trip.interest)).id("saved_interest"),
                        label(ticket_title(trip.ticket)).id("saved_ticket"),
                        label(trip.round_trip ? str::round_trip() : str::one_way()).id("saved_trip_type"))
                     .spacing(Space::Sm);
  auto name = trip.name.empty() ? label(str::trip_name_hint()) : label(trip.name);
  return column(photo(trip.city).id("saved_photo"), note(str::trip_saved()),
                label(destinations::title(trip.city)).preset(LabelStyle::large_title()).id("saved_city"),
                std::move(name).preset(LabelStyle::title()).id("saved_name"),
                std::move(details).padding(Space::Lg).card().corner_radius(Radius::Lg),
                button(str::edit_trip())
                    .style(ButtonStyle::Prominent)
                    .action([selected, city = trip.city] { selected.write(Page::city(city)); })
                    .id("edit_trip"),
                note(str::saved_note()))
      .spacing(Space::Md)
      .any();
}

}  // namespace

AnyPiece trip_page() {
  AppState app = state();
  return scroll(column(qiv_core::when([saved = app.saved] { return saved.with([](const auto& t) { return t.has_value(); }); },
                               [app] { return saved_trip(app); })
                    .otherwise([] { return label(str::trip_empty()).preset(LabelStyle::title()).any(); }))
                    .padding(Space::Xl))
      .id("saved_screen")
      .any();
}

}  // namespace qivapp
