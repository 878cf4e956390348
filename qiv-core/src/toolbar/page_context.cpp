// The page, column and window stacks of the build.
#include "qiv_core/toolbar/page_context.hpp"

#include <vector>

#include "qiv_core/windows/windows.hpp"

namespace qiv_core::toolbar {
namespace {

// Tracks, per thread, the pages and columns open while the interface is being built. PageContext
// and ColumnContext push in their constructors and pop in their destructors, so they must end in
// the reverse order of their start. The current_* readers look at the top entry only, which is why
// a page takes over the outer window and joins the outer gate as it is pushed.
struct Page {
  RNode node;
  std::optional<RNode> window;
  PageGate gate;
};

struct Stacks {
  std::vector<Page> pages;
  std::vector<std::uint8_t> columns;
};

Stacks& stacks() {
  thread_local Stacks s;
  return s;
}

}  // namespace

PageContext::PageContext(RNode page, std::optional<RNode> window, PageGate gate) {
  auto& s = stacks();
  if (!window) window = current_page_window();
  // A page inside a page is shown only while both are.
  PageGate outer = current_page_gate();
  if (gate && outer) {
    // The outer gate runs first; while it is false the inner one is not called.
    gate = std::make_shared<const std::function<bool()>>([outer, inner = gate] { return (*outer)() && (*inner)(); });
  } else if (!gate) {
    gate = outer;
  }
  s.pages.push_back({page, window, std::move(gate)});
}
PageContext::~PageContext() { stacks().pages.pop_back(); }

ColumnContext::ColumnContext(std::uint8_t column) { stacks().columns.push_back(column); }
ColumnContext::~ColumnContext() { stacks().columns.pop_back(); }

std::optional<RNode> current_page_window() {
  const auto& pages = stacks().pages;
  // A page pushed when no window could be found holds none, so the search goes on to the window
  // being built, then to the current one.
  if (!pages.empty() && pages.back().window) return pages.back().window;
  if (auto building = windows::building_window()) return building;
  if (auto current = windows::current_window()) return current->root();
  return std::nullopt;
}

std::optional<RNode> current_page() {
  const auto& pages = stacks().pages;
  if (pages.empty()) return std::nullopt;
  return pages.back().node;
}

std::uint8_t current_page_column() {
  const auto& columns = stacks().columns;
  return columns.empty() ? 0 : columns.back();
}

PageGate current_page_gate() {
  const auto& pages = stacks().pages;
  return pages.empty() ? nullptr : pages.back().gate;
}

std::optional<RNode> window_being_built() { return windows::building_window(); }

std::optional<Chrome> current_chrome() {
  auto window = current_page_window();
  if (!window) return std::nullopt;
  return Chrome{*window, current_page()};
}

}  // namespace qiv_core::toolbar
