#include "qiv_spec/symbol_staging.hpp"

namespace qiv_spec {

std::span<const SymbolArt> builtin_symbol_art() {
  return {};
}

}  // namespace qiv_spec
