/*
 * Raises fatal errors as a thrown Panic, which callers can contain, and sends warnings to the
 * process logger.
 */
#include "diag.hpp"

#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_reactive::diag {

void fatal(std::string message) { throw qiv_process::Panic(std::move(message)); }

void warn(std::string_view target, const std::string& message) {
  qiv_process::log::write(qiv_process::Level::Warn, target, message);
}

}  // namespace qiv_reactive::diag
