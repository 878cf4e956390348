// The reactive graph against alien-signals and @preact/signals-core (bench.mjs runs the same
// shapes). `bench_reactive --memory` prints measured resident bytes per signal and per effect;
// QIV_BENCH_WIDTH changes the width of the propagation shapes (1000) for scaling checks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "qiv_reactive/qiv_reactive.hpp"

using namespace qiv_reactive;

namespace {

static const int kWidth = std::getenv("QIV_BENCH_WIDTH") ? std::atoi(std::getenv("QIV_BENCH_WIDTH")) : 1000;

// Each shape is built in its own scope, disposed when the benchmark ends.
struct InScope {
  Scope scope = Scope::create_child(Scope::root());
  ~InScope() { scope.dispose(); }
  template <class F>
  void operator()(F f) {
    scope.enter(f);
  }
};

// A chain of `length` memos from one signal to one effect.
void chain(benchmark::State& state, int length) {
  InScope in;
  Signal<int> head = Signal<int>::new_in(in.scope, 0);
  int sink = 0;
  in([&] {
    Memo<int> cur([head] { return head.get(); });
    // Computed as they are added, so building never nests computations 100 000 deep; the
    // walks after each write are what is measured.
    for (int i = 1; i < length; ++i) {
      cur = Memo<int>([prev = cur] { return prev.get() + 1; });
      (void)cur.get_untracked();
    }
    Effect e([&sink, cur] { sink = cur.get(); });
  });
  int v = 0;
  for (auto _ : state) {
    head.set(++v);
    flush_sync();
  }
  if (sink != v + length - 1) state.SkipWithError("chain computed a wrong value");
  benchmark::DoNotOptimize(sink);
}

void deep(benchmark::State& state) { chain(state, kWidth); }
// Deep enough that a recursive walk would overflow the stack.
void chain100k(benchmark::State& state) { chain(state, 100000); }

void broad(benchmark::State& state) {
  InScope in;
  Signal<int> head = Signal<int>::new_in(in.scope, 0);
  long sink = 0;
  in([&] {
    for (int i = 0; i < kWidth; ++i) {
      Memo<int> m([head, i] { return head.get() + i; });
      Effect e([&sink, m] { sink += m.get(); });
    }
  });
  int v = 0;
  for (auto _ : state) {
    head.set(++v);
    flush_sync();
  }
  benchmark::DoNotOptimize(sink);
}

void diamond(benchmark::State& state) {
  InScope in;
  Signal<int> head = Signal<int>::new_in(in.scope, 0);
  long sink = 0;
  in([&] {
    std::vector<Memo<int>> memos;
    for (int i = 0; i < kWidth; ++i) memos.emplace_back([head, i] { return head.get() + i; });
    Memo<long> sum([memos] {
      long s = 0;
      for (const auto& m : memos) s += m.get();
      return s;
    });
    Effect e([&sink, sum] { sink = sum.get(); });
  });
  int v = 0;
  for (auto _ : state) {
    head.set(++v);
    flush_sync();
  }
  benchmark::DoNotOptimize(sink);
}

void mux(benchmark::State& state) {
  InScope in;
  std::vector<Signal<int>> heads;
  long sink = 0;
  in([&] {
    for (int i = 0; i < kWidth; ++i) heads.emplace_back(0);
    Memo<std::vector<int>> all([heads] {
      std::vector<int> out;
      out.reserve(heads.size());
      for (const auto& h : heads) out.push_back(h.get());
      return out;
    });
    for (int i = 0; i < kWidth; ++i) {
      Memo<int> pick([all, i] { return all.with([i](const std::vector<int>& v) { return v[i]; }); });
      Effect e([&sink, pick] { sink += pick.get(); });
    }
  });
  int v = 0;
  for (auto _ : state) {
    ++v;
    heads[v % kWidth].set(v);
    flush_sync();
  }
  benchmark::DoNotOptimize(sink);
}

void cellx(benchmark::State& state) {
  InScope in;
  struct Layer {
    Memo<int> a, b, c, d;
  };
  Signal<int> s1 = Signal<int>::new_in(in.scope, 1), s2 = Signal<int>::new_in(in.scope, 2),
              s3 = Signal<int>::new_in(in.scope, 3), s4 = Signal<int>::new_in(in.scope, 4);
  std::vector<Layer> layers;
  long sink = 0;
  in([&] {
    Layer first{Memo<int>([=] { return s2.get(); }), Memo<int>([=] { return s1.get() - s3.get(); }),
                Memo<int>([=] { return s2.get() + s4.get(); }), Memo<int>([=] { return s3.get(); })};
    layers.push_back(first);
    for (int i = 1; i < kWidth; ++i) {
      Layer m = layers.back();
      Layer s{Memo<int>([=] { return m.b.get(); }), Memo<int>([=] { return m.a.get() - m.c.get(); }),
              Memo<int>([=] { return m.b.get() + m.d.get(); }), Memo<int>([=] { return m.c.get(); })};
      layers.push_back(s);
    }
    for (const Layer& l : layers) {
      for (Memo<int> m : {l.a, l.b, l.c, l.d}) Effect e([&sink, m] { sink += m.get(); });
    }
  });
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    batch([&] {
      s1.set(flip ? 4 : 1);
      s2.set(flip ? 3 : 2);
      s3.set(flip ? 2 : 3);
      s4.set(flip ? 1 : 4);
    });
    const Layer& end = layers.back();
    benchmark::DoNotOptimize(end.a.get_untracked() + end.b.get_untracked() +
                             end.c.get_untracked() + end.d.get_untracked());
  }
  benchmark::DoNotOptimize(sink);
}

void create(benchmark::State& state) {
  constexpr int kCount = 10000;
  long sink = 0;
  for (auto _ : state) {
    Scope scope = Scope::create_child(Scope::root());
    scope.enter([&] {
      for (int i = 0; i < kCount; ++i) {
        Signal<int> s(i);
        Effect e([&sink, s] { sink += s.get(); });
      }
    });
    scope.dispose();
  }
  benchmark::DoNotOptimize(sink);
}


// A million signals, each read by one effect, created in one scope and disposed with it.
void million(benchmark::State& state) {
  constexpr int kCount = 1000000;
  long sink = 0;
  for (auto _ : state) {
    Scope scope = Scope::create_child(Scope::root());
    scope.enter([&] {
      for (int i = 0; i < kCount; ++i) {
        Signal<int> s(i);
        Effect e([&sink, s] { sink += s.get(); });
      }
    });
    scope.dispose();
  }
  benchmark::DoNotOptimize(sink);
}

// Resident bytes of the process (heap, the node arena and anything else touched).
std::size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// Measured on a fresh thread, so the runtime starts empty and its growth is counted too.
void print_memory() {
  constexpr int kCount = 200000;
  double per_signal = 0, per_effect = 0, million_peak = 0;
  std::thread([&] {
    long sink = 0;
    std::vector<std::optional<Signal<int>>> signals(kCount);  // touched before measuring
    Scope scope = Scope::create_child(Scope::root());
    std::size_t before = resident_bytes();
    scope.enter([&] {
      for (int i = 0; i < kCount; ++i) signals[i].emplace(i);
    });
    std::size_t after = resident_bytes();
    per_signal = double(after - before) / kCount;
    before = after;
    scope.enter([&] {
      for (const auto& s : signals) Effect e([&sink, s = *s] { sink += s.get(); });
    });
    per_effect = double(resident_bytes() - before) / kCount;
    scope.dispose();
    benchmark::DoNotOptimize(sink);
  }).join();
  // The million row's peak, on its own fresh thread.
  std::thread([&] {
    long sink = 0;
    Scope scope = Scope::create_child(Scope::root());
    const std::size_t before = resident_bytes();
    scope.enter([&] {
      for (int i = 0; i < 1000000; ++i) {
        Signal<int> s(i);
        Effect e([&sink, s] { sink += s.get(); });
      }
    });
    million_peak = double(resident_bytes() - before);
    scope.dispose();
    benchmark::DoNotOptimize(sink);
  }).join();
  std::printf("{\"signal_bytes\": %.1f, \"effect_bytes\": %.1f, \"million_peak_bytes\": %.0f}\n",
              per_signal, per_effect, million_peak);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
    print_memory();
    return 0;
  }
  // QIV_BENCH_ITERATIONS fixes the iteration count (for runs under callgrind).
  const char* fixed = std::getenv("QIV_BENCH_ITERATIONS");
  for (auto [name, fn] : {std::pair{"deep", &deep}, {"broad", &broad}, {"diamond", &diamond},
                          {"mux", &mux}, {"cellx", &cellx}, {"create", &create},
                          {"chain100k", &chain100k}, {"million", &million}}) {
    auto* b = benchmark::RegisterBenchmark(name, fn);
    if (fixed) b->Iterations(std::atoi(fixed));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
