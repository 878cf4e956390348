#pragma once
// The user's preferred languages from the POSIX environment, for backends without a system list.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_spec {

// Reads LANGUAGE (":"-separated), then LC_ALL, LC_MESSAGES and LANG. Each entry loses
// everything from its first "." (codeset and modifier), "_" becomes "-"; empty entries, "C",
// "POSIX" and repeats are dropped. Most preferred first.
std::vector<std::string> posix_locale_hints();

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::vector<std::string> posix_locale_hints(const EnvLookup& env);

}  // namespace qiv_spec
