/*
 * Converts between Unix seconds and HTTP date text through a day count where day 0 is 1 January
 * 1970. Writing splits the seconds into a day and a time of day and turns the day into a calendar
 * date; parsing collects time, day, month and year from tokens, checks them and goes the opposite
 * way. The two calendar functions are inverses, which parse uses to detect days that do not exist.
 */
#include "http_date.hpp"

#include <array>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http::http_date {

namespace {

// Starts at Thursday because day 0 was one; the index is the day number modulo 7.
constexpr std::array<std::string_view, 7> weekdays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void two_digits(std::string& out, unsigned n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Counts from 1 March of year 0 in eras of 400 years (146097 days), so a leap day falls at the end
// of its year. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era and day 306
// of that year. That gives month index 10, which is January, and the year moves on from 1969 to
// 1970.
Civil civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// The colon (0x3A) is no delimiter, so 08:49:37 stays one token, while the hyphen is one and
// splits 06-Nov-94 into three.
bool is_delimiter(unsigned char c) noexcept {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// 1*max DIGIT at the start, followed by the end or a non-digit; the value and the digit count.
std::optional<std::pair<unsigned, std::size_t>> leading_number(std::string_view t, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  unsigned value = 0;
  while (n < t.size() && is_digit(t[n])) {
    // One digit too many rejects the token instead of cutting it: 1994 is refused as a day and
    // stays available as the year.
    if (n == max) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(t[n] - '0');
    ++n;
  }
  if (n < min) return std::nullopt;
  return std::pair{value, n};
}

// hms-time = time-field ":" time-field ":" time-field, each 1*2DIGIT; anything after a
// non-digit is ignored.
bool parse_time(std::string_view t, unsigned& h, unsigned& m, unsigned& s) {
  unsigned* fields[3] = {&h, &m, &s};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t n = 0;
    unsigned value = 0;
    // Reads up to three digits so that an overlong field is noticed and refused below.
    while (pos + n < t.size() && is_digit(t[pos + n]) && n < 3) {
      value = value * 10 + static_cast<unsigned>(t[pos + n] - '0');
      ++n;
    }
    if (n == 0 || n > 2) return false;
    *fields[i] = value;
    pos += n;
    if (i < 2) {
      if (pos >= t.size() || t[pos] != ':') return false;
      ++pos;
    }
  }
  return pos == t.size() || !is_digit(t[pos]);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // January and February count as months 10 and 11 of the previous year, matching civil_from_days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string format(std::int64_t t) {
  // Rounds down for negative times, so the seconds stay within 0 to 86399: -1 gives day -1 and
  // 86399, which is Wed, 31 Dec 1969 23:59:59.
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const auto secs = static_cast<unsigned>(t - days * 86400);
  const Civil c = civil_from_days(days);
  std::string out;
  out.reserve(29);
  out.append(weekdays[static_cast<std::size_t>(((days % 7) + 7) % 7)]).append(", ");
  two_digits(out, c.day);
  out.push_back(' ');
  out.append(months[c.month - 1]).push_back(' ');
  // Holds the year to four digits, which keeps the text at 29 characters.
  const auto year = static_cast<unsigned>(c.year < 0 ? 0 : c.year % 10000);
  two_digits(out, year / 100);
  two_digits(out, year % 100);
  out.push_back(' ');
  two_digits(out, secs / 3600);
  out.push_back(':');
  two_digits(out, secs / 60 % 60);
  out.push_back(':');
  two_digits(out, secs % 60);
  out.append(" GMT");
  return out;
}

std::optional<std::int64_t> parse(std::string_view text) {
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  unsigned hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    // Each token fills the first part still missing that it fits, in the order time, day, month,
    // year; others, such as Sun or GMT, are skipped. The day comes before the year, so in
    // 06-Nov-94 the 06 is the day and 94 the year. A failed parse_time may leave a partial value
    // in hour, but a later success overwrites all three fields.
    if (!have_time && parse_time(token, hour, minute, second)) {
      have_time = true;
    } else if (auto d = leading_number(token, 1, 2); !have_day && d) {
      have_day = true;
      day = d->first;
    } else if (!have_month && token.size() >= 3 && [&] {
                 for (unsigned k = 0; k < 12; ++k)
                   if (ascii_iequal(token.substr(0, 3), months[k])) {
                     month = k + 1;
                     return true;
                   }
                 return false;
               }()) {
      have_month = true;
    } else if (auto y = leading_number(token, 2, 4); !have_year && y) {
      have_year = true;
      year = y->first;
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
  // Two-digit years map to 1970 to 2069: 94 becomes 1994 and 37 becomes 2037.
  if (year >= 70 && year <= 99) year += 1900;
  if (year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // A day past the month's end (31 April) is no date.
  const std::int64_t days = days_from_civil(year, month, day);
  // 31 April converts to the same day number as 1 May, so the month comes back as 5 instead of 4.
  if (civil_from_days(days).month != month) return std::nullopt;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace qiv_part_http::http_date
