/*
 * Validates, clamps, prints and parses calendar dates, and converts them to and from day counts
 * relative to 1970-01-01. Formatting, day counting and range limiting all go through clamped()
 * first, so they accept out-of-range fields, whereas parse_iso rejects such a date instead of
 * correcting it.
 */
#include "qiv_spec/controls/datetime.hpp"

#include <algorithm>

namespace qiv_spec::controls::datetime {

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int32_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for an impossible month also keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool QivDate::is_valid() const {
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

QivDate QivDate::clamped() const {
  QivDate out;
  out.year = std::clamp(year, kMinYear, kMaxYear);
  out.month = static_cast<std::uint8_t>(std::clamp<int>(month, 1, 12));
  // The day goes last because its limit depends on the clamped year and month: 2023-02-31 becomes
  // 2023-02-28.
  out.day = static_cast<std::uint8_t>(std::clamp<int>(day, 1, days_in_month(out.year, out.month)));
  return out;
}

std::string QivDate::iso() const {
  QivDate d = clamped();
  std::string out(10, '0');
  auto put = [&](std::size_t at, int value, int width) {
    // Fills the field from its last digit backwards, so unused leading places end up as zeros:
    // month 3 gives "03".
    for (int i = width - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, d.year, 4);
  out[4] = '-';
  put(5, d.month, 2);
  out[7] = '-';
  put(8, d.day, 2);
  return out;
}

std::optional<QivDate> QivDate::parse_iso(std::string_view text) {
  auto fields = parse_iso_fields(text);
  if (!fields || !fields->is_valid()) return std::nullopt;
  return fields;
}

// Checks the layout and digits only: "2023-02-31" comes back with those fields, and parse_iso then
// turns it down.
std::optional<QivDate> QivDate::parse_iso_fields(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  return QivDate{*y, static_cast<std::uint8_t>(*m), static_cast<std::uint8_t>(*d)};
}

// Howard Hinnant's civil-from-days algorithms.
std::int64_t QivDate::days_since_epoch() const {
  // Years are counted from March, which puts the leap day at the end, and grouped in eras of 400
  // years or 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, mp 10 and doy 306; doe is
  // then 135080, and 4 · 146097 + 135080 - 719468 gives 0.
  QivDate d = clamped();
  std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (d.month + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

QivDate QivDate::from_days_since_epoch(std::int64_t days) {
  constexpr std::int64_t kFirst = -719162;   // 0001-01-01
  constexpr std::int64_t kLast = 2932896;    // 9999-12-31
  // Clamping before the shift keeps the sum from overflowing and the year within four digits.
  std::int64_t z = std::clamp(days, kFirst, kLast) + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days, so that dividing by 365 gives the year of the era:
  // 135080 becomes 134991, hence year 369.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return QivDate{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

QivDate clamp_date(QivDate date, const std::optional<QivDate>& earliest, const std::optional<QivDate>& latest) {
  QivDate d = date.clamped();
  if (earliest && d < earliest->clamped()) d = earliest->clamped();
  // The latest date is applied last, so it wins when earliest lies after it.
  if (latest && d > latest->clamped()) d = latest->clamped();
  return d;
}

}  // namespace qiv_spec::controls::datetime
