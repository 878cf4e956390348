#pragma once
// Element ids: stable names of interface elements for automation and accessibility.
//
//   ElementId::with_key("trip", "a b/ü")   // "trip:a%20b%2F%C3%BC"
//   family_of("settings::row:42")          // "settings::row"
//
// Families and fixed ids are declared statically (`DeclareId`) and validated once, at the
// first `registry()` call.

#include <cstdint>
#include <expected>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_core {

class ElementId {
 public:
  ElementId() = default;
  explicit ElementId(std::string text) : text_(std::move(text)) {}

  // family + ":" + key, every key byte outside A–Z a–z 0–9 - . _ ~ written as %XX.
  static ElementId with_key(std::string_view family, std::string_view key);
  static ElementId with_key(std::string_view family, const char* key) {
    return with_key(family, std::string_view(key));
  }
  static ElementId with_key(std::string_view family, const std::string& key) {
    return with_key(family, std::string_view(key));
  }
  static ElementId with_key(std::string_view family, std::int64_t key);
  static ElementId with_key(std::string_view family, std::uint64_t key);
  static ElementId with_key(std::string_view family, int key) {
    return with_key(family, static_cast<std::int64_t>(key));
  }

  const std::string& text() const { return text_; }
  std::string_view family() const;

  bool operator==(const ElementId&) const = default;

 private:
  std::string text_;
};

// The text before the first ":" that is not part of "::" (the whole text when there is none).
std::string_view family_of(std::string_view id);

// Percent-encodes a key as `with_key` does.
std::string encode_id_key(std::string_view key);

namespace element_id {

enum class DeclKind : std::uint8_t { Static, Keyed };
// "static" or "keyed".
std::string_view kind_word(DeclKind kind);

struct Declaration {
  std::string_view name;
  DeclKind kind = DeclKind::Static;
  std::string_view role;  // what the element is ("button", "row", ...); may be empty
  std::string site;       // "file:line"
};

struct RegisteredId {
  std::string name;
  DeclKind kind = DeclKind::Static;
  std::string role;
  std::vector<std::string> sites;  // sorted, without repeats
  bool operator==(const RegisteredId&) const = default;
};

// The rules element-id names follow; the error is the rule's message.
std::expected<void, std::string> validate_name(std::string_view name);

// C++'s keywords: generated accessors are C++ identifiers, so no segment may be one.
std::span<const std::string_view> reserved_words();

// Validates every name (a violation is fatal, "qiv: " + the rule's message) and merges the
// declarations into one entry per name, in name order. Disagreeing declarations of one name
// give "conflicting element ID declaration: <name> (<kind> in <site>; <kind> in <site>)".
std::expected<std::vector<RegisteredId>, std::string> normalize(std::span<const Declaration> decls);

// The declarations registered at start-up, normalized once.
const std::expected<std::vector<RegisteredId>, std::string>& registry();

// Appends to the start-up list; used by `DeclareId`.
void declare(Declaration decl);
std::vector<Declaration> declarations();

}  // namespace element_id

// A static declaration of an element id or family:
//   static const qiv_core::DeclareId save_button{"trip_save", element_id::DeclKind::Static, "button"};
struct DeclareId {
  DeclareId(std::string_view name, element_id::DeclKind kind, std::string_view role = {},
            std::source_location site = std::source_location::current());
};

}  // namespace qiv_core
