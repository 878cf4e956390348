#pragma once
// The frame clock: display frames of a window, delivered to subscribers on the main thread.
//
//   auto handle = qiv_core::frame::FrameClock::current().subscribe([](const Frame& f) {
//     step(f.elapsed);
//     return FrameFlow::Continue;
//   });                                      // dropping `handle` cancels
//
// The driver keeps one native request per window in flight, none while the window has no
// active subscriber, and calls every subscriber of a window inside one reactive batch followed
// by one flush, so bound views change once per frame. A request the backend cannot deliver
// (no view, a view released or destroyed first) is noticed when its callback is dropped: the
// window's request is cleared and asked again, served by a 1/60 s timer when the backend
// refuses it at once. A subscriber that throws is removed (its cancel function runs) and the
// others carry on. All state is per thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/lifecycle.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv_core::frame {

struct Frame {
  double time = 0;     // seconds, on the backend's monotonic clock
  double elapsed = 0;  // seconds since the window's previous frame; 0 for the first after idle
};

enum class FrameFlow : std::uint8_t { Continue, Stop };

using FrameFn = std::function<FrameFlow(const Frame&)>;

class FrameHandle;

// Names the window whose display frames drive a consumer (its root node).
class FrameClock {
 public:
  explicit FrameClock(RNode window) : window_(window) {}
  RNode window() const { return window_; }

  // The window whose page is being built, else the current window (see windows), else the
  // tree's first root; a default node when there is none.
  static FrameClock current();

  FrameHandle subscribe(FrameFn callback) const;
  // As subscribe, with a function run when the subscription ends other than by answering
  // Stop (cancelled, handle dropped, window forgotten, the callback threw).
  FrameHandle subscribe(FrameFn callback, std::function<void()> on_cancel) const;
  // One frame only.
  FrameHandle request(std::function<void(const Frame&)> callback) const;

  bool operator==(const FrameClock&) const = default;

 private:
  RNode window_;
};

// A subscription. Move-only; dropping it cancels the subscription.
class FrameHandle {
 public:
  FrameHandle() = default;
  explicit FrameHandle(std::uint64_t id) : id_(id) {}
  FrameHandle(FrameHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  FrameHandle& operator=(FrameHandle&& other) noexcept;
  FrameHandle(const FrameHandle&) = delete;
  FrameHandle& operator=(const FrameHandle&) = delete;
  ~FrameHandle();

  std::uint64_t id() const { return id_; }
  void pause() const;
  void resume() const;
  void cancel();
  bool is_active() const;
  // Cancels the subscription when the current scope is disposed; the handle keeps owning it.
  FrameHandle& in_scope() &;
  // Hands the subscription to the current scope: it lives until it stops or the scope goes.
  void in_scope() &&;
  // Gives up ownership without cancelling (the subscription lives until it stops).
  std::uint64_t release() { return std::exchange(id_, 0); }

 private:
  std::uint64_t id_ = 0;
};

// ---- the driver
// Asks the backend for the next display frame of a window, if the window has an active
// subscriber, no request in flight and frames are not suspended.
void arm(RNode window);
void set_active(std::uint64_t handle, bool active);
void cancel(std::uint64_t handle);
bool is_active(std::uint64_t handle);
void suspend(bool suspended);
bool suspended();
// DidEnterBackground suspends frames; DidBecomeActive and WillEnterForeground resume them.
void lifecycle(qiv_spec::Lifecycle phase);
// Seconds between the first and the latest frame delivered on this thread.
double uptime_secs();
// The backend's monotonic clock in seconds (GTK: g_get_monotonic_time; the mock: its task
// clock), readable without frames; a steady clock before a tree is installed.
double now_secs();
// Drops a closed window's subscriptions (their cancel functions run) and its request.
void forget_window(RNode window);
std::size_t frame_consumer_count();
// Whether the thread's driver state still exists (false during thread teardown).
bool alive();

// How a window's next display frame is asked for: the requester hands the backend a one-shot
// callback (frame time in seconds). The default asks the tree (`TreeOps::request_frame` on the
// window's root). Launch installs it, and with it the lifecycle suspension.
using Requester = std::function<void(RNode window, qiv_spec::FrameCallback callback)>;
void install_frame_requester();
void install_frame_requester(Requester requester);
// Drops every subscription and request and forgets the stamps (remounts, tests).
void reset();

// The native side of a request: one-shot callbacks by id.
namespace native {
std::uint64_t register_callback(std::function<void(double stamp_ms)> callback);
// Runs and forgets the callback (nothing for an unknown id).
void deliver(std::uint64_t id, double stamp_ms);
void cancel(std::uint64_t id);
}  // namespace native

}  // namespace qiv_core::frame
