// Dates and times from seconds since 1970-01-01T00:00:00 UTC, always proleptic Gregorian and
// in UTC (never the process's time zone).
#pragma once

#include <string>
#include <string_view>

#include "qiv_localization/fluent_value.hpp"

namespace qiv_localization {

// Which fields a date text shows.
enum class DateFields { Y, YM, M, MD, YMD, HM, HMS };

namespace datetime {

using fluent::Date;
using fluent::Time;

std::string format_date_in(std::string_view locale, DateFields fields, double seconds);
std::string format_date(DateFields fields, double seconds);
// The plain ISO-like form: "2024-05-17", "10:30:15", ...
std::string iso(DateFields fields, const Date& date, const Time& time);

// Proleptic Gregorian calendar arithmetic on days since 1970-01-01.
Date civil_from_days(long long days);
long long days_from_civil(const Date& date);

}  // namespace datetime
}  // namespace qiv_localization
