// qiv side of the layout benchmark: reads a tree written by gen.mjs into a flat host,
// times cold layout, root resizes and one changed leaf (engine time only), counts layout
// measures (cache misses) and frames sent, and writes the absolute frames of the logical
// nodes after the cold layout and at the end, for the comparison with yoga-layout.
//
// usage: qiv_layout_bench TREE ITERATIONS COLD_FRAMES FINAL_FRAMES  (prints one JSON line)
//
// Each logical container becomes a realized stack wrapped, as pieces do, in virtual
// padding and grow nodes; each leaf is a realized leaf measured by the host (a weighted
// one wrapped in a grow node).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "qiv_core/layout/engine.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"

namespace {

using namespace qiv_core;
using namespace qiv_core::layout;

std::uint64_t g_measures = 0;

// Counts cache misses, then defers to the real layout.
template <class L>
class Counted final : public Layout {
 public:
  template <class... A>
  explicit Counted(A&&... a) : inner_(std::forward<A>(a)...) {}
  Size measure(LayoutOps& ops, std::span<const RNode> c, Proposal p) override {
    ++g_measures;
    return inner_.measure(ops, c, p);
  }
  void place(LayoutOps& ops, std::span<const RNode> c, Rect r) override { inner_.place(ops, c, r); }

 private:
  L inner_;
};

struct BenchNode {
  LayoutState state;
  Layout* layout = nullptr;
  std::uint32_t parent = UINT32_MAX;
  std::uint32_t first = 0;  // into BenchHost::children
  std::uint32_t count = 0;
  Flex flex;
  bool view = false;
  Size leaf;
};

class BenchHost final : public LayoutHost {
 public:
  std::vector<BenchNode> nodes;
  std::vector<RNode> children;
  std::vector<std::unique_ptr<Layout>> layouts;
  std::uint64_t frames_sent = 0;

  LayoutNode node(RNode n) override {
    BenchNode& b = nodes[n.slot];
    return {&b.state, b.layout, {children.data() + b.first, b.count}, b.view, false, false};
  }
  Flex flex_of(RNode n) override { return nodes[n.slot].flex; }
  std::optional<RNode> parent_of(RNode n) override {
    const std::uint32_t p = nodes[n.slot].parent;
    if (p == UINT32_MAX) return std::nullopt;
    return RNode{p, 0};
  }
  Size measure_leaf(RNode n, Proposal) override { return nodes[n.slot].leaf; }
  void send_frame(RNode, const Rect&) override { ++frames_sent; }
};

struct Built {
  BenchHost host;
  std::vector<std::uint32_t> outer;  // logical node -> its outermost qiv node
  std::vector<std::uint32_t> inner;  // logical node -> its stack or leaf
};

void build(const nlohmann::json& tree, Built& out) {
  const auto& nodes = tree.at("nodes");
  const std::size_t n = nodes.size();
  BenchHost& h = out.host;
  h.nodes.reserve(n * 3);
  out.outer.resize(n);
  out.inner.resize(n);
  std::vector<std::vector<std::uint32_t>> kids(n * 3);

  auto add = [&](std::uint32_t parent, Layout* layout, bool view) {
    const auto id = static_cast<std::uint32_t>(h.nodes.size());
    h.nodes.push_back({});
    h.nodes.back().layout = layout;
    h.nodes.back().view = view;
    h.nodes.back().parent = parent;
    if (parent != UINT32_MAX) kids[parent].push_back(id);
    return id;
  };
  auto own = [&](std::unique_ptr<Layout> l) {
    h.layouts.push_back(std::move(l));
    return h.layouts.back().get();
  };

  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = nodes[i];
    const int parent = r[0];
    const bool container = r[1].get<int>() == 1;
    const int axis = r[2];
    const double weight = r[5];
    const bool parent_row = parent >= 0 && nodes[parent][2].get<int>() == 1;
    std::uint32_t at = parent >= 0 ? out.inner[parent] : UINT32_MAX;
    const std::uint32_t first_at = static_cast<std::uint32_t>(h.nodes.size());
    if (weight > 0) {
      at = add(at, own(std::make_unique<Counted<GrowLayout>>(parent_row, !parent_row)), false);
      h.nodes[at].flex = {.weight = weight, .grow_width = parent_row, .grow_height = !parent_row};
    }
    if (container) {
      const double pt = r[7], pr = r[8], pb = r[9], pl = r[10];
      if (pt != 0 || pr != 0 || pb != 0 || pl != 0) {
        at = add(at, own(std::make_unique<Counted<PaddingLayout>>(pt, pl, pb, pr)), false);
      }
      at = add(at, own(std::make_unique<Counted<StackLayout>>(
                       r[6].get<double>(), CrossAlign::Start, axis == 1 ? Axis::Horizontal : Axis::Vertical)),
               true);
    } else {
      at = add(at, own(std::make_unique<Counted<LeafLayout>>()), true);
      h.nodes[at].leaf = {r[3], r[4]};
    }
    out.outer[i] = first_at;
    out.inner[i] = at;
  }
  for (std::size_t i = 0; i < h.nodes.size(); ++i) {
    h.nodes[i].first = static_cast<std::uint32_t>(h.children.size());
    h.nodes[i].count = static_cast<std::uint32_t>(kids[i].size());
    for (std::uint32_t c : kids[i]) h.children.push_back({c, 0});
  }
}

void lay_out(BenchHost& h, Size size) {
  measure_node(h, {0, 0}, Proposal::exact(size));
  place_node(h, {0, 0}, {{0, 0}, size}, {}, {.skip_native_frame = true});
}

// Absolute frames of the logical nodes: a frame is relative to the nearest realized ancestor.
void write_frames(const Built& b, const char* path) {
  const BenchHost& h = b.host;
  std::vector<double> abs_x(h.nodes.size()), abs_y(h.nodes.size());
  for (std::size_t i = 0; i < h.nodes.size(); ++i) {
    double ox = 0, oy = 0;
    for (std::uint32_t p = h.nodes[i].parent; p != UINT32_MAX; p = h.nodes[p].parent) {
      if (h.nodes[p].view) {
        ox = abs_x[p];
        oy = abs_y[p];
        break;
      }
    }
    abs_x[i] = ox + h.nodes[i].state.frame.origin.x;
    abs_y[i] = oy + h.nodes[i].state.frame.origin.y;
  }
  std::vector<double> out;
  out.reserve(b.outer.size() * 4);
  for (std::uint32_t o : b.outer) {
    const Rect& f = h.nodes[o].state.frame;
    out.insert(out.end(), {abs_x[o], abs_y[o], f.size.width, f.size.height});
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(double)));
}

struct Sample {
  double ms;
  std::uint64_t measures;
  std::uint64_t frames;
};

template <class F>
Sample timed(BenchHost& h, F&& f) {
  const std::uint64_t m0 = g_measures, f0 = h.frames_sent;
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), g_measures - m0, h.frames_sent - f0};
}

Sample median(std::vector<Sample> s) {
  std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  return s[s.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s TREE ITERATIONS COLD_FRAMES FINAL_FRAMES\n", argv[0]);
    return 2;
  }
  const nlohmann::json tree = nlohmann::json::parse(std::ifstream(argv[1]));
  const int iterations = std::atoi(argv[2]);
  Built built;
  build(tree, built);
  BenchHost& h = built.host;
  const Size size{tree.at("width"), tree.at("height")};

  std::vector<Sample> cold;
  for (int i = 0; i <= iterations; ++i) {  // the first one warms caches and is dropped
    for (BenchNode& n : h.nodes) n.state = LayoutState{};
    const Sample s = timed(h, [&] { lay_out(h, size); });
    if (i > 0) cold.push_back(s);
  }
  write_frames(built, argv[3]);

  // Every resize is to a new size, as while a window is dragged larger.
  std::vector<Sample> resize;
  Size resized = size;
  for (int i = 1; i <= iterations; ++i) {
    resized = {size.width * (1 + 0.01 * i), size.height * (1 + 0.01 * i)};
    resize.push_back(timed(h, [&] { lay_out(h, resized); }));
  }

  const std::uint32_t leaf = built.inner[tree.at("leaf").get<std::size_t>()];
  const Size leaf_sizes[] = {{tree["changed"][0], tree["changed"][1]}, h.nodes[leaf].leaf};
  std::vector<Sample> changed;
  for (int i = 0; i < iterations; ++i) {
    h.nodes[leaf].leaf = leaf_sizes[i % 2];
    changed.push_back(timed(h, [&] {
      mark_needs_measure(h, {leaf, 0});
      lay_out(h, resized);
    }));
  }
  write_frames(built, argv[4]);

  const Sample c = median(cold), r = median(resize), l = median(changed);
  std::printf(
      "{\"qiv_nodes\":%zu,\"cold_ms\":%.6f,\"cold_measures\":%llu,\"cold_frames\":%llu,"
      "\"resize_ms\":%.6f,\"resize_measures\":%llu,\"resize_frames\":%llu,"
      "\"leaf_ms\":%.6f,\"leaf_measures\":%llu,\"leaf_frames\":%llu}\n",
      h.nodes.size(), c.ms, static_cast<unsigned long long>(c.measures), static_cast<unsigned long long>(c.frames),
      r.ms, static_cast<unsigned long long>(r.measures), static_cast<unsigned long long>(r.frames), l.ms,
      static_cast<unsigned long long>(l.measures), static_cast<unsigned long long>(l.frames));
  return 0;
}
