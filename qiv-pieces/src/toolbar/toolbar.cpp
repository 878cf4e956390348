// Lowering toolbar entries and contributing them.
#include "qiv_pieces/toolbar.hpp"

#include "qiv_pieces/decorated.hpp"

#include <memory>

#include "qiv_localization/localized_text.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_pieces::toolbar {

namespace tb = qiv_core::toolbar;
using qiv_spec::ToolbarValue;

// Splits an entry in two: out.item is plain data describing what to show, while the functions go
// beside it as action, on_value or entry_actions.
struct Lowering {
  // Menu choices become entries; their code goes to the item by path ("0", "1/2").
  static std::vector<qiv_spec::MenuItem> menu(const std::vector<MenuChoice>& choices, const std::string& prefix,
                                              tb::Item& out) {
    std::vector<qiv_spec::MenuItem> items;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      const MenuChoice& c = choices[i];
      // Each position counts, separators included: in [item, separator, submenu] the submenu is
      // "2" and its first child "2/0".
      std::string path = prefix.empty() ? std::to_string(i) : prefix + "/" + std::to_string(i);
      switch (c.form_) {
        case MenuChoice::Form::Separator: items.push_back(qiv_spec::MenuItem::separator()); break;
        case MenuChoice::Form::Submenu:
          // The recursion writes to the same out, so actions from every depth end up in one flat
          // map, told apart by their path.
          items.push_back(qiv_spec::MenuItem::submenu(c.title_.resolve(), menu(c.children_, path, out)));
          break;
        case MenuChoice::Form::Item: {
          qiv_spec::MenuEntry e;
          e.title = c.title_.resolve();
          e.enabled = c.enabled_.resolve();
          if (c.checked_) e.checked = c.checked_->resolve();
          e.shortcut = c.shortcut_;
          e.icon = c.icon_;
          // An item without an action still appears in the menu but leaves no record under its
          // path.
          if (c.action_) out.entry_actions[path] = c.action_;
          items.emplace_back(std::move(e));
          break;
        }
      }
    }
    return items;
  }

  // Titles, flags and signals are read here rather than stored as bindings, so the result holds
  // the values of one moment. Run it again to pick up changes; contribute() does so through its
  // effect.
  static tb::Item lower(const ToolbarEntry& entry) {
    tb::Item out;
    auto& item = out.item;
    item.id = entry.id_;
    item.label = entry.title_.resolve();
    if (entry.tool_tip_) item.tool_tip = entry.tool_tip_->resolve();
    item.icon = entry.icon_;
    item.placement = entry.placement_;
    item.enabled = entry.enabled_.resolve();
    // Picks the lowered kind at compile time. Button, Toggle, Search, Segmented, Menu and Label
    // have their own branch; any remaining kind becomes a space.
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, ToolbarEntry::Button>) {
            item.kind = qiv_spec::ToolbarButton{};
            out.action = kind.action;
          } else if constexpr (std::is_same_v<K, ToolbarEntry::Toggle>) {
            // A tracked read: when the signal changes from elsewhere, the surrounding effect
            // lowers the entry again with the new state.
            item.kind = qiv_spec::ToolbarToggle{kind.on.get()};
            out.on_value = [on = kind.on, changed = kind.changed](const ToolbarValue& v) {
              if (v.kind != ToolbarValue::Kind::Toggle) return;
              // Set before the callback, so code in changed already finds the new value in the
              // signal.
              on.set(v.on);
              if (changed) changed(v.on);
            };
          } else if constexpr (std::is_same_v<K, ToolbarEntry::Search>) {
            item.kind = qiv_spec::ToolbarSearch{kind.text.get(), kind.placeholder.resolve(), kind.suggestions.resolve()};
            out.on_value = [text = kind.text, submitted = kind.submitted](const ToolbarValue& v) {
              if (v.kind != ToolbarValue::Kind::TextChanged && v.kind != ToolbarValue::Kind::TextSubmitted) return;
              // Typing and submitting both carry the full text. Submitting text that was already
              // reported sets nothing, yet submitted still runs; when the text does differ, the
              // signal is updated first.
              if (text.get_untracked() != v.text) text.set(v.text);
              if (v.kind == ToolbarValue::Kind::TextSubmitted && submitted) submitted(v.text);
            };
          } else if constexpr (std::is_same_v<K, ToolbarEntry::Segmented>) {
            qiv_spec::ToolbarSegmented s;
            for (const auto& seg : kind.segments) s.segments.push_back({seg.label().resolve(), seg.icon()});
            s.selected = kind.selected.get();
            item.kind = std::move(s);
            out.on_value = [selected = kind.selected](const ToolbarValue& v) {
              // Values of another kind are ignored; the index is the position in the segments
              // listed above.
              if (v.kind == ToolbarValue::Kind::Segment) selected.set(static_cast<std::size_t>(v.index));
            };
          } else if constexpr (std::is_same_v<K, ToolbarEntry::Menu>) {
            qiv_spec::ToolbarMenu m;
            m.items = kind.items;
            // The empty prefix makes top-level paths bare indexes such as "0". Ready-made items
            // come first in the menu, the lowered choices after them.
            auto chosen = menu(kind.choices, "", out);
            m.items.insert(m.items.end(), chosen.begin(), chosen.end());
            item.kind = std::move(m);
          } else if constexpr (std::is_same_v<K, ToolbarEntry::Label>) {
            item.kind = qiv_spec::ToolbarLabel{};
          } else {
            item.kind = qiv_spec::ToolbarSpace{};
          }
        },
        entry.kind_);
    return out;
  }
};

qiv_core::toolbar::Item lower(const ToolbarEntry& entry) { return Lowering::lower(entry); }

// Uses the core's fixed sidebar id rather than one made from the title, so the id stays the same
// in every language. The result of the toggle is deliberately dropped.
ToolbarEntry sidebar_toggle_item() {
  return ToolbarEntry::button(std::string(tb::kSidebarToggleId), qiv_localization::tr("qiv_toggle_sidebar"),
                              [] { (void)tb::toggle_sidebar(); })
      .icon(qiv_spec::Symbol::Sidebar)
      .placement(ToolbarPlacement::Leading);
}

// The id from registration ties the two steps together: the effect hands a complete new list to
// the contribution made here, never a partial one. Everything entries() captures must stay valid
// for as long as the effect can run.
void contribute(std::string owner, std::function<std::vector<ToolbarEntry>()> entries) {
  // Registered empty (with the page's gate and window as they are now), then kept up to date
  // by one effect: whatever the entries read (titles, flags, states, the locale) re-lowers
  // them, and the composition sends only what changed.
  std::uint64_t id = tb::register_contribution_gated(std::move(owner), {}, tb::current_page_gate());
  qiv_reactive::Effect lowering([id, entries = std::move(entries)] {
    tb::Items items;
    // Both entries() and lower() run tracked, so a change in which entries exist and a change
    // inside one of them lead to the same full pass.
    for (const auto& entry : entries()) items.push_back(lower(entry));
    // Untracked, so signals read while the contribution is being updated do not become reasons to
    // run this effect again.
    qiv_reactive::untrack([&] { tb::update_contribution(id, std::move(items)); });
  });
}

// For a fixed set of entries. The list itself does not change, but each effect run lowers a copy
// of it, so reactive titles and flags are still followed. Sharing the vector keeps the
// std::function cheap to copy.
void contribute(std::string owner, std::vector<ToolbarEntry> entries) {
  auto shared = std::make_shared<const std::vector<ToolbarEntry>>(std::move(entries));
  contribute(std::move(owner), std::function<std::vector<ToolbarEntry>()>([shared] { return *shared; }));
}

// Delays the contribution until the op is applied to a node; the node itself is not used. The call
// moves the entries out, so an op can deliver them once.
NodeOp contribute_op(std::vector<ToolbarEntry> entries) {
  return [entries = std::move(entries)](RNode) mutable { contribute("qiv.piece", std::move(entries)); };
}

}  // namespace qiv_pieces::toolbar
