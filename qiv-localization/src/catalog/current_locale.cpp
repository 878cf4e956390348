// The formatting operations that follow the current locale: each reads the locale signal with
// dependency tracking and delegates to its _in form.
#include "qiv_localization/catalog.hpp"
#include "qiv_localization/collate.hpp"
#include "qiv_localization/datetime.hpp"
#include "qiv_localization/decimal.hpp"
#include "qiv_localization/search.hpp"

namespace qiv_localization {

namespace decimal {
std::string format_decimal(unsigned fraction_digits, double value) {
  return format_decimal_in(locale().get(), fraction_digits, value);
}
std::string format_percent(unsigned fraction_digits, double value) {
  return format_percent_in(locale().get(), fraction_digits, value);
}
}  // namespace decimal

std::string NumberFormat::format(double value) const { return format_in(locale().get(), value); }
std::optional<double> NumberFormat::parse(std::string_view text) const { return parse_in(locale().get(), text); }

namespace datetime {
std::string format_date(DateFields fields, double seconds) {
  return format_date_in(locale().get(), fields, seconds);
}
}  // namespace datetime

namespace collate {
std::weak_ordering compare(std::string_view a, std::string_view b) { return compare_in(locale().get(), a, b); }
}  // namespace collate

namespace search {
bool matches_search(std::string_view text, std::string_view query) {
  return matches_search_in(locale().get(), text, query);
}
}  // namespace search

}  // namespace qiv_localization
