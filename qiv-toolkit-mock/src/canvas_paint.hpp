#pragma once
// Painting drawing operations with cairo, as far as the mock's pictures need: shapes (all
// forms, paths included), plain-colour fills and strokes, text, clips, save/restore and
// transforms. Gradients paint their first stop; adaptive and role inks, images, stamps,
// shadows and blend modes are not painted.

#include <cairo.h>

#include <vector>

#include "qiv_spec/draw_op.hpp"

namespace qiv_toolkit_mock {

void paint_ops(cairo_t* cr, const std::vector<qiv_spec::DrawOp>& ops);

}  // namespace qiv_toolkit_mock
