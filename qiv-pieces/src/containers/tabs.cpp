// Document tabs: the pages kept per key, TabChromeHost, MoveTab and the tab view in its
// native and composed forms.
//
// Sections: kept pages · layout · TabChromeHost and MoveTab · the tab view (structure,
// composed strip, native strip, events).

#include "qiv_pieces/tabs.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "qiv_core/element_id.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/bind.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/patches.hpp"

namespace qiv_pieces {

namespace layout = qiv_core::layout;
namespace props = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_reactive::Scope;
using qiv_reactive::Signal;

namespace {

struct ViewState;

// ---- kept pages

// The page of an open tab, by key: the node, the scope that owns its content and the flag
// its presentation is bound to. The tab view showing it (`holder`) writes the flag; a page
// whose holder let it go is disposed at the end of the turn unless another one took it.
struct Kept {
  RNode node;
  Scope scope = Scope::root();
  Signal<bool> shown;
  std::weak_ptr<ViewState> holder;
  std::weak_ptr<ViewState> born_in;
};

std::unordered_map<std::string, Kept>& kept() {
  thread_local std::unordered_map<std::string, Kept> pages;
  return pages;
}

// Pages are kept by group and key.
std::string page_key(std::string_view group, std::string_view key) {
  std::string out(group);
  out += '\n';
  out += key;
  return out;
}

Kept* live_page(const std::string& key) {
  auto it = kept().find(key);
  if (it == kept().end()) return nullptr;
  bool alive = it->second.scope.is_alive() &&
               with_tree([&](TreeOps& t) { return t.node_exists(it->second.node); });
  return alive ? &it->second : nullptr;
}

void dispose_page(const std::string& key) {
  auto it = kept().find(key);
  if (it == kept().end()) return;
  Kept page = it->second;
  kept().erase(it);
  page.scope.dispose();
  with_tree([&](TreeOps& t) { t.remove_subtree(page.node); });
}

// ---- layout

// The strip on top (the composed strip is the first child; the native one is the node's
// own view) and every page below it at the same origin, filling the rest.
class TabsLayout final : public layout::Layout {
 public:
  explicit TabsLayout(bool composed) : composed_(composed) {}
  layout::Size measure(layout::LayoutOps& ops, std::span<const RNode> children, layout::Proposal p) override {
    auto [strip, pages] = split(children);
    layout::Size s = strip_size(ops, strip, p.width);
    layout::Proposal inner{p.width, p.height ? std::optional(std::max(0.0, *p.height - s.height)) : std::nullopt};
    layout::Size most;
    for (RNode c : pages) {
      auto m = ops.measure_child(c, inner);
      most.width = std::max(most.width, m.width);
      most.height = std::max(most.height, m.height);
    }
    return {p.width.value_or(std::max(most.width, s.width)), p.height.value_or(s.height + most.height)};
  }
  void place(layout::LayoutOps& ops, std::span<const RNode> children, qiv_geometry::Rect bounds) override {
    auto [strip, pages] = split(children);
    double w = bounds.size.width;
    double top = strip_size(ops, strip, w).height;
    if (strip) ops.place_child(*strip, {{0, 0}, {w, top}});
    for (RNode c : pages) ops.place_child(c, {{0, top}, {w, std::max(0.0, bounds.size.height - top)}});
  }

 private:
  std::pair<std::optional<RNode>, std::span<const RNode>> split(std::span<const RNode> children) const {
    if (!composed_ || children.empty()) return {std::nullopt, children};
    return {children.front(), children.subspan(1)};
  }
  layout::Size strip_size(layout::LayoutOps& ops, std::optional<RNode> strip, std::optional<double> width) const {
    if (strip) return ops.measure_child(*strip, {width, std::nullopt});
    return ops.measure_leaf({width, std::nullopt});
  }
  bool composed_;
};

void patch(RNode node, const qiv_spec::Props& p, bool affects_size) {
  with_tree([&](TreeOps& t) { t.patch(node, p, affects_size); });
}

}  // namespace

// ---- TabChromeHost and MoveTab

RNode TabChromeHost::build(BuildCx& cx) && {
  RNode page = cx.native(qiv_spec::kinds::container, qiv_spec::Props::of(props::ContainerPatch{}),
                         std::make_shared<layout::FillThrough>());
  if (content_)
    if (qiv_core::AnyPiece piece = content_(); piece) BuildCx(page).build(std::move(piece));
  // Unpresented, the page keeps its views and their state but shows nothing and takes no input.
  bool initial = shown_.initial();
  with_tree([&](TreeOps& t) { t.set_presented(page, initial); });
  shown_.bind(initial, [page](bool shown) { with_tree([&](TreeOps& t) { t.set_presented(page, shown); }); });
  return page;
}

bool MoveTab::has_page(const std::string& key, const std::string& group) {
  return live_page(page_key(group, key)) != nullptr;
}

RNode MoveTab::build(BuildCx& cx) && {
  if (Kept* page = live_page(page_key(group_, key_))) {
    RNode node = page->node;
    page->holder.reset();  // whoever takes it says so
    with_tree([&](TreeOps& t) {
      t.detach(node);
      t.attach(cx.parent(), node);
    });
    return node;
  }
  return cx.layout_only(std::make_shared<layout::FillThrough>());
}

// ---- the tab view

namespace {

struct ViewState : std::enable_shared_from_this<ViewState> {
  explicit ViewState(Signal<std::string> s) : selected(s) {}
  Signal<std::string> selected;
  std::function<std::vector<Tab>()> read;
  std::optional<Signal<std::vector<Tab>>> list;
  std::function<void(const std::string&)> on_select, on_close;
  std::function<void(const std::string&, std::size_t)> on_move;
  bool native = false;
  std::string group;  // pages move between the tab views of one group
  RNode node;
  std::optional<RNode> strip;
  std::optional<Scope> strip_scope;
  Scope owner = Scope::root();
  std::vector<Tab> current;
  std::vector<std::string> keys;  // the open tabs, in strip order
  std::unordered_map<std::string, RNode> placeholders;
  Signal<std::uint64_t> revision{0};

  const Tab* find(const std::string& key) const {
    for (const Tab& t : current)
      if (t.key() == key) return &t;
    return nullptr;
  }
  bool closable(const Tab& t) const { return t.close_action() || on_close; }

  // -- structure

  void restructure(std::vector<Tab> tabs) {
    std::vector<std::string> next;
    std::vector<Tab> unique;
    for (Tab& t : tabs) {
      if (std::find(next.begin(), next.end(), t.key()) != next.end()) continue;  // first of a key wins
      next.push_back(t.key());
      unique.push_back(std::move(t));
    }
    std::vector<std::string> before = keys;
    current = std::move(unique);
    for (const auto& k : before)
      if (std::find(next.begin(), next.end(), k) == next.end()) release(k);
    keys = next;
    keep_selection(before);
    std::string shown = selected.get_untracked();
    for (const auto& k : next)
      if (std::find(before.begin(), before.end(), k) == before.end()) acquire(*find(k), shown == k);
    if (strip) build_strip();
    revision.set(revision.get_untracked() + 1);
  }

  void release(const std::string& key) {
    if (auto it = placeholders.find(key); it != placeholders.end()) {
      RNode p = it->second;
      placeholders.erase(it);
      with_tree([&](TreeOps& t) { t.remove_subtree(p); });
      return;
    }
    std::string pk = page_key(group, key);
    Kept* page = live_page(pk);
    if (!page || page->holder.lock().get() != this) return;
    // Taken out of this view at once, so removing the view cannot take it along, and disposed
    // when the turn ends unless another tab view takes the key meanwhile.
    page->holder.reset();
    RNode node = page->node;
    with_tree([&](TreeOps& t) { t.detach(node); });
    qiv_reactive::at_turn_end([pk, node] {
      auto it = kept().find(pk);
      if (it != kept().end() && it->second.node == node && it->second.holder.expired()) dispose_page(pk);
    });
  }

  void acquire(const Tab& tab, bool shown) {
    const std::string& key = tab.key();
    std::string pk = page_key(group, key);
    // Building is no dependency of the structure reaction.
    qiv_reactive::untrack([&] {
      owner.enter([&] {
        BuildCx cx(node);
        if (Kept* page = live_page(pk)) {
          cx.build(MoveTab(key, group));
          page->holder = weak_from_this();
          page->shown.set_if_changed(shown);
          return;
        }
        if (!tab.content()) {
          placeholders[key] = cx.build(MoveTab(key, group));
          return;
        }
        Scope scope = Scope::child();
        scope.enter([&] {
          auto flag = Signal<bool>::new_in(scope, shown);
          RNode page = cx.build(TabChromeHost(tab.content(), into_value<bool>(flag)));
          kept().insert_or_assign(pk, Kept{page, scope, flag, weak_from_this(), weak_from_this()});
          Scope::on_cleanup([pk, key, page] { page_gone(pk, key, page); });
        });
      });
    });
  }

  // The scope of a page ended (the view it was built in went away). A view still showing it
  // builds the tab again from its own content.
  static void page_gone(const std::string& pk, const std::string& key, RNode node) {
    auto it = kept().find(pk);
    if (it == kept().end() || it->second.node != node) return;
    auto holder = it->second.holder.lock();
    auto born = it->second.born_in.lock();
    kept().erase(it);
    if (!holder) {
      // Between two tab views: nobody else removes it.
      qiv_core::try_with_tree([&](TreeOps& t) {
        if (t.node_exists(node) && !t.parent_of(node)) t.remove_subtree(node);
      });
      return;
    }
    if (holder == born) return;
    qiv_reactive::at_turn_end([weak = std::weak_ptr<ViewState>(holder), key, node] {
      auto view = weak.lock();
      if (!view || !view->owner.is_alive()) return;
      with_tree([&](TreeOps& t) { t.remove_subtree(node); });
      if (const Tab* tab = view->find(key))
        view->acquire(*tab, view->selected.get_untracked() == key);
    });
  }

  // A shown tab that closed hands the selection to its neighbour.
  void keep_selection(const std::vector<std::string>& before) {
    std::string shown = selected.get_untracked();
    if (keys.empty() || std::find(keys.begin(), keys.end(), shown) != keys.end()) return;
    std::size_t at = 0;
    if (auto it = std::find(before.begin(), before.end(), shown); it != before.end())
      at = std::min<std::size_t>(static_cast<std::size_t>(it - before.begin()), keys.size() - 1);
    selected.set(keys[at]);
  }

  // Pages this view shows follow its selection.
  void show_selected() {
    std::string shown = selected.get();
    revision.track();
    for (const auto& k : keys)
      if (Kept* page = live_page(page_key(group, k)); page && page->holder.lock().get() == this) page->shown.set_if_changed(k == shown);
  }

  // -- events

  void select(const std::string& key) {
    if (!find(key)) return;
    selected.set_if_changed(key);
    if (on_select) on_select(key);
  }
  void close(const std::string& key) {
    const Tab* tab = find(key);
    if (!tab) return;
    auto action = tab->close_action();
    if (action) action();
    if (on_close) on_close(key);
  }
  void move(const std::string& key, std::size_t to) {
    if (!find(key)) return;
    if (list)
      list->update([&](std::vector<Tab>& all) {
        auto it = std::find_if(all.begin(), all.end(), [&](const Tab& t) { return t.key() == key; });
        if (it == all.end()) return;
        Tab moved = std::move(*it);
        all.erase(it);
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(std::min(to, all.size())), std::move(moved));
      });
    if (on_move) on_move(key, to);
  }

  // -- composed strip

  void build_strip() {
    if (strip_scope) strip_scope->dispose();
    with_tree([&](TreeOps& t) {
      while (auto c = t.first_child(*strip)) t.remove_subtree(*c);
    });
    Scope scope = Scope::create_child(owner);
    strip_scope = scope;
    auto self = shared_from_this();
    qiv_reactive::untrack([&] {
      scope.enter([&] {
        BuildCx cx(*strip);
        for (const Tab& tab : current) build_strip_tab(cx, tab, self);
      });
    });
  }

  void build_strip_tab(BuildCx& cx, const Tab& tab, const std::shared_ptr<ViewState>& self) {
    const std::string key = tab.key();
    bool on = selected.get_untracked() == key;
    props::ButtonPatch p;
    p.title = tab.title().initial();
    p.selectable = true;
    p.selected = on;
    p.style = 2;
    RNode button = cx.leaf(qiv_spec::kinds::button, qiv_spec::Props::of(p));
    auto mark = [button](bool selected) {
      qiv_spec::A11yProps a;
      a.role = qiv_spec::Role::Kind::Tab;
      a.selected = selected;
      with_tree([&](TreeOps& t) {
        t.set_a11y(button, a);
        t.set_probe_selected(button, selected);
      });
    };
    with_tree([&](TreeOps& t) { t.set_id(button, qiv_core::ElementId::with_key("qiv_tab", key).text()); });
    mark(on);
    tab.title().bind(*p.title, [button](const std::string& title) {
      props::ButtonPatch q;
      q.title = title;
      patch(button, qiv_spec::Props::of(q), true);
    });
    auto selected_signal = selected;
    qiv_reactive::bind_seeded(on, [selected_signal, key] { return selected_signal.get() == key; },
                              [button, mark](bool now) {
                                props::ButtonPatch q;
                                q.selected = now;
                                patch(button, qiv_spec::Props::of(q), false);
                                mark(now);
                              });
    std::weak_ptr<ViewState> weak = self;
    cx.on(button, [weak, key, button](const qiv_spec::Event& e) {
      if (!e.is<qiv_spec::ev::Activate>()) return;
      auto view = weak.lock();
      if (!view) return;
      view->select(key);
      // A native toggle flips itself on every click: a click on the shown tab keeps it on.
      props::ButtonPatch q;
      q.selected = view->selected.get_untracked() == key;
      patch(button, qiv_spec::Props::of(q), false);
    });
    if (!closable(tab)) return;
    props::ButtonPatch c;
    c.title = "\u00D7";
    c.style = 2;
    RNode close = cx.leaf(qiv_spec::kinds::button, qiv_spec::Props::of(c));
    with_tree([&](TreeOps& t) { t.set_id(close, qiv_core::ElementId::with_key("qiv_tab_close", key).text()); });
    // The "×" says nothing to a screen reader: the button is named "Close" in the active locale.
    qiv_reactive::bind(
        [] {
          (void)qiv_localization::locale().get();
          return qiv_localization::t("qiv_close");
        },
        [close](const std::string& name) {
          qiv_spec::A11yProps a;
          a.label = name;
          with_tree([&](TreeOps& t) { t.set_a11y(close, a); });
        });
    cx.on(close, [weak, key](const qiv_spec::Event& e) {
      if (!e.is<qiv_spec::ev::Activate>()) return;
      if (auto view = weak.lock()) view->close(key);
    });
  }

  // -- native strip

  props::DocumentTabsPatch strip_titles() const {
    props::DocumentTabsPatch p;
    p.titles.emplace();
    p.closable.emplace();
    for (const Tab& t : current) {
      p.titles->push_back(t.title().resolve());
      p.closable->push_back(closable(t));
    }
    return p;
  }
  std::optional<std::uint64_t> selected_index(const std::string& key) const {
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - keys.begin());
  }

  void on_native(const qiv_spec::Event& e) {
    auto key_at = [&](std::uint64_t i) -> std::optional<std::string> {
      if (i >= keys.size()) return std::nullopt;
      return keys[static_cast<std::size_t>(i)];
    };
    if (const auto* s = e.get<qiv_spec::ev::Selected>()) {
      if (auto k = key_at(s->index)) select(*k);
    } else if (const auto* r = e.get<qiv_spec::ev::ListReorder>()) {
      if (auto k = key_at(r->from)) move(*k, static_cast<std::size_t>(r->to));
    } else if (const auto* c = e.get<qiv_spec::ev::Control>()) {
      if (c->name == qiv_spec::ev::Control::kDocumentTabsClose)
        if (auto k = key_at(c->extra)) close(*k);
    }
  }
};

}  // namespace

RNode TabView::build(BuildCx& cx) && {
  auto state = std::make_shared<ViewState>(selected_);
  state->read = std::move(read_);
  state->list = list_;
  state->on_select = std::move(on_select_);
  state->on_close = std::move(on_close_);
  state->on_move = std::move(on_move_);
  state->owner = Scope::current();
  // Without a group of its own a view shares its pages with no other.
  thread_local std::uint64_t private_groups = 0;
  state->group = group_ ? *group_ : "\x01" + std::to_string(++private_groups);
  state->native = with_tree([](TreeOps& t) { return t.native_document_tabs(); });
  std::vector<Tab> initial = qiv_reactive::untrack([&] { return state->read(); });

  if (state->native) {
    // The first strip: the pages follow in restructure, once the node exists.
    state->current = initial;
    props::DocumentTabsPatch p = qiv_reactive::untrack([&] { return state->strip_titles(); });
    std::string shown = selected_.get_untracked();
    auto at = std::find_if(initial.begin(), initial.end(), [&](const Tab& t) { return t.key() == shown; });
    p.selected = at == initial.end() ? 0 : static_cast<std::uint64_t>(at - initial.begin());
    p.reorderable = list_.has_value();
    state->node = cx.native(qiv_spec::kinds::document_tabs, qiv_spec::Props::of(p), std::make_shared<TabsLayout>(false));
    std::weak_ptr<ViewState> weak = state;
    cx.on(state->node, [weak](const qiv_spec::Event& e) {
      if (auto view = weak.lock()) view->on_native(e);
    });
  } else {
    state->node = cx.native(qiv_spec::kinds::container, qiv_spec::Props::of(props::ContainerPatch{}),
                            std::make_shared<TabsLayout>(true));
    state->strip = cx.inside(state->node).native(
        qiv_spec::kinds::container, qiv_spec::Props::of(props::ContainerPatch{}),
        std::make_shared<layout::StackLayout>(2.0, layout::CrossAlign::Center, layout::Axis::Horizontal));
    qiv_spec::A11yProps a;
    a.role = qiv_spec::Role::Kind::TabList;
    with_tree([&](TreeOps& t) { t.set_a11y(*state->strip, a); });
  }
  state->restructure(std::move(initial));

  // The structure follows the list: only keys that come or go add or take pages.
  qiv_reactive::create_reaction(
      [state, first = true]() mutable {
        std::vector<Tab> next = state->read();
        bool same = next.size() == state->current.size();
        for (std::size_t i = 0; same && i < next.size(); ++i) same = next[i].key() == state->current[i].key();
        if (std::exchange(first, false) && same) return;  // what the build made
        if (!qiv_core::is_mounted(state->node)) return;
        if (!same) return state->restructure(std::move(next));
        // The same tabs, perhaps with other titles or actions.
        state->current = std::move(next);
        if (state->strip) state->build_strip();
        state->revision.set(state->revision.get_untracked() + 1);
      },
      1);
  qiv_reactive::create_reaction([state] { state->show_selected(); }, 1);

  if (state->native) {
    props::DocumentTabsPatch seed = qiv_reactive::untrack([&] { return state->strip_titles(); });
    qiv_reactive::bind_seeded(
        std::pair(seed.titles, seed.closable),
        [state] {
          state->revision.track();
          auto p = state->strip_titles();
          return std::pair(p.titles, p.closable);
        },
        [state](const auto& titles) {
          props::DocumentTabsPatch p;
          p.titles = titles.first;
          p.closable = titles.second;
          p.selected = state->selected_index(state->selected.get_untracked()).value_or(0);
          patch(state->node, qiv_spec::Props::of(p), true);
        });
    qiv_reactive::bind_seeded(state->selected_index(selected_.get_untracked()),
                              [state] {
                                state->revision.track();
                                return state->selected_index(state->selected.get());
                              },
                              [state](const std::optional<std::uint64_t>& index) {
                                if (!index) return;
                                props::DocumentTabsPatch p;
                                p.selected = *index;
                                patch(state->node, qiv_spec::Props::of(p), false);
                              });
  }

  // Pages this view shows but did not build would outlive it in their own view's scope.
  std::weak_ptr<ViewState> weak = state;
  Scope::on_cleanup([weak] {
    auto view = weak.lock();
    if (!view) return;
    for (const auto& k : view->keys) {
      auto it = kept().find(page_key(view->group, k));
      if (it == kept().end() || it->second.holder.lock() != view) continue;
      if (it->second.born_in.lock() != view) {
        Scope s = it->second.scope;
        kept().erase(it);
        s.dispose();
      }
    }
  });
  return state->node;
}

}  // namespace qiv_pieces
