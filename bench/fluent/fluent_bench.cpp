// Native side of scripts/bench fluent: the same resource and messages as bench.js.
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_localization/intl.hpp"

namespace fluent = qiv_localization::fluent;

namespace {

// Times parsing the resource text, formatting a message with text and number arguments, and
// formatting one with a plural count, under Google Benchmark. The text is read from the
// QIV_BENCH_FTL path once, on first use, and shared by the parse case and the bundle. Both
// formatting cases use that one lazily built bundle and fetch their pattern before their loop, so
// loading stays out of their timed iterations.
const std::string& source() {
  static const std::string text = [] {
    std::ifstream in(QIV_BENCH_FTL, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return text;
}

fluent::Bundle& bundle() {
  // Never deleted, so the bundle lasts until the process ends.
  static fluent::Bundle* b = [] {
    auto* b = new fluent::Bundle("en");
    qiv_localization::intl::register_functions(*b);
    b->add_resource(fluent::Resource::parse(source()));
    return b;
  }();
  return *b;
}

void parse(benchmark::State& state) {
  for (auto _ : state) {
    auto res = fluent::Resource::parse(source());
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(parse);

void format(benchmark::State& state) {
  // The resource must define bench-format with a value.
  const fluent::PatternRef p = *bundle().message("bench-format")->value();
  fluent::FluentArgs args;
  args.set("name", fluent::FluentValue::string("Anna"));
  args.set("count", fluent::FluentValue::number(1234.6));
  args.set("folder", fluent::FluentValue::string("Inbox"));
  for (auto _ : state) {
    std::string s = bundle().format_pattern(p, &args);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(format);

void plural(benchmark::State& state) {
  const fluent::PatternRef p = *bundle().message("bench-plural")->value();
  fluent::FluentArgs args;
  args.set("count", fluent::FluentValue::number(3));
  for (auto _ : state) {
    std::string s = bundle().format_pattern(p, &args);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(plural);

}  // namespace

BENCHMARK_MAIN();
