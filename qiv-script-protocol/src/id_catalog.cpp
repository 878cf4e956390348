/*
 * Checks element IDs against a list of declared families. An ID is either a bare family or a
 * family, a colon and a key; split_id cuts it, resolve finds the declaration and compares its
 * shape, and check_key makes sure the key has its single accepted spelling. resolve does not call
 * validate, so duplicate families are noticed only when validate is run.
 */
#include "qiv_script_protocol/id_catalog.hpp"

#include <set>

#include "qiv_process/env.hpp"
#include "qiv_script_protocol/json.hpp"

namespace qiv_script_protocol {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Lowercase digits give -1 like any other bad character, which is how check_key refuses "%2f" and
// accepts "%2F".
int upper_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string quoted(std::string_view id) { return "\"" + std::string(id) + "\""; }

}  // namespace

// A double colon belongs to the family: "a::b:c" gives family "a::b" and key "c". A trailing
// single colon gives an empty key, which differs from no key. The parts are views into id and must
// not outlive it.
IdParts split_id(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != ':') continue;
    if (i + 1 < id.size() && id[i + 1] == ':') {
      ++i;
      continue;
    }
    return {id.substr(0, i), id.substr(i + 1)};
  }
  return {id, std::nullopt};
}

// Returns the problem, or nullopt if the key is fine. "%2F" passes, but "%41" fails because "A"
// needs no escape, so equal keys always have equal text. An empty key passes.
std::optional<std::string> check_key(std::string_view key) {
  std::string decoded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (unreserved(c)) {
      decoded += static_cast<char>(c);
      continue;
    }
    if (c != '%') return std::string("noncanonical element key; use percent-encoded UTF-8");
    // The bounds tests turn a cut-off escape such as "%4" at the end into -1, so nothing is read
    // past the key.
    int hi = i + 1 < key.size() ? upper_hex(key[i + 1]) : -1;
    int lo = i + 2 < key.size() ? upper_hex(key[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::string("element key escapes require uppercase hexadecimal");
    const auto byte = static_cast<unsigned char>(hi * 16 + lo);
    if (unreserved(byte)) return std::string("unnecessary element key escape");
    decoded += static_cast<char>(byte);
    i += 2;
  }
  if (!qiv_process::valid_utf8(decoded)) return std::string("element key is not UTF-8");
  return std::nullopt;
}

Status IdCatalog::validate() const {
  if (schema_version != kSchemaVersion) return Status::fail("unsupported element registry version");
  // Holds views into declarations, which stay unchanged during the loop.
  std::set<std::string_view> seen;
  for (const auto& d : declarations)
    if (!seen.insert(d.family).second) return Status::fail("duplicate registry family " + d.family);
  return ok();
}

Result<IdDeclaration> IdCatalog::resolve(std::string_view id) const {
  auto parts = split_id(id);
  const IdDeclaration* found = nullptr;
  for (const auto& d : declarations)
    if (d.family == parts.family) {
      found = &d;
      break;
    }
  if (!found) return Result<IdDeclaration>::fail("undeclared element ID " + quoted(id));
  // A keyed family needs a key and a static one must not have any.
  if (found->keyed != parts.key.has_value())
    return Result<IdDeclaration>::fail("element ID " + quoted(id) + " has wrong static/keyed shape");
  if (parts.key) {
    if (auto problem = check_key(*parts.key)) return Result<IdDeclaration>::fail(*problem);
  }
  return *found;
}

JsonText IdCatalog::to_json() const {
  nlohmann::ordered_json out;
  out["schema_version"] = schema_version;
  out["declarations"] = nlohmann::ordered_json::array();
  for (const auto& d : declarations) {
    nlohmann::ordered_json one;
    one["family"] = d.family;
    one["keyed"] = d.keyed;
    one["package"] = d.package;
    one["version"] = d.version;
    one["locations"] = d.locations;
    out["declarations"].push_back(std::move(one));
  }
  return to_json_text(out);
}

}  // namespace qiv_script_protocol
