/*
 * Checks the probe, the summary of what a node shows, along each path that changes it. Properties
 * given at creation or in a patch pass through the readers registered for their record type, which
 * write only the slots whose fields are present. Events from the native control update the same
 * slots before the application's handler runs. Whether a control is enabled also depends on the
 * subtree around it. The tests build nodes through the fixture, change them by one of these paths
 * and compare the resulting probe.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_spec/patches.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
namespace sp = qiv_spec::props;

class ProbeReaders : public TreeFixture {
 protected:
  RNode create(std::string_view kind, qiv_spec::Props props) {
    return with_tree([&](TreeOps& t) {
      RNode n = t.create_node(kind, std::move(props), nullptr, {}, CreateFlags{});
      t.attach(root, n);
      return n;
    });
  }
  void patch(RNode n, qiv_spec::Props props) { with_tree([&](TreeOps& t) { t.patch(n, props, false); }); }
  // A node without a probe reads as a default one, so the container case holds whether the tree
  // returns nothing or an untouched probe.
  NodeProbe probe(RNode n) { return tree->node_probe(n).value_or(NodeProbe{}); }
};

// Starts from a default probe, so each slot that the callback does not set is also compared,
// against its default. This is how the cases catch a reader that writes too much.
NodeProbe with(auto f) {
  NodeProbe p;
  f(p);
  return p;
}

struct Case {
  const char* name;
  std::string_view kind;
  qiv_spec::Props create;
  NodeProbe at_create;
  qiv_spec::Props patch;
  NodeProbe after_patch;
};

// Every built-in record: what create_node derives, and what a partial patch changes (absent
// fields keep their slot).
TEST_F(ProbeReaders, BuiltInRecordsDeriveTheProbeAtCreateAndOnEveryPatch) {
  // The last column is the whole expected probe, not a difference. The button's second probe
  // leaves enabled out because true is the default. An empty text is stored as an empty string,
  // not as absent. An indeterminate progress loses its value of 0.5. New tab titles arrive without
  // a selection, so index 1 is kept and the text is derived again: Two becomes Dos. The pager's
  // count does not appear in the probe.
  const std::vector<Case> cases = {
      {"label", "qiv.label", qiv_spec::Props::of(sp::LabelPatch{.text = "hello"}),
       with([](NodeProbe& p) { p.text = "hello"; }), qiv_spec::Props::of(sp::LabelPatch{.font_size = 20}),
       with([](NodeProbe& p) { p.text = "hello"; })},
      {"button", "qiv.button", qiv_spec::Props::of(sp::ButtonPatch{.title = "Save", .enabled = false}),
       with([](NodeProbe& p) { p.text = "Save", p.enabled = false; }),
       qiv_spec::Props::of(sp::ButtonPatch{.enabled = true, .selected = true}),
       with([](NodeProbe& p) { p.text = "Save", p.selected = true; })},
      {"toggle", "qiv.toggle", qiv_spec::Props::of(sp::TogglePatch{.on = true, .title = "Wi-Fi"}),
       with([](NodeProbe& p) { p.on = true, p.text = "Wi-Fi"; }), qiv_spec::Props::of(sp::TogglePatch{.on = false}),
       with([](NodeProbe& p) { p.on = false, p.text = "Wi-Fi"; })},
      {"slider", "qiv.slider", qiv_spec::Props::of(sp::SliderPatch{.value = 0.25, .min = 0, .max = 1}),
       with([](NodeProbe& p) { p.value = 0.25, p.min = 0, p.max = 1; }),
       qiv_spec::Props::of(sp::SliderPatch{.value = 0.75, .enabled = false}),
       with([](NodeProbe& p) { p.value = 0.75, p.min = 0, p.max = 1, p.enabled = false; })},
      {"text field", "qiv.text_field",
       qiv_spec::Props::of(sp::TextFieldPatch{.text = "Lisbon", .placeholder = "City"}),
       with([](NodeProbe& p) { p.text = "Lisbon", p.placeholder = "City"; }),
       qiv_spec::Props::of(sp::TextFieldPatch{.text = ""}), with([](NodeProbe& p) { p.text = "", p.placeholder = "City"; })},
      {"progress", "qiv.progress", qiv_spec::Props::of(sp::ProgressPatch{.value = 0.5}),
       with([](NodeProbe& p) { p.value = 0.5; }), qiv_spec::Props::of(sp::ProgressPatch{.indeterminate = true}),
       NodeProbe{}},
      {"document tabs", "qiv.document_tabs",
       qiv_spec::Props::of(sp::DocumentTabsPatch{.titles = std::vector<std::string>{"One", "Two"}, .selected = 1}),
       with([](NodeProbe& p) { p.options = {"One", "Two"}, p.selected_index = 1, p.text = "Two"; }),
       qiv_spec::Props::of(sp::DocumentTabsPatch{.titles = std::vector<std::string>{"Uno", "Dos"}}),
       with([](NodeProbe& p) { p.options = {"Uno", "Dos"}, p.selected_index = 1, p.text = "Dos"; })},
      {"pager", "qiv.piece.pager", qiv_spec::Props::of(sp::PagerPatch{.index = 2, .count = 3}),
       with([](NodeProbe& p) { p.selected_index = 2; }), qiv_spec::Props::of(sp::PagerPatch{.index = 0}),
       with([](NodeProbe& p) { p.selected_index = 0; })},
      {"container", "qiv.container", qiv_spec::Props::of(sp::ContainerPatch{.corner_radius = 4}), NodeProbe{},
       qiv_spec::Props::of(sp::ContainerPatch{.clips = true}), NodeProbe{}},
  };
  // The patch goes to the node just created, so the second comparison also covers the slots that
  // should have survived from creation.
  for (const Case& c : cases) {
    RNode n = create(c.kind, c.create);
    EXPECT_EQ(probe(n), c.at_create) << c.name << " at create";
    patch(n, c.patch);
    EXPECT_EQ(probe(n), c.after_patch) << c.name << " after patch";
  }
}

// A record defined outside the tree registers its fields in one line, a custom step included.
struct StepperPatch {
  std::optional<std::int64_t> value;
  std::optional<std::vector<std::string>> choices;
  std::optional<std::int32_t> chosen;
  std::optional<bool> enabled;
  std::optional<std::string> caption;
};
// Constructing this object is what registers the readers; nothing refers to it afterwards. The
// order of the arguments matters: the caption step comes after selected_index and so overwrites
// the text derived from the chosen option.
const ProbeFields<StepperPatch> kStepperProbe{
    probe::value(&StepperPatch::value), probe::options(&StepperPatch::choices),
    probe::selected_index(&StepperPatch::chosen), probe::enabled(&StepperPatch::enabled),
    [](const StepperPatch& p, NodeProbe& probe) {
      if (p.caption) probe.text = "~" + *p.caption;
    }};

TEST_F(ProbeReaders, RecordsRegisteredElsewhereTakeTheSamePath) {
  // The integer 3 is probed as the double 3.0. Index 5 is past the two choices: it is still
  // reported as selected, but there is no option to take a text from.
  RNode n = create("qiv.piece.stepper", qiv_spec::Props::of(StepperPatch{
                                            .value = 3, .choices = std::vector<std::string>{"a", "b"}, .chosen = 5}));
  NodeProbe p = probe(n);
  EXPECT_EQ(p.value, 3.0);
  EXPECT_EQ(p.selected_index, 5u);
  EXPECT_EQ(p.text, std::nullopt) << "an index past the options shows no option";
  // Index 0 alone would give the text a; the caption step runs later and replaces it with ~x.
  patch(n, qiv_spec::Props::of(StepperPatch{.chosen = 0, .caption = "x"}));
  EXPECT_EQ(probe(n).text, "~x") << "fields apply in their order";
  patch(n, qiv_spec::Props::of(StepperPatch{.chosen = -1}));
  EXPECT_EQ(probe(n).selected_index, std::nullopt) << "a negative index selects nothing";
}

// Typed text is not echoed back to the field as a patch, and an application may refuse a
// toggle: the probe keeps what the native control reports it shows.
TEST_F(ProbeReaders, NativeReportsUpdateTheProbeBeforeHandlersRun) {
  RNode field = create("qiv.text_field", qiv_spec::Props::of(sp::TextFieldPatch{.text = "Li"}));
  RNode toggle = create("qiv.toggle", qiv_spec::Props::of(sp::TogglePatch{.on = false}));
  RNode slider = create("qiv.slider", qiv_spec::Props::of(sp::SliderPatch{.value = 0}));
  RNode tabs = create("qiv.document_tabs", qiv_spec::Props::of(sp::DocumentTabsPatch{
                                               .titles = std::vector<std::string>{"A", "B"}, .selected = 0}));
  std::optional<std::string> seen;
  // Reads the probe from inside the handler, since a check after emit() could not tell whether the
  // update came before the handler or after it.
  on(field, [&](const qiv_spec::Event&) { seen = probe(field).text; });
  mock->emit(to_node_id(field), qiv_spec::ev::TextChanged{"Lisbon"});
  mock->emit(to_node_id(toggle), qiv_spec::ev::Toggled{true});
  mock->emit(to_node_id(slider), qiv_spec::ev::ValueChanged{0.4});
  // Only an index is reported, yet the text must follow it: option 1 of A and B is B.
  mock->emit(to_node_id(tabs), qiv_spec::ev::Selected{1});
  EXPECT_EQ(seen, "Lisbon");
  EXPECT_EQ(probe(field).text, "Lisbon");
  EXPECT_EQ(probe(toggle).on, true);
  EXPECT_EQ(probe(slider).value, 0.4);
  EXPECT_EQ(probe(tabs).selected_index, 1u);
  EXPECT_EQ(probe(tabs).text, "B");
}

// The probe combines the control's own flag with the state of its subtree, and both must be on.
// Disabling the group does not overwrite the button's flag, so enabling the group again restores
// it, while the last patch disables the button inside an enabled group.
TEST_F(ProbeReaders, AControlInADisabledSubtreeProbesDisabled) {
  RNode group = add(root, "qiv.container");
  RNode button = with_tree([&](TreeOps& t) {
    RNode b = t.create_node("qiv.button", qiv_spec::Props::of(sp::ButtonPatch{.title = "Go"}), nullptr, {}, {});
    t.attach(group, b);
    t.set_subtree_enabled(group, false);
    return b;
  });
  EXPECT_FALSE(probe(button).enabled);
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(group, true); });
  EXPECT_TRUE(probe(button).enabled);
  patch(button, qiv_spec::Props::of(sp::ButtonPatch{.enabled = false}));
  EXPECT_FALSE(probe(button).enabled);
}

}  // namespace
}  // namespace qiv_core
