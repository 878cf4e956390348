#pragma once
// Toolbar entries for the window a piece is built in. Entries are declarative: their titles,
// enabled flags, toggle states, selections and search texts may be reactive, and each change
// reaches the native toolbar as a patch (a new language relabels the items).
//
//   namespace tb = qiv_pieces::toolbar;
//   tb::contribute("trips", {tb::toolbar_button(tr("trip_new"), [&] { add_trip(); }).icon(Symbol::Plus),
//                            tb::ToolbarEntry::search("find", query).placeholder(tr("find_city")),
//                            tb::sidebar_toggle_item()});
//
// `contribute` is called while building (its contribution lives as long as the current scope);
// on a page that navigation shows, the items are there only while the page is shown.
// `content.toolbar({...})` contributes from a decorator.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_core/toolbar/toolbar.hpp"
#include "qiv_pieces/option.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_spec/icon.hpp"
#include "qiv_spec/menu.hpp"
#include "qiv_spec/shortcut.hpp"
#include "qiv_spec/symbol.hpp"
#include "qiv_spec/toolbar.hpp"

namespace qiv_pieces::toolbar {

using qiv_spec::Icon;
using qiv_spec::ToolbarPlacement;

// One segment of a segmented item.
class Segment {
 public:
  template <class X>
    requires IntoText<X>
  explicit Segment(X&& label) : label_(into_text(std::forward<X>(label))) {}
  Segment icon(Icon icon) && {
    icon_ = std::move(icon);
    return std::move(*this);
  }
  Segment icon(qiv_spec::Symbol symbol) && { return std::move(*this).icon(Icon::symbol(symbol)); }

  const TextSource& label() const { return label_; }
  const std::optional<Icon>& icon() const { return icon_; }

 private:
  TextSource label_;
  std::optional<Icon> icon_;
};

// An entry of a toolbar menu: an item that runs code, a submenu or a separator.
class MenuChoice {
 public:
  template <class X>
    requires IntoText<X>
  static MenuChoice item(X&& title, std::function<void()> action) {
    MenuChoice c;
    c.title_ = into_text(std::forward<X>(title));
    c.action_ = std::move(action);
    return c;
  }
  template <class X>
    requires IntoText<X>
  static MenuChoice submenu(X&& title, std::vector<MenuChoice> children) {
    MenuChoice c;
    c.title_ = into_text(std::forward<X>(title));
    c.children_ = std::move(children);
    c.form_ = Form::Submenu;
    return c;
  }
  static MenuChoice separator() {
    MenuChoice c;
    c.form_ = Form::Separator;
    return c;
  }
  template <class X>
  MenuChoice enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  MenuChoice checked(X&& x) && {
    checked_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  MenuChoice shortcut(qiv_spec::Shortcut s) && {
    shortcut_ = std::move(s);
    return std::move(*this);
  }
  MenuChoice icon(Icon icon) && {
    icon_ = std::move(icon);
    return std::move(*this);
  }

 private:
  enum class Form : std::uint8_t { Item, Submenu, Separator };
  friend struct Lowering;
  Form form_ = Form::Item;
  TextSource title_;
  std::function<void()> action_;
  std::vector<MenuChoice> children_;
  Value<bool> enabled_ = Value<bool>(true);
  std::optional<Value<bool>> checked_;
  std::optional<qiv_spec::Shortcut> shortcut_;
  std::optional<Icon> icon_;
};

class ToolbarEntry {
 public:
  template <class X>
    requires IntoText<X>
  static ToolbarEntry button(std::string id, X&& title, std::function<void()> action) {
    return ToolbarEntry(std::move(id), into_text(std::forward<X>(title)), Button{std::move(action)});
  }
  // On and off: writes `on` (then calls `changed`, when given).
  template <class X>
    requires IntoText<X>
  static ToolbarEntry toggle(std::string id, X&& title, qiv_reactive::Signal<bool> on,
                             std::function<void(bool)> changed = nullptr) {
    return ToolbarEntry(std::move(id), into_text(std::forward<X>(title)), Toggle{on, std::move(changed)});
  }
  // Writes `text` as the user types; `submitted` runs on Return.
  static ToolbarEntry search(std::string id, qiv_reactive::Signal<std::string> text,
                             std::function<void(const std::string&)> submitted = nullptr) {
    return ToolbarEntry(std::move(id), TextSource(std::string()), Search{text, TextSource(std::string()), {}, std::move(submitted)});
  }
  // One of the segments; writes the chosen index.
  static ToolbarEntry segmented(std::string id, std::vector<Segment> segments, qiv_reactive::Signal<std::size_t> selected) {
    return ToolbarEntry(std::move(id), TextSource(std::string()), Segmented{std::move(segments), selected});
  }
  template <class X>
    requires IntoText<X>
  static ToolbarEntry menu(std::string id, X&& title, std::vector<MenuChoice> choices) {
    return ToolbarEntry(std::move(id), into_text(std::forward<X>(title)), Menu{std::move(choices), {}});
  }
  // Entries that carry action ids of their own (registered menu actions, commands).
  template <class X>
    requires IntoText<X>
  static ToolbarEntry menu(std::string id, X&& title, std::vector<qiv_spec::MenuItem> items) {
    return ToolbarEntry(std::move(id), into_text(std::forward<X>(title)), Menu{{}, std::move(items)});
  }
  template <class X>
    requires IntoText<X>
  static ToolbarEntry label(std::string id, X&& text) {
    return ToolbarEntry(std::move(id), into_text(std::forward<X>(text)), Label{});
  }
  static ToolbarEntry space(std::string id = "space") { return ToolbarEntry(std::move(id), TextSource(std::string()), Space{}); }

  ToolbarEntry id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  ToolbarEntry icon(Icon icon) && {
    icon_ = std::move(icon);
    return std::move(*this);
  }
  ToolbarEntry icon(qiv_spec::Symbol symbol) && { return std::move(*this).icon(Icon::symbol(symbol)); }
  template <class X>
  ToolbarEntry tool_tip(X&& x) && {
    tool_tip_ = into_text(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  ToolbarEntry enabled(X&& x) && {
    enabled_ = into_value<bool>(std::forward<X>(x));
    return std::move(*this);
  }
  ToolbarEntry placement(ToolbarPlacement p) && {
    placement_ = p;
    return std::move(*this);
  }
  // A search entry's placeholder and suggestions.
  template <class X>
  ToolbarEntry placeholder(X&& x) && {
    if (auto* s = std::get_if<Search>(&kind_)) s->placeholder = into_text(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  ToolbarEntry suggestions(X&& x) && {
    if (auto* s = std::get_if<Search>(&kind_)) s->suggestions = into_value<std::vector<std::string>>(std::forward<X>(x));
    return std::move(*this);
  }

  const std::string& id() const { return id_; }
  const std::optional<Icon>& icon() const { return icon_; }

 private:
  struct Button {
    std::function<void()> action;
  };
  struct Toggle {
    qiv_reactive::Signal<bool> on;
    std::function<void(bool)> changed;
  };
  struct Search {
    qiv_reactive::Signal<std::string> text;
    TextSource placeholder;
    Value<std::vector<std::string>> suggestions;
    std::function<void(const std::string&)> submitted;
  };
  struct Segmented {
    std::vector<Segment> segments;
    qiv_reactive::Signal<std::size_t> selected;
  };
  struct Menu {
    std::vector<MenuChoice> choices;
    std::vector<qiv_spec::MenuItem> items;
  };
  struct Label {};
  struct Space {};
  using Kind = std::variant<Button, Toggle, Menu, Search, Segmented, Label, Space>;

  ToolbarEntry(std::string id, TextSource title, Kind kind)
      : id_(std::move(id)), title_(std::move(title)), kind_(std::move(kind)) {}

  friend struct Lowering;
  std::string id_;
  TextSource title_;
  std::optional<TextSource> tool_tip_;
  std::optional<Icon> icon_;
  Value<bool> enabled_ = Value<bool>(true);
  ToolbarPlacement placement_ = ToolbarPlacement::Automatic;
  Kind kind_;
};

// A button whose id is its title as first shown (`.id()` names it otherwise).
template <class X>
  requires IntoText<X>
ToolbarEntry toolbar_button(X&& title, std::function<void()> action) {
  TextSource text = into_text(std::forward<X>(title));
  std::string id = text.initial();
  return ToolbarEntry::button(std::move(id), std::move(text), std::move(action));
}

// The standard button that shows or hides the window's sidebar ("qiv::sidebar_toggle").
ToolbarEntry sidebar_toggle_item();

// The entry as the engine takes it, its reactive parts read (tracked) as they are now.
qiv_core::toolbar::Item lower(const ToolbarEntry& entry);

// Contributes the entries to the current page's window while the current scope lives.
void contribute(std::string owner, std::vector<ToolbarEntry> entries);
// Entries that change: the function runs again whenever what it reads changes.
void contribute(std::string owner, std::function<std::vector<ToolbarEntry>()> entries);

}  // namespace qiv_pieces::toolbar
