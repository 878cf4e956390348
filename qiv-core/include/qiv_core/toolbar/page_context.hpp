#pragma once
// Which page and window a piece is being built for. Navigation pushes a page (with a gate that
// is true while the page is the one shown) around each page's build; the window registry sets
// the window being built. Toolbar contributions, search hosts and frame clocks read it.
//
//   qiv_core::toolbar::with_page_gated(page_node, gate, [&] { cx.build(content); });
//
// Thread-local stacks; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "qiv_core/rnode.hpp"
#include "qiv_core/windows/windows.hpp"

namespace qiv_core::toolbar {

// True while its page is the one shown; read inside a reaction, it tracks what it reads.
using PageGate = std::shared_ptr<const std::function<bool()>>;

// Pushes a page for its lifetime: its node, its window (none: the current page window) and
// its gate (none: always shown).
class PageContext {
 public:
  PageContext(RNode page, std::optional<RNode> window, PageGate gate);
  ~PageContext();
  PageContext(const PageContext&) = delete;
  PageContext& operator=(const PageContext&) = delete;
};

// Pushes the column of a multi-column layout the page is built in.
class ColumnContext {
 public:
  explicit ColumnContext(std::uint8_t column);
  ~ColumnContext();
  ColumnContext(const ColumnContext&) = delete;
  ColumnContext& operator=(const ColumnContext&) = delete;
};

template <class F>
decltype(auto) with_page(RNode page, F&& f) {
  PageContext context(page, std::nullopt, nullptr);
  return std::forward<F>(f)();
}
template <class F>
decltype(auto) with_page_gated(RNode page, PageGate gate, F&& f) {
  PageContext context(page, std::nullopt, std::move(gate));
  return std::forward<F>(f)();
}
// A page in a column of a multi-column layout.
template <class F>
decltype(auto) with_page_in(RNode page, std::uint8_t column, PageGate gate, F&& f) {
  PageContext context(page, std::nullopt, std::move(gate));
  ColumnContext in(column);
  return std::forward<F>(f)();
}
// The window being built (the registry's BuildingWindow).
template <class F>
decltype(auto) with_window(RNode window, F&& f) {
  windows::BuildingWindow building(window);
  return std::forward<F>(f)();
}

// The innermost page's window; else the window being built; else the current window.
std::optional<RNode> current_page_window();
std::optional<RNode> current_page();
std::uint8_t current_page_column();
PageGate current_page_gate();
std::optional<RNode> window_being_built();

// A toolbar's target: a window, or a page inside one.
struct Chrome {
  RNode window;
  std::optional<RNode> page;
  bool operator==(const Chrome&) const = default;
};
std::optional<Chrome> current_chrome();

}  // namespace qiv_core::toolbar
