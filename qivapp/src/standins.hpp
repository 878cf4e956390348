#pragma once
// Composed controls the planner uses until the library's own navigation, pickers, stepper
// and date picker take their place: each is built from buttons, labels and stacks only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "qiv_core/build/any_piece.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qivapp/app.hpp"

namespace qivapp::standin {

struct NavEntry {
  Page page;
  qiv_pieces::TextSource title;
};

// A sidebar of entries beside the selected entry's page, rebuilt when the selection changes.
qiv_core::AnyPiece sidebar_nav(qiv_pieces::TextSource title, std::vector<NavEntry> entries, SelectedPage selection,
                               std::function<qiv_core::AnyPiece(Page)> destination);

// One of several options, as a row of buttons with the chosen one prominent.
qiv_core::AnyPiece choice(std::function<std::size_t()> current, std::function<void(std::size_t)> choose,
                          std::vector<qiv_pieces::TextSource> titles, std::string id);

}  // namespace qivapp::standin
