/*
 * Builds the texts that describe toolkit support.
 */
#include "qiv_spec/support.hpp"

namespace qiv_spec {

std::string_view support_name(Support support) noexcept {
  switch (support) {
    case Support::Native: return "Native";
    case Support::Emulated: return "Emulated";
    case Support::Unsupported: return "Unsupported";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can still
  // warn about an unhandled one.
  return "Unsupported";
}

std::string unsupported_capability_message(std::string_view cap_name) {
  std::string text = "Cap::";
  text += cap_name;
  text += " is Unsupported on this toolkit";
  return text;
}

}  // namespace qiv_spec
