/*
 * Collects element ID declarations from DeclareId constructors in a mutex-guarded list, then
 * checks and merges them into one catalog sorted by name. declare appends to the list; registry
 * takes a copy through declarations, passes it to normalize once and keeps the outcome, so a
 * declaration added after the first registry call does not reach the catalog. A malformed name
 * ends in a panic, while two declarations that disagree come back as an error string.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "qiv_core/element_id.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_core::element_id {
namespace {

constexpr std::string_view kKeywords[] = {
    "alignas",   "alignof",      "and",          "and_eq",      "asm",          "auto",
    "bitand",    "bitor",        "bool",         "break",       "case",         "catch",
    "char",      "char8_t",      "char16_t",     "char32_t",    "class",        "compl",
    "concept",   "const",        "consteval",    "constexpr",   "constinit",    "const_cast",
    "continue",  "co_await",     "co_return",    "co_yield",    "decltype",     "default",
    "delete",    "do",           "double",       "dynamic_cast", "else",        "enum",
    "explicit",  "export",       "extern",       "false",       "float",        "for",
    "friend",    "goto",         "if",           "inline",      "int",          "long",
    "mutable",   "namespace",    "new",          "noexcept",    "not",          "not_eq",
    "nullptr",   "operator",     "or",           "or_eq",       "private",      "protected",
    "public",    "register",     "reinterpret_cast", "requires", "return",      "short",
    "signed",    "sizeof",       "static",       "static_assert", "static_cast", "struct",
    "switch",    "template",     "this",         "thread_local", "throw",       "true",
    "try",       "typedef",      "typeid",       "typename",    "union",        "unsigned",
    "using",     "virtual",      "void",         "volatile",    "wchar_t",      "while",
    "xor",       "xor_eq",
};

bool allowed_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// Built on first use, so a DeclareId constructed during static initialisation of another
// translation unit finds a live list whatever the initialisation order. The lock below follows the
// same pattern for the same reason.
std::vector<Declaration>& startup_list() {
  static std::vector<Declaration> list;
  return list;
}
std::mutex& startup_lock() {
  static std::mutex lock;
  return lock;
}

std::string describe(const Declaration& d) {
  std::string text(kind_word(d.kind));
  text += " in ";
  text += d.site;
  return text;
}

}  // namespace

std::string_view kind_word(DeclKind kind) { return kind == DeclKind::Static ? "static" : "keyed"; }

std::span<const std::string_view> reserved_words() { return kKeywords; }

std::expected<void, std::string> validate_name(std::string_view name) {
  auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  if (name.empty()) return fail("element ID must not be empty");
  if (!std::all_of(name.begin(), name.end(), allowed_char))
    return fail("element IDs use lowercase ASCII snake_case, not raw identifiers");
  if (name.find("__") != std::string_view::npos) return fail("double underscore in element ID");
  // Splits at "::", keeping empty pieces: "a::" gives "a" and "", which the next loop refuses.
  // "a:::b" gives "a" and then ":b", whose leftover colon is refused as a bad separator.
  std::vector<std::string_view> segments;
  std::string_view rest = name;
  while (true) {
    auto sep = rest.find("::");
    std::string_view segment = rest.substr(0, sep);
    if (segment.find(':') != std::string_view::npos) return fail("invalid namespace separator");
    segments.push_back(segment);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 2);
  }
  // Has to finish before the loop below, because front() and back() on an empty view are
  // undefined.
  for (auto segment : segments)
    if (segment.empty()) return fail("empty element ID namespace segment");
  for (auto segment : segments) {
    if (segment.front() < 'a' || segment.front() > 'z')
      return fail("element ID must start with a lowercase ASCII letter");
    if (segment.back() == '_') return fail("element ID must not end with underscore");
    // The keyword test is per segment, so "menu::class" is refused although the whole name is no
    // keyword.
    if (std::find(std::begin(kKeywords), std::end(kKeywords), segment) != std::end(kKeywords))
      return fail("element ID segment \"" + std::string(segment) + "\" is a C++ keyword");
  }
  return {};
}

std::expected<std::vector<RegisteredId>, std::string> normalize(std::span<const Declaration> decls) {
  // All names are checked before any merging, so a malformed name panics even when the list also
  // holds a conflict.
  for (const auto& d : decls) {
    if (auto ok = validate_name(d.name); !ok) qiv_process::panic("qiv: " + ok.error());
  }
  std::map<std::string_view, std::pair<const Declaration*, RegisteredId>> merged;
  for (const auto& d : decls) {
    // A repeated name finds the existing entry. It may add a site, but its kind and role must
    // equal those of the first declaration, which is kept by pointer into decls for the error
    // text.
    auto [it, fresh] = merged.try_emplace(d.name);
    auto& [first, entry] = it->second;
    if (fresh) {
      first = &d;
      entry = RegisteredId{std::string(d.name), d.kind, std::string(d.role), {}};
    } else if (first->kind != d.kind || first->role != d.role) {
      return std::unexpected("conflicting element ID declaration: " + std::string(d.name) + " (" +
                             describe(*first) + "; " + describe(d) + ")");
    }
    entry.sites.push_back(d.site);
  }
  std::vector<RegisteredId> catalog;
  catalog.reserve(merged.size());
  // std::map iterates in key order, which is what sorts the catalog. Sites are sorted first
  // because std::unique drops only neighbouring duplicates, such as one file and line declared
  // twice.
  for (auto& [name, value] : merged) {
    auto& sites = value.second.sites;
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    catalog.push_back(std::move(value.second));
  }
  return catalog;
}

const std::expected<std::vector<RegisteredId>, std::string>& registry() {
  // The static initialiser runs once, even with concurrent callers, and a conflict error is kept
  // just like a good catalog.
  static const std::expected<std::vector<RegisteredId>, std::string> catalog = [] {
    auto decls = declarations();
    return normalize(decls);
  }();
  return catalog;
}

void declare(Declaration decl) {
  std::lock_guard guard(startup_lock());
  startup_list().push_back(std::move(decl));
}

// Returns a copy made under the lock, so normalize can work on it while other threads keep
// declaring.
std::vector<Declaration> declarations() {
  std::lock_guard guard(startup_lock());
  return startup_list();
}

}  // namespace qiv_core::element_id

namespace qiv_core {

DeclareId::DeclareId(std::string_view name, element_id::DeclKind kind, std::string_view role,
                     std::source_location site) {
  // The site reads "file:line", for example "menu.cpp:12"; normalize compares these strings to
  // drop repeats.
  std::string where = site.file_name();
  where += ':';
  where += std::to_string(site.line());
  element_id::declare({name, kind, role, std::move(where)});
}

}  // namespace qiv_core
