/*
 * Turns a double into decimal text parts for number formatting. The value first becomes a Decimal,
 * which reads as 0.digits times ten to the power point, so 1200 is "12" with point 4. Rounding
 * then edits that digit string in place, and plain_number() splits it at the point and pads both
 * sides with zeros. fluent_plain_number() runs these steps in order and picks digit limits from
 * the options; rounding must come before padding, since it strips trailing zeros.
 */
#include "qiv_localization/fluent_decimal_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qiv_localization::fluent {

Decimal shortest_decimal(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[64];
  const double magnitude = std::fabs(value);
  // Below 2^53 a whole double is exact and fits long long, so its integer digits are already the
  // shortest form.
  if (magnitude < 9007199254740992.0 && magnitude == std::floor(magnitude)) {
    // Integers, the common case, need no exponent handling.
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(magnitude));
    d.digits.assign(buf, res.ptr);
    // Taken before the zeros are stripped: 1200 gives point 4, then digits "12".
    d.point = static_cast<int>(d.digits.size());
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  // "d.ddde±xx"
  const char* p = buf;
  const char* end = res.ptr;
  const char* e = std::find(p, end, 'e');
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') d.digits += *q;
  }
  int exponent = 0;
  const char* x = e + 1;
  // from_chars() accepts a minus sign but not a plus.
  if (*x == '+') ++x;
  std::from_chars(x, end, exponent);
  // Scientific form has one digit before the dot, hence the extra one: 1.25e-02 gives "125" with
  // point -1.
  d.point = exponent + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

namespace {

// Keeps the first keep digits and rounds half away from zero, ignoring the sign. With keep 2,
// "999" at point 1 (9.99) carries through to "1" at point 2, which is 10.
void round_keep(Decimal& d, int keep) {
  const int len = static_cast<int>(d.digits.size());
  if (keep >= len) return;
  // The value is under a tenth of the last kept place, so it rounds to zero: 0.05 with no fraction
  // digits has keep -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int k = keep - 1;
    while (k >= 0 && d.digits[static_cast<std::size_t>(k)] == '9') {
      d.digits[static_cast<std::size_t>(k)] = '0';
      --k;
    }
    if (k >= 0) {
      ++d.digits[static_cast<std::size_t>(k)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

}  // namespace

void round_fraction(Decimal& d, int fraction) { round_keep(d, d.point + fraction); }

void round_significant(Decimal& d, int significant) { round_keep(d, std::max(significant, 1)); }

PlainNumber plain_number(const Decimal& d, int min_integer, int min_fraction) {
  PlainNumber n;
  n.negative = d.negative;
  const int len = static_cast<int>(d.digits.size());
  if (d.digits.empty() || d.point <= 0) {
    n.integer = "0";
  } else if (d.point >= len) {
    n.integer = d.digits;
    n.integer.append(static_cast<std::size_t>(d.point - len), '0');
  } else {
    n.integer.assign(d.digits, 0, static_cast<std::size_t>(d.point));
  }
  if (!d.digits.empty()) {
    // Zeros between the dot and the first digit: "5" with point -1 gives "05", so 0.05.
    if (d.point < 0) {
      n.fraction.assign(static_cast<std::size_t>(-d.point), '0');
      n.fraction += d.digits;
    } else if (d.point < len) {
      n.fraction.assign(d.digits, static_cast<std::size_t>(d.point));
    }
  }
  if (static_cast<int>(n.fraction.size()) < min_fraction) {
    n.fraction.append(static_cast<std::size_t>(min_fraction) - n.fraction.size(), '0');
  }
  if (static_cast<int>(n.integer.size()) < min_integer) {
    n.integer.insert(0, static_cast<std::size_t>(min_integer) - n.integer.size(), '0');
  }
  return n;
}

PlainNumber fluent_plain_number(double value, const NumberOptions& o) {
  const bool percent = o.style == NumberOptions::Style::Percent;
  Decimal d = shortest_decimal(percent ? value * 100 : value);
  const int min_integer = o.minimum_integer_digits > 0 ? std::min<int>(o.minimum_integer_digits, 21) : 1;
  // Either significant-digit option overrides the fraction options; a negative value means unset.
  if (o.minimum_significant_digits >= 0 || o.maximum_significant_digits >= 0) {
    const int max_sig = o.maximum_significant_digits >= 0 ? std::max<int>(o.maximum_significant_digits, 1) : 21;
    const int min_sig = std::max<int>(o.minimum_significant_digits, 1);
    round_significant(d, max_sig);
    PlainNumber n = plain_number(d, min_integer, 0);
    // Significant digits shown: from the first non-zero digit (or the single zero) on.
    int shown;
    if (d.digits.empty()) {
      shown = 1 + static_cast<int>(n.fraction.size());
    } else {
      const int len = static_cast<int>(d.digits.size());
      shown = d.point > len ? d.point : len;
    }
    // Leading zeros do not count as shown: 0.05 with a minimum of 3 becomes 0.0500.
    if (shown < min_sig) n.fraction.append(static_cast<std::size_t>(min_sig - shown), '0');
    return n;
  }
  const int mn = std::min<int>(std::max<int>(o.minimum_fraction_digits, 0), 20);
  int mx;
  if (o.maximum_fraction_digits >= 0) {
    mx = o.maximum_fraction_digits;
  } else {
    mx = (percent || mn > 3) ? mn : 3;
  }
  // An explicit maximum below the minimum is raised to it.
  mx = std::min(std::max(mx, mn), 20);
  round_fraction(d, mx);
  return plain_number(d, min_integer, mn);
}

}  // namespace qiv_localization::fluent
