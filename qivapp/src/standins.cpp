/*
 * Shows a column of navigation buttons beside the page they select. A press writes the selection;
 * an effect in the page host sees the change, tears down the old page and builds the new one
 * through the destination function. Each page gets its own reactive scope under the host's, so its
 * signals and effects end with it while the sidebar stays in place.
 */
#include "standins.hpp"

#include "pages.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/memo.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qivapp::standin {

using namespace qiv_pieces;
using qiv_core::AnyPiece;
using qiv_core::BuildCx;
using qiv_core::RNode;

namespace {

// The page host: one scope per shown page; a new page disposes the old one's nodes first.
struct PageHost {
  // The node that stays while the pages inside it are replaced.
  RNode host;
  // Parent of each page's scope; page_host replaces this root with the scope it is built in.
  qiv_reactive::Scope owner = qiv_reactive::Scope::root();
  std::optional<qiv_reactive::Scope> shown_scope;
  std::optional<Page> shown;
  std::function<AnyPiece(Page)> destination;

  // Swaps the page in a fixed order. The old scope goes first, so its effects have ended before
  // the nodes they may touch are removed; only then is the new page built into the emptied host.
  void show(Page page) {
    if (shown_scope) shown_scope->dispose();
    while (auto child = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.first_child(host); }))
      qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(*child); });
    shown = page;
    auto scope = qiv_reactive::Scope::create_child(owner);
    shown_scope = scope;
    // The host's effect calls this, so a tracked read made while building would subscribe that
    // effect to the page's own signals.
    qiv_reactive::untrack([&] {
      scope.enter([&] {
        BuildCx cx(host);
        if (AnyPiece piece = destination(page)) std::move(piece).build(cx);
      });
    });
  }
};

AnyPiece page_host(SelectedPage selection, std::function<AnyPiece(Page)> destination) {
  return qiv_core::piece_fn([selection, destination = std::move(destination)](BuildCx& cx) mutable {
    auto st = std::make_shared<PageHost>();
    st->host = cx.layout_only(std::make_shared<qiv_core::layout::FillThrough>());
    // Taken during the build, so page scopes hang from the host's scope and not from a run of the
    // effect below.
    st->owner = qiv_reactive::Scope::current();
    st->destination = std::move(destination);
    // The first page is built right away with an untracked read. The effect's first run then finds
    // the same page shown and returns, having subscribed to the selection.
    st->show(selection.peek());
    qiv_reactive::Effect([st, selection] {
      Page page = selection.read();
      // A stack change that leaves the same page on top keeps that page and whatever it holds.
      if (st->shown == page) return;
      st->show(page);
    });
    return st->host;
  });
}

qiv_spec::Ink selected_ink(bool on) {
  return on ? qiv_spec::Ink::role(qiv_spec::PaletteRole::Accent) : qiv_spec::Ink::role(qiv_spec::PaletteRole::Label);
}

}  // namespace

AnyPiece sidebar_nav(TextSource title, std::vector<NavEntry> entries, SelectedPage selection,
                     std::function<AnyPiece(Page)> destination) {
  std::vector<AnyPiece> rows;
  rows.push_back(label(title).preset(LabelStyle::headline()).padding(Space::Sm).any());
  for (auto& e : entries) {
    Page page = e.page;
    // The colour reads the selection with tracking, so the highlight moves without rebuilding the
    // rows. The id carries the page's key, as in "nav_item:city-3".
    rows.push_back(button(e.title)
                       .style(ButtonStyle::Plain)
                       .text_color([selection, page] { return selected_ink(selection.read() == page); })
                       .action([selection, page] { selection.write(page); })
                       .id("nav_item:" + page.key())
                       .any());
  }
  auto sidebar = scroll(column(std::move(rows)).spacing(2).padding(Space::Sm)).frame(220.0, std::nullopt);
  return row_aligned(CrossAlign::Start, std::move(sidebar), vertical_divider(),
                     pages::Filled<HeldPiece>(HeldPiece{page_host(selection, std::move(destination))}).grow(Dimension::Both))
      .id("city_sidebar")
      .any();
}

}  // namespace qivapp::standin
