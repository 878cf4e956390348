/*
 * Remembers which piece kinds lacked a renderer, so that each is logged once per process. The set
 * and its mutex are function-local statics, created on first use, and both users of the set take
 * the lock.
 */
#include "qiv_spec/placeholder.hpp"

#include <mutex>
#include <set>

#include "qiv_process/log.hpp"

namespace qiv_spec::placeholder {
namespace {

std::mutex& seen_lock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string, std::less<>>& seen_set() {
  static std::set<std::string, std::less<>> kinds;
  return kinds;
}

}  // namespace

std::string label_for(std::string_view kind) {
  std::string label = "\u27e8";
  label += kind;
  label += "\u27e9";
  return label;
}

bool note(std::string_view kind, std::string_view backend_name) {
  {
    std::lock_guard guard(seen_lock());
    // Only the kind is the key: a second backend lacking the same kind returns false and logs
    // nothing. The lock ends with this block, before the logging.
    if (!seen_set().emplace(kind).second) return false;
  }
  qiv_process::log::warn("qiv_spec::placeholder",
                         "no renderer for piece kind \"{}\" on {} \u2014 is the piece's {} feature "
                         "enabled? (rendering a placeholder)",
                         kind, backend_name, kind);
  return true;
}

std::vector<std::string> seen() {
  std::lock_guard guard(seen_lock());
  return {seen_set().begin(), seen_set().end()};
}

}  // namespace qiv_spec::placeholder
