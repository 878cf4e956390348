#pragma once
// A future that completes after a delay, through a delayed main-thread task
// (qiv_reactive::on_main_delayed), armed on the first poll.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qiv_async/future.hpp"

namespace qiv_async {

class Sleep {
public:
  using Output = void;
  explicit Sleep(std::uint32_t delay_ms);
  Sleep(Sleep&&) noexcept = default;
  Sleep& operator=(Sleep&&) noexcept = default;
  ~Sleep();
  Poll<void> poll(Context& cx);

private:
  struct Shared {
    std::atomic<bool> done{false};
    std::mutex mutex;
    Waker waker;
  };
  std::shared_ptr<Shared> shared_;
  std::uint32_t delay_ms_;
  bool armed_ = false;
};

inline Sleep sleep(std::uint32_t delay_ms) { return Sleep(delay_ms); }

}  // namespace qiv_async
