// The client side of `scripts/bench http`: qiv's Client in a closed loop of N requests in flight
// against a URL, or many requests held in flight for their memory. Prints one JSON object.
//
//   bench_http loop URL CONNECTIONS SECONDS MAX_REQUESTS EXPECT   (EXPECT: a body, or #LENGTH)
//   bench_http inflight URL COUNT
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "qiv_part_http/qiv_part_http.hpp"
#include "qiv_process/env.hpp"

using namespace qiv_part_http;
using Steady = std::chrono::steady_clock;

namespace {

// Drives an HTTP client against one URL and prints a JSON line of results. In loop mode each
// connection is a chain: next() starts a request, and its completion callback records the outcome
// under the mutex and calls next() again, until the time or request limit ends the chain. The last
// chain to end wakes loop(), which then reads the totals. In inflight mode many requests are
// started at once, and the growth in resident memory is divided by their count.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Skips the six characters of "VmRSS:" and lets stol stop at the unit, so "VmRSS:  5120 kB" gives
// 5120. Gives 0 if no such line is found.
long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Loop {
  Client client;
  std::string url;
  std::string expect;
  Steady::time_point end;
  // Caps started, so latencies_us never outgrows the space loop() reserves for it.
  std::uint64_t max;
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<double> latencies_us;
  std::uint64_t started = 0, done = 0, mismatches = 0, bytes = 0;
  unsigned running = 0;

  // An expect of "#1024" compares only the body's length, as decimal text; anything else must
  // equal the whole body.
  bool matches(const Result& r) const {
    if (!r || r->status != 200) return false;
    if (expect.starts_with("#")) return std::to_string(r->body.size()) == expect.substr(1);
    return as_text(r->body) == expect;
  }

  // Starts the next request of one connection's loop, unless the run is over.
  void next() {
    {
      std::lock_guard lock(mutex);
      // With more connections than max, the surplus chains end here on their first call.
      if (started >= max || Steady::now() >= end) {
        if (--running == 0) idle.notify_all();
        return;
      }
      ++started;
    }
    // Taken after the lock is released, so waiting for the mutex is not counted as latency.
    const auto t0 = Steady::now();
    client.fetch_cancellable(Request::get(url), [this, t0](Result r) {
      const double us = std::chrono::duration<double, std::micro>(Steady::now() - t0).count();
      {
        std::lock_guard lock(mutex);
        // Failed requests count as done and add a latency too; they show up only in mismatches.
        ++done;
        latencies_us.push_back(us);
        if (!matches(r)) ++mismatches;
        if (r) bytes += r->body.size();
      }
      // Called outside the locked block, because next() takes the same non-recursive mutex.
      next();
    });
  }
};

int loop(const std::string& url, unsigned connections, double seconds, std::uint64_t max, std::string expect) {
  Loop l{Client::builder().cookies(Cookies::off()).cache(std::nullopt).build(), url, std::move(expect), {}, max};
  // Warm the connections first, as the peer's pool does.
  for (unsigned i = 0; i < std::min(connections, 8u); ++i) (void)l.client.fetch(Request::get(url));
  l.latencies_us.reserve(static_cast<std::size_t>(max));
  const double cpu0 = cpu_seconds();
  const auto t0 = Steady::now();
  l.end = t0 + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  // Must be set before the first next(), which may already decrement it.
  l.running = connections;
  for (unsigned i = 0; i < connections; ++i) l.next();
  {
    std::unique_lock lock(l.mutex);
    // The callbacks hold a pointer to l, so the function has to stay here until every chain has
    // ended.
    l.idle.wait(lock, [&] { return l.running == 0; });
  }
  const double elapsed = std::chrono::duration<double>(Steady::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  std::sort(l.latencies_us.begin(), l.latencies_us.end());
  auto pct = [&](double p) {
    if (l.latencies_us.empty()) return 0.0;
    // With 200 samples, p 0.99 picks index 198; the min keeps the index inside the vector.
    return l.latencies_us[std::min(l.latencies_us.size() - 1, static_cast<std::size_t>(p * l.latencies_us.size()))];
  };
  std::printf("{\"requests\":%llu,\"seconds\":%.4f,\"rps\":%.1f,\"p50_us\":%.1f,\"p99_us\":%.1f,\"cpu_us\":%.2f,"
              "\"mib_s\":%.2f,\"mismatches\":%llu}\n",
              static_cast<unsigned long long>(l.done), elapsed, l.done / elapsed, pct(0.50), pct(0.99),
              l.done ? cpu * 1e6 / l.done : 0.0, l.bytes / elapsed / (1 << 20), static_cast<unsigned long long>(l.mismatches));
  return 0;
}

int inflight(const std::string& url, unsigned count) {
  auto client = Client::builder().cookies(Cookies::off()).cache(std::nullopt).max_connections_per_host(count).build();
  (void)client.fetch(Request::get(url.substr(0, url.find("/delay")) + "/"));
  // Read after one finished request, so the client's first-use memory is not charged to the held
  // requests.
  const long before = rss_kib();
  std::atomic<unsigned> finished{0};
  std::atomic<unsigned> failed{0};
  for (unsigned i = 0; i < count; ++i)
    client.fetch_cancellable(Request::get(url), [&](Result r) {
      // failed is raised before finished, so once finished reaches count, failed is final.
      if (!r || r->status != 200) ++failed;
      ++finished;
    });
  // The server holds every request; measure while all are in flight.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long during = rss_kib();
  // Requests that ended before the measurement; a nonzero value means fewer than count were held.
  const unsigned early = finished.load();
  while (finished.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("{\"count\":%u,\"kib_per_request\":%.2f,\"finished_early\":%u,\"mismatches\":%u}\n", count,
              static_cast<double>(during - before) / count, early, failed.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // Numbers that do not parse fall back to 1 connection, 5 seconds and 200000 requests.
  if (a.size() == 6 && a[0] == "loop")
    return loop(a[1], qiv_process::parse_number<unsigned>(a[2]).value_or(1), qiv_process::parse_number<double>(a[3]).value_or(5),
                qiv_process::parse_number<std::uint64_t>(a[4]).value_or(200000), a[5]);
  if (a.size() == 3 && a[0] == "inflight") return inflight(a[1], qiv_process::parse_number<unsigned>(a[2]).value_or(1000));
  std::fprintf(stderr, "usage: bench_http loop URL CONNECTIONS SECONDS MAX EXPECT | inflight URL COUNT\n");
  return 2;
}
