#pragma once
// Painting drawing operations with cairo, as far as the mock's pictures need: shapes (all
// forms, paths included), plain-colour fills and strokes, text, clips, save/restore and
// transforms, and images whose pixels `images` has (the bitmaps the mock rendered). Gradients
// paint their first stop; adaptive and role inks, other images, stamps, shadows and blend modes
// are not painted.

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "qiv_spec/draw_op.hpp"

namespace qiv_toolkit_mock {

// A bitmap's pixels, or null.
using ImagePixels = std::function<cairo_surface_t*(std::uint64_t)>;

void paint_ops(cairo_t* cr, const std::vector<qiv_spec::DrawOp>& ops, const ImagePixels& images = {});

}  // namespace qiv_toolkit_mock
