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

}  // namespace qivapp::standin
