/*
 * Measures the app's memory, once on request or repeatedly on a thread, and turns the figure into
 * protocol replies. Both paths go through measure, which prefers an installed probe to the
 * resident size from qiv_core. A watch thread hands one encoded line per round to its writer,
 * until it is stopped or the writer returns false. The probe and the pace hook sit behind their
 * own mutexes and are copied out before they are called.
 */
#include "qiv_script/memory.hpp"

#include <fmt/format.h>

#include "qiv_core/memory_profile.hpp"
#include "qiv_process/log.hpp"
#include "qiv_script_protocol/json.hpp"

namespace qiv_script {
namespace memory {
namespace {

struct ProbeCell {
  std::mutex lock;
  Probe probe;
};
ProbeCell& cell() {
  static ProbeCell* c = new ProbeCell();  // read by watch threads, which may outlive statics
  return *c;
}

std::string measured_text(std::uint64_t bytes) {
  return fmt::format("{:.2f} MB ({} bytes)", static_cast<double>(bytes) / 1e6, bytes);
}

}  // namespace

void set_probe(Probe probe) {
  std::lock_guard guard(cell().lock);
  cell().probe = std::move(probe);
}

std::optional<std::uint64_t> measure() {
  // The probe is called on a copy after the lock is released, so a slow probe does not hold up
  // set_probe.
  Probe probe;
  {
    std::lock_guard guard(cell().lock);
    probe = cell().probe;
  }
  return probe ? probe() : qiv_core::resident_memory();
}

qiv_script_protocol::Reply sample(std::optional<std::uint64_t> limit) {
  auto bytes = measure();
  std::string message = "Memory usage: " + (bytes ? measured_text(*bytes) : std::string("unavailable")) +
                        " [physical_footprint]";
  if (limit) message += "; limit " + measured_text(*limit);
  qiv_process::log::info("qiv_script::memory", "{}", message);
  nlohmann::ordered_json data;
  data["bytes"] = bytes ? nlohmann::ordered_json(*bytes) : nlohmann::ordered_json(nullptr);
  data["limit_bytes"] = limit ? nlohmann::ordered_json(*limit) : nlohmann::ordered_json(nullptr);
  data["metric"] = "physical_footprint";
  data["message"] = message;
  qiv_script_protocol::Reply reply;
  // A failed measurement fails the reply even without a limit. Usage equal to the limit passes:
  // with a limit of 1000000, 1000000 bytes succeed and 1000001 fail.
  if (!bytes) reply = qiv_script_protocol::Reply::fail(message + "; cannot measure current app memory", false);
  else if (limit && *bytes > *limit) reply = qiv_script_protocol::Reply::fail(message + "; exceeds limit", false);
  else reply = qiv_script_protocol::Reply::success();
  reply.data = qiv_script_protocol::to_json_text(data);
  return reply;
}

}  // namespace memory

namespace memory_watch {
namespace {
struct PaceCell {
  std::mutex lock;
  std::function<void(std::chrono::milliseconds)> pace;
};
PaceCell& pace_cell() {
  static PaceCell* c = new PaceCell();
  return *c;
}
}  // namespace

void set_pace(std::function<void(std::chrono::milliseconds)> pace) {
  std::lock_guard guard(pace_cell().lock);
  pace_cell().pace = std::move(pace);
}

std::unique_ptr<Watch> Watch::start(Writer writer, std::chrono::milliseconds interval) {
  std::unique_ptr<Watch> w(new Watch());
  // The thread holds a raw pointer, which stays valid because the destructor joins before the
  // members go.
  w->thread_ = std::thread([raw = w.get(), writer = std::move(writer), interval]() mutable {
    try {
      raw->run(std::move(writer), interval);
    } catch (...) {
      qiv_process::log::warn("qiv_script::memory", "qiv-script: the memory watch stopped on a failure");
    }
  });
  return w;
}

void Watch::run(Writer writer, std::chrono::milliseconds interval) {
  while (true) {
    std::function<void(std::chrono::milliseconds)> pace;
    {
      std::lock_guard guard(pace_cell().lock);
      pace = pace_cell().pace;
    }
    // An installed pace replaces the timed wait below, and stop does not interrupt it.
    if (pace) pace(interval);
    bool last;
    {
      std::unique_lock guard(lock_);
      if (!pace) wake_.wait_for(guard, interval, [&] { return stopping_; });
      // Read under the lock but acted on after the write, so a stopped watch still sends one last
      // sample.
      last = stopping_;
    }
    qiv_script_protocol::Reply r = qiv_script_protocol::Reply::success();
    r.memory_sample = qiv_script_protocol::MemorySample{memory::measure(), "physical_footprint"};
    if (!writer(qiv_script_protocol::encode_reply(r) + "\n") || last) return;
  }
}

void Watch::stop() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the waiter's check
    // and its sleep.
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Watch::~Watch() { stop(); }

}  // namespace memory_watch
}  // namespace qiv_script
