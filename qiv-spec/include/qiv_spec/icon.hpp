#pragma once
// An icon for menus and toolbars: one of the built-in symbols or an image by name.

#include <cstdint>
#include <string>

#include "qiv_spec/symbol.hpp"

namespace qiv_spec {

struct Icon {
  enum class Source : std::uint8_t { Symbol, Image };

  Source source = Source::Image;
  std::string name;  // the symbol's image name, or the image name (resolved as an asset)

  static Icon symbol(Symbol s) { return {Source::Symbol, std::string(symbol_info(s).name)}; }
  static Icon image(std::string name) { return {Source::Image, std::move(name)}; }

  bool operator==(const Icon&) const = default;
};

}  // namespace qiv_spec
