// Lists on the mock: rows bound as the viewport moves, content built once per token and
// following its row, the bounded pool, ids of recycled rows, syncs, duplicate keys and the
// translation of list events.

#include <gtest/gtest.h>

#include "qiv_core/list/key_token.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {
namespace {

using list::BuiltRow;
using list::RowSlot;

// Rows are strings (their own keys); each row's content is a label showing "<index>:<text>".
class StringConn final : public list::RowConn {
 public:
  // Tokens are kept in step with the rows by going through `set` for each change of the rows.
  explicit StringConn(std::vector<std::string> rows) { set(std::move(rows)); }

  void set(std::vector<std::string> rows) {
    rows_ = std::move(rows);
    tokens_.clear();
    // The token depends on the text alone, so equal strings get equal tokens. The duplicate key
    // test relies on this.
    for (const auto& r : rows_) tokens_.push_back(list::key_token(r));
  }
  std::size_t len() const override { return rows_.size(); }
  std::uint64_t token_at(std::size_t i) const override { return tokens_.at(i); }
  std::span<const std::uint64_t> tokens_now() const override { return tokens_; }
  std::vector<std::uint64_t> refresh() override { return tokens_; }
  // `to` counts positions after the row has been taken out: moving 0 to 3 in a, b, c, d gives b,
  // c, d, a. The text is copied first because the erase destroys the original.
  void note_moved(std::size_t from, std::size_t to) override {
    auto r = rows_[from];
    rows_.erase(rows_.begin() + static_cast<long>(from));
    rows_.insert(rows_.begin() + static_cast<long>(to), r);
    set(rows_);
  }

  // Stands for one built row and rewrites its label when the row's index changes, without building
  // again. `conn` does not own the connection, which has to outlive the slot; the fixture holds a
  // reference to it.
  struct Slot final : RowSlot {
    StringConn* conn;
    RNode label;
    void rebind(std::size_t index) override {
      with_tree([&](TreeOps& t) {
        t.patch(label, qiv_spec::Props::of(TextProps{std::to_string(index) + ":" + conn->rows_.at(index)}), true);
      });
      ++conn->rebinds;
    }
  };
  // Builds the content of one row and counts it, which is how the tests tell reuse from
  // rebuilding. The id comes from the text and not the index, so a lookup such as "row:r3" still
  // names the same row after a move.
  BuiltRow slot_at(std::size_t index, BuildCx& cx) override {
    ++builds;
    RNode label = cx.leaf("qiv.label", qiv_spec::Props::of(TextProps{std::to_string(index) + ":" + rows_.at(index)}));
    with_tree([&](TreeOps& t) { t.set_id(label, "row:" + rows_.at(index)); });
    auto slot = std::make_shared<Slot>();
    slot->conn = this;
    slot->label = label;
    return {label, slot};
  }

  std::vector<std::string> rows_;
  std::vector<std::uint64_t> tokens_;
  int builds = 0;
  int rebinds = 0;
};

// Gives distinct strings, and so distinct keys: 3 yields r0, r1, r2.
std::vector<std::string> numbered(std::size_t n, std::string_view prefix = "r") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

class ListCells : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Events emitted on the mock travel through the engine to handlers set with `on`, as they
    // would from a native backend.
    mock->set_event_sink(engine_event_sink());
  }
  // A list node of `rows` under the root, its driver installed.
  RNode make_list(std::vector<std::string> rows, std::function<void(list::ListDriver&)> tune = {}) {
    // The fixture and the driver share the connection, so a test can read the build count and
    // change the rows while the list is in use.
    conn = std::make_shared<StringConn>(std::move(rows));
    RNode node = add(root, "qiv.list");
    auto driver = std::make_shared<list::ListDriver>();
    driver->conn = conn;
    if (tune) tune(*driver);
    list::install_list(node, driver);
    return node;
  }
  void sync(RNode node, std::vector<std::string> rows) {
    // The old tokens must be copied before `set` replaces them, or the list would compare the new
    // rows with themselves.
    auto old = std::vector<std::uint64_t>(conn->tokens_.begin(), conn->tokens_.end());
    conn->set(std::move(rows));
    list::list_sync(node, old, conn->tokens_);
  }
  std::string shown(RNode node, std::size_t row) {
    MockView* cell = mock->row_cell(to_node_id(node), row);
    if (!cell || cell->children.empty()) return "<none>";
    return cell->children.front()->text.value_or("");
  }
  std::optional<RNode> found(std::string_view id) {
    return with_tree([&](TreeOps& t) { return t.find_by_id(id); });
  }

  std::shared_ptr<StringConn> conn;
};

// Installing the list builds nothing; the first window of ten rows builds ten, a distant one ten
// more, and going back builds none.
TEST_F(ListCells, BindsOnlyTheRowsInViewAndBuildsEachTokenOnce) {
  RNode node = make_list(numbered(1000));
  auto id = to_node_id(node);
  EXPECT_EQ(conn->builds, 0);
  mock->show_rows(id, 0, 10);
  EXPECT_EQ(conn->builds, 10);
  EXPECT_EQ(shown(node, 3), "3:r3");
  EXPECT_TRUE(found("row:r3"));

  mock->show_rows(id, 500, 10);
  EXPECT_EQ(conn->builds, 20);
  EXPECT_EQ(shown(node, 505), "505:r505");
  // Off screen rows answer no lookups by id.
  EXPECT_FALSE(found("row:r3"));

  mock->show_rows(id, 0, 10);
  EXPECT_EQ(conn->builds, 20) << "scrolling back reuses the rows built before";
  EXPECT_EQ(shown(node, 3), "3:r3");
  EXPECT_TRUE(found("row:r3"));
  // Twenty different rows were shown, yet ten native cells were enough, since each window hands
  // its cells to the next.
  EXPECT_EQ(mock->list_state(id)->made_cells, 10u) << "the native side reuses its cells too";
}

// Both rows leave the view together, so the pin alone explains why r2 can still be found by id and
// r1 cannot.
TEST_F(ListCells, PinnedRowsKeepTheirIdsOffScreen) {
  RNode node = make_list(numbered(100));
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 5);
  with_tree([&](TreeOps& t) { t.list_pin_cell(node, list::key_token(std::string("r2")), true); });
  mock->show_rows(id, 50, 5);
  EXPECT_TRUE(found("row:r2"));
  EXPECT_FALSE(found("row:r1"));
}

// Scrolls through 250 windows of 20 rows without going back, so each row is built exactly once,
// 5000 in all.
TEST_F(ListCells, TheRecycledPoolIsBoundedWhileScrolling) {
  RNode node = make_list(numbered(5000));
  auto id = to_node_id(node);
  std::size_t nodes_after_first_pass = 0;
  for (std::size_t first = 0; first + 20 <= 5000; first += 20) {
    mock->show_rows(id, first, 20);
    // By this window 420 rows have been built, far more than the 20 live and 64 pooled that may be
    // kept. The node count is therefore taken with the pool already full, and later growth would
    // be a leak.
    if (first == 400) nodes_after_first_pass = tree->node_count();
  }
  EXPECT_EQ(list::live_count(node), 20u);
  EXPECT_LE(list::pooled_count(node), 64u);
  EXPECT_LE(tree->node_count(), nodes_after_first_pass) << "memory stays flat while scrolling";
  EXPECT_EQ(conn->builds, 5000) << "rows released from the pool are rebuilt only when seen again";
}

// Moving the first row to the end must be sent as one move and not as a removal with an insertion.
// The content of "a" stays the same object and the build count stays 4, while the rows that slid
// up are rebound, so "b" now shows index 0.
TEST_F(ListCells, ContentFollowsAMovedRowAndLiveRowsSeeTheirNewIndex) {
  RNode node = make_list({"a", "b", "c", "d"});
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 4);
  auto content_a = list::content_of(node, list::key_token(std::string("a")));
  sync(node, {"b", "c", "d", "a"});
  ASSERT_EQ(mock->list_state(id)->splices.size(), 1u);
  EXPECT_EQ(mock->list_state(id)->splices[0], (std::vector{qiv_spec::props::RowDelta::move(0, 3)}));
  EXPECT_EQ(list::content_of(node, list::key_token(std::string("a"))), content_a);
  EXPECT_EQ(shown(node, 3), "3:a");
  EXPECT_EQ(shown(node, 0), "0:b");
  EXPECT_EQ(conn->builds, 4);
}

TEST_F(ListCells, DiffsSpliceOrReload) {
  RNode node = make_list({"a", "b", "c"});
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 10);
  const auto* state = mock->list_state(id);
  // Later reloads are compared with this count, so those from the first display do not matter.
  const std::size_t reloads = state->reloads;
  // Two of the three rows survive, so the list is told to remove index 1, and "c" is rebound from
  // index 2 to 1.
  sync(node, {"a", "c"});
  EXPECT_EQ(state->splices.back(), (std::vector{qiv_spec::props::RowDelta::remove(1)}));
  EXPECT_EQ(shown(node, 1), "1:c");
  sync(node, {"x", "y"});
  EXPECT_EQ(state->reloads, reloads + 1) << "no survivor: reload";
  EXPECT_EQ(shown(node, 0), "0:x");
}

// The equal strings share a token, so content cannot be looked up by token alone. Each occurrence
// needs a view of its own, and two syncs with duplicates must still log a single warning.
TEST_F(ListCells, RowsThatShareAKeyGetTheirOwnContentAndOneWarning) {
  auto& log = qiv_process::testing::capture_log();
  RNode node = make_list({"a", "b"});
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 10);
  sync(node, {"a", "b", "a"});
  sync(node, {"a", "a", "b", "a"});
  EXPECT_EQ(shown(node, 0), "0:a");
  EXPECT_EQ(shown(node, 1), "1:a");
  EXPECT_EQ(shown(node, 3), "3:a");
  EXPECT_NE(mock->row_cell(id, 0)->children.front(), mock->row_cell(id, 1)->children.front());
  EXPECT_EQ(log.lines_with(list::messages::kDuplicateKeys).size(), 1u);
  // Once the duplicates are gone, the remaining rows must again show their own text.
  sync(node, {"a", "b"});
  EXPECT_EQ(shown(node, 1), "1:b");
}

// With three rows, the valid indices are 0 to 2. Single row events for 3 and 7 vanish entirely,
// while a selection of several rows loses only its bad index: 0, 5, 2 arrives as two entries.
TEST_F(ListCells, EventsAtOrPastTheRowsAreDropped) {
  RNode node = make_list({"a", "b", "c"});
  std::vector<std::string> got;
  on(node, [&](const qiv_spec::Event& e) {
    if (auto* s = e.get<qiv_spec::ev::Selected>()) got.push_back("sel " + std::to_string(s->index));
    if (auto* s = e.get<qiv_spec::ev::RowActivated>()) got.push_back("act " + std::to_string(s->index));
    if (auto* s = e.get<qiv_spec::ev::SelectionChanged>()) got.push_back("many " + std::to_string(s->indices.size()));
  });
  auto id = to_node_id(node);
  mock->emit(id, qiv_spec::ev::Selected{2});
  mock->emit(id, qiv_spec::ev::Selected{3});
  mock->emit(id, qiv_spec::ev::RowActivated{7});
  mock->emit(id, qiv_spec::ev::SelectionChanged{{0, 5, 2}});
  EXPECT_EQ(got, (std::vector<std::string>{"sel 2", "many 2"}));
}

// Two windows leave 20 built rows, ten live and ten pooled, but only ten cells, as the second
// window reuses those of the first. Removing the list must take the pooled rows along, although
// they are not on screen.
TEST_F(ListCells, RemovingTheListDisposesItsCells) {
  RNode node = make_list(numbered(50));
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 10);
  mock->show_rows(id, 20, 10);
  const std::size_t before = tree->node_count();
  with_tree([&](TreeOps& t) { t.remove_subtree(node); });
  EXPECT_EQ(tree->node_count(), before - 1 - 10 - 20) << "the list, its cells and every built row";
  EXPECT_FALSE(found("row:r3"));
}

// Losing its cell must not cost a row its content. Three rows were live, so two remain, and the
// build count still reads 3 at the end.
TEST_F(ListCells, ACellTheNativeSideDestroysLetsItsContentWaitInThePool) {
  RNode node = make_list(numbered(10));
  auto id = to_node_id(node);
  mock->show_rows(id, 0, 3);
  mock->destroy_row_cell(id, 1);
  EXPECT_EQ(list::live_count(node), 2u);
  // An empty window releases the remaining rows, so the next call has to bind all three again from
  // the pool.
  mock->show_rows(id, 0, 0);
  mock->show_rows(id, 0, 3);
  EXPECT_EQ(conn->builds, 3);
  EXPECT_EQ(shown(node, 1), "1:r1");
}

}  // namespace
}  // namespace qiv_core::testing_support
