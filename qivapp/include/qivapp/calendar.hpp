#pragma once
// Calendar dates of the planner (proleptic Gregorian), and the text forms its catalogs take.

#include <string>

#include "qiv_spec/controls/datetime.hpp"

namespace qivapp {

// The date controls' own date: years 1 to 9999.
using CalendarDate = qiv_spec::controls::datetime::QivDate;

// Today in the local calendar of this machine.
CalendarDate local_today();
// The date `days` later (earlier when negative), kept within years 1 to 9999.
CalendarDate add_days(const CalendarDate& date, long long days);
// The ISO 8601 calendar text that DATETIME reads: 2026-03-01.
std::string iso_date(const CalendarDate& date);

}  // namespace qivapp
