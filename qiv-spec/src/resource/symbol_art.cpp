// The staging view of the vocabulary's symbol table: names derived once from each entry.
#include <array>
#include <string>

#include "qiv_spec/symbol.hpp"
#include "qiv_spec/symbol_staging.hpp"

namespace qiv_spec {

namespace {

struct Names {
  std::string debug;
  std::string image;
};

// "xmark.circle" -> "XmarkCircle", the enumerator's own spelling.
std::string debug_name_of(std::string_view dotted) {
  std::string out;
  bool upper = true;
  for (char c : dotted) {
    if (c == '.' || c == '_' || c == '-') {
      upper = true;
      continue;
    }
    // A digit after a separator uses up the pending capital: "a.1b" becomes "A1b".
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// "xmark.circle" becomes "qiv_symbol_xmark_circle". Dots alone are replaced; a hyphen stays.
std::string image_name_of(std::string_view dotted) {
  std::string out = "qiv_symbol_";
  for (char c : dotted) out += c == '.' ? '_' : c;
  return out;
}

// Fills both arrays in the order of symbols(), which must supply at least kSymbolCount entries.
// Names come first in each round because the art entry is built from them.
struct Table {
  std::array<Names, kSymbolCount> names;
  std::array<SymbolArt, kSymbolCount> art;
  Table() {
    auto infos = symbols();
    for (std::size_t i = 0; i < kSymbolCount; ++i) {
      names[i] = {debug_name_of(infos[i].name), image_name_of(infos[i].name)};
      std::optional<std::string_view> outline;
      // An empty path leaves the outline unset, which stage_symbol_svg answers with no path.
      if (!infos[i].path.empty()) outline = infos[i].path;
      art[i] = SymbolArt{names[i].debug, names[i].image, outline};
    }
  }
};

const Table& table() {
  // Built on first use and kept until the program ends, so spans and references into it stay
  // valid.
  static const Table t;
  return t;
}

}  // namespace

std::span<const SymbolArt> builtin_symbol_art() {
  return table().art;
}

const SymbolArt& symbol_art(Symbol symbol) {
  // The enumerator's value is the index, so symbols() has to list entries in enumerator order.
  return table().art[static_cast<std::size_t>(symbol)];
}

std::string_view symbol_image_name(Symbol symbol) {
  return symbol_art(symbol).image_name;
}

std::string_view symbol_debug_name(Symbol symbol) {
  return symbol_art(symbol).debug_name;
}

std::optional<std::filesystem::path> stage_symbol_svg(Symbol symbol, const AssetEnv& env) {
  return stage_symbol_svg(symbol_art(symbol), env);
}

}  // namespace qiv_spec
