#pragma once
// The trip being planned (`Draft`, one signal per form field) and the trip it was saved as.
//
//   Draft draft = Draft::starting(local_today());
//   saved.set(draft.snapshot(city));

#include <cstddef>
#include <string>

#include "qiv_localization/localized_text.hpp"
#include "qiv_reactive/signal.hpp"
#include "qivapp/calendar.hpp"

namespace qivapp {

// A saved trip: the form's values when it was saved, and the city it was planned for.
struct Trip {
  std::size_t city = 0;
  CalendarDate departure;
  double stay = 4;        // nights
  double travelers = 2;
  std::size_t ticket = 0;
  std::size_t interest = 0;
  std::string name;
  bool round_trip = true;
  bool operator==(const Trip&) const = default;
};

struct Draft {
  qiv_reactive::Signal<CalendarDate> departure;
  qiv_reactive::Signal<double> stay;
  qiv_reactive::Signal<double> travelers;
  qiv_reactive::Signal<std::size_t> ticket;
  qiv_reactive::Signal<std::size_t> interest;
  qiv_reactive::Signal<std::string> name;
  qiv_reactive::Signal<bool> round_trip;

  // The values a launch starts with: departure a month (30 days) after `today`, 4 nights,
  // 2 travellers, economy, a little of everything, no name, a round trip. The signals belong
  // to the current scope.
  static Draft starting(const CalendarDate& today);
  // Every field, read without tracking, as the trip for `city`.
  Trip snapshot(std::size_t city) const;
};

// Titles of the ticket classes and interests: 0, 1, and anything else is the third.
qiv_localization::LocalizedText ticket_title(std::size_t index);
qiv_localization::LocalizedText interest_title(std::size_t index);
// The departure plus the stay rounded to whole days (half away from zero); a stay that is not
// a finite number adds nothing.
CalendarDate return_date(const CalendarDate& departure, double nights);

}  // namespace qivapp
