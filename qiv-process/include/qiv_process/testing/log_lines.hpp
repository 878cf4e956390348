// For tests: captures the process logger's lines for the whole test binary (the sink can be
// set only once, so every test of a binary shares this one capture).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_process::testing {

struct LineCapture {
  static LineCapture& get() {
    static LineCapture* c = [] {
      auto* c = new LineCapture();
      set_log_sink([c](Level, std::string_view line) {
        std::lock_guard lock(c->mutex);
        c->lines.emplace_back(line);
      });
      return c;
    }();
    return *c;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Starts capturing and drops what was logged so far.
inline LineCapture& capture_log() {
  LineCapture& c = LineCapture::get();
  c.take();
  return c;
}

}  // namespace qiv_process::testing
