// The row diff and list_sync on the mock: 100 000 tokens with one change and with 500 rows
// shuffled. Writes the cases for the Node.js peer (diff-sequences) into DIR, then prints one
// line per measurement: "<name> <value>" (milliseconds, or nanoseconds per row).
//
//   bench_lists_mock DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qiv_core/list/diff_rows.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using Tokens = std::vector<std::uint64_t>;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kRows = 100000;

template <class F>
double median_ms(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void write(const std::string& path, const Tokens& t) {
  std::ofstream out(path);
  out << '[';
  for (std::size_t i = 0; i < t.size(); ++i) out << (i ? "," : "") << t[i];
  out << "]\n";
}

void check(const Tokens& old_t, const Tokens& new_t, const qiv_core::list::RowDiff& d, const char* name) {
  Tokens applied = old_t;
  if (d.reload || !qiv_core::list::apply_deltas(applied, d.ops) || applied != new_t) {
    std::fprintf(stderr, "bench lists: %s: the splice does not give the new rows\n", name);
    std::exit(1);
  }
}

// A connection over integer tokens: rows have no content of their own here.
class Conn final : public qiv_core::list::RowConn {
 public:
  Tokens tokens;
  std::size_t len() const override { return tokens.size(); }
  std::uint64_t token_at(std::size_t i) const override { return tokens[i]; }
  std::span<const std::uint64_t> tokens_now() const override { return tokens; }
  qiv_core::list::BuiltRow slot_at(std::size_t, qiv_core::BuildCx& cx) override { return {cx.layout_only(nullptr), nullptr}; }
  std::vector<std::uint64_t> refresh() override { return tokens; }
  void note_moved(std::size_t, std::size_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  Tokens base(kRows);
  for (std::size_t i = 0; i < kRows; ++i) base[i] = i;
  Tokens one = base;
  one[kRows / 2] = kRows;  // one row replaced by a new one
  Tokens shuffled = base;
  std::mt19937_64 rng(12345);
  std::vector<std::size_t> picked;
  while (picked.size() < 500) {
    std::size_t p = rng() % kRows;
    if (std::find(picked.begin(), picked.end(), p) == picked.end()) picked.push_back(p);
  }
  std::vector<std::uint64_t> values;
  for (auto p : picked) values.push_back(base[p]);
  std::shuffle(values.begin(), values.end(), rng);
  for (std::size_t k = 0; k < picked.size(); ++k) shuffled[picked[k]] = values[k];
  write(dir + "/old.json", base);
  write(dir + "/one.json", one);
  write(dir + "/shuffled.json", shuffled);

  for (auto [name, next] : {std::pair{"diff_one", &one}, std::pair{"diff_shuffled", &shuffled}}) {
    qiv_core::list::RowDiff d;
    double plain = median_ms(41, [&] { d = qiv_core::list::diff_rows(base, *next); });
    check(base, *next, d, name);
    double hinted = median_ms(41, [&] { d = qiv_core::list::diff_rows(base, *next, true); });
    check(base, *next, d, name);
    std::printf("%s %.4f\n%s_unique %.4f\n", name, plain, name, hinted);
  }

  // list_sync with one change: back and forth between the two lists on a mock tree.
  auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
  auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
  qiv_core::RNode root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
  qiv_core::install_tree(std::move(owned));
  auto conn = std::make_shared<Conn>();
  conn->tokens = base;
  auto driver = std::make_shared<qiv_core::list::ListDriver>();
  driver->conn = conn;
  qiv_core::RNode node = qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    qiv_core::RNode n = t.create_node("qiv.list", {}, nullptr, {}, {});
    t.attach(root, n);
    return n;
  });
  qiv_core::list::install_list(node, driver);
  mock->show_rows(qiv_core::to_node_id(node), kRows / 2 - 10, 20);
  bool forward = true;
  double sync = median_ms(41, [&] {
    Tokens old = conn->tokens;
    conn->tokens = forward ? one : base;
    qiv_core::list::list_sync(node, old, conn->tokens);
    forward = !forward;
  });
  // The copy of the old tokens above is the caller's, not the sync's: measured apart.
  double copy = median_ms(41, [&] { Tokens old = conn->tokens; (void)old; });
  std::printf("sync_one_ns_per_row %.3f\n", (sync - copy) * 1e6 / kRows);
  qiv_core::prepare_remount();
  return 0;
}
