#pragma once
// The optional memory profile: with QIV_MEMORY_PROFILE=1 the process's footprint is sampled
// once a second from launch, and the exit summary reports minimum, maximum, average and last.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qiv_core {

// The process's physical footprint in bytes (private resident memory: RssAnon + RssShmem
// from /proc/self/status), or its resident size (VmRSS) when the footprint reads 0; none when
// the query fails.
std::optional<std::uint64_t> resident_memory();

namespace memory_profile {

// Starts the profile once per process: a first sample, then the sampler thread.
void start();
// start() when QIV_MEMORY_PROFILE is exactly "1" (read once per call).
void start_if_enabled();
bool running();

// Adds a final sample, marks the statistics finished (the sampler ends at its next wake-up)
// and answers "Memory profile: min … MB, max … MB, avg … MB, end … MB (N samples; 1s
// interval)"; none when the profile never started.
std::optional<std::string> finish_summary();

struct Stats {
  std::optional<std::uint64_t> min;
  std::optional<std::uint64_t> max;
  std::optional<std::uint64_t> last;
  unsigned __int128 sum = 0;
  std::uint64_t count = 0;
  bool finished = false;
};
// The summary text of some statistics.
std::string summary_text(const Stats& stats);

namespace detail {
// What the sampler thread uses: how it waits between samples and how it samples. Tests
// inject both and start a fresh profile with them.
struct Config {
  std::function<void()> wait;  // default: sleep one second
  std::function<std::optional<std::uint64_t>()> sample;  // default: resident_memory
};
void start_with(Config config);
Stats snapshot();
// Blocks until the sampler has taken `count` samples in total or the profile finished.
void wait_for_count(std::uint64_t count);
}  // namespace detail

}  // namespace memory_profile
}  // namespace qiv_core
