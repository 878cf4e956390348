#pragma once
// Calendar dates of the planner (proleptic Gregorian), and the text forms its catalogs take.

#include <string>

#include "qiv_localization/datetime.hpp"

namespace qivapp {

using CalendarDate = qiv_localization::datetime::Date;

// Today in the local calendar of this machine.
CalendarDate local_today();
// The date `days` later (earlier when negative).
CalendarDate add_days(const CalendarDate& date, long long days);
// The ISO 8601 calendar text that DATETIME reads: 2026-03-01.
std::string iso_date(const CalendarDate& date);

}  // namespace qivapp
