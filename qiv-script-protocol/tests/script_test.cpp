/*
 * Reads YAML scripts and compares the steps, the errors and the YAML written back. steps_from_yaml
 * yields bare steps, while Script::from_yaml also keeps the failure policy and, beside each step,
 * the keys the step has no field for. Those extras are what lets to_yaml write a script again
 * without losing them. Errors inside the flow count steps from 1.
 */
#include <gtest/gtest.h>

#include "qiv_script_protocol/json.hpp"
#include "qiv_script_protocol/script.hpp"

namespace qiv_script_protocol {
namespace {

TEST(Script, ShortFormsAndNullParams) {
  // An entry is normally one op name with its params, and some ops take a lone scalar: 0.5 becomes
  // the pause's seconds, "home" the screenshot's name, "auto" a resize with restore set. The last
  // entry shows the other form, where `op` sits among the fields.
  auto steps = steps_from_yaml(
      "flow:\n"
      "  - wait_idle:\n"
      "  - pause: 0.5\n"
      "  - resize: auto\n"
      "  - screenshot: home\n"
      "  - {op: tap, id: save, skip_on: [gtk]}\n");
  ASSERT_TRUE(steps) << steps.error();
  ASSERT_EQ(steps->size(), 5u);
  EXPECT_EQ((*steps)[0], Step(Step::WaitIdle{}));
  EXPECT_EQ((*steps)[1], Step(Step::Pause{0.5}));
  EXPECT_EQ((*steps)[2], Step(Step::Resize{.restore = true}));
  EXPECT_EQ((*steps)[3], Step(Step::Screenshot{.name = "home"}));
  EXPECT_EQ((*steps)[4], Step(Step::Tap{.id = "save"}));
}

TEST(Script, ErrorsNameTheStepAndTheRule) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // Errors about the script as a whole carry no step number. That is why .inf is reported
  // differently from -1 or 1e30: a non-finite number is refused for the whole script, while 1e30
  // is finite but too long for a duration. The entry with wait_idle and pause has two keys because
  // both sit at the same indent.
  const Case cases[] = {
      {"flow:\n  - resize: big\n", "flow step 1: step resize: unsupported params \"big\""},
      {"flow:\n  - pause: fast\n", "flow step 1: step pause: unsupported params \"fast\""},
      {"flow:\n  - tap: {op: key, id: a}\n", "flow step 1: step tap: params cannot override `op`"},
      {"flow:\n  - wait_idle:\n  - expect_exit:\n  - wait_idle:\n", "expect_exit must be the last step"},
      {"on_failure: maybe\nflow: []\n", "on_failure must be stop or continue"},
      {"flow:\n  - pause: -1\n", "flow step 1: pause: duration must be finite, non-negative and representable"},
      {"flow:\n  - expect_exit: {within: 1e30}\n",
       "flow step 1: expect_exit: duration must be finite, non-negative and representable"},
      {"flow:\n  - tap: {id: a, skip_on: gtk}\n", "flow step 1: skip_on must be a sequence of strings"},
      {"flow:\n  - tap: {id: a, animation: 1}\n", "flow step 1: animation must be a boolean"},
      {"flow:\n  - tap: {}\n", "flow step 1: step tap: missing field `id`"},
      {"flow:\n  - wait_idle:\n    pause: 1\n", "flow step 1: entries must be single-key mappings"},
      {"flow:\n  - 3\n", "flow step 1: entries must be single-key mappings"},
      {"flow:\n  - fly:\n", "flow step 1: step: unknown op \"fly\""},
      {"flow: {}\n", "script has no `flow:` sequence"},
      {"name: x\n", "script has no `flow:` sequence"},
      {"- a\n", "script must be a mapping"},
      {"", "script must be a mapping"},
      {"flow:\n  - pause: .inf\n", "script contains a non-finite number"},
      {"flow: &a [*a]\n", "script alias refers to an anchor that is not complete"},
      {"flow:\n  - input: {id: a, text: \"\xFF\"}\n", "script is not UTF-8"},
  };
  for (const auto& c : cases) {
    auto s = Script::from_yaml(c.yaml);
    ASSERT_FALSE(s) << c.yaml;
    EXPECT_EQ(s.error(), c.error) << c.yaml;
  }
  auto syntax = Script::from_yaml("flow: [\n");
  ASSERT_FALSE(syntax);
  // The message holds yaml-cpp's own wording and position, so only a stable part is looked for.
  EXPECT_NE(syntax.error().find("yaml-cpp: error at line"), std::string::npos) << syntax.error();
}

TEST(Script, KeepsWhatItDoesNotKnowAndWritesSorted) {
  auto s = Script::from_yaml(
      "\xEF\xBB\xBF"
      "name: demo\n"
      "on_failure: stop\n"
      "flow:\n"
      "  - tap: {id: save, skip_on: [mock], note: x, empty: ~}\n"
      "  - nav_back: {native: true}\n"
      "  - expect_exit:\n");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->on_failure, FailurePolicy::Stop);
  // Extras are compact JSON with sorted keys. skip_on stays here although its type is checked on
  // reading, and `~` is kept as null instead of being dropped.
  EXPECT_EQ(s->steps[0].extras.text, R"({"empty":null,"note":"x","skip_on":["mock"]})");
  EXPECT_EQ(s->steps[1].step, Step(Step::NavBack{true}));
  EXPECT_EQ(s->steps[1].extras.text, "{}");
  // Mapping keys come out sorted at each level, but the flow keeps its order because it is a
  // sequence. The tap gains if_present and modifiers, which the source left at their defaults.
  EXPECT_EQ(s->to_yaml(),
            "flow:\n"
            "  - tap:\n"
            "      empty: null\n"
            "      id: save\n"
            "      if_present: false\n"
            "      modifiers: []\n"
            "      note: x\n"
            "      skip_on: [mock]\n"
            "  - nav_back:\n"
            "      native: true\n"
            "  - expect_exit: null\n"
            "name: demo\n"
            "on_failure: stop\n");
  // Writing is stable: reading the output and writing it again changes nothing.
  EXPECT_EQ(Script::from_yaml(s->to_yaml())->to_yaml(), s->to_yaml());
  EXPECT_EQ(Script{}.to_yaml(), "flow: []\n");
  // The policy may also be a mapping whose key is the policy name and whose value is empty.
  EXPECT_EQ(Script::from_yaml("on_failure: {continue: }\nflow: []\n")->on_failure, FailurePolicy::Continue);
}

TEST(Script, PlainScalarsFollowTheCoreSchema) {
  auto s = steps_from_yaml(
      "flow:\n"
      "  - input: {id: a, text: no}\n"
      "  - assert_value: {id: c, value: [yes, 0o17, -2, 1e3, ~, True, '1']}\n");
  ASSERT_TRUE(s) << s.error();
  // In the YAML core schema a plain `no` is a string, where YAML 1.1 would make it false.
  EXPECT_EQ((*s)[0].get<Step::Input>()->text, "no");
  // 0o17 is octal, 1 × 8 + 7 = 15. 1e3 is a float, hence 1000.0, and the quotes keep '1' a string.
  EXPECT_EQ((*s)[1].get<Step::AssertValue>()->value.text, R"(["yes",15,-2,1000.0,null,true,"1"])");
  // 0x1F is the integer 31, and a string field refuses it instead of taking the source text; such
  // a text has to be quoted.
  auto bad = steps_from_yaml("flow:\n  - input: {id: b, text: 0x1F}\n");
  EXPECT_EQ(bad.error(), "flow step 1: step input: field `text`: invalid type: integer 31, expected a string");
}

}  // namespace
}  // namespace qiv_script_protocol
