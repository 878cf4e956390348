/*
 * Reads the system's local date and moves dates by going through a day count, so month and year
 * ends need no special case.
 */
#include "qivapp/calendar.hpp"

#include <ctime>

namespace qivapp {

CalendarDate local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so 126 and 0 become January 2026.
  return CalendarDate{local.tm_year + 1900, static_cast<std::uint8_t>(local.tm_mon + 1),
                      static_cast<std::uint8_t>(local.tm_mday)};
}

CalendarDate add_days(const CalendarDate& date, long long days) {
  return CalendarDate::from_days_since_epoch(date.days_since_epoch() + days);
}

std::string iso_date(const CalendarDate& date) { return date.iso(); }

}  // namespace qivapp
