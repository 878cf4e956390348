#pragma once
// YAML documents as JSON values: reading with the YAML 1.2 core schema (our own scalar
// resolution, untouched by the locale), writing with sorted keys and quoting that reads back.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "qiv_script_protocol/result.hpp"

namespace qiv_script_protocol::yaml {

inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxValues = 1000000;

// The first document (null when there is none). Errors: the parser's message, "script
// contains a non-finite number", nesting past 64 levels, more than a million values once
// aliases are expanded, an alias to an anchor that is not complete.
Result<nlohmann::ordered_json> read(std::string_view text);

// Block mappings (keys sorted at every level), sequences of scalars in flow style, other
// sequences in block style; a text is written plain only when it reads back as that text.
std::string write(const nlohmann::ordered_json& value);

// The value a plain scalar stands for under the core schema (a string when nothing else).
nlohmann::ordered_json resolve_plain(std::string_view scalar);
// Whether a text may be written without quotes (in flow context when `flow`).
bool plain_safe(std::string_view text, bool flow);

}  // namespace qiv_script_protocol::yaml
