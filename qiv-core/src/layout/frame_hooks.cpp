/*
 * Keeps two per-thread tables keyed by node: functions that turn a node's size into props, and
 * marks for nodes that report their frames. Registering in either one connects the lookups to the
 * tree's hooks and stamps the entry with the current tree generation. A lookup with a different
 * generation finds nothing and drops the entry, so a node value reused by a later tree does not
 * inherit old behaviour. Registration and lookup must happen on the same thread.
 */
#include "qiv_core/layout/frame_hooks.hpp"

#include <unordered_map>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"

namespace qiv_core::layout {

namespace {

struct Patcher {
  std::uint64_t tree;  // tree_generation() at registration
  FramePatch patch;
};
thread_local std::unordered_map<RNode, Patcher> FRAME_PATCHES;
thread_local std::unordered_map<RNode, std::uint64_t> FRAME_REPORTS;

void install_hooks() {
  TreeHooks& hooks = tree_hooks();
  // Only an empty hook is filled, so repeated calls are harmless and a hook that is already set
  // stays in place.
  if (!hooks.reports_frames) hooks.reports_frames = [](RNode n) { return reports_frames(n); };
  if (!hooks.frame_patch) {
    hooks.frame_patch = [](RNode n, qiv_geometry::Size s) { return frame_patch(n, s); };
  }
}

}  // namespace

void patch_on_frame(RNode node, FramePatch patch) {
  install_hooks();
  // An empty function unregisters the node, with the same effect as stop_frame_patches.
  if (patch) {
    FRAME_PATCHES.insert_or_assign(node, Patcher{tree_generation(), std::move(patch)});
  } else {
    FRAME_PATCHES.erase(node);
  }
}

void stop_frame_patches(RNode node) { FRAME_PATCHES.erase(node); }

void report_frames(RNode node) {
  install_hooks();
  FRAME_REPORTS.insert_or_assign(node, tree_generation());
}

void stop_frame_reports(RNode node) { FRAME_REPORTS.erase(node); }

void reset_frame_hooks() {
  FRAME_PATCHES.clear();
  FRAME_REPORTS.clear();
}

bool reports_frames(RNode node) {
  const auto it = FRAME_REPORTS.find(node);
  if (it == FRAME_REPORTS.end()) return false;
  if (it->second == tree_generation()) return true;
  FRAME_REPORTS.erase(it);  // left by an earlier tree
  return false;
}

std::optional<qiv_spec::Props> frame_patch(RNode node, qiv_geometry::Size size) {
  const auto it = FRAME_PATCHES.find(node);
  if (it == FRAME_PATCHES.end()) return std::nullopt;
  if (it->second.tree != tree_generation()) {
    FRAME_PATCHES.erase(it);  // left by an earlier tree
    return std::nullopt;
  }
  // Copied out: the function may register or stop patches while it runs.
  const FramePatch patch = it->second.patch;
  return patch(size);
}

}  // namespace qiv_core::layout
