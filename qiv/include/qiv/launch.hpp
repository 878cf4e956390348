#pragma once
// Launch: installs the backend, the posters and the logger, opens the primary window through
// the backend's event loop, builds the root piece into it and returns after the application
// has exited (DidExit delivered).
//
//   int main() { qiv::launch(options, [] { return qiv_core::AnyPiece(App{}); }); }
//
// `qiv::launch` uses the GTK backend (link `qiv_gtk`); tests use `qiv::launch_with<Mock>`.
//
// Extra environment: QIV_SNAPSHOT=<path> saves a PNG of the primary window's content once the
// window has been shown (QIV_SNAPSHOT_DELAY_MS, default 800) and then quits.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qiv/launch_hooks.hpp"
#include "qiv_async/executor.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/containment.hpp"
#include "qiv_core/lifecycle/identity.hpp"
#include "qiv_core/lifecycle/lifecycle.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_core/lifecycle/window_env.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/toolkit.hpp"

namespace qiv {

using RootFn = std::function<qiv_core::AnyPiece()>;

// The GTK backend (defined in qiv_gtk).
void launch(qiv_spec::WindowOptions options, RootFn root);

namespace detail {
// Launch steps that do not touch the backend, in their order.
void init_automation();
void negotiate_locales(const std::vector<std::string>& hints);
void prepare_options(qiv_spec::WindowOptions& options);  // steps 4 to 7, 9 and 10 around identity
void name_from_title(qiv_spec::WindowOptions& options);
void install_runtime();        // recovery, scheduler, spawner, frame requester
void install_engine_hooks();   // lifecycle events, remount resets
void after_build(qiv_core::RNode root);  // ready steps 9 to 16
void wire_app_events(qiv_core::RNode root);
void set_size_class(qiv_core::RNode root, double width, double height);
void schedule_snapshot(std::function<qiv_spec::SnapshotResult()> snapshot);
}  // namespace detail

// Launch on backend B. `make` creates the backend (default: a new B) at its step.
template <class B>
  requires qiv_spec::Backend<B>
void launch_with(qiv_spec::WindowOptions options, RootFn root,
                 std::function<std::shared_ptr<B>()> make = nullptr) {
  namespace lc = qiv_core::lifecycle;
  detail::init_automation();                                                   // 1
  std::shared_ptr<B> backend = make ? make() : std::make_shared<B>();          // 2
  detail::negotiate_locales(backend->locale_hints());                          // 3
  detail::prepare_options(options);                                            // 4-7
  qiv_core::set_backend_identity(B::backend_name(), B::toolkit_key());         // 8
  detail::name_from_title(options);                                            // 9
  qiv_core::apply_window_env(options);                                         // 10
  qiv_core::windows::set_launch_options(options);                              // 11
  std::weak_ptr<B> weak = backend;                                             // 12
  lc::install_posters(
      [weak](qiv_reactive::PostedTask task) {
        if (auto b = weak.lock()) b->post(std::move(task));
      },
      [weak](std::uint32_t ms, qiv_reactive::PostedTask task) {
        if (auto b = weak.lock()) b->post_delayed(ms, std::move(task));
      });
  detail::install_runtime();                                                   // 12-14
  if (!qiv_core::is_test_backend()) lc::deliver_exit_at_process_exit();        // 15
  lc::note_launch(options.app_name.value_or(std::string()), options.version_mark);  // 16
  lc::dispatch_lifecycle(qiv_spec::Lifecycle::WillLaunch);                     // 17

  B& b = *backend;
  auto ready = [&b, backend, &options, &root] {
    using Tree = qiv_core::Tree<B>;
    b.set_event_sink([](qiv_spec::NodeId node, qiv_spec::Event event) {       // r1
      qiv_core::enqueue_event(node, std::move(event));
    });
    qiv_core::windows::reset_windows();
    detail::install_engine_hooks();
    auto tree = std::make_unique<Tree>(backend);                               // r2
    qiv_core::RNode root_node;
    qiv_geometry::Size size = options.size;
    if constexpr (requires { b.primary_content(); b.primary_usable_size(); }) {
      size = b.primary_usable_size();
      root_node = tree->create_root(b.primary_content(), size.width, size.height);
      // The engine names the primary window by its root node; the backend must know that name.
      if constexpr (requires { b.set_primary_root(qiv_spec::NodeId::none()); })
        b.set_primary_root(qiv_core::to_node_id(root_node));
    } else {
      // A backend without a primary window of its own (the mock) opens it through the tree.
      root_node = tree->open_window_root(options, false);
    }
    qiv_core::install_tree(std::move(tree));
    if constexpr (requires { b.set_close_request_handler(std::function<bool(qiv_spec::NodeId)>{}); }) {
      b.set_close_request_handler(
          [](qiv_spec::NodeId id) { return qiv_core::windows::native_close_requested_id(id); });
    }
    qiv_core::note_motion_changed();                                           // r3
    detail::set_size_class(root_node, size.width, size.height);                // r4
    lc::warn_unsupported_registrations();                                      // r5
    detail::wire_app_events(root_node);                                        // r6
    qiv_core::pump_events();
    qiv_core::run_deferred();
    qiv_reactive::Scope content = qiv_reactive::Scope::create_child(qiv_reactive::Scope::root());  // r7
    qiv_core::windows::adopt_initial_window(root_node, content);
    content.enter([&] {                                                        // r8
      qiv_core::AnyPiece piece = root ? root() : qiv_core::AnyPiece();
      if (piece) {
        qiv_core::BuildCx cx(root_node);
        cx.build(std::move(piece));
      }
    });
    qiv_core::try_with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); });
    detail::after_build(root_node);                                            // r9-r16
    detail::schedule_snapshot([&b] { return b.snapshot_window(); });
  };
  backend->run(std::move(ready), options);                                     // 18
  lc::dispatch_lifecycle(qiv_spec::Lifecycle::DidExit);                        // 19
  lc::clear_posters();
}

}  // namespace qiv

// The native entry point: the application's options (a missing version becomes the package
// version) and root piece, launched on the GTK backend. The application defines the three
// functions below; qiv_gtk defines qiv_main.
namespace qiv {
qiv_spec::WindowOptions application_options();
RootFn application_root();
std::string application_package_version();
}  // namespace qiv
extern "C" void qiv_main(void);
