// Captures the process logger's lines for the whole test binary (the sink is set once).
#pragma once

#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "qiv_process/log.hpp"

namespace qiv_localization_test {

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

inline LogCapture& capture_log() {
  LogCapture& c = LogCapture::get();
  c.take();
  return c;
}

// Runs f on a thread of its own, so that it starts with fresh per-thread catalog state.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(std::move(f));
  t.join();
}

}  // namespace qiv_localization_test
