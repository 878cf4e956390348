// Every expression case under tests/data/expressions/: the request `qiv-style eval` reads,
// and what it must print ("expect") or fail with ("error", with "key" for a parse error).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "json_parse.hpp"
#include "qiv_piece_map_canvas/eval_request.hpp"

namespace qiv_piece_map_canvas {
namespace {

struct Case {
  std::string name;
  nlohmann::ordered_json body;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> load_cases() {
  std::vector<Case> out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(QIV_TEST_DATA_DIR "/expressions")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path);
    auto cases = nlohmann::ordered_json::parse(in);
    for (const auto& c : cases) out.push_back({path.stem().string() + "/" + c["name"].get<std::string>(), c});
  }
  return out;
}

class ExpressionCase : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionCase, EvaluatesAsWritten) {
  const auto& c = GetParam().body;
  EvalOutcome out = evaluate_request(c);
  if (c.contains("error")) {
    ASSERT_EQ(out.kind, EvalOutcome::Kind::Error) << out.value_json;
    EXPECT_EQ(out.error, c["error"].get<std::string>());
    if (c.contains("key")) {
      EXPECT_EQ(out.key.value_or(""), c["key"].get<std::string>());
    }
  } else {
    ASSERT_EQ(out.kind, EvalOutcome::Kind::Value) << out.error;
    EXPECT_EQ(out.value_json, dump_js(c["expect"]));
  }
}

INSTANTIATE_TEST_SUITE_P(Data, ExpressionCase, ::testing::ValuesIn(load_cases()), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
}  // namespace qiv_piece_map_canvas
