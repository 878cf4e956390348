#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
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
  // Shared with the sampler thread, which may still be waking up after the test returns.
  struct Clock {
    std::mutex lock;
    std::condition_variable cv;
    int ticks = 0;
    bool stop = false;
    std::uint64_t next = 5'000'000;
  };
  auto clock = std::make_shared<Clock>();
  memory_profile::detail::Config config;
  config.wait = [clock] {
    std::unique_lock guard(clock->lock);
    clock->cv.wait(guard, [&] { return clock->ticks > 0 || clock->stop; });
    if (clock->ticks > 0) --clock->ticks;
  };
  config.sample = [clock]() -> std::optional<std::uint64_t> {
    std::lock_guard guard(clock->lock);
    return clock->next += 1'000'000;
  };
  memory_profile::detail::start_with(config);
  EXPECT_TRUE(memory_profile::running());
  {
    std::lock_guard guard(clock->lock);
    clock->ticks = 2;
  }
  clock->cv.notify_all();
  memory_profile::detail::wait_for_count(3);
  auto summary = memory_profile::finish_summary();
  ASSERT_TRUE(summary.has_value());
  // 6 MB at launch, 7 and 8 MB timed, 9 MB at exit.
  EXPECT_EQ(*summary, "Memory profile: min 6.00 MB, max 9.00 MB, avg 7.50 MB, end 9.00 MB (4 samples; 1s interval)");
  EXPECT_FALSE(memory_profile::running());
  {
    std::lock_guard guard(clock->lock);
    clock->stop = true;
  }
  clock->cv.notify_all();
}

}  // namespace
}  // namespace qiv_core
