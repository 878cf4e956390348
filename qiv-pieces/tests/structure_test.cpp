// Lists, outlines, keyed repeats and the standard row on the mock: rows built as they come into
// view and fed through their data, selections that follow their rows, placeholders, sections,
// native and composed outlines, and the build-once rule.

#include <gtest/gtest.h>

#include <set>

#include "qiv_core/list/list.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/outline.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_spec/list_patches.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using testing_support::PieceFixture;
namespace sp = qiv_spec::props;

// Exercises data-driven containers on the mock: lists, keyed repeats, outlines and the standard
// row. The fixture's list reads one signal of cities and takes the id as row identity, so a test
// replaces the whole vector and checks which rows were kept, moved or built anew. Cells are built
// as the mock shows them, so tests call show_rows before reading a cell's text. The outline tests
// reuse the fixture with a small folder graph that contains a loop, once with native tree support
// and once without.
struct City {
  std::string id;
  std::string name;
  std::uint64_t region = 0;
  bool operator==(const City&) const = default;
};

class Structure : public PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    // Connects the mock's events to the engine, so that the list under test can answer actions
    // such as show_rows and toggle_row.
    mock->set_event_sink(qiv_core::engine_event_sink());
  }
  auto city_list() {
    return list(items([this] { return cities.get(); }, [](const City& c) { return c.id; }), [this](const RowData<City>& row) {
      // Counts rows built, not updates. The label reads index and item inside its own closure, so
      // a change to either refreshes the text without running this function again.
      ++builds;
      return label([row] { return std::to_string(row.index.get()) + " " + row.item.get().name; }).any();
    });
  }
  std::string row_text(RNode l, std::size_t display_row) {
    testing_support::MockView* cell = mock->row_cell(qiv_core::to_node_id(l), display_row);
    if (!cell || cell->children.empty()) return "<none>";
    return cell->children.front()->text.value_or("");
  }
  void set(std::vector<City> v) {
    cities.set(std::move(v));
    // Applies the change before set returns, so a test can read the mock straight after.
    qiv_reactive::flush_sync();
  }

  qiv_reactive::Signal<std::vector<City>> cities{std::vector<City>{{"p", "Paris"}, {"r", "Rome"}, {"o", "Oslo"}}};
  int builds = 0;
};

TEST_F(Structure, RowsAreBuiltWhenShownAndFedThroughTheirData) {
  RNode l = build(city_list());
  mock->show_rows(qiv_core::to_node_id(l), 0, 10);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(row_text(l, 1), "1 Rome");
  set({{"p", "Paris"}, {"x", "Lyon"}, {"r", "Roma"}, {"o", "Oslo"}});
  // Paris, Rome and Oslo keep their ids, so the count goes from 3 to 4 for Lyon alone. Rome's
  // changed name shows that rows are matched by id, not by value.
  EXPECT_EQ(builds, 4) << "only the new row is built";
  EXPECT_EQ(row_text(l, 2), "2 Roma") << "a kept row sees its new item and index";
  EXPECT_EQ(row_text(l, 1), "1 Lyon");
}

TEST_F(Structure, RemovingASelectedRowReportsTheSelectionOnce) {
  std::vector<std::vector<std::size_t>> reported;
  RNode l = build(city_list().multi_select().on_selection([&](const std::vector<std::size_t>& rows) { reported.push_back(rows); }));
  // Rows 0 and 2 are Paris and Oslo, so the next change removes one selected row and shifts the
  // other.
  mock->emit(qiv_core::to_node_id(l), qiv_spec::ev::SelectionChanged{{0, 2}});
  ASSERT_EQ(reported.size(), 1u);
  set({{"r", "Rome"}, {"o", "Oslo"}});
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported.back(), (std::vector<std::size_t>{1})) << "Oslo moved up, Paris left";
  set({{"z", "Zurich"}, {"r", "Rome"}, {"o", "Oslo"}});
  // Oslo goes from row 1 to row 2 but is still the one selected city, so the handler stays quiet
  // while the native list is given the new index.
  EXPECT_EQ(reported.size(), 2u) << "a move alone is no new selection";
  EXPECT_EQ(mock->list_state(qiv_core::to_node_id(l))->selected, (std::vector<std::size_t>{2}));
}

TEST_F(Structure, SelectedRowsPastTheEndAreIgnored) {
  qiv_reactive::Signal<std::vector<std::size_t>> chosen(std::vector<std::size_t>{1, 7});
  RNode l = build(city_list().selected_rows([chosen] { return chosen.get(); }));
  EXPECT_EQ(mock->list_state(qiv_core::to_node_id(l))->selected, (std::vector<std::size_t>{1}));
}

TEST_F(Structure, TheEmptyPlaceholderAndScrollingToARow) {
  qiv_reactive::Signal<std::optional<std::size_t>> go(std::nullopt);
  RNode l = build(city_list().empty(label("Nothing here")).scroll_to_row(go));
  auto id = qiv_core::to_node_id(l);
  mock->show_rows(id, 0, 10);
  set({});
  EXPECT_EQ(row_text(l, 0), "Nothing here");
  set({{"a", "Athens"}, {"b", "Bern"}});
  EXPECT_EQ(row_text(l, 0), "0 Athens") << "the placeholder's row gave way (a reload)";
  // Drops the earlier operations so that the count below covers just this request.
  mock->clear_log();
  go.set(1);
  qiv_reactive::flush_sync();
  ASSERT_EQ(mock->count("list_scroll"), 1u);
  EXPECT_EQ(mock->ops("list_scroll")[0].index, 1u);
  // Once the scroll is done the signal holds none again, so it acts as a one-time request and not
  // as a lasting position.
  EXPECT_FALSE(go.get_untracked()) << "the request is written back as none";
}

TEST_F(Structure, SectionsPutHeadersBetweenRunsOfKeys) {
  // Regions 1, 1, 2 form two runs, so the display rows are header, Paris, Rome, header, Quito. A
  // row's own index skips the headers: Quito is display row 4 but index 2.
  cities.set({{"p", "Paris", 1}, {"r", "Rome", 1}, {"q", "Quito", 2}});
  RNode l = build(city_list().sections(ListSections<City>{
      [](const City& c) { return c.region; }, [](const City& first) { return label("Region of " + first.name).any(); }}));
  mock->show_rows(qiv_core::to_node_id(l), 0, 10);
  EXPECT_EQ(row_text(l, 0), "Region of Paris");
  EXPECT_EQ(row_text(l, 1), "0 Paris");
  EXPECT_EQ(row_text(l, 3), "Region of Quito");
  EXPECT_EQ(row_text(l, 4), "2 Quito");
}

TEST_F(Structure, AListIsBuiltOnce) {
  auto piece = city_list();
  auto copy = piece;
  build(std::move(piece));
  // The copy shares its build state with the original, so building it after the original counts as
  // a second build and panics.
  EXPECT_THROW(build(std::move(copy)), qiv_process::Panic);
}

TEST_F(Structure, KeyedChildrenKeepTheirNodes) {
  RNode host = build(column(keyed([this] { return cities.get(); }, [](const City& c) { return c.id; },
                                  [](const City& c) { return label(c.name).any(); })));
  // Reads the mock's views, where the repeat has no level of its own and the labels sit directly
  // under the column. In the node tree the repeat does appear, as child 0 of the host.
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& c : view(host)->children) out.push_back(c->text.value_or(""));
    return out;
  };
  RNode repeat = children(host).at(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"Paris", "Rome", "Oslo"}));
  auto rome = children(repeat).at(1);
  set({{"r", "Rome"}, {"n", "Nice"}, {"p", "Paris"}});
  EXPECT_EQ(names(), (std::vector<std::string>{"Rome", "Nice", "Paris"}));
  // Rome went from place 1 to place 0 with the same node, so the match is by id and not by
  // position.
  EXPECT_EQ(children(repeat).at(0), rome);
}

// ---- outlines

struct Folder {
  std::string id;
  std::vector<std::string> kids;
};

class Outline : public Structure {
 protected:
  // Folder a lists root among its children, which makes a loop: a walk that followed it without a
  // guard would not end.
  std::vector<Folder> all{{"root", {"a", "b"}}, {"a", {"a1", "root"}}, {"b", {}}, {"a1", {}}};
  Folder find(const std::string& id) {
    for (auto& f : all)
      if (f.id == id) return f;
    // An id without an entry becomes a folder with no children, so a lookup cannot fail.
    return {id, {}};
  }
  auto outline() {
    return qiv_pieces::tree(branches([this] { return std::vector<Folder>{find("root")}; },
                         [this](const Folder& f) {
                           std::vector<Folder> out;
                           for (auto& k : f.kids) out.push_back(find(k));
                           return out;
                         },
                         [](const Folder& f) { return f.id; }),
                [](const TreeRowData<Folder>& row) { return label(row.item.get_untracked().id).any(); })
        .expanded(open)
        .on_selection([this](const std::vector<std::string>& ids) { picked = ids; });
  }
  // Bound both ways: the tree takes its expanded rows from here and writes back when the user
  // toggles one. Starting with root open makes a and b visible at once.
  qiv_reactive::Signal<std::set<std::string>> open{std::set<std::string>{"root"}};
  std::vector<std::string> picked;
};

TEST_F(Outline, NativeRowsFollowExpansionAndALoopingSourceEnds) {
  RNode t = build(outline());
  auto id = qiv_core::to_node_id(t);
  mock->show_rows(id, 0, 20);
  // Native rows are identified by a number derived from the string key, so the expected rows go
  // through the same function.
  const auto token = [](std::string s) { return qiv_core::list::key_token(s); };
  EXPECT_EQ(mock->list_state(id)->rows, (std::vector<std::uint64_t>{token("root"), token("a"), token("b")}));
  mock->toggle_row(id, token("a"), true);
  EXPECT_EQ(open.get_untracked(), (std::set<std::string>{"root", "a"}));
  // "a" lists the root again: it is shown once.
  EXPECT_EQ(mock->list_state(id)->rows, (std::vector<std::uint64_t>{token("root"), token("a"), token("a1"), token("b")}));
  mock->emit(id, qiv_spec::ev::TreeSelection{{token("b"), token("gone")}});
  EXPECT_EQ(picked, (std::vector<std::string>{"b"})) << "keys no longer present are ignored";
  // The signal now drives the backend: it gets a collapse for a alone, since root stays open.
  open.set({"root"});
  qiv_reactive::flush_sync();
  EXPECT_EQ(mock->list_state(id)->collapse_log, (std::vector<std::uint64_t>{token("a")}));
}

TEST_F(Outline, ComposedRowsAreIndentedBehindAChevron) {
  // Must come before the build, which chooses between the native tree and the composed list by
  // this capability.
  mock->set_support(qiv_spec::Cap::Tree, qiv_spec::Support::Unsupported);
  RNode l = build(outline());
  auto id = qiv_core::to_node_id(l);
  EXPECT_EQ(view(l)->kind, "qiv.list");
  mock->show_rows(id, 0, 20);
  layout();
  ASSERT_EQ(mock->list_state(id)->known_rows, 3u);
  testing_support::MockView* a = mock->row_cell(id, 1);
  ASSERT_TRUE(a && !a->children.empty());
  auto& shell = a->children.front();
  ASSERT_EQ(shell->children.size(), 2u) << "chevron and content";
  // Folder a is one level below root, so its chevron sits exactly one indent step in.
  EXPECT_EQ(shell->children[0]->frame.x(), kTreeIndentStep);
  mock->emit(shell->children[0]->node, qiv_spec::ev::Activate{});
  qiv_reactive::flush_sync();
  EXPECT_EQ(open.get_untracked(), (std::set<std::string>{"root", "a"}));
  // The rows are root, a, a1 and b; the loop back to root adds no fifth row here either.
  EXPECT_EQ(mock->list_state(id)->known_rows, 4u);
}

}  // namespace
}  // namespace qiv_pieces

namespace qiv_pieces {
namespace {

TEST_F(Structure, TheStandardRowIsNativeWhenTheBackendHasOne) {
  qiv_reactive::Signal<std::string> title(std::string("Paris"));
  RNode native = build(list_item([title] { return title.get(); }).symbol("star").flag(true));
  ASSERT_EQ(view(native)->kind, "qiv.list_item");
  const auto* initial = view(native)->props.get<qiv_spec::props::ListItemPatch>();
  ASSERT_TRUE(initial);
  // The plain symbol name reaches the backend with a prefix added to it.
  EXPECT_EQ(initial->icon, "qiv_symbol_star");
  EXPECT_EQ(initial->flag, true);
  title.set("Rome");
  qiv_reactive::flush_sync();
  // The title change costs one patch; the values present at build time are in the props and are
  // not counted here.
  EXPECT_EQ(patches_of<qiv_spec::props::ListItemPatch>(native), 1u);

  // The capability is read at build time, so only the second row falls back. Its view is a plain
  // container, and the title has to be set as the accessibility label for the row to have a name.
  mock->set_support(qiv_spec::Cap::ListItem, qiv_spec::Support::Unsupported);
  RNode composed = build(list_item("Oslo"));
  EXPECT_EQ(view(composed)->kind, "qiv.container");
  EXPECT_EQ(view(composed)->a11y.label, "Oslo");
}

}  // namespace
}  // namespace qiv_pieces
