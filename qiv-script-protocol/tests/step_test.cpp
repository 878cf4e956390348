/*
 * Checks steps of each kind against both wire forms, JSON and YAML, then the rules for decoding,
 * element references and evidence. A kind is known by its index in the step variant, and op_name,
 * kind_of_op, kind_index and full_step must all agree on that index. The parameterised suite runs
 * over the whole index range, so a newly added kind is covered once kStepKinds counts it.
 */
#include <gtest/gtest.h>

#include "qiv_script_protocol/json.hpp"
#include "qiv_script_protocol/script.hpp"
#include "support/samples.hpp"

namespace qiv_script_protocol {
namespace {

using testing::full_step;
using testing::kTrickyTexts;

// The parameter is the kind's index in the variant, from 0 up to but not including kStepKinds.
class StepKinds : public ::testing::TestWithParam<std::size_t> {};

// Every kind, all fields given (each tricky text in turn) and all optional fields absent,
// comes back equal from JSON and from YAML.
TEST_P(StepKinds, RoundTripsThroughJsonAndYaml) {
  const std::size_t kind = GetParam();
  std::vector<Step> variants;
  // Texts such as "123" or "null" would come back from YAML as a number or null if the writer left
  // them unquoted.
  for (const auto& text : kTrickyTexts) variants.push_back(full_step(kind, text));
  variants.push_back(full_step(kind, std::nullopt));
  for (const Step& step : variants) {
    SCOPED_TRACE(step_to_json(step).dump());
    EXPECT_EQ(step.index(), kind);
    EXPECT_EQ(op_name(kind), step.op());
    // Dumping and parsing again sends the step through real text, so escaping and number
    // formatting are tested along with the field mapping.
    auto back = step_from_json(nlohmann::json::parse(step_to_json(step).dump()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, step);

    std::string yaml = steps_to_yaml({step});
    SCOPED_TRACE(yaml);
    auto read = steps_from_yaml(yaml);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front(), step);
  }
}

// The op name becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants no duplicates, so op names have to keep to that.
INSTANTIATE_TEST_SUITE_P(All, StepKinds, ::testing::Range<std::size_t>(0, kStepKinds),
                         [](const auto& info) { return std::string(op_name(info.param)); });

TEST(Step, OpNamesAreUniqueAndFindTheirKind) {
  // The two lookups must be inverses. If two kinds shared a name, one of them would find the
  // other's index and fail here.
  for (std::size_t i = 0; i < kStepKinds; ++i) EXPECT_EQ(kind_of_op(op_name(i)), i);
  EXPECT_EQ(kind_of_op("tapp"), std::nullopt);
  // Fixed positions near the start and far into the list: a kind inserted or moved ahead of them
  // shifts the numbers and fails here.
  EXPECT_EQ(kind_index<Step::Tap>, 7u);
  EXPECT_EQ(kind_index<Step::Resize>, 68u);
}

TEST(Step, ScriptFormOfATap) {
  // The pair holds doubles, so 2 is written as 2.0. The text "no" is quoted on output even though
  // this reader would take a plain `no` as a string.
  EXPECT_EQ(steps_to_yaml({Step::Tap{.id = "save", .at = Pair{1.5, 2}}, Step::WaitIdle{}, Step::Input{.id = "name", .text = "no"}}),
            "flow:\n"
            "  - tap:\n"
            "      at: [1.5, 2.0]\n"
            "      id: save\n"
            "      if_present: false\n"
            "      modifiers: []\n"
            "  - wait_idle: null\n"
            "  - input:\n"
            "      id: name\n"
            "      text: \"no\"\n");
}

TEST(Step, EncodingWritesFlagsAndListsAndLeavesOutAbsentOptionals) {
  // Unlike the YAML form, the JSON form is not sorted: `op` comes first, then the fields. False
  // flags and empty lists are still written.
  EXPECT_EQ(step_to_json(Step::Tap{.id = "save"}).dump(),
            R"({"op":"tap","id":"save","if_present":false,"modifiers":[]})");
  EXPECT_EQ(step_to_json(Step::RunTests{}).dump(), R"({"op":"run_tests","filter":[],"shots":"on-failure"})");
}

TEST(Step, DecodingFollowsTheFieldRules) {
  struct Case {
    const char* json;
    const char* error;  // empty: decodes
  };
  // For flags, lists and optional fields null counts as absent, and unknown keys are ignored. The
  // `value` of assert_value differs: null is a value there, and only a missing key is an error.
  // Whole numbers may be written as floats, so 2.0 passes and 2.5 does not; 256 is one past the
  // top of an 8-bit field.
  const Case cases[] = {
      {R"({"op":"tap","id":"a","if_present":null,"repeat":null,"modifiers":null,"extra":1})", ""},
      {R"({"op":"tap"})", "step tap: missing field `id`"},
      {R"({"op":"tap","id":5})", "step tap: field `id`: invalid type: integer 5, expected a string"},
      {R"({"op":"activate","id":"a","index":-1})",
       "step activate: field `index`: invalid type: integer -1, expected a whole number ≥ 0"},
      {R"({"op":"activate","id":"a","index":2.0})", ""},
      {R"({"op":"activate","id":"a","index":2.5})",
       "step activate: field `index`: invalid type: floating point 2.5, expected a whole number ≥ 0"},
      {R"({"op":"sample_pixel","id":"a","x":1,"y":1,"color":"#000000","tolerance":256})",
       "step sample_pixel: field `tolerance`: invalid type: integer 256, expected a whole number from 0 to 255"},
      {R"({"op":"drag","id":"a","from":[1],"to":[1,2]})",
       "step drag: field `from`: invalid type: a sequence, expected a pair of numbers"},
      {R"({"op":"input","id":"a","args":[1]})", "step input: field `args`: invalid type: a sequence, expected a map"},
      {R"({"op":"assert_value","id":"a"})", "step assert_value: missing field `value`"},
      {R"({"op":"assert_value","id":"a","value":null})", ""},
      {R"({"op":"memory_usage","fail_if_above":"12 parsecs"})",
       "step memory_usage: field `fail_if_above`: memory size must be a non-negative whole byte count within u64, e.g. "
       "500MB, 1G, or 512MiB"},
      {R"({"op":"dialog_mode","mode":"sometimes"})",
       "step dialog_mode: field `mode`: invalid type: string \"sometimes\", expected native or scripted"},
      {R"({"op":"fly"})", "step: unknown op \"fly\""},
      {R"({"id":"a"})", "step: missing field `op`"},
      {R"([1])", "step: invalid type: a sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto step = step_from_json(nlohmann::json::parse(c.json));
    if (*c.error) {
      ASSERT_FALSE(step) << c.json;
      EXPECT_EQ(step.error(), c.error);
    } else {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // step that decoded.
      EXPECT_TRUE(step) << c.json << ": " << step.error();
    }
  }
  // A plain k is decimal, 1.5 × 1000 = 1500; a fraction is accepted because the result is a whole
  // number of bytes.
  auto memory = step_from_json(nlohmann::json::parse(R"({"op":"memory_usage","fail_if_above":"1.5k"})"));
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->get<Step::MemoryUsage>()->fail_if_above, 1500u);
}

TEST(Step, ElementReferencesAndEvidence) {
  // References come in a fixed order, the step's own id before the second element it names.
  EXPECT_EQ(Step(Step::AssertFrame{.id = "a", .relative_to = "b"}).element_references(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Step(Step::ContextMenu{.id = "a", .item_id = "c"}).element_references(),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Step(Step::Toolbar{.item = "share"}).element_references(), (std::vector<std::string>{"share"}));
  EXPECT_EQ(Step(Step::Menu{}).element_references(), (std::vector<std::string>{}));
  EXPECT_EQ(Step(Step::Pause{}).evidence_class(), std::nullopt);
  EXPECT_EQ(Step(Step::WebEval{.id = "w"}).evidence_class(), EvidenceClass::Observed);
  // The class depends on the fields as well as the kind: with `contains` the same web_eval checks
  // something, so it rises from observed to assertion.
  EXPECT_EQ(Step(Step::WebEval{.id = "w", .contains = "x"}).evidence_class(), EvidenceClass::Assertion);
  EXPECT_EQ(Step(Step::AssertHidden{}).evidence_class(), EvidenceClass::Negative);
  EXPECT_EQ(Step(Step::Toggle{}).evidence_class(), EvidenceClass::Interaction);
}

}  // namespace
}  // namespace qiv_script_protocol
