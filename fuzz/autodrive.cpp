// fuzz-deps: qiv_core_autodrive_text
// Autodrive texts: every command is a shot, one or two readings with a known verb and the
// arguments it takes, or a problem; never a crash or a read past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qiv_core/autodrive.hpp"

namespace {
bool takes(const qiv_core::autodrive_text::Reading& r) {
  if (r.verb == "tap" || r.verb == "press") return r.args.empty();
  if (r.verb == "text" || r.verb == "value" || r.verb == "toggle" || r.verb == "select") return r.args.size() == 1;
  if (r.verb == "drag") return r.args.size() == 2;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& c : qiv_core::autodrive_text::parse(text)) {
    if (c.text.empty()) std::abort();
    if (c.shot || c.problem) continue;
    if (c.readings.empty() || c.readings.size() > 2) std::abort();
    for (const auto& r : c.readings)
      if (r.id.empty() || r.problem || !takes(r)) std::abort();
  }
  return 0;
}
