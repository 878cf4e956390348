// Argument parsers and menu matching.
#include <array>

#include "qiv_localization/catalog.hpp"
#include "steps.hpp"

namespace qiv_script {
namespace {

// Folds only ASCII A to Z. Other bytes, including those of multi-byte UTF-8 characters, pass
// through unchanged.
std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// Returns 0 to 15, or -1 for a character that is no hex digit. Callers must test for the negative
// value before doing arithmetic with it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The catalog keys of the standard actions, in their order.
constexpr std::array<std::string_view, 15> kRoleKeys = {
    "qiv_cut",   "qiv_copy",     "qiv_paste",      "qiv_select_all", "qiv_undo",
    "qiv_redo",  "qiv_delete",   "qiv_about",      "qiv_quit",       "qiv_preferences",
    "qiv_minimize", "qiv_close", "qiv_fullscreen", "qiv_new_window", "qiv_check_for_updates",
};

// Uses the enum's numeric value as an index into kRoleKeys, so the table and StandardAction must
// keep the same order. A value past the end of the table gives nullopt.
std::optional<std::string_view> role_key(qiv_spec::StandardAction standard) {
  auto i = static_cast<std::size_t>(standard);
  if (i < kRoleKeys.size()) return kRoleKeys[i];
  return std::nullopt;
}

// A path entry may be the literal title or a catalog key whose translation in the current language
// is the title.
bool path_entry_matches(std::string_view title, std::string_view entry) {
  return title == entry || title == qiv_localization::t(entry);
}

// Holds one search over a menu model. The criteria are references to the caller's arguments, so a
// Walk must not outlive the call that made it.
struct Walk {
  const std::optional<std::vector<std::string>>& path;
  const std::optional<std::string>& label;
  const std::optional<std::string>& id;
  const std::optional<std::string>& key;
  std::optional<std::string> key_text;
  std::vector<MenuMatch> out;

  // Compares the path with the end of the chain, not its start. With the chain File, Export, the
  // path Export matches at offset 2 - 1 = 1, while the path File does not. The size test must come
  // first, because the unsigned subtraction would wrap for a path longer than the chain. An empty
  // path matches everywhere.
  bool chain_matches(const std::vector<std::string>& chain) const {
    if (!path) return true;
    if (path->size() > chain.size()) return false;
    for (std::size_t i = 0; i < path->size(); ++i)
      if (!path_entry_matches(chain[chain.size() - path->size() + i], (*path)[i])) return false;
    return true;
  }

  // An id decides alone: when it is given, label and key are not looked at. Otherwise one hit
  // among label, translated key or standard action is enough. With no criterion at all nothing
  // matches, so a path by itself finds no entries.
  bool matches(const qiv_spec::MenuEntry& e) const {
    if (id) return e.identifier && *e.identifier == *id;
    if (label && e.title == *label) return true;
    if (key_text && e.title == *key_text) return true;
    if (key) {
      if (auto rk = role_key(e.standard); rk && *rk == *key) return true;
    }
    return false;
  }

  // Walks depth first in menu order. The chain holds the titles of the open submenus, so each push
  // needs its pop or later siblings would be matched under a wrong path. Submenus are descended
  // into but are not results themselves, and disabled entries are reported with their flag.
  void visit(const std::vector<qiv_spec::MenuItem>& items, std::vector<std::string>& chain) {
    for (const auto& item : items) {
      if (const auto* sub = item.sub()) {
        chain.push_back(sub->title);
        visit(sub->items, chain);
        chain.pop_back();
      } else if (const auto* e = item.entry()) {
        if (matches(*e) && chain_matches(chain)) {
          MenuMatch m{e->action, e->enabled, chain};
          m.path.push_back(e->title);
          out.push_back(std::move(m));
        }
      }
    }
  }
};

}  // namespace

// Case is ignored and unknown names are skipped without an error. Here "ctrl" means the primary
// modifier, while "control" sets its own bit only if control_bit is true and is otherwise dropped.
// For example, Ctrl and Shift give kPrimary | kShift.
qiv_spec::Modifiers parse_modifiers(const std::vector<std::string>& names, bool control_bit) {
  qiv_spec::Modifiers m;
  for (const auto& name : names) {
    std::string n = lower(name);
    if (n == "shift") m.bits |= qiv_spec::Modifiers::kShift;
    else if (n == "cmd" || n == "ctrl" || n == "meta" || n == "primary") m.bits |= qiv_spec::Modifiers::kPrimary;
    else if (n == "alt" || n == "option") m.bits |= qiv_spec::Modifiers::kAlt;
    else if (control_bit && n == "control") m.bits |= qiv_spec::Modifiers::kControl;
  }
  return m;
}

// Accepts exactly seven characters, # and six hex digits in either case. Each pair becomes a
// channel from 0 to 1: "#ff8000" gives 255/255 = 1, 128/255 ≈ 0.502 and 0.
std::optional<qiv_geometry::Color> parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = hex_digit(text[static_cast<std::size_t>(i) + 1])) < 0) return std::nullopt;
  return qiv_geometry::Color::rgb((v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0);
}

std::optional<qiv_spec::WidthClass> parse_width_class(std::string_view text) {
  using W = qiv_spec::WidthClass;
  if (text == "compact") return W::Compact;
  if (text == "medium") return W::Medium;
  if (text == "expanded") return W::Expanded;
  if (text == "large") return W::Large;
  if (text == "extra-large") return W::ExtraLarge;
  return std::nullopt;
}

std::optional<qiv_spec::HeightClass> parse_height_class(std::string_view text) {
  using H = qiv_spec::HeightClass;
  if (text == "compact") return H::Compact;
  if (text == "medium") return H::Medium;
  if (text == "expanded") return H::Expanded;
  return std::nullopt;
}

// Arguments that are not a JSON object are ignored and the message is formatted without them.
// Numbers go in as doubles and strings as they are; other values go in as their JSON text, so true
// becomes "true". The locale is read untracked, so the call does not subscribe to language
// changes.
std::string format_key(std::string_view key, const std::optional<qiv_script_protocol::JsonText>& args) {
  qiv_localization::FArgs fargs;
  if (args) {
    auto object = qiv_script_protocol::parse_json_text(*args);
    if (object.is_object())
      for (auto it = object.begin(); it != object.end(); ++it) {
        const auto& v = it.value();
        if (v.is_number()) fargs.emplace_back(it.key(), qiv_localization::into_farg(v.get<double>()));
        else if (v.is_string()) fargs.emplace_back(it.key(), qiv_localization::into_farg(v.get<std::string>()));
        else fargs.emplace_back(it.key(), qiv_localization::into_farg(v.dump()));
      }
  }
  return qiv_localization::format_in(qiv_localization::locale().get_untracked(), key, fargs);
}

std::vector<MenuMatch> find_menu_actions(const std::vector<qiv_spec::MenuItem>& model,
                                         const std::optional<std::vector<std::string>>& path,
                                         const std::optional<std::string>& label, const std::optional<std::string>& id,
                                         const std::optional<std::string>& key) {
  Walk walk{path, label, id, key, std::nullopt, {}};
  // Translated once before the walk, since matches() compares it with the title of each entry it
  // reaches.
  if (key) walk.key_text = qiv_localization::t(*key);
  std::vector<std::string> chain;
  walk.visit(model, chain);
  return walk.out;
}

}  // namespace qiv_script
