/*
 * Creates the draft's signals, copies them into a plain trip and works out titles and the return
 * date. A trip is a value apart from the form, so later edits do not reach it.
 */
#include "qivapp/trip.hpp"

#include <cmath>

#include "qiv_reactive/runtime.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp {

using qiv_reactive::Signal;

Draft Draft::starting(const CalendarDate& today) {
  return Draft{
      Signal<CalendarDate>(add_days(today, 30)),
      Signal<double>(4.0),
      Signal<double>(2.0),
      Signal<std::size_t>(std::size_t{0}),
      Signal<std::size_t>(std::size_t{0}),
      Signal<std::string>(std::string()),
      Signal<bool>(true),
  };
}

Trip Draft::snapshot(std::size_t city) const {
  return qiv_reactive::untrack([&] {
    // The values follow the order of Trip's fields, several of which share a type, so a swap could
    // compile unnoticed.
    return Trip{city,
                departure.get(),
                stay.get(),
                travelers.get(),
                ticket.get(),
                interest.get(),
                name.get(),
                round_trip.get()};
  });
}

qiv_localization::LocalizedText ticket_title(std::size_t index) {
  switch (index) {
    case 0: return res::str::ticket_economy();
    case 1: return res::str::ticket_business();
    default: return res::str::ticket_first_class();
  }
}

qiv_localization::LocalizedText interest_title(std::size_t index) {
  switch (index) {
    case 0: return res::str::interest_mixed();
    case 1: return res::str::interest_culture();
    default: return res::str::interest_nature();
  }
}

CalendarDate return_date(const CalendarDate& departure, double nights) {
  // Past the calendar's last year anyway; keeps the conversion defined.
  constexpr double kLongest = 1e8;
  // This must come before the clamp: fmin ignores a NaN and would return the limit, adding 100
  // million days. With finite input, 2.5 nights round to 3.
  if (!std::isfinite(nights)) return departure;
  const double days = std::round(std::fmax(std::fmin(nights, kLongest), -kLongest));
  return add_days(departure, static_cast<long long>(days));
}

}  // namespace qivapp
