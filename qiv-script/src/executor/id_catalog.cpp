/*
 * Turns the element ids registered in this process into the catalog that exec uses to attach id
 * evidence to replies. id_catalog builds it on the first call, with package_of_site naming each
 * declaration's package from its first site, and keeps the result, or the error, for the life of
 * the process.
 */
#include "qiv_script/id_catalog.hpp"

#include <vector>

#include "qiv_core/element_id.hpp"

namespace qiv_script {

// "qiv-script/src/a.cpp:12" gives "qiv-script": the line number is cut off, then the part before
// the innermost src, include or tests is taken. Without such a part it is the file's directory.
std::string package_of_site(std::string_view site) {
  if (auto colon = site.rfind(':'); colon != std::string_view::npos) site = site.substr(0, colon);
  std::vector<std::string_view> parts;
  while (!site.empty()) {
    auto slash = site.find('/');
    std::string_view part = site.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    site.remove_prefix(slash + 1);
  }
  if (parts.size() < 2) return parts.empty() ? std::string() : std::string(parts.front());
  // Runs down to index 1, so parts[i - 1] exists.
  for (std::size_t i = parts.size() - 1; i-- > 1;)
    if (parts[i] == "src" || parts[i] == "include" || parts[i] == "tests") return std::string(parts[i - 1]);
  return std::string(parts[parts.size() - 2]);
}

const qiv_script_protocol::Result<qiv_script_protocol::IdCatalog>& id_catalog() {
  using R = qiv_script_protocol::Result<qiv_script_protocol::IdCatalog>;
  static const R catalog = [] {
    const auto& registry = qiv_core::element_id::registry();
    if (!registry) return R::fail(registry.error());
    qiv_script_protocol::IdCatalog c;
    for (const auto& id : *registry) {
      qiv_script_protocol::IdDeclaration d;
      d.family = id.name;
      d.keyed = id.kind == qiv_core::element_id::DeclKind::Keyed;
      d.package = id.sites.empty() ? std::string() : package_of_site(id.sites.front());
      d.version = QIV_PROJECT_VERSION;
      d.locations = id.sites;
      c.declarations.push_back(std::move(d));
    }
    if (auto valid = c.validate(); !valid) return R::fail(valid.error());
    return R(std::move(c));
  }();
  return catalog;
}

}  // namespace qiv_script
