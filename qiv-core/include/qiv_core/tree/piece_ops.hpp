#pragma once
// Named operations that automation can run on a node of a given kind (for example evaluating
// script in a web view). A later registration for the same (kind, name) replaces the earlier.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "qiv_core/rnode.hpp"

namespace qiv_core {

using PieceOpCompletion = std::move_only_function<void(std::expected<std::string, std::string>)>;
using PieceOpHandler = std::function<void(RNode node, std::string_view argument, PieceOpCompletion done)>;

// This thread's registry.
void register_piece_operation(std::string_view kind, std::string_view name, PieceOpHandler handler);

// Runs the handler for the node's kind and answers true; with no handler (or no such node) the
// completion is dropped uncalled and the answer is false.
bool piece_operation(RNode node, std::string_view name, std::string_view argument, PieceOpCompletion done);

}  // namespace qiv_core
