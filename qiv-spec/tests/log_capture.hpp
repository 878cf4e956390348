// Captures the process logger's lines for the whole test binary (the sink can be set only once).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_spec_test {

struct LogCapture {
  static LogCapture& get() {
    static LogCapture* c = [] {
      auto* c = new LogCapture();
      qiv_process::set_log_sink([c](qiv_process::Level, std::string_view line) {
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
inline LogCapture& capture_log() {
  LogCapture& c = LogCapture::get();
  c.take();
  return c;
}

}  // namespace qiv_spec_test
