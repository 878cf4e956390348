/*
 * Throws text as a Panic and, going the other way, recovers the text from a caught exception by
 * rethrowing it and matching its type.
 */
#include "qiv_process/panic.hpp"

#include <string_view>

namespace qiv_process {

void panic(std::string message) { throw Panic(std::move(message)); }

std::optional<std::string> panic_message(std::exception_ptr error) noexcept {
  if (!error) return std::nullopt;
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return std::string(e.what());
    } catch (const std::string& s) {
      return s;
    } catch (std::string_view s) {
      return std::string(s);
    } catch (const char* s) {
      // Building a std::string from a null pointer is undefined, so it counts as no text.
      if (s == nullptr) return std::nullopt;
      return std::string(s);
    } catch (...) {
      return std::nullopt;
    }
  } catch (...) {
    // Copying the text itself failed (out of memory).
    return std::nullopt;
  }
}

}  // namespace qiv_process
