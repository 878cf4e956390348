// Runs every fixture under tests/data/fluent: NAME.ftl is parsed and resolved in a bundle of the
// fixture's locale, and NAME.json lists the junk entries and the expected results.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_localization/intl.hpp"

namespace fluent = qiv_localization::fluent;
using nlohmann::json;

namespace {

// Binary mode keeps line endings as stored, so the parser sees the fixture's exact bytes. A file
// that can't be opened yields an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QIV_TEST_DATA_DIR) + "/fluent")) {
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FluentConformance : public testing::TestWithParam<std::string> {};

TEST_P(FluentConformance, MatchesExpectedResults) {
  const std::filesystem::path dir = std::string(QIV_TEST_DATA_DIR) + "/fluent";
  const json spec = json::parse(read_file(dir / (GetParam() + ".json")));
  auto resource = fluent::Resource::parse(read_file(dir / (GetParam() + ".ftl")));

  const json& junk = spec.at("junk");
  // The counts must agree before the loop below indexes both lists by the same k. The lambda that
  // lists the errors runs just when the assertion fails.
  ASSERT_EQ(resource->errors().size(), junk.size()) << [&] {
    std::string all;
    for (const auto& e : resource->errors()) all += std::to_string(e.line) + " " + e.code + " " + e.message + "\n";
    return all;
  }();
  for (std::size_t k = 0; k < junk.size(); ++k) {
    const fluent::SyntaxError& e = resource->errors()[k];
    EXPECT_EQ(e.line, junk[k].at("line").get<unsigned>()) << e.message;
    EXPECT_EQ(e.code, junk[k].at("code").get<std::string>()) << "line " << e.line;
    // Line and code are required in each junk entry, while the message is compared where the
    // fixture gives one.
    if (junk[k].contains("message")) {
      EXPECT_EQ(e.message, junk[k]["message"].get<std::string>());
    }
  }

  fluent::Bundle bundle(spec.at("locale").get<std::string>());
  // Functions and resource go into the bundle before any case is formatted, since patterns are
  // resolved against what the bundle holds.
  qiv_localization::intl::register_functions(bundle);
  bundle.add_resource(resource);

  for (const json& c : spec.at("cases")) {
    const std::string key = c.at("id").get<std::string>();
    const json no_args = json::object();
    const json& arg_spec = c.contains("args") ? c["args"] : no_args;
    SCOPED_TRACE(key + " " + arg_spec.dump());
    const std::size_t dot = key.find('.');
    const std::string id = key.substr(0, dot);
    std::optional<fluent::PatternRef> pattern;
    // A key such as "msg.attr" is split at the first dot into message and attribute; without a dot
    // the message's own value is taken. The pattern stays empty if the message, the attribute or
    // the value is missing.
    if (auto m = bundle.message(id)) pattern = dot == std::string::npos ? m->value() : m->attribute(key.substr(dot + 1));
    // Cases marked absent end here, before the pattern is dereferenced.
    if (c.value("absent", false)) {
      EXPECT_FALSE(pattern.has_value());
      continue;
    }
    ASSERT_TRUE(pattern.has_value());
    fluent::FluentArgs args;
    for (auto it = arg_spec.begin(); it != arg_spec.end(); ++it) {
      const std::string& name = it.key();
      const json& value = it.value();
      // JSON numbers are passed as doubles; any other value has to be a string, or the conversion
      // throws.
      if (value.is_number()) {
        args.set(name, fluent::FluentValue::number(value.get<double>()));
      } else {
        args.set(name, fluent::FluentValue::string(value.get<std::string>()));
      }
    }
    std::vector<std::string> errors;
    EXPECT_EQ(bundle.format_pattern(*pattern, &args, &errors), c.at("expected").get<std::string>());
    // Resolver errors are compared where the fixture lists them, so a case without that list does
    // not claim there were none.
    if (c.contains("errors")) {
      EXPECT_EQ(errors, c["errors"].get<std::vector<std::string>>());
    }
  }
}

// Fixture names become test names, so they may contain just ASCII letters, digits and underscores,
// as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Fixtures, FluentConformance, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
