#pragma once
// The log sink is installed once per process, so every test of this binary shares one capture.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_process::testing {

class LogCapture {
public:
  static LogCapture& get() {
    static LogCapture* capture = [] {
      auto* c = new LogCapture;
      set_log_sink([c](Level level, std::string_view line) {
        std::lock_guard lock(c->mutex_);
        c->lines_.emplace_back(level, std::string(line));
      });
      return c;
    }();
    return *capture;
  }
  std::vector<std::pair<Level, std::string>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<Level, std::string>> lines_;
};

}  // namespace qiv_process::testing
