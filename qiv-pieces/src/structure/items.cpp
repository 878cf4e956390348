// The standard list row and keyed repeats.
#include <algorithm>
#include <unordered_map>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_pieces/structure.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_spec/list_patches.hpp"

namespace qiv_pieces {
namespace {
namespace sp = qiv_spec::props;
using qiv_core::TreeOps;
using qiv_core::with_tree;
const qiv_core::ProbeFields<sp::ListItemPatch> kListItemProbe{qiv_core::probe::text(&sp::ListItemPatch::title)};
}  // namespace

// Dots become underscores: "star.fill" gives qiv_symbol_star_fill.
ItemIcon ItemIcon::symbol(std::string_view name) {
  std::string image = "qiv_symbol_";
  for (char c : name) image += c == '.' ? '_' : c;
  return {image};
}

RNode ListItem::build(qiv_core::BuildCx& cx) && {
  const auto support = with_tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::ListItem); });
  // Without native row support the row is composed from ordinary pieces, and none of the patch
  // bindings below are made.
  if (support == qiv_spec::Support::Unsupported) return cx.build(std::move(*this).compose());
  sp::ListItemPatch initial;
  initial.title = title_.initial();
  // The icon is sent once here and has no binding; a missing one is sent as an empty string.
  initial.icon = icon_ ? icon_->image : std::string();
  if (tint_) initial.tint = tint_->initial();
  initial.flag = flag_.initial();
  RNode node = cx.leaf("qiv.list_item", qiv_spec::Props::of(initial));
  // Each change sends a patch with one field set and the rest left unset. size is true for the
  // title, whose text can change the room the row needs, and false for tint and flag.
  auto patch = [node](sp::ListItemPatch p, bool size) {
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(std::move(p)), size); });
  };
  title_.bind(*initial.title, [patch](const std::string& title) {
    sp::ListItemPatch p;
    p.title = title;
    patch(std::move(p), true);
  });
  if (tint_)
    tint_->bind(*initial.tint, [patch](const qiv_geometry::Color& c) {
      sp::ListItemPatch p;
      p.tint = c;
      patch(std::move(p), false);
    });
  flag_.bind(*initial.flag, [patch](bool on) {
    sp::ListItemPatch p;
    p.flag = on;
    patch(std::move(p), false);
  });
  return node;
}

qiv_core::AnyPiece ListItem::compose() && {
  std::vector<qiv_core::AnyPiece> parts;
  if (icon_) parts.push_back(image(icon_->image).frame(18.0, 18.0).any());
  TextSource title = title_;
  parts.push_back(label(title).any());
  parts.push_back(spacer().any());
  Value<bool> flag = flag_;
  // The flag is read inside the condition so that later changes show or hide the star; the spacer
  // before it pushes it to the far end.
  parts.push_back(qiv_core::AnyPiece(qiv_core::when([flag] { return flag.resolve(); },
                                                    [] { return image(ItemIcon::symbol("star").image).frame(14.0, 14.0).any(); })));
  return row(std::move(parts))
      .spacing(Space::Sm)
      .a11y([title](A11yBuilder& a) { a.label(title); })
      .any();
}

// ---- keyed repeats

namespace {

struct Kid {
  RNode node;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
};

struct KeyedState {
  RNode host;
  qiv_reactive::Scope owner = qiv_reactive::Scope::root();
  KeyedSpec spec;
  std::unordered_map<std::uint64_t, Kid> kids;
  std::vector<std::uint64_t> order;
};

void sync_keyed(KeyedState& st, std::vector<std::uint64_t> tokens) {
  // A repeated key keeps its first place only.
  std::vector<std::uint64_t> unique;
  // Places in the full token list, because child() is called with those. For tokens 7, 9, 7, 4,
  // unique is 7, 9, 4 and index_of is 0, 1, 3.
  std::vector<std::size_t> index_of;
  std::unordered_map<std::uint64_t, bool> seen;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (seen.emplace(tokens[i], true).second) {
      unique.push_back(tokens[i]);
      index_of.push_back(i);
    }
  for (auto it = st.kids.begin(); it != st.kids.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    Kid kid = it->second;
    it = st.kids.erase(it);
    // The scope is disposed while its node still exists, and then the subtree goes. kid is a copy,
    // as the map entry has already been erased.
    kid.scope.dispose();
    with_tree([&](TreeOps& t) { t.remove_subtree(kid.node); });
  }
  for (std::size_t k = 0; k < unique.size(); ++k) {
    // A kept key keeps its node and scope, even when its place has changed; child() isn't called
    // for it again.
    if (st.kids.contains(unique[k])) continue;
    Kid kid;
    kid.scope = qiv_reactive::Scope::create_child(st.owner);
    // Untracked so that values read while building a child don't make the whole repeat run again.
    kid.node = qiv_reactive::untrack([&] {
      return kid.scope.enter([&] {
        qiv_core::BuildCx cx(st.host);
        qiv_core::AnyPiece piece = st.spec.child(index_of[k]);
        // An empty piece still gets a node, since the reorder below needs one for each unique
        // token.
        return piece ? cx.build(std::move(piece)) : cx.layout_only(nullptr);
      });
    });
    st.kids.emplace(unique[k], kid);
  }
  std::vector<RNode> nodes;
  for (std::uint64_t t : unique) nodes.push_back(st.kids.at(t).node);
  with_tree([&](TreeOps& t) { t.reorder_children(st.host, nodes); });
  st.order = std::move(unique);
}

}  // namespace

RNode build_keyed(qiv_core::BuildCx& cx, KeyedSpec spec) {
  static const std::shared_ptr<qiv_core::layout::Layout> pass_through = std::make_shared<qiv_core::layout::PassThrough>();
  qiv_core::layout::Flex flex;
  flex.flatten = true;
  auto st = std::make_shared<KeyedState>();
  st->host = cx.layout_only(pass_through, flex);
  st->owner = qiv_reactive::Scope::current();
  st->spec = std::move(spec);
  // The reaction holds a weak pointer and the cleanup below holds the lasting strong one, so once
  // this scope is cleaned up the reaction finds nothing and returns.
  std::weak_ptr<KeyedState> w = st;
  qiv_reactive::create_reaction(
      [w] {
        auto st = w.lock();
        if (!st) return;
        // Read outside untrack and before the checks, so the reaction still depends on the token
        // source when it returns early.
        auto tokens = st->spec.tokens();
        if (tokens == st->order) return;
        if (!qiv_core::is_mounted(st->host)) return;
        qiv_reactive::untrack([&] { sync_keyed(*st, std::move(tokens)); });
      },
      1);
  qiv_reactive::Scope::on_cleanup([st]() mutable { st.reset(); });
  return st->host;
}

}  // namespace qiv_pieces
