#pragma once
// The whole piece library (prefer the family headers in application files).

#include "qiv_pieces/containers.hpp"
#include "qiv_pieces/controls.hpp"
#include "qiv_pieces/decorated.hpp"
#include "qiv_pieces/label.hpp"
#include "qiv_pieces/leaves.hpp"
#include "qiv_pieces/option.hpp"
#include "qiv_pieces/scroll_state.hpp"
#include "qiv_pieces/surface.hpp"
#include "qiv_pieces/tabs.hpp"
#include "qiv_pieces/tokens.hpp"
#include "qiv_pieces/touch_help.hpp"
