#pragma once
// The 28 destinations by index. Every lookup answers Paris (index 0) for an index outside
// 1 … 27.

#include <cstddef>
#include <string>
#include <string_view>

#include "qiv_localization/localized_text.hpp"

namespace qivapp::destinations {

struct Info {
  std::string_view country;  // in English: country names are not localized
  double longitude = 0;
  double latitude = 0;
};

// The part of the catalog keys and the artwork name: "new_york".
std::string_view name_part(std::size_t index);
Info info(std::size_t index);
// The catalog texts "city_<name>" and "caption_<name>".
qiv_localization::LocalizedText title(std::size_t index);
qiv_localization::LocalizedText tagline(std::size_t index);
// The image asset "photo_<name>".
std::string artwork(std::size_t index);

}  // namespace qivapp::destinations
