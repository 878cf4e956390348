// The waiting loop, the posted executor and the clock.
#include <cmath>
#include <thread>

#include "qiv_core/tree/access.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script/server.hpp"

namespace qiv_script {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

class Steady final : public WaitClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Ms d) override { std::this_thread::sleep_for(d); }
  bool wait_reply(ReplySlot& slot, TimePoint deadline) override {
    std::unique_lock guard(slot.lock);
    // The predicate catches a reply filled before the wait began and ignores spurious wake-ups.
    // False means the deadline passed with the slot still empty.
    return slot.ready.wait_until(guard, deadline, [&] { return slot.reply.has_value(); });
  }
};

// Process state reached from the server and player threads: on the heap and never freed, so
// a thread still waiting at exit finds it alive through static destruction.
struct Shared {
  std::mutex lock;
  std::shared_ptr<WaitClock> clock = std::make_shared<Steady>();
  std::atomic<std::int64_t> main_timeout_ms{30000};
  std::atomic<std::uint64_t> sequence{0};
};
Shared& shared() {
  static Shared* s = new Shared();
  return *s;
}

bool uses_own_timeout(const Step& step) {
  return step.is<Step::WaitFor>() || step.is<Step::WebEval>() || step.is<Step::AssertText>() ||
         step.is<Step::Screenshot>() || step.is<Step::RunTests>();
}

std::optional<double> timeout_of(const Step& step) {
  if (const auto* s = step.get<Step::WaitFor>()) return s->timeout_secs;
  if (const auto* s = step.get<Step::WebEval>()) return s->timeout_secs;
  if (const auto* s = step.get<Step::AssertText>()) return s->timeout_secs;
  if (const auto* s = step.get<Step::Screenshot>()) return s->timeout_secs;
  if (const auto* s = step.get<Step::RunTests>()) return s->timeout_secs;
  return std::nullopt;
}

// Rounds to the nearest second, halves upward: 1500 ms gives "2" and 400 ms gives "0".
std::string whole_seconds(Ms d) {
  return std::to_string(static_cast<long long>(std::llround(static_cast<double>(d.count()) / 1000.0)));
}

}  // namespace

void ReplySlot::fill(Reply r) {
  {
    std::lock_guard guard(lock);
    // The first reply wins; a later one is dropped.
    if (reply) return;
    reply = std::move(r);
  }
  ready.notify_all();
}

std::shared_ptr<WaitClock> steady_clock() { return std::make_shared<Steady>(); }

void set_clock(std::shared_ptr<WaitClock> c) {
  std::lock_guard guard(shared().lock);
  // Null brings the real clock back.
  shared().clock = c ? std::move(c) : std::make_shared<Steady>();
}

std::shared_ptr<WaitClock> clock() {
  std::lock_guard guard(shared().lock);
  return shared().clock;
}

// The first number handed out is 1. Relaxed order is enough, since only the number's uniqueness
// matters.
std::uint64_t next_sequence() { return shared().sequence.fetch_add(1, std::memory_order_relaxed) + 1; }

std::chrono::milliseconds wire_duration(double secs) {
  // Written as a negation so that NaN also gives 0. The cap on the next line keeps infinity and
  // huge values away from the integer conversion; 1.5 gives 1500 ms.
  if (!(secs > 0)) return Ms(0);
  if (secs >= 86400.0) return Ms(86400000);
  return Ms(static_cast<std::int64_t>(std::llround(secs * 1000.0)));
}

std::chrono::milliseconds step_limit(const Step& step) {
  if (uses_own_timeout(step)) {
    // A positive timeout never rounds down to nothing: 0.0004 s would be 0 ms and becomes 1 ms. A
    // missing or non-positive one falls through to 5 s.
    if (auto secs = timeout_of(step); secs && *secs > 0) return std::max(wire_duration(*secs), Ms(1));
  }
  return 5s;
}

void set_main_timeout(Ms timeout) { shared().main_timeout_ms.store(timeout.count()); }
Ms main_timeout() { return Ms(shared().main_timeout_ms.load()); }

// The posted closure shares the slot and the flag, so both survive if the waiter has already given
// up.
void run_on_main(Step step, std::uint64_t sequence, std::shared_ptr<ReplySlot> slot,
                 std::shared_ptr<std::atomic<bool>> cancelled) {
  qiv_reactive::on_main([step = std::move(step), sequence, slot, cancelled] {
    if (cancelled->load()) return;
    if (!qiv_core::has_tree()) {
      slot->fill(Reply::fail(std::string(messages::kStartingTree), true));
      return;
    }
    slot->fill(exec(step, sequence));
  });
}

// Retries a step until it succeeds, fails for good or reaches its deadline. All attempts carry the
// same sequence number.
Reply run_step_with_wait(const Step& step) {
  const std::uint64_t sequence = next_sequence();
  auto c = clock();
  const Ms limit = step_limit(step);
  const auto deadline = c->now() + limit;
  // Limits one wait for the main thread, while deadline limits the retries. With a 5 s step and a
  // 30 s main timeout, a single attempt may wait 30 s.
  const Ms attempt_wait = std::max(limit, main_timeout());
  while (true) {
    Reply reply;
    if (!qiv_reactive::has_main_poster()) {
      reply = Reply::fail(std::string(messages::kStarting), true);
    } else {
      auto slot = std::make_shared<ReplySlot>();
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      run_on_main(step, sequence, slot, cancelled);
      if (c->wait_reply(*slot, c->now() + attempt_wait)) {
        std::lock_guard guard(slot->lock);
        reply = std::move(*slot->reply);
      } else {
        // Keeps a step still queued from running after its failure was reported; one already past
        // its check runs on.
        cancelled->store(true);
        reply = Reply::fail("main thread did not respond within " + whole_seconds(attempt_wait) +
                                "s — raise QIV_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow",
                            false);
        reply.main_thread_stalled = true;
      }
    }
    // The deadline is checked after the attempt, so even a 1 ms limit gets one try.
    if (reply.ok || !reply.retryable || c->now() >= deadline) return reply;
    c->sleep_for(reply.fast_retry ? Ms(16) : Ms(100));
  }
}

// Runs on the calling thread, with no posting and no retries.
Reply step(const Step& s) { return exec(s, next_sequence()); }

}  // namespace qiv_script
