// The locale services every catalog bundle gets: the value formatter for numbers and dates,
// ICU plural rules, and the functions NUMBER and DATETIME.
#pragma once

#include <string>

#include "qiv_localization/fluent_bundle.hpp"

namespace qiv_localization::intl {

// Installs the ICU-backed formatter for the bundle's language, then NUMBER and DATETIME.
void register_functions(fluent::Bundle& bundle);

// Writes a number the way messages print numbers in the bundle's language.
std::string format_value(const fluent::Bundle& bundle, const fluent::FluentValue& value);

// NUMBER and DATETIME themselves, for bundles that want them without the formatter.
fluent::FluentValue number_function(std::span<const fluent::FluentValue> positional,
                                    std::span<const fluent::NamedValue> named);
fluent::FluentValue datetime_function(std::span<const fluent::FluentValue> positional,
                                      std::span<const fluent::NamedValue> named);

}  // namespace qiv_localization::intl
