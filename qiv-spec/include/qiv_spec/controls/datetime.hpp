#pragma once
// Calendar dates of the date controls: proleptic Gregorian, no time of day, no time zone.
//
//   QivDate d{2024, 2, 30};            // not a date
//   d.clamped()                        // 2024-02-29: each field pulled into its range
//   QivDate::parse_iso("2024-05-17")   // the text "datepicker:value" reports carry

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_spec::controls::datetime {

inline constexpr std::int32_t kMinYear = 1;
inline constexpr std::int32_t kMaxYear = 9999;

bool is_leap_year(std::int32_t year);
// 28 to 31; 0 for a month outside 1–12.
int days_in_month(std::int32_t year, int month);

struct QivDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  // Ordered by year, then month, then day.
  auto operator<=>(const QivDate&) const = default;

  // A year in 1–9999, a month in 1–12 and a day that the month has.
  bool is_valid() const;
  // Field by field: the year into 1–9999, the month into 1–12, then the day into that month.
  QivDate clamped() const;
  // "YYYY-MM-DD" of the clamped date.
  std::string iso() const;
  // Exactly four digits, "-", two, "-", two, naming a valid date; none for anything else.
  static std::optional<QivDate> parse_iso(std::string_view text);
  // The same digits read as fields that may name no date ("2024-02-30"), for callers that
  // clamp; none when the text is not of that form.
  static std::optional<QivDate> parse_iso_fields(std::string_view text);

  // Days since 1970-01-01 (negative before it) of the clamped date, and back (clamped).
  std::int64_t days_since_epoch() const;
  static QivDate from_days_since_epoch(std::int64_t days);
};

// The date moved into [earliest, latest] (each optional); the limits themselves are clamped.
QivDate clamp_date(QivDate date, const std::optional<QivDate>& earliest, const std::optional<QivDate>& latest);

}  // namespace qiv_spec::controls::datetime
