#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "qiv_core/memory_profile.hpp"

namespace qiv_core {
namespace {

using memory_profile::Stats;

TEST(MemoryProfile, SummaryText) {
  Stats s;
  EXPECT_EQ(memory_profile::summary_text(s),
            "Memory profile: min unknown MB, max unknown MB, avg unknown MB, end unknown MB (0 samples; 1s interval)");
  s.min = 10'000'000;
  s.max = 30'500'000;
  s.last = 20'000'000;
  s.sum = 60'500'000;
  s.count = 3;
  EXPECT_EQ(memory_profile::summary_text(s),
            "Memory profile: min 10.00 MB, max 30.50 MB, avg 20.17 MB, end 20.00 MB (3 samples; 1s interval)");
}

TEST(MemoryProfile, ResidentMemoryIsReadFromProc) {
  auto bytes = resident_memory();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0u);
}

// Two timed samples between launch and exit: the launch sample, two timed ones and the final
// one make four.
TEST(MemoryProfile, CountsLaunchTimedAndFinalSamples) {
  std::mutex lock;
  std::condition_variable cv;
  int ticks = 0;
  bool stop = false;
  memory_profile::detail::Config config;
  config.wait = [&] {
    std::unique_lock guard(lock);
    cv.wait(guard, [&] { return ticks > 0 || stop; });
    if (ticks > 0) --ticks;
  };
  std::uint64_t next = 5'000'000;
  config.sample = [&]() -> std::optional<std::uint64_t> { return next += 1'000'000; };
  memory_profile::detail::start_with(config);
  EXPECT_TRUE(memory_profile::running());
  {
    std::lock_guard guard(lock);
    ticks = 2;
  }
  cv.notify_all();
  memory_profile::detail::wait_for_count(3);
  auto summary = memory_profile::finish_summary();
  ASSERT_TRUE(summary.has_value());
  // 6 MB at launch, 7 and 8 MB timed, 9 MB at exit.
  EXPECT_EQ(*summary, "Memory profile: min 6.00 MB, max 9.00 MB, avg 7.50 MB, end 9.00 MB (4 samples; 1s interval)");
  EXPECT_FALSE(memory_profile::running());
  {
    std::lock_guard guard(lock);
    stop = true;
  }
  cv.notify_all();
}

}  // namespace
}  // namespace qiv_core
