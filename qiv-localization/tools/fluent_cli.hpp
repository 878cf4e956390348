// The commands of qiv-fluent, as functions over argument lists and streams so they can be tested.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace qiv_localization::cli {

// argv without the program name. Returns the exit status: 0 success, 1 failure (junk found,
// message not found, unreadable file), 2 usage error.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qiv_localization::cli
