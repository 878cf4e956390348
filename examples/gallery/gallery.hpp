#pragma once
// The piece gallery: one screen that shows every piece of the library.

#include "qiv_core/build/any_piece.hpp"
#include "qiv_localization/catalog.hpp"

namespace qiv_gallery {

// The gallery's catalog (English and French), installed for tr() texts.
void install_catalog();
qiv_localization::CatalogSource catalog();
// The root piece; build it inside a scope that lives as long as the window.
qiv_core::AnyPiece gallery();

}  // namespace qiv_gallery
