/*
 * Turns the POSIX locale variables into a list of language tags without duplicates, most preferred
 * first. LANGUAGE is read before the others and may hold several entries; every entry passes
 * through add_hint, which keeps the first occurrence.
 */
#include "qiv_spec/locale_hints.hpp"

#include <algorithm>
#include <cstdlib>

namespace qiv_spec {
namespace {

// Cuts the charset before comparing, so "de_DE.UTF-8" becomes "de-DE" and "C.UTF-8" is dropped as
// "C".
void add_hint(std::vector<std::string>& out, std::string_view entry) {
  if (auto dot = entry.find('.'); dot != std::string_view::npos) entry = entry.substr(0, dot);
  std::string tag(entry);
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (tag.empty() || tag == "C" || tag == "POSIX") return;
  if (std::find(out.begin(), out.end(), tag) != out.end()) return;
  out.push_back(std::move(tag));
}

}  // namespace

std::vector<std::string> posix_locale_hints(const EnvLookup& env) {
  std::vector<std::string> out;
  if (auto language = env("LANGUAGE")) {
    std::string_view rest = *language;
    while (true) {
      auto colon = rest.find(':');
      // Without a colon the count is npos and the rest is taken whole; empty entries, as in
      // "de::en", are dropped by add_hint.
      add_hint(out, rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name)) add_hint(out, *value);
  }
  return out;
}

std::vector<std::string> posix_locale_hints() {
  return posix_locale_hints([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace qiv_spec
