/*
 * Samples the memory use of the process, by default once a second, and reduces it to a one-line
 * summary of minimum, maximum, average and end. A launch takes the first sample on the calling
 * thread and then leaves a detached thread to add more; finishing adds a last one and marks the
 * statistics finished, which ends that thread at its next wake-up. Everything shares one
 * process-wide record behind a mutex, with a condition variable for waiting on samples. The
 * ordinary start works at most once per process, while the detail entry can launch again with its
 * own wait and sample functions.
 */
#include "qiv_core/memory_profile.hpp"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "qiv_process/panic.hpp"

namespace qiv_core {

// Adds anonymous and shared memory, which leaves out file-backed pages, and falls back to the
// whole resident size when that sum is 0. The kernel reports kB: 1000 anonymous and 24 shared give
// 1024 * 1024 = 1048576 bytes. The result is empty if the file cannot be opened or none of the
// keys is read.
std::optional<std::uint64_t> resident_memory() {
  std::ifstream status("/proc/self/status");
  if (!status) return std::nullopt;
  std::optional<std::uint64_t> rss, anon, shmem;
  std::string line;
  while (std::getline(status, line)) {
    auto read_kb = [&](std::string_view key) -> std::optional<std::uint64_t> {
      // rfind with position 0 tests only for a prefix.
      if (line.rfind(key, 0) != 0) return std::nullopt;
      std::istringstream in(line.substr(key.size()));
      std::uint64_t kb = 0;
      if (!(in >> kb)) return std::nullopt;
      return kb * 1024;
    };
    if (auto v = read_kb("VmRSS:")) rss = v;
    if (auto v = read_kb("RssAnon:")) anon = v;
    if (auto v = read_kb("RssShmem:")) shmem = v;
  }
  std::uint64_t footprint = anon.value_or(0) + shmem.value_or(0);
  if (footprint > 0) return footprint;
  return rss;
}

namespace memory_profile {
namespace {

struct Profile {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Stats> stats;  // absent until the profile starts
  bool started_once = false;
  std::uint64_t generation = 0;  // one per sampler; an older sampler ends when it changes
  std::function<std::optional<std::uint64_t>()> sample = resident_memory;  // also the final sample
};

Profile& profile() {
  static Profile* p = new Profile;  // the sampler may outlive static destruction
  return *p;
}

// The caller must hold the profile lock. Minimum and maximum are absent until the first sample
// sets both.
void add_sample(Stats& s, std::uint64_t bytes) {
  s.last = bytes;
  s.sum += bytes;
  ++s.count;
  if (!s.min || bytes < *s.min) s.min = bytes;
  if (!s.max || bytes > *s.max) s.max = bytes;
}

void launch(detail::Config config) {
  if (!config.wait) config.wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  if (!config.sample) config.sample = resident_memory;
  auto& p = profile();
  std::uint64_t generation;
  {
    std::lock_guard guard(p.lock);
    // Raising the generation retires a sampler that is still asleep, even though the fresh
    // statistics below are no longer marked finished.
    generation = ++p.generation;
    p.sample = config.sample;
    p.stats.emplace();
    if (auto first = config.sample()) add_sample(*p.stats, *first);
  }
  try {
    std::thread([config = std::move(config), generation] {
      try {
        auto& p = profile();
        while (true) {
          // The wait runs without the lock, so readers are not held up between samples; the state
          // is therefore checked again after waking.
          config.wait();
          std::lock_guard guard(p.lock);
          if (!p.stats || p.stats->finished || p.generation != generation) return;
          if (auto bytes = config.sample()) add_sample(*p.stats, *bytes);
          p.changed.notify_all();
        }
      } catch (...) {
        // A sampler failure ends sampling; it must not end the process.
      }
    }).detach();
  } catch (const std::system_error&) {
    qiv_process::panic("failed to spawn thread");
  }
}

std::string megabytes(std::optional<double> bytes) {
  if (!bytes) return "unknown";
  // Decimal megabytes: 1500000 bytes print as 1.50.
  return fmt::format("{:.2f}", *bytes / 1'000'000.0);
}

}  // namespace

std::string summary_text(const Stats& s) {
  auto as_double = [](std::optional<std::uint64_t> v) -> std::optional<double> {
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  };
  // With no samples the average stays empty and prints as unknown, which also avoids dividing by
  // zero.
  std::optional<double> avg;
  if (s.count > 0) avg = static_cast<double>(s.sum) / static_cast<double>(s.count);
  return "Memory profile: min " + megabytes(as_double(s.min)) + " MB, max " + megabytes(as_double(s.max)) +
         " MB, avg " + megabytes(avg) + " MB, end " + megabytes(as_double(s.last)) + " MB (" +
         std::to_string(s.count) + " samples; 1s interval)";
}

void start() {
  auto& p = profile();
  {
    // The lock is released before launch, which takes the same non-recursive mutex.
    std::lock_guard guard(p.lock);
    if (p.started_once) return;
    p.started_once = true;
  }
  launch({});
}

void start_if_enabled() {
  const char* value = std::getenv("QIV_MEMORY_PROFILE");
  if (value && std::string_view(value) == "1") start();
}

bool running() {
  auto& p = profile();
  std::lock_guard guard(p.lock);
  return p.stats && !p.stats->finished;
}

// Gives nothing if no profile ever started. A second call finds the statistics finished and
// returns the same text without adding a sample.
std::optional<std::string> finish_summary() {
  auto& p = profile();
  std::function<std::optional<std::uint64_t>()> sample;
  {
    std::lock_guard guard(p.lock);
    // The function is copied so that the final sample can be taken outside the lock.
    sample = p.sample;
  }
  auto final_sample = sample ? sample() : resident_memory();
  std::lock_guard guard(p.lock);
  if (!p.stats) return std::nullopt;
  if (!p.stats->finished) {
    if (final_sample) add_sample(*p.stats, *final_sample);
    p.stats->finished = true;
    p.changed.notify_all();
  }
  return summary_text(*p.stats);
}

namespace detail {

void start_with(Config config) {
  auto& p = profile();
  {
    std::lock_guard guard(p.lock);
    if (p.stats) p.stats->finished = true;  // an earlier sampler ends at its next wake-up
    // A later plain start then does nothing and cannot replace this run.
    p.started_once = true;
  }
  launch(std::move(config));
}

Stats snapshot() {
  auto& p = profile();
  std::lock_guard guard(p.lock);
  return p.stats.value_or(Stats{});
}

void wait_for_count(std::uint64_t count) {
  auto& p = profile();
  std::unique_lock guard(p.lock);
  // Also returns when there is no profile or it has finished, since the count might then never be
  // reached.
  p.changed.wait(guard, [&] { return !p.stats || p.stats->finished || p.stats->count >= count; });
}

}  // namespace detail
}  // namespace memory_profile
}  // namespace qiv_core
