#pragma once
// A mock tree whose posted tasks, delayed tasks, gesture timers and display frames all follow
// the mock's hand-driven clock: `advance(ms)` moves tasks, `frame(ms)` advances and ticks.

#include <chrono>

#include "qiv_async/executor.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_reactive/poster.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {

class MotionFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    std::weak_ptr<Mock> weak = mock;
    lifecycle::install_posters([weak](qiv_reactive::PostedTask t) { if (auto m = weak.lock()) m->post(std::move(t)); },
                               [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
                                 if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
                               });
    Mock* raw = mock.get();
    qiv_reactive::delayed::set_clock(
        [raw] { return qiv_reactive::delayed::Clock::time_point(std::chrono::milliseconds(raw->now_ms())); });
    qiv_async::install_task_spawner();
    frame::install_frame_requester();
  }
  void TearDown() override {
    TreeFixture::TearDown();
    qiv_reactive::delayed::set_clock({});
    lifecycle::clear_posters();
  }
  // Moves the clock by `ms`, runs what came due, then delivers the requested frames.
  std::size_t frame(std::uint64_t ms = 16) {
    mock->advance(ms);
    return mock->tick();
  }
  frame::FrameClock clock() const { return frame::FrameClock(root); }
};

}  // namespace qiv_core::testing_support
