#pragma once
// Accessibility roles.

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace qiv_spec {

class Role {
 public:
  enum class Kind : std::uint8_t {
    None, Button, Toggle, Slider, TextInput, Heading, Image, Meter, Group, Tree, TreeItem, Tab, TabList
  };

  constexpr Role() = default;
  constexpr Role(Kind kind) : kind_(kind) {}  // NOLINT: a role is its kind
  static constexpr Role heading(std::uint8_t level) { return Role(Kind::Heading, level); }

  // The default role of a node kind ("qiv.button" → Button; unknown kinds → None).
  static Role for_kind(std::string_view kind);

  constexpr Kind kind() const { return kind_; }
  // Heading level; 0 for every other role.
  constexpr std::uint8_t level() const { return level_; }
  constexpr bool is_none() const { return kind_ == Kind::None; }

  constexpr bool operator==(const Role&) const = default;

 private:
  constexpr Role(Kind kind, std::uint8_t level) : kind_(kind), level_(level) {}
  Kind kind_ = Kind::None;
  std::uint8_t level_ = 0;
};

// "Button", "Heading(2)", ...
std::string_view role_name(Role::Kind kind);
std::ostream& operator<<(std::ostream& out, Role role);

}  // namespace qiv_spec
