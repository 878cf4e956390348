#pragma once
// The element-id catalog as it crosses the wire: every declared family with its shape
// (static or keyed), the package and version that declared it and where.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_script_protocol/result.hpp"
#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol {

struct IdDeclaration {
  std::string family;
  bool keyed = false;
  std::string package;
  std::string version;
  std::vector<std::string> locations;
  bool operator==(const IdDeclaration&) const = default;
};

struct IdCatalog {
  static constexpr std::uint32_t kSchemaVersion = 1;
  std::uint32_t schema_version = kSchemaVersion;
  std::vector<IdDeclaration> declarations;

  // "unsupported element registry version"; "duplicate registry family <family>".
  Status validate() const;
  // The declaration of the id's family, or why the id does not belong to the catalog.
  Result<IdDeclaration> resolve(std::string_view id) const;
  // {"schema_version": 1, "declarations": [{"family", "keyed", "package", "version", "locations"}]}
  JsonText to_json() const;

  bool operator==(const IdCatalog&) const = default;
};

// The family of an element id and its key: the text before the first ":" that is not part of
// "::"; no key when there is no such ":".
struct IdParts {
  std::string_view family;
  std::optional<std::string_view> key;
};
IdParts split_id(std::string_view id);

// Nothing when the key is canonical (unreserved bytes as they are, every other byte as %XX
// with upper-case hexadecimal, decoding to UTF-8), else the rule it breaks.
std::optional<std::string> check_key(std::string_view key);

}  // namespace qiv_script_protocol
