/*
 * Collects log lines in one list shared by the whole process, which constructing a LogCapture
 * empties. The sink, the list and its mutex are static, so two live captures see the same lines
 * and the newer one erases what the older had gathered.
 */
#pragma once
// Captures process log lines for assertions (the process sink is installed once per binary).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_core::testing_support {

class LogCapture {
 public:
  LogCapture() {
    install();
    std::lock_guard guard(lock());
    lines().clear();
  }
  std::vector<std::string> lines_with(std::string_view needle) const {
    std::lock_guard guard(lock());
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::string> all() const {
    std::lock_guard guard(lock());
    return lines();
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  // The static's initializer runs once however many captures are made; the sink captures no
  // object, so it outlives them.
  static void install() {
    static bool done = [] {
      qiv_process::set_log_sink([](qiv_process::Level, std::string_view line) {
        std::lock_guard guard(lock());
        lines().emplace_back(line);
      });
      return true;
    }();
    (void)done;
  }
};

}  // namespace qiv_core::testing_support
