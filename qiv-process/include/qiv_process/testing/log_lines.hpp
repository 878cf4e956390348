// For tests: captures the process logger's lines for the whole test binary (the sink can be
// set only once, so every test of a binary shares this one capture).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_process::testing {

class LineCapture {
 public:
  using Leveled = std::pair<Level, std::string>;

  static LineCapture& get() {
    static LineCapture* c = [] {
      auto* c = new LineCapture();
      set_log_sink([c](Level level, std::string_view line) {
        std::lock_guard lock(c->mutex_);
        c->lines_.emplace_back(level, std::string(line));
      });
      return c;
    }();
    return *c;
  }

  // What was logged since the last take, and forgets it.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (auto& [level, line] : take_leveled()) out.push_back(std::move(line));
    return out;
  }
  std::vector<Leveled> take_leveled() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  // Without forgetting: every line since the last take, or those that contain `needle`.
  std::vector<std::string> all() const { return lines_with({}); }
  std::vector<std::string> lines_with(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [level, line] : lines_)
      if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Leveled> lines_;
};

// Starts capturing and drops what was logged so far.
inline LineCapture& capture_log() {
  LineCapture& c = LineCapture::get();
  c.take_leveled();
  return c;
}

}  // namespace qiv_process::testing
