#include <gtest/gtest.h>

#include "qiv_pieces/structure.hpp"
#include "support/page.hpp"

namespace qiv_script::testing {
namespace {

namespace ev = qiv_spec::ev;
using Executor = PageFixture;

TEST_F(Executor, CoreStepsChangeThePageAndReadItBack) {
  EXPECT_TRUE(run(Step::Tap{.id = "save"}).ok);
  EXPECT_TRUE(run(Step::Tap{.id = "save", .repeat = 2}).ok);
  EXPECT_EQ(state->taps.get_untracked(), 3);
  EXPECT_TRUE(run(Step::AssertText{.id = "count", .text = "3"}).ok);
  EXPECT_TRUE(run(Step::Input{.id = "name", .text = "Grace"}).ok);
  EXPECT_EQ(state->name.get_untracked(), "Grace");
  EXPECT_TRUE(run(Step::Toggle{.id = "round"}).ok);
  EXPECT_TRUE(state->round_trip.get_untracked());
  EXPECT_TRUE(run(Step::Toggle{.id = "round", .value = true}).ok);
  EXPECT_TRUE(state->round_trip.get_untracked());
  EXPECT_TRUE(run(Step::SetValue{.id = "nights", .value = 12.5}).ok);
  EXPECT_EQ(state->nights.get_untracked(), 12.5);
  EXPECT_TRUE(run(Step::WaitFor{.id = "save"}).ok);
  EXPECT_TRUE(run(Step::Pause{0}).ok);
}

TEST_F(Executor, FailureTexts) {
  struct Case {
    Step step;
    std::string error;
    bool retryable;
  };
  const Case cases[] = {
      {Step::Tap{.id = "off"}, "\"off\" is disabled", true},
      {Step::Tap{.id = "nowhere"}, "no element \"nowhere\"", true},
      {Step::AssertText{.id = "count", .text = "9"}, "\"count\": expected \"9\", found \"0\"", true},
      {Step::AssertMissing{.id = "save"}, "element \"save\" is present", true},
      {Step::AssertHidden{.id = "save"}, "element \"save\" is shown", true},
      {Step::Key{.key = "a", .phase = "sideways"}, "unknown key phase \"sideways\" (down, repeat or up)", false},
      {Step::Touches{.id = "save", .phase = "hover"},
       "unknown touch phase \"hover\" (began, moved, ended or cancelled)", false},
      {Step::Pointer{.kind = "pen"}, "unknown pointer kind \"pen\" (touch, mouse or stylus)", false},
      {Step::ScrollTo{.id = "save", .edge = "middle"}, "scroll_to: unknown edge \"middle\" (top|bottom|leading|trailing)", false},
      {Step::MemoryWatch{100}, "memory_watch requires a transport connection", false},
      {Step::Undo{}, "no undo stack installed", true},
      {Step::Navigate{.route = "/trip"}, "no route \"/trip\"", true},
      {Step::NavBack{}, "nothing to pop", true},
      {Step::Menu{}, "menu: needs `id:`, `item:` or `key:`", false},
      {Step::Menu{.item = "Open"}, "menu: no item Open", true},
      {Step::ContextMenu{.id = "save", .item = "Copy"}, "context_menu \"save\": the element has no menu", true},
      {Step::Toolbar{.item = "share"}, "toolbar: no item share", true},
      {Step::SizeClass{.width = "huge"}, "size_class: unknown width \"huge\" (auto|compact|medium|expanded|large|extra-large)", false},
      {Step::AssertPresented{}, "no modal presented", true},
      {Step::Drop{.id = "save", .files = {"relative/a.txt"}}, "drop: \"relative/a.txt\" is not an absolute path", false},
      {Step::Drop{.id = "save", .files = {"/tmp/a.txt"}}, "\"save\" has no drop target", true},
      {Step::AssertDisplayed{.id = "save", .background = "red"}, "assert_displayed: \"red\" is not #rrggbb", false},
      {Step::SamplePixel{.id = "save", .color = "#12345"}, "sample_pixel: \"#12345\" is not #rrggbb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step.op()));
    Reply r = run(c.step);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.value_or(""), c.error);
    EXPECT_EQ(r.retryable, c.retryable);
  }
}

TEST_F(Executor, IfPresentSucceedsWithoutAnEventOrEvidence) {
  auto r = run(Step::Tap{.id = "gone", .if_present = true});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.id_evidence.empty());
  EXPECT_EQ(r.fast_animations, false);
}

}  // namespace
}  // namespace qiv_script::testing

namespace qiv_script::testing {
namespace {

// Lists answer reorder and delete_row through their own rules, and say why they refuse.
TEST_F(Executor, ListStepsMoveAndDeleteRows) {
  Signal<std::vector<std::string>> cities(std::vector<std::string>{"Lisbon", "Paris", "Rome"});
  scope.enter([&] {
    qiv_core::BuildCx cx(root);
    using namespace qiv_pieces;
    cx.build(list(items([cities] { return cities.get(); }, [](const std::string& c) { return c; }),
                  [](const RowData<std::string>& row) { return label([row] { return row.item.get(); }).any(); })
                 .reorderable(Reorder([cities](std::size_t from, std::size_t to) {
                   cities.update([&](std::vector<std::string>& v) {
                     auto moved = v[from];
                     v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
                     v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), moved);
                   });
                 }))
                 .deletable(Delete{nullptr, [cities](std::size_t row) {
                                     cities.update([&](std::vector<std::string>& v) {
                                       v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
                                     });
                                   }})
                 .id("cities")
                 .frame(300.0, 200.0));
  });
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.layout_if_needed(); });
  EXPECT_TRUE(run(Step::Reorder{.id = "cities", .from = 0, .to = 2}).ok);
  EXPECT_EQ(cities.get_untracked(), (std::vector<std::string>{"Paris", "Rome", "Lisbon"}));
  EXPECT_TRUE(run(Step::DeleteRow{.id = "cities", .row = 1}).ok);
  EXPECT_EQ(cities.get_untracked(), (std::vector<std::string>{"Paris", "Lisbon"}));
  Reply out = run(Step::Reorder{.id = "cities", .from = 0, .to = 7});
  EXPECT_EQ(out.error, "reorder \"cities\" 0->7: row index out of bounds");
  EXPECT_FALSE(out.retryable);
  EXPECT_EQ(run(Step::DeleteRow{.id = "save", .row = 0}).error, "delete_row \"save\" 0: no list at this node");
  EXPECT_EQ(run(Step::Expand{.id = "cities", .row = "Paris", .expanded = true}).error,
            "expand \"cities\": no tree at this node");
}

}  // namespace
}  // namespace qiv_script::testing
