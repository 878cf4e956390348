#include "qiv_core/layout/frame_hooks.hpp"

#include <unordered_map>
#include <unordered_set>

#include "qiv_core/tree/hooks.hpp"

namespace qiv_core::layout {

namespace {

thread_local std::unordered_map<RNode, FramePatch> FRAME_PATCHES;
thread_local std::unordered_set<RNode> FRAME_REPORTS;

void install_hooks() {
  TreeHooks& hooks = tree_hooks();
  if (!hooks.reports_frames) hooks.reports_frames = [](RNode n) { return reports_frames(n); };
  if (!hooks.frame_patch) {
    hooks.frame_patch = [](RNode n, qiv_geometry::Size s) { return frame_patch(n, s); };
  }
}

}  // namespace

void patch_on_frame(RNode node, FramePatch patch) {
  install_hooks();
  if (patch) {
    FRAME_PATCHES.insert_or_assign(node, std::move(patch));
  } else {
    FRAME_PATCHES.erase(node);
  }
}

void stop_frame_patches(RNode node) { FRAME_PATCHES.erase(node); }

void report_frames(RNode node) {
  install_hooks();
  FRAME_REPORTS.insert(node);
}

void stop_frame_reports(RNode node) { FRAME_REPORTS.erase(node); }

bool reports_frames(RNode node) { return FRAME_REPORTS.contains(node); }

std::optional<qiv_spec::Props> frame_patch(RNode node, qiv_geometry::Size size) {
  const auto it = FRAME_PATCHES.find(node);
  if (it == FRAME_PATCHES.end()) return std::nullopt;
  // Copied out: the function may register or stop patches while it runs.
  const FramePatch patch = it->second;
  return patch(size);
}

}  // namespace qiv_core::layout
