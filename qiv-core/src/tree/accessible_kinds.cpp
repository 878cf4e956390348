#include "qiv_core/tree/accessible_kinds.hpp"

#include <mutex>
#include <shared_mutex>
#include <map>

namespace qiv_core {
namespace {

using qiv_spec::Accessible;
// Looked up by the node's kind text without copying it.
using Kinds = std::map<std::string, AccessibleFn, std::less<>>;
using qiv_spec::Role;

void named_by_text(const AccessibleFacts& f, Accessible& a) { a.name = f.probe.text.value_or(""); }

// A value inside its bounds, when the props gave all three.
void ranged(const AccessibleFacts& f, Accessible& a, double min, double max) {
  if (f.probe.value) a.range = qiv_spec::AccessibleRange{*f.probe.value, f.probe.min.value_or(min), f.probe.max.value_or(max)};
}

Kinds builtin_kinds() {
  Kinds k;
  k["qiv.label"] = [](const AccessibleFacts& f, Accessible& a) {
    named_by_text(f, a);
    a.link = f.probe.link;
  };
  k["qiv.button"] = named_by_text;
  k["qiv.list_item"] = named_by_text;
  k["qiv.toggle"] = [](const AccessibleFacts& f, Accessible& a) {
    named_by_text(f, a);
    a.checked = f.probe.on.value_or(false);
  };
  k["qiv.slider"] = [](const AccessibleFacts& f, Accessible& a) {
    if (f.probe.min && f.probe.max) ranged(f, a, *f.probe.min, *f.probe.max);
  };
  k["qiv.progress"] = [](const AccessibleFacts& f, Accessible& a) { ranged(f, a, 0, 1); };
  // A field is named by its label (the accessibility props) or else its placeholder, never by
  // what was typed into it.
  auto field = [](const AccessibleFacts& f, Accessible& a) { a.name = f.probe.placeholder.value_or(""); };
  k["qiv.text_field"] = field;
  k["qiv.text_area"] = field;
  // Pictures without a label are decorative.
  k["qiv.image"] = [](const AccessibleFacts& f, Accessible& a) { a.hidden = !f.a11y.label; };
  k["qiv.canvas"] = [](const AccessibleFacts& f, Accessible& a) {
    named_by_text(f, a);
    a.hidden = a.name.empty() && f.a11y.role.is_none();
  };
  // Structure: wrappers that are not announced themselves.
  auto wrapper = [](const AccessibleFacts&, Accessible&) {};
  // (A native document tab view's strip is its own tab list.)
  for (const char* kind : {"qiv.container", "qiv.layout", "qiv.scroll", "qiv.divider", "qiv.nav", "qiv.nav_page",
                           "qiv.document_tabs",
                           "qiv.cover", "qiv.inspector", "qiv.inspector_pane", "qiv.split", "qiv.split_pane",
                           "qiv.list", "qiv.list_cell"})
    k[kind] = wrapper;
  return k;
}

struct Registry {
  std::shared_mutex lock;
  Kinds kinds = builtin_kinds();
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_accessible_kind(std::string kind, AccessibleFn fn) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  r.kinds[std::move(kind)] = std::move(fn);
}

qiv_spec::Accessible derive_accessible(const AccessibleFacts& f) {
  Accessible a;
  a.role = Role::for_kind(f.kind);
  a.disabled = f.disabled || !f.probe.enabled;
  {
    auto& r = registry();
    std::shared_lock guard(r.lock);
    auto it = r.kinds.find(f.kind);
    if (it == r.kinds.end())
      named_by_text(f, a);
    else if (it->second)
      it->second(f, a);
  }
  const auto& p = f.a11y;
  if (!p.role.is_none()) a.role = p.role;
  if (p.label) a.name = *p.label;
  if (p.hint) a.description = *p.hint;
  if (p.value) a.value_text = *p.value;
  if (p.hidden) a.hidden = *p.hidden;
  if (p.selected) a.selected = p.selected;
  if (p.expanded) a.expanded = p.expanded;
  // Not announced itself; its children stay reachable.
  if (p.is_ignored()) {
    a.role = Role();
    a.link = false;
    a.name.clear();
  }
  return a;
}

bool names_from_content(qiv_spec::Role role) {
  using K = Role::Kind;
  const K k = role.kind();
  return k == K::Button || k == K::Tab || k == K::Toggle || k == K::TreeItem || k == K::Heading;
}

bool needs_accessible_name(std::string_view kind, const qiv_spec::Accessible& a) {
  if (a.hidden || !a.name.empty()) return false;
  return kind == "qiv.button" || a.role.kind() == Role::Kind::Button;
}

}  // namespace qiv_core
