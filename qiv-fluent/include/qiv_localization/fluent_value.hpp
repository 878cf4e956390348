// Values that flow through Fluent resolution: arguments, literals and function results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv_localization::fluent {

// The standard Fluent number options; -1 means "not given".
struct NumberOptions {
  enum class Style : std::uint8_t { Decimal, Percent, Currency };
  Style style = Style::Decimal;
  bool use_grouping = true;
  // Kept apart from style because it changes only which plural category is asked for, as with
  // "1st" against "1 item".
  bool ordinal = false;  // type: "ordinal" selects ordinal plural categories
  // Signed, so that -1 can mark an absent option while 0 stays a real digit count.
  std::int8_t minimum_integer_digits = -1;
  std::int8_t minimum_fraction_digits = -1;
  std::int8_t maximum_fraction_digits = -1;
  std::int8_t minimum_significant_digits = -1;
  std::int8_t maximum_significant_digits = -1;
};

enum class DateTimeStyle : std::uint8_t { None, Short, Medium, Long };

struct Date {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  bool operator==(const Date&) const = default;
};

struct Time {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  bool operator==(const Time&) const = default;
};

// The value DATETIME produces.
struct FluentDateTime {
  // The flags decide which half is valid. Date and time hold defaults such as 1970-01-01 when
  // their flag is clear.
  bool has_date = false;
  bool has_time = false;
  Date date;
  Time time;
  DateTimeStyle date_style = DateTimeStyle::None;
  DateTimeStyle time_style = DateTimeStyle::None;
};

// A tagged value whose fields all exist side by side. kind_ tells which one counts; the accessors
// do not check it, so callers look at kind() first.
class FluentValue {
 public:
  enum class Kind : std::uint8_t { None, String, Number, DateTime };

  // Gives None with an empty text. The resolver takes exactly this result from a function as a
  // failure, while None with a text passes through.
  FluentValue() = default;
  // The fallback comes without braces: "$name" is written as "{$name}".
  static FluentValue none(std::string fallback) {
    FluentValue v;
    v.text_ = std::move(fallback);
    return v;
  }
  static FluentValue string(std::string text) {
    FluentValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
  }
  // The options travel with the number, so a function can change the format and a later selector
  // still sees them.
  static FluentValue number(double value, NumberOptions options = {}) {
    FluentValue v;
    v.kind_ = Kind::Number;
    v.number_ = value;
    v.options_ = options;
    return v;
  }
  static FluentValue date_time(FluentDateTime dt) {
    FluentValue v;
    v.kind_ = Kind::DateTime;
    v.date_time_ = dt;
    return v;
  }

  Kind kind() const { return kind_; }
  bool is_none() const { return kind_ == Kind::None; }
  // String: the text; None: the fallback written between braces.
  const std::string& text() const { return text_; }
  double number() const { return number_; }
  const NumberOptions& options() const { return options_; }
  // Lets a function adjust the options on its own copy of an argument.
  NumberOptions& options() { return options_; }
  const FluentDateTime& date_time() const { return date_time_; }

 private:
  Kind kind_ = Kind::None;
  std::string text_;
  double number_ = 0;
  NumberOptions options_;
  FluentDateTime date_time_;
};

// Named arguments of one formatting call. Setting a name again replaces its value.
class FluentArgs {
 public:
  // A linear scan keeps names unique and in the order they were first set. The name is copied, so
  // the caller's view may end after the call.
  void set(std::string_view name, FluentValue value) {
    for (auto& [n, v] : items_) {
      if (n == name) {
        v = std::move(value);
        return;
      }
    }
    items_.emplace_back(std::string(name), std::move(value));
  }
  // Returns null for an unknown name. The pointer leads into the vector, so a later set that adds
  // a name may invalidate it.
  const FluentValue* get(std::string_view name) const {
    for (const auto& [n, v] : items_) {
      if (n == name) return &v;
    }
    return nullptr;
  }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t n) { items_.reserve(n); }

 private:
  std::vector<std::pair<std::string, FluentValue>> items_;
};

}  // namespace qiv_localization::fluent
