#pragma once
// The element-id catalog of this program: every declared family (`qiv_core::DeclareId`), the
// package that declared it (the module directory of the declaring source) and the project's
// version.

#include <string>
#include <string_view>

#include "qiv_script_protocol/id_catalog.hpp"
#include "qiv_script_protocol/result.hpp"

namespace qiv_script {

// Built once; the registry's error text when the declarations disagree.
const qiv_script_protocol::Result<qiv_script_protocol::IdCatalog>& id_catalog();

// The package of a declaring site ("…/qiv-pieces/src/forms/date.cpp:12" → "qiv-pieces"): the
// directory above src/, include/ or tests/, else the file's own directory.
std::string package_of_site(std::string_view site);

}  // namespace qiv_script
