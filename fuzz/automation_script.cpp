// fuzz-deps: qiv_script_protocol
// YAML scripts on arbitrary text: an error text or a script, never a crash, a hang or a stack
// overflow (aliases, nesting); a script written back reads as the same script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qiv_script_protocol/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto script = qiv_script_protocol::Script::from_yaml(text);
  if (!script) return 0;
  const std::string written = script->to_yaml();
  auto again = qiv_script_protocol::Script::from_yaml(written);
  if (!again || !(*again == *script)) std::abort();
  return 0;
}
