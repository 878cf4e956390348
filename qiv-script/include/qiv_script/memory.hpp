#pragma once
// Memory measurement for the memory_usage step and the periodic samples of memory_watch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qiv_script_protocol/reply.hpp"

namespace qiv_script {

namespace memory {
// The process's physical footprint (qiv_core::resident_memory); tests replace the probe.
using Probe = std::function<std::optional<std::uint64_t>()>;
void set_probe(Probe probe);  // empty: the real one
std::optional<std::uint64_t> measure();

// "Memory usage: {MB:.2} MB ({bytes} bytes) [physical_footprint]" (or "unavailable"), with
// "; limit {MB:.2} MB ({bytes} bytes)" for a limit; logged at info (qiv_script::memory). Fails,
// not retryable, with "; cannot measure current app memory" or "; exceeds limit".
qiv_script_protocol::Reply sample(std::optional<std::uint64_t> limit);
}  // namespace memory

namespace memory_watch {

// Writes one reply line; false when the write failed (the watch then stops).
using Writer = std::function<bool(const std::string& line)>;

// Every interval: a reply {"ok":true, ..., "memory_sample": {...}} through the writer, until
// stopped, or until a write fails. The write that follows the stop signal is the last.
// Replaces the wait between samples (tests pace the watch without sleeping); empty: the
// interval, cut short by stop.
void set_pace(std::function<void(std::chrono::milliseconds)> pace);

class Watch {
 public:
  static std::unique_ptr<Watch> start(Writer writer, std::chrono::milliseconds interval);
  ~Watch();  // stops and joins
  void stop();

 private:
  Watch() = default;
  void run(Writer writer, std::chrono::milliseconds interval);
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace memory_watch
}  // namespace qiv_script
