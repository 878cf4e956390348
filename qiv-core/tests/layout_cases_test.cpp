// Layout trees from tests/data/layout/*.json, each run left to right and right to left.
//
// A file holds {"cases": [...]}; a case has a "root" node and "steps". Nodes:
//   {"id", "layout": <name>, ...parameters, "flex": {...}, "view": bool, "boundary": bool,
//    "children": [...]}
// Steps: {"layout": [w, h]}, {"measure": id, "proposal": [w|null, h|null], "size": [w, h]},
//   {"mark": id}, {"set": id, "size": [w, h]} (new leaf size, then marked); each may carry
//   the expectations "frames" {id: [x, y, w, h]} (left-to-right, in the realized ancestor's
//   coordinates), "measures" {id: n} (layout measure calls so far), "sent" (frames sent by
//   the step), "scroll_content" {id: [w, h]}, "overflow" {id: [total, available]},
//   "separators" {id: [[tops...], leading]}. Labeled rows with the same "column" name share
//   one label column within a case.
// Right to left, each expected frame is mirrored inside its parent (x' = parent width - x
// - width), except the panes of split layouts, which the native view arranges; the
// parent of a flattened group's children is the group's container.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "layout_test_tree.hpp"
#include "qiv_core/layout/cell_layouts.hpp"
#include "qiv_core/layout/flow_layout.hpp"
#include "qiv_core/layout/form_layouts.hpp"
#include "qiv_core/present/composed_sheet.hpp"
#include "qiv_core/layout/grid_layout.hpp"
#include "qiv_core/layout/lanes_layout.hpp"
#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/layout/pane_layouts.hpp"
#include "qiv_core/layout/scroll_layout.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"

namespace qiv_core::layout::testing {
namespace {

using nlohmann::json;

// One test parameter: a case from a data file in one direction. It holds its own copy of the JSON
// because the parsed document is gone once load_cases returns.
struct Case {
  std::string name;
  json data;
  LayoutDirection direction;
};

// Runs while gtest registers the parameterised tests, before a test body starts, so a malformed
// file or a missing "cases" or "name" key throws there and not inside a single test.
std::vector<Case> load_cases() {
  std::vector<Case> out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(QIV_TEST_DATA_DIR "/layout")) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting keeps the test order the same from run to
  // run and between machines.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    const json doc = json::parse(in);
    for (const json& c : doc.at("cases")) {
      // The name becomes part of the gtest name, so the file stem and the case name may hold only
      // letters, digits and underscores, and the pair must be unique. A case "gap" in stack.json
      // gives stack_gap_ltr and stack_gap_rtl.
      const std::string base = file.stem().string() + "_" + c.at("name").get<std::string>();
      out.push_back({base + "_ltr", c, LayoutDirection::LeftToRight});
      // A case can opt out of the mirrored run with "rtl": false.
      if (c.value("rtl", true)) out.push_back({base + "_rtl", c, LayoutDirection::RightToLeft});
    }
  }
  return out;
}

// JSON null stands for an axis without a value, such as an open proposal or an unconstrained frame
// side.
std::optional<double> opt(const json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<double>();
}

// An unknown name falls back to Start here, so a misspelt "align" shows up only as wrong frames.
CrossAlign cross_align(const json& n) {
  const std::string a = n.value("align", "start");
  if (a == "center") return CrossAlign::Center;
  if (a == "end") return CrossAlign::End;
  if (a == "baseline") return CrossAlign::Baseline;
  return CrossAlign::Start;
}

// Reads the same "align" key as cross_align but with its own set of names and "center" as the
// default. An unknown name throws from at() and so fails the test.
Alignment alignment(const json& n) {
  static const std::map<std::string, Alignment> names = {
      {"top_start", Alignment::TopStart}, {"top", Alignment::Top},
      {"top_end", Alignment::TopEnd},     {"start", Alignment::Start},
      {"center", Alignment::Center},      {"end", Alignment::End},
      {"bottom_start", Alignment::BottomStart}, {"bottom", Alignment::Bottom},
      {"bottom_end", Alignment::BottomEnd}};
  return names.at(n.value("align", "center"));
}

Flex flex(const json& n) {
  Flex f;
  // Without a "flex" object the node keeps the defaults of Flex itself. With one, keys left out
  // take the values below, so {"grow_width": true} also sets a weight of 1.
  if (!n.contains("flex")) return f;
  const json& j = n["flex"];
  f.weight = j.value("weight", 1.0);
  f.grow_width = j.value("grow_width", false);
  f.grow_height = j.value("grow_height", false);
  f.fill_rest = j.value("fill_rest", false);
  f.spacer = j.value("spacer", false);
  f.flatten = j.value("flatten", false);
  f.cell_flush = j.value("cell_flush", false);
  f.full_width = j.value("full_width", false);
  return f;
}

// Indexes four entries in file order, which is also the constructor order of the padding and
// scroll layouts.
std::array<double, 4> four(const json& v) { return {v[0], v[1], v[2], v[3]}; }

// The label columns of the case being built, by name.
std::map<std::string, std::shared_ptr<LabelColumn>>& label_columns() {
  // The map outlives a single test, so Frames clears it before building; otherwise a column
  // measured in one case would affect rows of the same name in the next.
  static std::map<std::string, std::shared_ptr<LabelColumn>> columns;
  return columns;
}

// Turns a node's "layout" name into a layout object. Parameters read with value() are optional and
// those read with at() are required, where a missing one throws. Leaves are not handled here,
// since build makes them from a LeafModel.
std::shared_ptr<Layout> make_layout(const json& n) {
  const std::string kind = n.at("layout");
  if (kind == "column" || kind == "row") {
    return std::make_shared<StackLayout>(n.value("spacing", 0.0), cross_align(n),
                                         kind == "row" ? Axis::Horizontal : Axis::Vertical);
  }
  if (kind == "flow") {
    return std::make_shared<FlowLayout>(n.value("item_spacing", 0.0), n.value("line_spacing", 0.0),
                                        cross_align(n), n.value("uniform", false));
  }
  if (kind == "lanes") {
    // The type of the default also picks the type the JSON number is converted to, hence 1u for a
    // count and 0.0 for a length.
    return std::make_shared<LanesLayout>(n.value("min_lane_width", 0.0), n.value("max_lanes", 1u),
                                         n.value("lane_spacing", 0.0), n.value("item_spacing", 0.0),
                                         n.value("shortest", false));
  }
  if (kind == "grid") {
    return std::make_shared<GridLayout>(n.value("columns", 1u), n.value("rows", 0u), n.value("spacing", 0.0));
  }
  if (kind == "overlay") return std::make_shared<OverlayLayout>(alignment(n));
  if (kind == "align") return std::make_shared<AlignmentLayout>(alignment(n));
  if (kind == "padding") {
    const auto i = four(n.at("insets"));
    return std::make_shared<PaddingLayout>(i[0], i[1], i[2], i[3]);
  }
  if (kind == "frame") {
    // A default-constructed json is null, so a side that is absent and one written as null both
    // become nullopt.
    return std::make_shared<FrameLayout>(opt(n.value("width", json())), opt(n.value("height", json())));
  }
  if (kind == "min_width") return std::make_shared<MinWidthLayout>(n.at("value"));
  if (kind == "min_height") return std::make_shared<MinHeightLayout>(n.at("value"));
  if (kind == "max_width") return std::make_shared<MaxWidthLayout>(n.at("value"));
  if (kind == "max_height") return std::make_shared<MaxHeightLayout>(n.at("value"));
  if (kind == "grow") return std::make_shared<GrowLayout>(n.value("width", false), n.value("height", false));
  if (kind == "aspect") return std::make_shared<AspectRatioLayout>(n.at("ratio").get<double>());
  if (kind == "pass") return std::make_shared<PassThrough>();
  if (kind == "fill") return std::make_shared<FillThrough>();
  if (kind == "cover") return std::make_shared<CoverLayout>();
  if (kind == "reserve") return std::make_shared<ReserveLayout>();
  if (kind == "labeled") {
    LabeledStyle style{n.value("trailing", false), n.value("label_above", false), n.value("min_height", 0.0)};
    // The number is cast straight to the enum, so the data has to use the numeric values of
    // RowShape.
    auto shape = std::make_shared<RowShape>(static_cast<RowShape>(n.value("shape", 0)));
    std::shared_ptr<LabelColumn> column;
    if (n.contains("column")) {
      // The reference points into the map: the first row with this name creates the column and
      // later rows receive the same object, which is how their labels come to line up. A row
      // without "column" gets a null pointer.
      auto& slot = label_columns()[n["column"].get<std::string>()];
      if (!slot) slot = std::make_shared<LabelColumn>();
      column = slot;
    }
    return std::make_shared<LabeledLayout>(style, shape, column);
  }
  if (kind == "section_rows") return std::make_shared<SectionRowsLayout>();
  if (kind == "sheet") return std::make_shared<modal_sheet::SheetLayout>(n.value("large", false));
  if (kind == "sheet_fill") return std::make_shared<modal_sheet::FillLayout>();
  if (kind == "section_card") return std::make_shared<SectionCardLayout>();
  if (kind == "cell_center") return std::make_shared<CellCenter>();
  if (kind == "grouped_cell") return std::make_shared<CellMetrics>(CellMetrics::grouped());
  if (kind == "cell_metrics") {
    const json& m = n.at("metrics");
    return std::make_shared<CellMetrics>(RowMetrics{m[0], m[1], m[2], m[3], m[4]});
  }
  if (kind == "scroll") {
    const auto i = four(n.value("insets", json::array({0, 0, 0, 0})));
    return std::make_shared<ScrollLayout>(i[0], i[1], i[2], i[3],
                                          n.value("axis", "vertical") == "horizontal" ? Axis::Horizontal
                                                                                      : Axis::Vertical);
  }
  if (kind == "split") {
    // The layout shares this state object, so share and direction are filled in before it is
    // handed over.
    auto state = std::make_shared<SplitState>();
    state->share = n.value("share", 0.5);
    state->vertical = n.value("vertical", false);
    return std::make_shared<SplitLayout>(state);
  }
  ADD_FAILURE() << "unknown layout " << kind;
  return nullptr;
}

// Adds the node before its children, because each child needs its parent's key. Children are added
// in file order, which is the order a layout sees them in. Returns the key of the node it was
// called for.
RNode build(TestTree& tree, const json& n, std::optional<RNode> parent) {
  const std::string kind = n.at("layout");
  const std::string id = n.value("id", "");
  RNode key;
  // These three kinds have no Layout object; their answer to a measurement comes from the size and
  // kind in the LeafModel.
  if (kind == "leaf" || kind == "text" || kind == "shrink") {
    LeafModel leaf;
    leaf.kind = kind == "leaf" ? LeafModel::Kind::Fixed
                : kind == "text" ? LeafModel::Kind::Text
                                 : LeafModel::Kind::Shrink;
    leaf.size = {n.at("size")[0], n.at("size")[1]};
    if (n.contains("baseline")) leaf.baseline = n["baseline"].get<double>();
    key = tree.add_leaf(id, leaf, parent, flex(n));
  } else {
    key = tree.add(id, make_layout(n), parent, flex(n));
  }
  // With "view": false the node is virtual: it has no coordinate space of its own, and its
  // children's frames are relative to the nearest ancestor that has a view.
  tree.at(key).has_view = n.value("view", true);
  tree.at(key).state.measure_boundary = n.value("boundary", false);
  for (const json& c : n.value("children", json::array())) build(tree, c, key);
  return key;
}

Rect rect(const json& v) { return {{v[0], v[1]}, {v[2], v[3]}}; }

class LayoutCases : public ::testing::TestWithParam<Case> {
 protected:
  // The expected frame of a node in the running direction.
  Rect expected(const std::string& id, const json& frames) {
    // Files state frames left to right. For the other direction the expectation is derived from
    // them and from the parent's actual frame, so a wrong parent frame also shifts what is
    // expected of its children.
    const Rect ltr = rect(frames.at(id));
    if (tree_.direction == LayoutDirection::LeftToRight) return ltr;
    const RNode node = tree_.find(id);
    auto parent = tree_.parent_of(node);
    // A flattened group adds no level: its container places its children.
    while (parent && tree_.at(*parent).flex.flatten) parent = tree_.parent_of(*parent);
    // The root has no parent to be mirrored in.
    if (!parent) return ltr;
    const TestTree::Node& p = tree_.at(*parent);
    const bool native_panes = parent_kinds_[parent->slot] == "split";
    // Local position inside the parent, mirrored there, then back to the ancestor's space.
    const Rect parent_ltr = frames.contains(p.name) ? rect(frames.at(p.name)) : p.state.frame;
    // A parent with a view starts its own coordinate space, so the child's x is already local. A
    // virtual parent shares the child's space, so its origin is taken off first: the left-to-right
    // one here, and the one actually laid out is added back at the end.
    const qiv_geometry::Point base_ltr = p.has_view ? qiv_geometry::Point{} : parent_ltr.origin;
    const qiv_geometry::Point base = p.has_view ? qiv_geometry::Point{} : p.state.frame.origin;
    double x = ltr.origin.x - base_ltr.x;
    // With a parent 100 wide, a child at x 10 and 30 wide moves to 100 - 10 - 30 = 60. If that
    // parent is virtual, at x 20 in an ancestor 200 wide, it is itself mirrored to 80, and the
    // child, written as x 30 in the file, is expected at 80 + 60 = 140.
    if (!native_panes) x = p.state.frame.size.width - x - ltr.size.width;
    // Mirroring leaves y and the size alone; y just follows a virtual parent to where it really
    // is.
    return {{base.x + x, base.y + (ltr.origin.y - base_ltr.y)}, ltr.size};
  }

  // Compares the tree with whatever expectations the step carries; a missing key means no check.
  // The ASSERT lines leave this function only, so the caller goes on with the next step.
  void check(const json& step) {
    if (step.contains("frames")) {
      for (const auto& [id, v] : step["frames"].items()) {
        const RNode node = tree_.find(id);
        // An id that find does not know comes back with slot UINT32_MAX, and using it as an index
        // below would be out of range.
        ASSERT_NE(node.slot, UINT32_MAX) << "no node " << id;
        const Rect want = expected(id, step["frames"]);
        const Rect got = tree_.at(node).state.frame;
        // The tolerance absorbs rounding where space is divided, as with thirds written out in
        // decimals.
        EXPECT_NEAR(got.origin.x, want.origin.x, 1e-6) << id << " x: " << got;
        EXPECT_NEAR(got.origin.y, want.origin.y, 1e-6) << id << " y: " << got;
        EXPECT_NEAR(got.size.width, want.size.width, 1e-6) << id << " width: " << got;
        EXPECT_NEAR(got.size.height, want.size.height, 1e-6) << id << " height: " << got;
      }
    }
    if (step.contains("measures")) {
      for (const auto& [id, v] : step["measures"].items()) {
        // The counter runs from the start of the case and is not reset between steps, so a later
        // step that expects the same number states that nothing was measured again.
        EXPECT_EQ(tree_.at(tree_.find(id)).measures, v.get<int>()) << id;
      }
    }
    if (step.contains("scroll_content")) {
      for (const auto& [id, v] : step["scroll_content"].items()) {
        EXPECT_EQ(tree_.scroll_content[tree_.find(id).slot], (Size{v[0], v[1]})) << id;
      }
    }
    if (step.contains("separators")) {
      for (const auto& [id, v] : step["separators"].items()) {
        const auto it = tree_.separators.find(tree_.find(id).slot);
        ASSERT_NE(it, tree_.separators.end()) << id << " reported no separators";
        // The tops are compared as a list, so their count, order and exact values must match,
        // while the leading inset may differ by a few units in the last place.
        EXPECT_EQ(it->second.first, v[0].get<std::vector<double>>()) << id;
        EXPECT_DOUBLE_EQ(it->second.second, v[1].get<double>()) << id;
      }
    }
    if (step.contains("overflow")) {
      for (const auto& [id, v] : step["overflow"].items()) {
        const auto it = tree_.overflow.find(tree_.find(id).slot);
        ASSERT_NE(it, tree_.overflow.end()) << id << " reported no overflow";
        EXPECT_DOUBLE_EQ(it->second.first, v[0].get<double>()) << id;
        EXPECT_DOUBLE_EQ(it->second.second, v[1].get<double>()) << id;
      }
    }
  }

  // Records each node's layout name under its slot so that expected can recognise the panes of a
  // split. It needs the finished tree, because it looks nodes up by id, and must run before the
  // first check. The tree no longer grows by then, so the first call makes the vector large
  // enough.
  void note_kinds(const json& n) {
    if (parent_kinds_.size() <= tree_.size()) parent_kinds_.resize(tree_.size() + 64);
    parent_kinds_[tree_.find(n.value("id", "")).slot] = n.at("layout");
    for (const json& c : n.value("children", json::array())) note_kinds(c);
  }

  TestTree tree_;
  std::vector<std::string> parent_kinds_;
};

TEST_P(LayoutCases, Frames) {
  const Case& c = GetParam();
  tree_.direction = c.direction;
  label_columns().clear();
  const RNode root = build(tree_, c.data.at("root"), std::nullopt);
  note_kinds(c.data.at("root"));
  json steps = c.data.value("steps", json::array());
  // A case without steps is treated as a single layout step: the case object itself is copied, its
  // "size" becomes the layout size, and the expectations written beside "root" are read from the
  // copy.
  if (steps.empty()) {
    json step = c.data;
    step["layout"] = c.data.at("size");
    steps.push_back(step);
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const json& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    const std::size_t sent_before = tree_.sent.size();
    // A step performs one action, the first match in this chain. "size" has two meanings: after
    // "measure" it is the expected answer, after "set" it is the leaf's new size.
    if (step.contains("layout")) {
      tree_.layout(root, {step["layout"][0], step["layout"][1]});
    } else if (step.contains("measure")) {
      const json& p = step.at("proposal");
      // Measures one node directly and places nothing, so frames stay as the last layout step left
      // them.
      const Size got = measure_node(tree_, tree_.find(step["measure"]), {opt(p[0]), opt(p[1])});
      if (step.contains("size")) {
        EXPECT_EQ(got, (Size{step["size"][0], step["size"][1]}));
      }
    } else if (step.contains("mark")) {
      // Marking alone recomputes nothing; its effect appears at the next "layout" or "measure"
      // step.
      mark_needs_measure(tree_, tree_.find(step["mark"]));
    } else if (step.contains("set")) {
      const RNode n = tree_.find(step["set"]);
      tree_.at(n).leaf.size = {step["size"][0], step["size"][1]};
      // The engine cannot see that the leaf's size was changed, so without the mark its cached
      // measurement would still be used.
      mark_needs_measure(tree_, n);
    }
    if (step.contains("sent")) {
      // `sent` keeps growing over the case, so the step is judged by the difference. A step that
      // only marks can thus assert that no frame went out.
      EXPECT_EQ(tree_.sent.size() - sent_before, step["sent"].get<std::size_t>());
    }
    check(step);
  }
}

INSTANTIATE_TEST_SUITE_P(Data, LayoutCases, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qiv_core::layout::testing
