#pragma once

#include <functional>
#include <optional>

#include "qiv_core/rnode.hpp"
#include "qiv_geometry/size.hpp"
#include "qiv_spec/props.hpp"

// Frame hooks: per-thread registrations that the layout pass consults whenever a node's
// frame is sent to the backend. FRAME_PATCHES maps a node to a function that turns its new
// size into an optional patch (applied with Toolkit::update); FRAME_REPORTS holds the
// nodes whose size changes are queued as Resized events. The first registration on a
// thread installs the lookups into the tree's hooks. Both end with their node (removal,
// uninstall, remount), and each registration keeps the tree generation it was made in, so
// one left behind never reaches a node of a later tree that reuses the key.

namespace qiv_core::layout {

using FramePatch = std::function<std::optional<qiv_spec::Props>(qiv_geometry::Size)>;

// Registers (or replaces) the node's frame patch function.
void patch_on_frame(RNode node, FramePatch patch);
void stop_frame_patches(RNode node);
// Reports the node's size changes as Resized events.
void report_frames(RNode node);
void stop_frame_reports(RNode node);
// Forgets every registration of the thread.
void reset_frame_hooks();

// The lookups the tree makes for a node whose frame was just sent.
bool reports_frames(RNode node);
std::optional<qiv_spec::Props> frame_patch(RNode node, qiv_geometry::Size size);

}  // namespace qiv_core::layout
