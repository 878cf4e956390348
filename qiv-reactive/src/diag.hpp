// Fatal errors and warnings of this module, through the process logger.
#pragma once

#include <string>
#include <string_view>

namespace qiv_reactive::diag {

[[noreturn]] void fatal(std::string message);
void warn(std::string_view target, const std::string& message);

}  // namespace qiv_reactive::diag
