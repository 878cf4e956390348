#pragma once
// Painting DrawOp lists with cairo and Pango, on screen (canvases) and off screen (bitmaps,
// PDF pages).

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <map>
#include <vector>

#include "qiv_spec/draw_op.hpp"

namespace qiv_toolkit_gtk {

// What a painting needs besides the operations: the bitmaps its Image operations name.
// Painting threads get their own references, never the backend's table.
struct PaintResources {
  std::map<std::uint64_t, GdkPixbuf*> bitmaps;  // not owned
};

void paint_ops(cairo_t* cr, const std::vector<qiv_spec::DrawOp>& ops, const PaintResources& resources);

// Blurs an A8 image in place by three box passes approximating a Gaussian of deviation `sigma`
// pixels (pixels outside the image count as transparent).
void blur_alpha(std::uint8_t* data, int width, int height, int stride, double sigma);

// The operations without the drawing done while the blend mode is erase (PDF pages never erase).
std::vector<qiv_spec::DrawOp> without_erasing(const std::vector<qiv_spec::DrawOp>& ops);

}  // namespace qiv_toolkit_gtk
