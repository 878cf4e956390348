// Captures the process logger's lines for the whole test binary.
#pragma once

#include "qiv_process/testing/log_lines.hpp"

#include <thread>
#include <utility>

namespace qiv_localization_test {

using LogCapture = qiv_process::testing::LineCapture;
using qiv_process::testing::capture_log;

// Runs f on a thread of its own, so that it starts with fresh per-thread catalog state.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(std::move(f));
  t.join();
}

}  // namespace qiv_localization_test
