// Sidebar rows whose titles change after build (a language change) resend the native rows, which
// name them for assistive technology, while the selection stays where it was.

#include <gtest/gtest.h>

#include "qiv_core/nav/nav.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/nav.hpp"
#include "qiv_spec/list_patches.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

namespace sp = qiv_spec::props;

// Builds a two-stop sidebar on the mock and checks what reaches the native menu when one title
// signal changes. The fixture reads the menu back from the patches it was sent, newest first,
// since a patch need not carry rows or a selection. The test sets a signal, flushes the reactive
// queue and then reads, so its checks see the settled state.
struct Stop {
  std::string name = "a";
  std::string key() const { return name; }
  std::string title() const { return {}; }
  static std::optional<Stop> from_key(std::string_view k) {
    if (k == "a" || k == "b") return Stop{std::string(k)};
    return std::nullopt;
  }
  bool operator==(const Stop&) const = default;
};

class NavRetitle : public testing_support::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    qiv_core::nav::clear_controllers();
  }
  std::vector<std::string> titles(RNode menu) {
    auto* v = view(menu);
    // Starts from the initial props, so the helper also works before a later patch carries rows;
    // with no rows at all it returns an empty list.
    const sp::NavMenuPatch* last = v->props.get<sp::NavMenuPatch>();
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<sp::NavMenuPatch>(); p && p->rows) {
        last = p;
        break;
      }
    std::vector<std::string> out;
    if (last && last->rows)
      for (const auto& r : *last->rows) out.push_back((r.header ? "H:" : "I:") + r.title);
    return out;
  }
  std::optional<std::size_t> selected(RNode menu) {
    auto* v = view(menu);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<sp::NavMenuPatch>(); p && p->selected) return *p->selected;
    return std::nullopt;
  }
};

TEST_F(NavRetitle, ARetitledItemResendsTheRowsAndKeepsTheSelection) {
  qiv_reactive::Signal<Stop> shown{Stop{"b"}};
  qiv_reactive::Signal<std::string> first{std::string("First")};
  RNode n = build(nav<Stop>(shown)
                      .items(std::tuple{item(Stop{"a"}, first), item(Stop{"b"}, "Second").section("Places")})
                      .destination([](Stop s) { return label("page " + s.name).any(); }));
  RNode menu = children(n).at(0);
  EXPECT_EQ(titles(menu), (std::vector<std::string>{"I:First", "H:Places", "I:Second"}));
  const std::size_t sent = view(menu)->patches.size();

  first.set("Premier");
  qiv_reactive::flush_sync();
  EXPECT_EQ(titles(menu), (std::vector<std::string>{"I:Premier", "H:Places", "I:Second"}));
  // Stop b is item 1 although it is row 2: the selection counts items and skips the Places header.
  EXPECT_EQ(selected(menu), 1u);
  EXPECT_EQ(children(menu).size(), 3u) << "the row nodes are kept, not rebuilt";

  // Counts patches of every kind, so setting the same text again must send the menu nothing at
  // all, not merely no rows.
  const std::size_t after = view(menu)->patches.size();
  EXPECT_GT(after, sent);
  first.set("Premier");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(menu)->patches.size(), after) << "an unchanged title sends nothing";
}

}  // namespace
}  // namespace qiv_pieces
