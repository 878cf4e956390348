#pragma once
// The application's catalogs at launch, for `WindowOptions::localization`.

#include <functional>
#include <string>

#include "qiv_localization/catalog.hpp"

namespace qiv {

// Installs the catalogs in the negotiated locale and lays the interface out in that locale's
// direction (Arabic right to left). Runs as the launch's localization step.
std::function<void()> localized(qiv_localization::CatalogSource source, std::string fallback = "en");

}  // namespace qiv
