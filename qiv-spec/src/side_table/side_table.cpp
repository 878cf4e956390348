/*
 * Keeps a per-thread list of weak references to sweepers and passes a swept key to each one still
 * alive on the calling thread.
 */
#include "qiv_spec/side_table.hpp"

#include <string>

#include "qiv_process/panic.hpp"

namespace qiv_spec::sidetable {

namespace {

std::vector<std::weak_ptr<detail::Sweeper>>& sweepers() {
  thread_local std::vector<std::weak_ptr<detail::Sweeper>> list;
  return list;
}

}  // namespace

void detail::enlist(std::weak_ptr<Sweeper> sweeper) {
  auto& list = sweepers();
  // Expired entries are removed here, because sweep merely skips them.
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(std::move(sweeper));
}

void detail::misuse(const char* what) { qiv_process::panic(std::string("qiv-spec: side table ") + what); }

void sweep(Key key) {
  // A copy: a teardown may build tables while we walk.
  const auto list = sweepers();
  for (const auto& w : list) {
    if (auto s = w.lock()) s->sweep(key);
  }
}

}  // namespace qiv_spec::sidetable
