// fuzz-deps: qiv_fluent
// Hostile catalogs through the Fluent parser and resolver: every message and attribute of the
// parsed text is formatted with numbers, strings and dates as arguments, through a function
// and plural rules like a real bundle's. Parsing and formatting must end, stay bounded and give
// the same text twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_localization/fluent_resource.hpp"

namespace fl = qiv_localization::fluent;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Plural rules with every category reachable, as Arabic has them.
class Plurals final : public fl::Intl {
 public:
  std::string_view plural_category(double value, const fl::NumberOptions&) override {
    if (value == 0) return "zero";
    if (value == 1) return "one";
    if (value == 2) return "two";
    if (value >= 3 && value <= 10) return "few";
    if (value >= 11 && value <= 99) return "many";
    return "other";
  }
};

fl::FluentArgs arguments(double number) {
  fl::FluentArgs args;
  args.set("n", fl::FluentValue::number(number));
  args.set("count", fl::FluentValue::number(-number / 3));
  args.set("name", fl::FluentValue::string("\u05e9\u05dc\u05d5\u05dd Ada"));
  fl::FluentDateTime when;
  when.has_date = true;
  when.date = {2025, 6, 1};
  args.set("when", fl::FluentValue::date_time(when));
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto resource = fl::Resource::parse(text);
  for (const auto& e : resource->errors()) check(!e.code.empty() && e.line >= 1);

  fl::Bundle bundle("ar");
  bundle.set_intl(std::make_unique<Plurals>());
  bundle.add_function("NUMBER", [](std::span<const fl::FluentValue> positional, std::span<const fl::NamedValue>) {
    return positional.empty() ? fl::FluentValue::none("NUMBER()") : positional[0];
  });
  bundle.add_resource(resource);

  const auto ids = resource->message_ids();
  for (std::size_t i = 0; i < ids.size() && i < 64; ++i) {
    auto message = bundle.message(ids[i]);
    check(message.has_value());
    (void)resource->variables_of(ids[i]);
    for (double n : {0.0, 1.0, 2.0, 5.0, 42.0, 1e300}) {
      const auto args = arguments(n);
      for (const auto& pattern : {message->value(), message->attribute("title")}) {
        if (!pattern) continue;
        std::vector<std::string> errors;
        const std::string once = bundle.format_pattern(*pattern, &args, &errors);
        check(once == bundle.format_pattern(*pattern, &args));
        // Placeables are capped in number and length, so the output cannot explode.
        check(once.size() <= size * 4 + 100 * 2500 * 4 + 1024);
      }
    }
  }
  return 0;
}
