#pragma once
// Step scripts in YAML:
//
//   on_failure: stop          # or continue (the default, then not written)
//   flow:
//     - tap: { id: trip_save }
//     - input: { id: trip_name, text: Lisbon }
//     - pause: 0.5            # short forms: pause seconds, resize auto, screenshot name
//     - wait_idle:
//
// Other top-level keys and the keys of an entry that are not the step's fields (annotations
// such as skip_on, only_on, animation, native) are kept and written back. Writing sorts the
// keys of every mapping. Plain scalars follow the YAML 1.2 core schema: yes, no, on and off
// are texts; the writer quotes every text that would read back as something else.

#include <string>
#include <string_view>
#include <vector>

#include "qiv_script_protocol/result.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol {

enum class FailurePolicy : std::uint8_t { Stop, Continue };

struct ScriptStep {
  Step step;
  JsonText extras{"{}"};  // an object
  bool operator==(const ScriptStep&) const = default;
};

struct Script {
  std::vector<ScriptStep> steps;
  FailurePolicy on_failure = FailurePolicy::Continue;
  JsonText other{"{}"};  // the other top-level keys, an object

  static Result<Script> from_yaml(std::string_view text);
  std::string to_yaml() const;

  bool operator==(const Script&) const = default;
};

Result<std::vector<Step>> steps_from_yaml(std::string_view text);
std::string steps_to_yaml(const std::vector<Step>& steps);

}  // namespace qiv_script_protocol
