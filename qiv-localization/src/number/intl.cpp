// The ICU-backed locale services of a bundle, and the functions NUMBER and DATETIME.
//
// Sections: IcuIntl (numbers, plural categories, dates), NUMBER, DATETIME, registration.
#include "qiv_localization/intl.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <unicode/datefmt.h>
#include <unicode/plurrule.h>

#include "qiv_localization/fluent_decimal_text.hpp"
#include "number/caches.hpp"
#include "number/decimal_formatter.hpp"
#include "number/icu_support.hpp"
#include "qiv_localization/datetime.hpp"
#include "qiv_localization/decimal.hpp"

namespace qiv_localization::intl {

using fluent::DateTimeStyle;
using fluent::FluentDateTime;
using fluent::FluentValue;
using fluent::NamedValue;
using fluent::NumberOptions;

namespace {

// The position in this array is what the plural memo stores, so the order must stay in step with
// category_index, whose fallback 5 means "other".
constexpr std::array<std::string_view, 6> kCategories{"zero", "one", "two", "few", "many", "other"};
// Marks a memo slot not yet computed; it cannot clash with the indexes 0 to 5.
constexpr std::uint8_t kUnknown = 0xFF;

// Returns a view of a string literal rather than of the argument, so the result outlives the
// temporary ICU string.
std::string_view category_name(const icu::UnicodeString& s) {
  for (std::string_view n : kCategories) {
    if (s == icu::UnicodeString(n.data(), static_cast<std::int32_t>(n.size()), US_INV)) return n;
  }
  return "other";
}

std::uint8_t category_index(std::string_view name) {
  for (std::size_t k = 0; k < kCategories.size(); ++k) {
    if (kCategories[k] == name) return static_cast<std::uint8_t>(k);
  }
  return 5;
}

// Per-bundle memoizer: everything is built on first use and kept, failures included.
class IcuIntl final : public fluent::Intl {
 public:
  // locale_ is parsed from the member tag_, not from the moved-from parameter, so tag_ must stay
  // declared before locale_.
  explicit IcuIntl(std::string tag) : tag_(std::move(tag)), locale_(detail::parse_locale(tag_)) {}

  // The base class writes whatever ICU cannot take on: infinities, NaN, and any number when the
  // locale has no formatter.
  void write_number(double value, const NumberOptions& options, std::string& out) override {
    if (!std::isfinite(value)) {
      Intl::write_number(value, options, out);
      return;
    }
    const fluent::PlainNumber n = fluent::fluent_plain_number(value, options);
    detail::DecimalFormatter* f = decimal(options.use_grouping);
    if (!f) {
      Intl::write_number(value, options, out);
      return;
    }
    // Currency takes this branch too and is written as a plain number.
    if (options.style != NumberOptions::Style::Percent) {
      f->write(n, out);
      return;
    }
    // The affixes are chosen from the finished digits, and out may already hold earlier text, so
    // the number is first written to its own string.
    std::string text;
    f->write(n, text);
    auto [prefix, suffix] = decimal::percent_affixes(tag_, text);
    out += prefix;
    out += text;
    out += suffix;
  }

  // Selects on the number as the options would print it, by one of two ways: whole numbers go to
  // ICU as a double, the others as a formatted number with their fraction digits. The sign plays
  // no part in the first way, so -1 selects like 1.
  std::string_view plural_category(double value, const NumberOptions& options) override {
    icu::PluralRules* rules = plural_rules(options.ordinal);
    if (!rules || !std::isfinite(value)) return "other";
    const fluent::PlainNumber n = fluent::fluent_plain_number(value, options);
    // Up to 15 digits a whole number fits a double exactly, so nothing is lost in the conversion
    // below.
    if (n.fraction.empty() && n.integer.size() <= 15) {
      double whole = 0;
      std::from_chars(n.integer.data(), n.integer.data() + n.integer.size(), whole);
      // Small whole numbers are most of what messages count; remember their categories.
      auto& memo = small_categories_[options.ordinal ? 1 : 0];
      // The range test has to come before the indexing: 1023 is the last number remembered, 1024
      // is asked of ICU each time.
      const bool small = whole < static_cast<double>(memo.size());
      if (small && memo[static_cast<std::size_t>(whole)] != kUnknown) return kCategories[memo[static_cast<std::size_t>(whole)]];
      const std::string_view name = category_name(rules->select(whole));
      if (small) memo[static_cast<std::size_t>(whole)] = category_index(name);
      return name;
    }
    // Visible fraction digits matter ("1.0" is not "one" in English): select on the number as
    // written.
    detail::DecimalFormatter* f = decimal(options.use_grouping);
    // Without a formatter the raw value decides, and trailing zeros no longer count.
    if (!f) return category_name(rules->select(value));
    UErrorCode status = U_ZERO_ERROR;
    icu::number::FormattedNumber formatted = f->format(n, status);
    // A failed status from formatting passes through this call untouched, so the single check
    // below covers both steps.
    icu::UnicodeString category = rules->select(formatted, status);
    if (U_FAILURE(status)) return "other";
    return category_name(category);
  }

  void write_date_time(const FluentDateTime& v, std::string& out) override {
    // A half that the value lacks is requested as None, whatever style it carries.
    icu::DateFormat* f = date_format(v.has_date ? v.date_style : DateTimeStyle::None,
                                     v.has_time ? v.time_style : DateTimeStyle::None);
    if (!f) {
      Intl::write_date_time(v, out);
      return;
    }
    const fluent::Date date = v.has_date ? v.date : fluent::Date{};
    // ICU takes milliseconds since 1970. Day 1 at 01:00 is 86400 + 3600 = 90000 seconds, passed on
    // as 90000000. The format works in UTC, so the clock time comes out as it went in.
    const double seconds = static_cast<double>(datetime::days_from_civil(date)) * 86400.0 +
                           v.time.hour * 3600.0 + v.time.minute * 60.0 + v.time.second;
    icu::UnicodeString text;
    f->format(seconds * 1000.0, text);
    detail::append_utf8(text, out);
  }

 private:
  std::string tag_;
  // Empty when the tag does not parse; then no ICU object is built and the fallbacks apply
  // throughout.
  std::optional<icu::Locale> locale_;
  std::unique_ptr<detail::DecimalFormatter> decimal_[2];
  // Tells a formatter not yet built from one that failed, as both are null pointers. The flags for
  // plural rules and dates work the same way.
  bool decimal_tried_[2] = {false, false};
  std::unique_ptr<icu::PluralRules> plural_[2];
  std::array<std::array<std::uint8_t, 1024>, 2> small_categories_ = [] {
    std::array<std::array<std::uint8_t, 1024>, 2> a{};
    // Zero-filled rows would read as the category "zero" for every number, so each slot starts as
    // unknown.
    for (auto& row : a) row.fill(kUnknown);
    return a;
  }();
  bool plural_tried_[2] = {false, false};
  // Indexed by date style, then time style, which relies on the DateTimeStyle values staying
  // within 0 to 3.
  std::unique_ptr<icu::DateFormat> dates_[4][4];
  bool dates_tried_[4][4] = {};

  detail::DecimalFormatter* decimal(bool grouping) {
    const int k = grouping ? 1 : 0;
    if (!decimal_tried_[k]) {
      // Set before the attempt, so that a failure is remembered as well.
      decimal_tried_[k] = true;
      if (locale_) decimal_[k] = detail::DecimalFormatter::create(*locale_, grouping);
    }
    return decimal_[k].get();
  }

  icu::PluralRules* plural_rules(bool ordinal) {
    const int k = ordinal ? 1 : 0;
    if (!plural_tried_[k]) {
      plural_tried_[k] = true;
      if (locale_) {
        UErrorCode status = U_ZERO_ERROR;
        plural_[k].reset(icu::PluralRules::forLocale(*locale_, ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL,
                                                     status));
        if (U_FAILURE(status)) plural_[k].reset();
      }
    }
    return plural_[k].get();
  }

  static icu::DateFormat::EStyle date_style(DateTimeStyle s) {
    switch (s) {
      case DateTimeStyle::Long:
        return icu::DateFormat::kLong;
      case DateTimeStyle::Medium:
        return icu::DateFormat::kMedium;
      case DateTimeStyle::Short:
        return icu::DateFormat::kShort;
      case DateTimeStyle::None:
        break;
    }
    // kNone makes ICU leave out that half of the text.
    return icu::DateFormat::kNone;
  }

  // Long times are written like medium ones: with seconds and without a zone name.
  static icu::DateFormat::EStyle time_style(DateTimeStyle s) {
    return s == DateTimeStyle::Long ? icu::DateFormat::kMedium : date_style(s);
  }

  icu::DateFormat* date_format(DateTimeStyle ds, DateTimeStyle ts) {
    const auto a = static_cast<int>(ds);
    const auto b = static_cast<int>(ts);
    if (!dates_tried_[a][b]) {
      dates_tried_[a][b] = true;
      // With neither half wanted there is nothing to build; the null result sends the caller to
      // the base class.
      if (locale_ && (ds != DateTimeStyle::None || ts != DateTimeStyle::None)) {
        icu::Locale loc = *locale_;
        UErrorCode status = U_ZERO_ERROR;
        // Set on a copy, so locale_ stays as parsed for numbers and plurals. Without the keyword a
        // Thai locale would count Buddhist years, 2567 for 2024.
        loc.setKeywordValue("calendar", "gregorian", status);
        dates_[a][b] =
            detail::make_utc_gregorian(icu::DateFormat::createDateTimeInstance(date_style(ds), time_style(ts), loc));
      }
    }
    return dates_[a][b].get();
  }
};

// --- NUMBER -----------------------------------------------------------------------------------

std::optional<int> option_int(const FluentValue& v) {
  if (v.kind() == FluentValue::Kind::Number) {
    // Clamping does not remove NaN, and converting NaN to int is undefined.
    if (!std::isfinite(v.number())) return std::nullopt;
    return static_cast<int>(std::clamp(v.number(), 0.0, 100.0));
  }
  if (v.kind() == FluentValue::Kind::String) {
    int n = 0;
    const std::string& s = v.text();
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return std::clamp(n, 0, 100);
  }
  return std::nullopt;
}

// Values that are not strings read as empty text. The view points into the value and must not
// outlive it.
std::string_view option_text(const FluentValue& v) {
  return v.kind() == FluentValue::Kind::String ? std::string_view(v.text()) : std::string_view();
}

// Options are applied in order, so a repeated name takes its last usable value. Names not listed
// here are ignored.
void merge_number_options(NumberOptions& o, std::span<const NamedValue> named) {
  for (const NamedValue& n : named) {
    auto set_digits = [&](std::int8_t& field) {
      // An unusable count leaves the field as it was.
      if (auto v = option_int(n.value)) field = static_cast<std::int8_t>(*v);
    };
    if (n.name == "minimumIntegerDigits") {
      set_digits(o.minimum_integer_digits);
    } else if (n.name == "minimumFractionDigits") {
      set_digits(o.minimum_fraction_digits);
    } else if (n.name == "maximumFractionDigits") {
      set_digits(o.maximum_fraction_digits);
    } else if (n.name == "minimumSignificantDigits") {
      set_digits(o.minimum_significant_digits);
    } else if (n.name == "maximumSignificantDigits") {
      set_digits(o.maximum_significant_digits);
    } else if (n.name == "style") {
      const std::string_view s = option_text(n.value);
      // An unknown style matches none of these and keeps the current one.
      if (s == "percent") o.style = NumberOptions::Style::Percent;
      if (s == "decimal") o.style = NumberOptions::Style::Decimal;
      if (s == "currency") o.style = NumberOptions::Style::Currency;
    } else if (n.name == "useGrouping") {
      // Only the string "false" switches grouping off.
      o.use_grouping = option_text(n.value) != "false";
    } else if (n.name == "type") {
      // Any type other than "ordinal" sets the number back to cardinal.
      o.ordinal = option_text(n.value) == "ordinal";
    }
  }
}

// --- DATETIME ---------------------------------------------------------------------------------

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Callers check for digits first and pass at most four, so the parse can neither stop early nor
// overflow.
int to_int(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::optional<fluent::Date> parse_date(std::string_view s) {
  // The length is tested first, which makes the fixed positions below valid.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  // Without this test "1x" would be read as 1, because from_chars stops at the first character
  // that is not a digit.
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
  const int month = to_int(m), day = to_int(d);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return fluent::Date{to_int(y), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// Accepts HH:MM and HH:MM:SS, with two digits in each field; missing seconds count as 00.
std::optional<fluent::Time> parse_time(std::string_view s) {
  if (s.size() != 5 && s.size() != 8) return std::nullopt;
  if (s[2] != ':' || (s.size() == 8 && s[5] != ':')) return std::nullopt;
  const std::string_view h = s.substr(0, 2), mi = s.substr(3, 2);
  const std::string_view sec = s.size() == 8 ? s.substr(6, 2) : std::string_view("00");
  if (!all_digits(h) || !all_digits(mi) || !all_digits(sec)) return std::nullopt;
  const int hour = to_int(h), minute = to_int(mi), second = to_int(sec);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fluent::Time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                      static_cast<std::uint8_t>(second)};
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<DateTimeStyle> style_option(const FluentValue& v) {
  const std::string_view s = option_text(v);
  // "full" is treated as "long". Unknown text gives nullopt, which lets the caller apply its
  // default, unlike "none", which is a real choice.
  if (s == "full" || s == "long") return DateTimeStyle::Long;
  if (s == "medium") return DateTimeStyle::Medium;
  if (s == "short") return DateTimeStyle::Short;
  if (s == "none") return DateTimeStyle::None;
  return std::nullopt;
}

}  // namespace

FluentValue number_function(std::span<const FluentValue> positional, std::span<const NamedValue> named) {
  if (positional.empty()) return FluentValue::none("NUMBER()");
  const FluentValue& arg = positional[0];
  FluentValue result;
  if (arg.kind() == FluentValue::Kind::Number) {
    // The copy keeps options the number already carries, so the merge below replaces only those
    // named in this call.
    result = arg;
  } else if (arg.kind() == FluentValue::Kind::String) {
    const std::string_view s = trim_ascii(arg.text());
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be a number: " 12 " passes, "12 kg" does not.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return FluentValue::none("NUMBER()");
    result = FluentValue::number(v);
  } else {
    return FluentValue::none("NUMBER()");
  }
  merge_number_options(result.options(), named);
  return result;
}

// Accepts ISO-like text or a number of seconds since 1970. An argument that cannot be read is
// handed back unchanged, so its own text or number is still shown.
FluentValue datetime_function(std::span<const FluentValue> positional, std::span<const NamedValue> named) {
  if (positional.empty()) return FluentValue::none("DATETIME()");
  const FluentValue& arg = positional[0];
  FluentDateTime dt;
  if (arg.kind() == FluentValue::Kind::String) {
    const std::string_view s = trim_ascii(arg.text());
    const std::size_t split = s.find_first_of("T ");
    // "2024-05-17" has a dash and no split, so it is a date; "09:30" has neither and is a time;
    // "2024-05-17T09:30" splits into both.
    const bool has_date = split != std::string_view::npos || s.find('-') != std::string_view::npos;
    const bool has_time = split != std::string_view::npos || !has_date;
    if (has_date) {
      auto d = parse_date(split != std::string_view::npos ? s.substr(0, split) : s);
      if (!d) return arg;
      dt.has_date = true;
      dt.date = *d;
    }
    if (has_time) {
      auto t = parse_time(split != std::string_view::npos ? s.substr(split + 1) : s);
      if (!t) return arg;
      dt.has_time = true;
      dt.time = *t;
    }
  } else if (arg.kind() == FluentValue::Kind::Number) {
    if (!std::isfinite(arg.number())) return arg;
    const double floored = std::floor(arg.number());
    // Limits the value before the cast, since converting a double beyond the range of long long is
    // undefined.
    if (std::fabs(floored) > 8.64e15) return arg;
    auto secs = static_cast<long long>(floored);
    long long days = secs / 86400, rem = secs % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which become day -1 and 86399, the last second of 1969.
    if (rem < 0) {
      rem += 86400;
      --days;
    }
    dt.has_date = dt.has_time = true;
    dt.date = datetime::civil_from_days(days);
    dt.time = fluent::Time{static_cast<std::uint8_t>(rem / 3600), static_cast<std::uint8_t>(rem / 60 % 60),
                           static_cast<std::uint8_t>(rem % 60)};
  } else {
    return arg;
  }
  std::optional<DateTimeStyle> ds, ts;
  for (const NamedValue& n : named) {
    if (n.name == "dateStyle") ds = style_option(n.value);
    if (n.name == "timeStyle") ts = style_option(n.value);
  }
  // A style for a half the value lacks is dropped: timeStyle has no effect on a plain date. An
  // omitted or unknown style falls back to medium for dates and short for times.
  dt.date_style = dt.has_date ? ds.value_or(DateTimeStyle::Medium) : DateTimeStyle::None;
  dt.time_style = dt.has_time ? ts.value_or(DateTimeStyle::Short) : DateTimeStyle::None;
  return FluentValue::date_time(dt);
}

// The two functions only build values that carry their options; the IcuIntl installed here does
// the writing once a value is formatted.
void register_functions(fluent::Bundle& bundle) {
  bundle.set_intl(std::make_unique<IcuIntl>(bundle.locale()));
  bundle.add_function("NUMBER", number_function);
  bundle.add_function("DATETIME", datetime_function);
}

std::string format_value(const fluent::Bundle& bundle, const FluentValue& value) {
  std::string out;
  switch (value.kind()) {
    case FluentValue::Kind::Number:
      bundle.intl().write_number(value.number(), value.options(), out);
      break;
    case FluentValue::Kind::DateTime:
      bundle.intl().write_date_time(value.date_time(), out);
      break;
    case FluentValue::Kind::String:
      out = value.text();
      break;
    case FluentValue::Kind::None:
      // Braces are Fluent's way of showing what could not be resolved, as in {NUMBER()}.
      out = "{" + value.text() + "}";
      break;
  }
  return out;
}

}  // namespace qiv_localization::intl
