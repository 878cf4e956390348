// Exact decimal text of a float and the Fluent rounding rules, shared by the plain writer and
// the ICU-backed one.
#pragma once

#include <string>

#include "qiv_localization/fluent_value.hpp"

namespace qiv_localization::fluent {

// A finite decimal as ASCII digits: value = 0.digits × 10^point, sign apart. Empty digits is 0.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// The shortest representation that round-trips to the same double.
Decimal shortest_decimal(double value);
// Rounds half away from zero, keeping `fraction` digits after the point.
void round_fraction(Decimal& d, int fraction);
// Rounds half away from zero, keeping `significant` digits.
void round_significant(Decimal& d, int significant);

// The plain text of a rounded decimal: "-1234.50". Integer digits padded to min_integer with
// leading zeros, fraction padded with zeros to min_fraction.
struct PlainNumber {
  bool negative = false;
  std::string integer;   // at least "0"
  std::string fraction;  // may be empty
};
PlainNumber plain_number(const Decimal& d, int min_integer, int min_fraction);

// Applies the Fluent number options (percent scaling, significant or fraction digits, minimum
// integer digits) to a finite value.
PlainNumber fluent_plain_number(double value, const NumberOptions& options);

}  // namespace qiv_localization::fluent
