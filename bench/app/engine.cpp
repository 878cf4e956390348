// Qiv Travel on GTK with the discover page shown, timing on the engine side (from the change
// until every effect has run, the views are patched and the layout pass is done):
//   - a language change (en-US ⇄ fr), which re-formats every text on screen;
//   - a page switch from Discover to a city page (a different city each time) and back.
// Prints one line per case: "<case> <median ms> <90th percentile ms> <runs>", then quits.
//   bench_app_engine [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qiv/launch.hpp"
#include "qiv/launch_hooks.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qivapp/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double timed(const std::function<void()>& change) {
  const auto start = Clock::now();
  change();
  qiv_reactive::flush_sync();
  qiv_core::try_with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); });
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  const double p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  std::printf("%s %.3f %.3f %zu\n", name, median, p90, ms.size());
}

void navigate(const std::string& route) {
  if (!qiv::launch_hooks().navigate || !qiv::launch_hooks().navigate(route)) {
    std::fprintf(stderr, "bench_app_engine: no page for %s\n", route.c_str());
    std::exit(1);
  }
}

void measure(std::size_t runs) {
  std::vector<double> language, city;
  navigate("discover");
  timed([] {});
  // One warm-up of each kind, so that every catalog and text measurement is in its cache.
  for (const char* tag : {"fr", "en-US"}) timed([tag] { qiv_localization::set_locale(tag); });
  for (std::size_t i = 0; i < runs; ++i) {
    const char* tag = i % 2 ? "en-US" : "fr";
    language.push_back(timed([tag] { qiv_localization::set_locale(tag); }));
  }
  qiv_localization::set_locale("en-US");
  timed([] {});
  for (std::size_t i = 0; i < runs; ++i) {
    const std::string route = "city-" + std::to_string(1 + i % (qivapp::kCityCount - 1));
    city.push_back(timed([&] { navigate(route); }));
    timed([] { navigate("discover"); });
  }
  report("language", language);
  report("city", city);
  std::fflush(stdout);
  qiv_core::windows::quit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t runs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 41;
  qiv::launch(qivapp::res::window_options(), [runs] {
    // After the first frames, with the discover page on screen.
    qiv_reactive::on_main_delayed(1500, [runs] { measure(runs); });
    return qivapp::root();
  });
  return 0;
}
