#pragma once
// A window, named by its root node. A handle whose window is gone makes every acting operation
// a no-op and reads answer none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_geometry/rect.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/node_id.hpp"
#include "qiv_spec/window.hpp"
#include "qiv_spec/window_prop.hpp"

namespace qiv_core::windows {

class WindowHandle {
 public:
  explicit WindowHandle(RNode root) : root_(root) {}
  RNode root() const { return root_; }

  bool is_open() const;
  bool is_native() const;
  std::optional<qiv_geometry::Rect> frame() const;
  // Reads the state rail (tracked).
  qiv_spec::WindowState state() const;
  std::vector<qiv_spec::NodeId> tab_order() const;

  void focus() const;
  void close() const;
  void set_state(qiv_spec::WindowState state) const;
  void set_title(std::string_view title) const;
  void set_content_scope(qiv_reactive::Scope scope) const;
  // Run when the window is torn down, in registration order.
  void on_close(std::function<void()> handler) const;
  // Vetoes the user's close requests: the handler runs (posted) instead. None clears it.
  void set_close_request_handler(std::function<void()> handler) const;

  void apply(const qiv_spec::WindowProp& prop) const;
  // The position applies where the backend answers WindowPosition (GTK: X11 only).
  void set_frame(qiv_geometry::Rect rect) const;
  void set_limits(std::optional<qiv_geometry::Size> min, std::optional<qiv_geometry::Size> max) const;
  void set_level(bool floating) const;
  void set_visible(bool on) const;
  void set_closable(bool on) const;
  void set_resizable(bool on) const;
  void set_maximizable(bool on) const;
  void set_minimizable(bool on) const;
  void set_appearance(std::uint8_t mode) const;
  void set_skip_taskbar(bool on) const;
  void set_content_protected(bool on) const;
  void set_on_all_workspaces(bool on) const;
  void request_attention(bool critical) const;

  bool operator==(const WindowHandle&) const = default;

 private:
  RNode root_;
};

}  // namespace qiv_core::windows
