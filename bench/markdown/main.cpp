// scripts/bench markdown: MarkdownDocument::update against a full parse of the same text, for
// typical edits of a long document; and encode_ops over a large canvas. Prints one table: the
// time of each case and its ratio against the last column (the full parse).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qiv_spec/markdown.hpp"
#include "qiv_spec/wire.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Doubles the batch until one takes more than 0.3 s and returns the mean of that last batch alone.
// At 1 ms per call, 256 calls (0.256 s) are too few and 512 give the result. As f runs many times,
// it must leave its state as it found it.
double seconds_per_run(const std::function<void()>& f) {
  int runs = 1;
  while (true) {
    const auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) f();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s > 0.3) return s / runs;
    runs *= 2;
  }
}

// Cycles through heading, paragraph, lists and code fence, so 4000 gives 1000 of each. The blank
// line after each piece keeps it apart from the next.
std::string document(int blocks) {
  std::string s;
  for (int i = 0; i < blocks; ++i) {
    switch (i % 4) {
      case 0: s += "## Section " + std::to_string(i) + "\n\n"; break;
      case 1: s += "Some *emphasis*, some **strong** text and a [link](http://example.com/" + std::to_string(i) + ").\nA second line.\n\n"; break;
      case 2: s += "- item `code`\n  - nested ~~gone~~\n1. ordered\n\n"; break;
      default: s += "```cpp\nint x = " + std::to_string(i) + ";\n```\n\n"; break;
    }
  }
  return s;
}

// Picks the unit by size: 2.5e-7 gives 250 ns and 1e-6 gives 1.0 us. A second or more stays in ms.
std::string fmt(double s) {
  char buf[32];
  if (s < 1e-6) {
    std::snprintf(buf, sizeof buf, "%.0f ns", s * 1e9);
  } else if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  }
  return buf;
}

}  // namespace

int main() {
  const std::string base = document(4000);
  struct Edit {
    const char* name;
    // Byte offset into the base text; past its end, the insert in the loop would throw.
    std::size_t at;
    std::string insert;
  };
  // Offset 40 lands inside the word "strong" of the second block: the first heading takes 14
  // bytes, and 26 more reach its "r".
  const std::vector<Edit> edits = {
      {"append a paragraph", base.size(), "Appended text.\n"},
      {"type in the middle", base.size() / 2, "x"},
      {"type near the start", 40, "x"},
  };
  std::printf("%-28s %14s %14s %8s\n", "case (4000 blocks)", "update", "full parse", "ratio");
  for (const auto& e : edits) {
    std::string next = base;
    next.insert(e.at, e.insert);
    auto doc = qiv_spec::MarkdownDocument::parse(base);
    // The edit and its undo, so that every run starts from the same document.
    const double inc = seconds_per_run([&] {
      doc.update(next);
      doc.update(base);
    }) / 2;
    // Parses only the edited text, while the update time is the mean of edit and undo. A ratio
    // above 1 means update is faster.
    const double full = seconds_per_run([&] { auto d = qiv_spec::MarkdownDocument::parse(next); });
    std::printf("%-28s %14s %14s %7.1fx\n", e.name, fmt(inc).c_str(), fmt(full).c_str(), full / inc);
  }

  std::vector<qiv_spec::DrawOp> ops;
  for (int i = 0; i < 10000; ++i) {
    // y is a double division, so i = 250 gives x = 50, y = 2.5, and neighbouring shapes overlap.
    const double x = i % 100, y = i / 100.0;
    ops.push_back(qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(x, y, 4, 4), qiv_geometry::Color{0.2, 0.4, 0.6, 1}));
    ops.push_back(qiv_spec::DrawOp::stroke(qiv_spec::Shape::polygon({{x, y}, {x + 3, y}, {x, y + 3.5}}),
                                           qiv_spec::StrokeStyle::plain(1), qiv_geometry::Color{0, 0, 0, 1}));
  }
  const double enc = seconds_per_run([&] { auto e = qiv_spec::encode_ops(ops); });
  const double geo = seconds_per_run([&] { auto e = qiv_spec::encode_ops_with_geometry(ops); });
  std::printf("%-28s %14s %14s %7.1fx\n", "encode 20000 ops", fmt(geo).c_str(), fmt(enc).c_str(), enc / geo);
  std::printf("(encode row: with a geometry list, then with geometry as text)\n");
  return 0;
}
