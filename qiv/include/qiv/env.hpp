#pragma once

#include <optional>
#include <string>

namespace qiv {

// The environment variable's value; none when unset or not valid Unicode.
std::optional<std::string> env(const char* name);

}  // namespace qiv
