// The navigation selector: "qiv.nav" with the sidebar ("qiv.nav_menu", one row node per
// header or item) and the detail (pages, "qiv.nav_page"), the controller it registers, and
// selection persistence. Sections: layouts · state · rows · pages · build.
#include <algorithm>
#include <map>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_process/log.hpp"
#include "qiv_core/element_id.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/pane_layouts.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/list/list.hpp"
#include "qiv_core/list/regroup.hpp"
#include "nav_context.hpp"
#include "qiv_core/nav/fold_split.hpp"
#include "qiv_core/toolbar/toolbar.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_pieces/nav.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/list_patches.hpp"

namespace qiv_pieces {
namespace {

namespace sp = qiv_spec::props;
namespace ev = qiv_spec::ev;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_core::list::SidebarRow;

// The sidebar probes its items' titles and the selected item; the navigation its title.
const qiv_core::ProbeFields<sp::NavMenuPatch> kNavMenuProbe{[](const sp::NavMenuPatch& p, qiv_core::NodeProbe& probe) {
  // A patch may carry just some fields, so absent ones leave the probe as it was. Headers are left
  // out of the options because the selected index counts items, not rows.
  if (p.rows) {
    probe.options.clear();
    for (const auto& r : *p.rows)
      if (!r.header) probe.options.push_back(r.title);
  }
  if (p.selected) probe.selected_index = *p.selected;
  qiv_core::probe::show_option(probe);
}};
const qiv_core::ProbeFields<sp::NavPatch> kNavProbe{qiv_core::probe::text(&sp::NavPatch::title)};

// ---- layouts

// Sidebar rows: each as wide as the sidebar, one under the other.
class RowsLayout final : public qiv_core::layout::Layout {
 public:
  // Rows are measured at the proposed width with their height left open. A proposed height wins
  // over the sum of the rows, and without a proposed width the widest row decides.
  qiv_core::layout::Size measure(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children,
                                 qiv_core::layout::Proposal p) override {
    double h = 0, w = 0;
    for (RNode c : children) {
      auto s = ops.measure_child(c, {p.width, std::nullopt});
      h += s.height;
      w = std::max(w, s.width);
    }
    return {p.width.value_or(w), p.height.value_or(h)};
  }
  // Measures again, since the final width may differ from the one proposed earlier and a row's
  // height can depend on it. Rows of 30 and 24 land at 0 and 30.
  void place(qiv_core::layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    double y = 0;
    for (RNode c : children) {
      auto s = ops.measure_child(c, {bounds.size.width, std::nullopt});
      ops.place_child(c, {{0, y}, {bounds.size.width, s.height}});
      y += s.height;
    }
  }
};

// ---- state

constexpr std::size_t kKeptPages = 8;

// One built page, kept in the tree while hidden so that it can be shown again without a rebuild.
// The root scope is just a starting value: show_page puts in the page's own scope before storing
// the record. The used stamp orders pages by their last showing.
struct PageRec {
  RNode node;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
  std::uint64_t used = 0;
};

// State shared by the selector's reactions, event handlers and controller, which hold it weakly;
// the cleanup at the end of build_selector owns it. Rows point into entries by index, so a change
// of entries must be followed by build_rows before those indices are used again.
struct SelectorState {
  SelectorSpec spec;
  RNode nav, menu, detail;
  qiv_reactive::Scope owner = qiv_reactive::Scope::root();
  std::optional<qiv_reactive::Scope> rows_scope;
  std::vector<NavEntry> entries;
  std::vector<SidebarRow> rows;  // as shown
  std::map<std::string, PageRec> pages;
  // The key of the page on display. It may name no item, for instance while the list is empty.
  std::string shown;
  // The shown key as a signal: the pages' toolbar gates read it.
  std::optional<qiv_reactive::Signal<std::string>> shown_key;
  // Goes up by one with each show_page and stamps the page shown, which gives drop_old_pages its
  // order.
  std::uint64_t clock = 0;
  std::shared_ptr<qiv_core::nav::FoldSplitState> split;
  // What the user asked for through the toggle. An immersive page hides the sidebar without
  // changing this, so the choice holds again on the next ordinary page.
  bool sidebar_shown = true;
  bool warned_keys = false;

  // The first match wins, so of two items with one key the later one is never found here.
  std::optional<std::size_t> item_of(const std::string& key) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].key == key) return i;
    return std::nullopt;
  }
};

// A header wherever a section starts, then the item rows.
std::vector<SidebarRow> sidebar_rows(const std::vector<NavEntry>& entries) {
  std::vector<SidebarRow> out;
  std::optional<std::string> current;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NavEntry& e = entries[i];
    // Compares with the entry just before, so a section that resumes after a gap gets a second
    // header. Sections A, A, none, A give: header A, two items, the item without a section, header
    // A, one item.
    if (e.section && e.section != current) {
      SidebarRow h;
      h.header = true;
      h.section = e.section;
      out.push_back(std::move(h));
    }
    current = e.section;
    SidebarRow r;
    r.item = i;
    r.key = e.key;
    r.section = e.section;
    r.fixed = e.fixed;
    r.sorted = e.sorted;
    out.push_back(std::move(r));
  }
  return out;
}

// Decides whether the sidebar has to be rebuilt. Badge and progress are not compared, because
// their rows read those sources live.
bool same_shape(const std::vector<NavEntry>& a, const std::vector<NavEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const NavEntry &x = a[i], &y = b[i];
    if (x.key != y.key || x.section != y.section || x.fixed != y.fixed || x.sorted != y.sorted ||
        x.title.initial() != y.title.initial() || x.image != y.image || x.immersive != y.immersive)
      return false;
  }
  return true;
}

// ---- rows

qiv_core::AnyPiece item_row(const NavEntry& e) {
  std::vector<qiv_core::AnyPiece> parts;
  if (e.image) parts.push_back(image(*e.image).frame(18.0, 18.0).any());
  parts.push_back(label(e.title).any());
  // Takes up the free width, so that a badge or progress bar sits at the far end of the row.
  parts.push_back(spacer().any());
  if (e.badge) {
    // Copied because the closures below outlive the entry reference.
    TextSource badge = *e.badge;
    parts.push_back(qiv_core::AnyPiece(qiv_core::when([badge] { return !badge.resolve().empty(); },
                                                      [badge] { return label(badge).preset(LabelStyle::caption()).any(); })));
  }
  if (e.progress) {
    FractionSource value = *e.progress;
    // A negative fraction means there is no progress to show; 0 shows an empty bar.
    parts.push_back(qiv_core::AnyPiece(qiv_core::when([value] { return value.resolve() >= 0; },
                                                      [value] { return progress(value).frame(40.0, std::nullopt).any(); })));
  }
  return row(std::move(parts))
      .spacing(Space::Sm)
      .padding(qiv_geometry::Insets{6, 10, 6, 10})
      .id(qiv_core::ElementId::with_key("nav_item", e.key).text())
      .any();
}

qiv_core::AnyPiece header_row(const std::string& section) {
  return label(section)
      .preset(LabelStyle::caption())
      .padding(qiv_geometry::Insets{10, 10, 4, 10})
      .id(qiv_core::ElementId::with_key("nav_header", section).text())
      .any();
}

// Sends the item index, which skips headers: with a header above each of two single-item sections,
// the second item is index 1 although it is row 3. A key that names no item yields no index.
void send_selection(SelectorState& st) {
  sp::NavMenuPatch p;
  p.selected = st.item_of(st.shown);
  with_tree([&](TreeOps& t) { t.patch(st.menu, qiv_spec::Props::of(std::move(p)), false); });
}

// Of two items with one route key the first keeps it; the navigation says so once.
void warn_shared_keys(SelectorState& st) {
  // Compares each entry with those before it and stops at the first clash. The flag lives in the
  // state, so later rebuilds stay silent even if another key clashes.
  if (st.warned_keys) return;
  for (std::size_t i = 0; i < st.entries.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (st.entries[i].key == st.entries[j].key) {
        st.warned_keys = true;
        qiv_process::log::warn("qiv_pieces::nav", "{}{}{}", kSharedKeyPrefix, qiv_core::nav::quoted_route(st.entries[i].key),
                               kSharedKeySuffix);
        return;
      }
}

// Replaces the whole sidebar: ends the old rows' bindings, removes their nodes, then builds a
// piece and a native row for each entry of st->rows, in the same order. Pages are not touched, so
// the one on display keeps its state.
void build_rows(const std::shared_ptr<SelectorState>& st) {
  warn_shared_keys(*st);
  if (st->rows_scope) st->rows_scope->dispose();
  // Asks for the first child afresh each time round, because the removal has just changed the
  // list.
  while (auto child = with_tree([&](TreeOps& t) { return t.first_child(st->menu); }))
    with_tree([&](TreeOps& t) { t.remove_subtree(*child); });
  st->rows = sidebar_rows(st->entries);
  auto scope = qiv_reactive::Scope::create_child(st->owner);
  st->rows_scope = scope;
  std::vector<sp::NavMenuRow> native;
  // The entries reaction calls this function. Without untrack, whatever the row pieces read while
  // being built would become a dependency of that reaction and rebuild the sidebar.
  qiv_reactive::untrack([&] {
    scope.enter([&] {
      BuildCx cx(st->menu);
      for (const SidebarRow& r : st->rows) {
        sp::NavMenuRow n;
        n.header = r.header;
        if (r.header) {
          n.title = r.section.value_or("");
          cx.build(header_row(n.title));
        } else {
          const NavEntry& e = st->entries[r.item];
          n.item = r.item;
          n.title = e.title.initial();
          // Needs both a move handler and an entry that is not fixed. The title binding below
          // repeats this rule and the two must agree.
          n.movable = static_cast<bool>(st->spec.on_move) && !e.fixed;
          RNode row_node = cx.build(item_row(e));
          // A right click on the row opens the item's menu.
          if (e.menu)
            with_tree([&](TreeOps& t) {
              t.set_context_menu_fn(row_node, [menu = e.menu](qiv_geometry::Point) { return menu(); });
            });
        }
        native.push_back(std::move(n));
      }
    });
  });
  // Row titles also name the native rows for assistive technology, so a retitled entry (a
  // language change) resends them; the row pieces relocalize on their own.
  std::vector<std::string> titles;
  for (const sp::NavMenuRow& n : native) titles.push_back(n.title);
  // Weak, so that a binding in the rows' scope does not keep alive the state that holds this
  // scope.
  std::weak_ptr<SelectorState> w = st;
  qiv_reactive::untrack([&] { scope.enter([&] {
    qiv_reactive::bind_seeded(
        std::move(titles),
        [w]() -> std::vector<std::string> {
          std::vector<std::string> now;
          // Resolving the titles here is what makes the binding follow them. The order is that of
          // the rows, headers included.
          if (auto st = w.lock())
            for (const SidebarRow& r : st->rows)
              now.push_back(r.header ? r.section.value_or("") : st->entries[r.item].title.resolve());
          return now;
        },
        [w](const std::vector<std::string>& now) {
          auto st = w.lock();
          // The titles are matched to rows by position, so a list of another length is not
          // applied.
          if (!st || now.size() != st->rows.size()) return;
          std::vector<sp::NavMenuRow> rows;
          for (std::size_t i = 0; i < st->rows.size(); ++i) {
            const SidebarRow& r = st->rows[i];
            sp::NavMenuRow n;
            n.header = r.header;
            n.title = now[i];
            if (!r.header) {
              n.item = r.item;
              n.movable = static_cast<bool>(st->spec.on_move) && !st->entries[r.item].fixed;
            }
            rows.push_back(std::move(n));
          }
          sp::NavMenuPatch p;
          p.rows = std::move(rows);
          with_tree([&](TreeOps& t) { t.patch(st->menu, qiv_spec::Props::of(std::move(p)), false); });
        });
  }); });
  // Rows and selection go in one patch, because the index has meaning only against the new list.
  sp::NavMenuPatch p;
  p.rows = std::move(native);
  p.selected = st->item_of(st->shown);
  with_tree([&](TreeOps& t) { t.patch(st->menu, qiv_spec::Props::of(std::move(p)), true); });
}

// ---- pages

void present(RNode page, bool shown) {
  // The three settings change together: a hidden page must also leave the accessibility tree and
  // stop taking input, since its nodes stay in place.
  with_tree([&](TreeOps& t) {
    t.set_presented(page, shown);
    qiv_spec::A11yProps a;
    a.hidden = !shown;
    t.set_a11y(page, a);
    t.set_subtree_enabled(page, shown);
  });
}

// Keeps at most eight pages. With a ninth, the page shown longest ago is dropped, along with
// whatever state its scope held, and is built anew on its next visit.
void drop_old_pages(SelectorState& st) {
  while (st.pages.size() > kKeptPages) {
    auto oldest = st.pages.end();
    // The page on display is passed over whatever its stamp.
    for (auto it = st.pages.begin(); it != st.pages.end(); ++it)
      if (it->first != st.shown && (oldest == st.pages.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == st.pages.end()) return;
    // Copied out because erasing destroys the record, while its scope and node are still needed.
    // The scope goes first, so that no binding is left pointing at removed nodes.
    PageRec rec = oldest->second;
    st.pages.erase(oldest);
    rec.scope.dispose();
    with_tree([&](TreeOps& t) { t.remove_subtree(rec.node); });
  }
}

// Switches the detail to a key, building its page on the first visit, then brings sidebar,
// selection and page cache into line. It is also called with the key already shown, after a
// sidebar toggle, to work out the sidebar width again.
void show_page(const std::shared_ptr<SelectorState>& st, const std::string& key) {
  // Copied before shown is overwritten, as the old page has to be found by it.
  const std::string previous = st->shown;
  st->shown = key;
  // Set only on a real change, so a repeated call for the same key does not wake the toolbar
  // gates.
  if (st->shown_key && st->shown_key->get_untracked() != key) st->shown_key->set(key);
  if (auto it = st->pages.find(previous); it != st->pages.end() && previous != key) present(it->second.node, false);
  auto it = st->pages.find(key);
  if (it == st->pages.end()) {
    PageRec rec;
    // A child of the selector's scope, not of the reaction that happens to be running: a kept page
    // must outlive that run.
    rec.scope = qiv_reactive::Scope::create_child(st->owner);
    // Keeps what the destination reads while building from becoming a dependency of the selection
    // reaction.
    rec.node = qiv_reactive::untrack([&] {
      return rec.scope.enter([&] {
        // Navigations inside the page are one level deeper.
        qiv_reactive::Scope::provide(NavDepth{nav_depth() + 1});
        BuildCx cx(st->detail);
        RNode page = cx.native("qiv.nav_page", qiv_spec::Props::of(sp::ContainerPatch{}),
                               std::make_shared<qiv_core::layout::FillThrough>());
        if (st->spec.destination) {
          qiv_core::AnyPiece content = st->spec.destination(key);
          // What the page contributes to the toolbar is there while the page is shown.
          auto gate = std::make_shared<const std::function<bool()>>(
              [shown = st->shown_key, key] { return shown && shown->get() == key; });
          if (content)
            qiv_core::toolbar::with_page_gated(page, std::move(gate), [&] { cx.inside(page).build(std::move(content)); });
        }
        return page;
      });
    });
    it = st->pages.emplace(key, rec).first;
  }
  it->second.used = ++st->clock;
  present(it->second.node, true);
  // An immersive page fills the window: the sidebar steps aside while it is shown.
  auto item = st->item_of(key);
  const bool immersive = item && st->entries[*item].immersive;
  const bool sidebar = st->sidebar_shown && !immersive;
  // A hidden sidebar gives up its gap as well as its width. A spec of 240 gives 240 and 1 when
  // shown, 0 and 0 when hidden.
  st->split->sidebar_width = sidebar ? st->spec.sidebar_width : 0.0;
  st->split->gap = sidebar ? 1.0 : 0.0;
  with_tree([&](TreeOps& t) {
    t.set_presented(st->menu, sidebar);
    // The split state was changed behind the tree's back, so the navigation has to be marked for
    // the new widths to reach the layout.
    t.mark_needs_measure(st->nav);
  });
  send_selection(*st);
  // Comes after shown and the stamp are updated, so the page just opened is not a candidate.
  drop_old_pages(*st);
  qiv_core::nav::note_navigation();
}

// The selectors of each window, for the toolbar's sidebar button (the backend has none).
std::vector<std::pair<RNode, std::weak_ptr<SelectorState>>>& window_selectors() {
  thread_local std::vector<std::pair<RNode, std::weak_ptr<SelectorState>>> list;
  return list;
}

void toggle_sidebar(const std::shared_ptr<SelectorState>& st);

// Walks backwards, so with several live selectors in one window the latest built is toggled. False
// means the window has none.
bool toggle_window_sidebar(RNode window) {
  auto& list = window_selectors();
  std::erase_if(list, [](const auto& entry) { return entry.second.expired(); });
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->first != window) continue;
    if (auto st = it->second.lock()) {
      toggle_sidebar(st);
      return true;
    }
  }
  return false;
}

void toggle_sidebar(const std::shared_ptr<SelectorState>& st) {
  st->sidebar_shown = !st->sidebar_shown;
  sp::NavPatch p;
  p.sidebar_shown = st->sidebar_shown;
  with_tree([&](TreeOps& t) { t.patch(st->nav, qiv_spec::Props::of(std::move(p)), false); });
  // Same key on purpose: this recomputes the split and the menu's visibility. On an immersive page
  // the sidebar stays hidden, but the new choice is kept for later.
  show_page(st, st->shown);
}

// ---- the controller

qiv_core::nav::NavController controller_of(const std::shared_ptr<SelectorState>& st, std::size_t depth) {
  std::weak_ptr<SelectorState> w = st;
  qiv_core::nav::NavController c;
  c.depth = depth;
  c.is_active = [w] { return !w.expired(); };
  // A selector adds at most one segment to the route, and none while no key is shown.
  c.segments = [w]() -> std::vector<std::string> {
    auto st = w.lock();
    if (!st || st->shown.empty()) return {};
    return {st->shown};
  };
  c.current_segment = [w] {
    auto st = w.lock();
    return st ? st->shown : std::string();
  };
  c.open = [w](const std::string& segment) {
    auto st = w.lock();
    if (!st || st->entries.empty()) return false;
    // The empty segment is the root page: the first item.
    const std::string key = segment.empty() ? st->entries.front().key : segment;
    // An unknown key is turned down before the selection is touched, and select_key may still
    // refuse it.
    if (!st->item_of(key) || !st->spec.select_key(key)) return false;
    // Selecting changes the page through the selection reaction. Flushing here lets that happen
    // before the caller goes on, so that deeper navigations on the new page can exist by then.
    qiv_reactive::flush_sync();
    return true;
  };
  // A selector keeps no stack of its own, so it has nothing to go back to.
  c.back = [] { return false; };
  // Takes the first pending segment if it names an item and leaves the rest: from "a", "b" it
  // selects a and leaves "b" for a deeper navigation. A segment that names no item stays in the
  // list.
  c.apply_pending = [w](std::vector<std::string>& pending) {
    auto st = w.lock();
    if (!st || pending.empty() || !st->item_of(pending.front())) return false;
    std::string key = pending.front();
    pending.erase(pending.begin());
    if (!st->spec.select_key(key)) return false;
    qiv_reactive::flush_sync();
    return true;
  };
  return c;
}

}  // namespace

// ---- build

void follow_folds(const std::shared_ptr<qiv_core::nav::FoldSplitState>& split, RNode node) {
  std::weak_ptr<qiv_core::nav::FoldSplitState> w = split;
  qiv_reactive::create_reaction(
      [w, node] {
        // Read before the early return, so that each run with a live split has the fold as a
        // dependency.
        auto fold = qiv_core::fold();
        auto split = w.lock();
        if (!split) return;
        std::optional<qiv_geometry::Rect> rect;
        if (fold) rect = qiv_geometry::Rect::from_xywh(fold->numbers[0], fold->numbers[1], fold->numbers[2], fold->numbers[3]);
        // An unchanged fold causes no new layout pass.
        if (split->fold == rect) return;
        split->fold = rect;
        qiv_reactive::untrack([&] { qiv_core::invalidate_size(node); });
      },
      1);
}

// The order matters: nodes, entries, the restored selection, then the shown key, rows and first
// page. The reactions come last and find the state already filled, so their first run mainly
// collects dependencies.
RNode build_selector(BuildCx& cx, SelectorSpec spec) {
  auto st = std::make_shared<SelectorState>();
  st->spec = std::move(spec);
  st->owner = qiv_reactive::Scope::current();
  st->split = std::make_shared<qiv_core::nav::FoldSplitState>();
  st->split->sidebar_width = st->spec.sidebar_width;
  st->split->right_to_left = with_tree([&](TreeOps& t) { return t.node_direction(cx.parent()); });
  sp::NavPatch initial;
  if (st->spec.title) initial.title = st->spec.title->initial();
  initial.can_go_back = false;
  initial.sidebar_shown = true;
  st->nav = cx.native("qiv.nav", qiv_spec::Props::of(initial), std::make_shared<qiv_core::nav::FoldSplitLayout>(st->split));
  BuildCx inside = cx.inside(st->nav);
  st->menu = inside.native("qiv.nav_menu", qiv_spec::Props::of(sp::NavMenuPatch{}), std::make_shared<RowsLayout>());
  st->detail = inside.layout_only(qiv_core::layout::NavLayout::stack(std::make_shared<qiv_core::layout::NavState>()));

  // Untracked, since the entries reaction below is the one that follows this source.
  st->entries = qiv_reactive::untrack([&] { return st->spec.entries(); });
  // A stored selection comes back unless a deep link says where to go.
  if (st->spec.persist_key && !qiv_core::nav::has_launch_deeplink()) {
    // A stored key that names no current item is ignored. The selection is made before peek_key is
    // read below, so the first page built is already the restored one.
    if (auto text = qiv_core::nav::nav_store_load(*st->spec.persist_key); text && st->item_of(*text))
      st->spec.select_key(*text);
  }
  st->shown = qiv_reactive::untrack([&] { return st->spec.peek_key(); });
  st->shown_key = qiv_reactive::Signal<std::string>(st->shown);
  if (auto window = qiv_core::toolbar::current_page_window()) window_selectors().emplace_back(*window, st);
  // The hook looks the selector up by window, so it does not matter which selector installed it
  // last.
  qiv_core::toolbar::hooks().toggle_sidebar = [](RNode window) { return toggle_window_sidebar(window); };
  // Before show_page, whose selection patch refers to the rows sent here.
  build_rows(st);
  show_page(st, st->shown);

  std::weak_ptr<SelectorState> w = st;
  qiv_reactive::create_reaction(
      [w] {
        auto st = w.lock();
        if (!st) return;
        auto entries = st->spec.entries();
        // On the first run this usually holds and the run just subscribes. Later it spares a
        // rebuild when the source fires without a visible change.
        if (same_shape(entries, st->entries)) return;
        st->entries = std::move(entries);
        build_rows(st);
      },
      1);
  qiv_reactive::create_reaction(
      [w] {
        auto st = w.lock();
        if (!st) return;
        // Pages change by way of this reaction: the menu events and the controller merely select a
        // key, so a selection made elsewhere in the program takes the same path.
        std::string key = st->spec.selected_key();
        if (key == st->shown) return;
        show_page(st, key);
      },
      1);
  follow_folds(st->split, st->nav);
  if (st->spec.title) {
    // The sidebar's list is heard by the navigation's title, not by the row it has selected.
    auto name_menu = [](SelectorState& st, const std::string& title) {
      qiv_spec::A11yProps a;
      a.label = title;
      with_tree([&](TreeOps& t) { t.set_a11y(st.menu, a); });
    };
    name_menu(*st, st->spec.title->initial());
    st->spec.title->bind(st->spec.title->initial(), [w, name_menu](const std::string& title) {
      auto st = w.lock();
      if (!st) return;
      sp::NavPatch p;
      p.title = title;
      with_tree([&](TreeOps& t) { t.patch(st->nav, qiv_spec::Props::of(std::move(p)), false); });
      name_menu(*st, title);
    });
  }
  // Both selection events carry an item index, not a row index. It is checked against the current
  // entries, which may have become fewer since the event was sent.
  cx.on(st->menu, [w](const qiv_spec::Event& e) {
    auto st = w.lock();
    if (!st) return;
    std::optional<std::uint64_t> index;
    if (const auto* s = e.get<ev::Selected>()) index = s->index;
    if (const auto* a = e.get<ev::RowActivated>()) index = a->index;
    if (index && *index < st->entries.size()) st->spec.select_key(st->entries[*index].key);
    if (const auto* r = e.get<ev::ListReorder>(); r && st->spec.on_move) {
      // The positions are those of displayed rows, headers included, hence st->rows. The result is
      // tested twice: it may be no valid drop, or a valid one that moves nothing.
      auto move = qiv_core::list::RegroupRows::display_drop(st->rows, r->from, r->to);
      if (move && *move) st->spec.on_move(SidebarMove{(*move)->key, (*move)->section, (*move)->before});
    }
  });
  cx.on(st->nav, [w](const qiv_spec::Event& e) {
    auto st = w.lock();
    if (!st) return;
    if (const auto* c = e.get<ev::NavCommand>()) {
      // Going back is left to the application's navigation, not to this selector.
      if (c->command == 0) qiv_core::nav::nav_back();
      if (c->command == 2) toggle_sidebar(st);
    }
  });
  if (st->spec.on_move) {
    qiv_core::list::set_scripted_reorder(st->menu, [w](std::size_t from, std::size_t to) {
      auto st = w.lock();
      if (!st) return std::expected<std::size_t, std::string>(std::unexpected(std::string("no sidebar")));
      return qiv_core::list::sidebar_reorder(st->rows, from, to, [&](const std::string& key, const std::string&) {
        // The row takes the place of the one at `to`: before it moving up, after it moving down.
        SidebarMove m;
        m.key = key;
        m.section = st->rows[to].section;
        // With rows a, b, c in one section, moving c onto a sets before to a. Moving a onto b sets
        // it to c, which puts a after b. Onto the last row of a section, before stays unset.
        if (to < from) {
          m.before = st->rows[to].key;
        } else if (to + 1 < st->rows.size() && !st->rows[to + 1].header) {
          m.before = st->rows[to + 1].key;
        }
        st->spec.on_move(m);
      });
    });
  }
  // A local selector stays out of the application's route. Otherwise it is registered at its depth
  // and withdrawn when the scope ends.
  if (participates_in_app_route()) {
    auto token = qiv_core::nav::register_nav(controller_of(st, nav_depth()));
    qiv_reactive::Scope::on_cleanup([token] { qiv_core::nav::unregister_nav(token); });
  }
  // Set up after the stored selection was restored, so the first value it sees is the one the
  // build settled on.
  if (st->spec.persist_key) persist_selection(*st->spec.persist_key, st->spec.selected_key);
  // The state lives as long as the navigation's scope.
  qiv_reactive::Scope::on_cleanup([st]() mutable { st.reset(); });
  return st->nav;
}

void persist_selection(std::string store_key, std::function<std::string()> key) {
  // What the build shows is not saved: a stored key that names no item stays stored until
  // the user selects.
  auto last = std::make_shared<std::optional<std::string>>();
  qiv_reactive::create_reaction(
      [store_key, key, last] {
        std::string now = key();
        // The first run records the key without saving it. If the store holds "x", which names no
        // item, and the build shows "a", then "x" stays stored; selecting "b" afterwards writes
        // "b".
        if (!*last) {
          *last = now;
          return;
        }
        if (**last == now) return;
        *last = now;
        qiv_core::nav::nav_store_save(store_key, now);
      },
      1);
}

}  // namespace qiv_pieces
