#pragma once
// JSON forms of steps and replies over nlohmann::json (kept out of step.hpp, which many
// automation sources include).

#include <nlohmann/json.hpp>

#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/result.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol {

// {"op": ..., fields in table order}; absent optional fields are left out, flags and lists
// are always written.
nlohmann::ordered_json step_to_json(const Step& step);
// Errors read "step {op}: …".
Result<Step> step_from_json(const nlohmann::json& value);

// For drivers and tests: the reply a server wrote.
Result<Reply> reply_from_json(std::string_view line);

nlohmann::json parse_json_text(const JsonText& text);
JsonText to_json_text(const nlohmann::json& value);
JsonText to_json_text(const nlohmann::ordered_json& value);

}  // namespace qiv_script_protocol
