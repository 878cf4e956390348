#pragma once

#include <functional>

#include "markdown/internal.hpp"
#include "qiv_spec/markdown.hpp"

namespace qiv_spec::markdown {

struct LineParser {
  std::vector<Block> blocks;
  std::vector<Checkpoint> checkpoints;

  // Asked at every checkpoint before it is recorded; answering true stops the parse there.
  using StopFn = std::function<bool(const Checkpoint&)>;

  // Parses `text` from `pos` (a line start where no block is open) to the end or until `stop`
  // answers true; returns where it stopped.
  std::size_t run(std::string_view text, std::size_t pos, ParserState state, const StopFn& stop);
};

}  // namespace qiv_spec::markdown
