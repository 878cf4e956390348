#include "qivapp/calendar.hpp"

#include <ctime>

namespace qivapp {

namespace dt = qiv_localization::datetime;

CalendarDate local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, static_cast<std::uint8_t>(local.tm_mon + 1),
                      static_cast<std::uint8_t>(local.tm_mday)};
}

CalendarDate add_days(const CalendarDate& date, long long days) {
  return dt::civil_from_days(dt::days_from_civil(date) + days);
}

std::string iso_date(const CalendarDate& date) {
  return dt::iso(qiv_localization::DateFields::YMD, date, {});
}

}  // namespace qivapp
