// The backend-free launch steps.
#include "qiv/launch.hpp"

#include <cstdio>
#include <fstream>

#include "qiv/env.hpp"
#include "qiv/prefs.hpp"
#include "qiv_core/autodrive.hpp"
#include "qiv_core/documents/documents.hpp"
#include "qiv_core/documents/urls.hpp"
#include "qiv_core/edit_commands.hpp"
#include "qiv_core/menu/actions.hpp"
#include "qiv_core/menu/menu.hpp"
#include "qiv_core/status/status.hpp"
#include "qiv_core/lifecycle/nav_store.hpp"
#include "qiv_core/nav/nav.hpp"
#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/motion/animation.hpp"
#include "qiv_core/motion/frame.hpp"
#include "qiv_core/present/present.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/routes.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_script/server.hpp"

namespace qiv {

namespace ev = qiv_spec::ev;

// Fills three hooks and leaves the others empty; install_engine_hooks plugs the navigation, menu
// and edit hooks later. Each call builds a fresh value, so assigning the result to launch_hooks()
// discards whatever was plugged in before.
LaunchHooks default_launch_hooks() {
  LaunchHooks h;
  // Automation reads its settings first; the automatic drive runs QIV_AUTODRIVE.
  h.init_automation = [] { qiv_script::init(); };
  h.autodrive = [](const std::string& commands) { qiv_core::autodrive(commands); };
  // Frames are asked of the tree (the window root's view) with the lifecycle suspension;
  // automation waits for the animations that will end.
  h.install_frame_requester = [] {
    qiv_core::frame::install_frame_requester();
    // Set inside the same hook as the requester, so a launch whose install_frame_requester is
    // empty or replaced does not set transitions_settled here either.
    qiv_core::automation_hooks().transitions_settled = [] { return qiv_core::motion::settled(); };
  };
  return h;
}

// The defaults are built on the first call, and the same object is returned from then on. Callers
// get a reference, so assigning a field or the whole struct changes what later launch steps run.
LaunchHooks& launch_hooks() {
  static LaunchHooks hooks = default_launch_hooks();
  return hooks;
}

std::optional<std::string> env(const char* name) { return qiv_process::env(name); }

namespace detail {

void init_automation() {
  // Calling an empty std::function throws std::bad_function_call, so the test is what turns an
  // empty hook into a no-op.
  if (auto& init = launch_hooks().init_automation) init();
}

// Only records the hints. They take effect when the localization step picks a locale, so this has
// to run before prepare_options.
void negotiate_locales(const std::vector<std::string>& hints) { qiv_localization::set_launch_locales(hints); }

// The order matters: localization runs before title_fn, so a title function can return text in the
// negotiated locale. A title_fn result replaces any title already set.
void prepare_options(qiv_spec::WindowOptions& options) {
  // A navigation store installed before launch is kept; the preferences are used only when there
  // is none.
  if (!qiv_core::has_nav_store()) prefs::install_nav_store();   // 4
  if (options.localization) options.localization();             // 5
  if (options.title_fn) options.title = options.title_fn();     // 6
  qiv_process::init_logging();                                  // 7
}

// The name is copied before the title is decorated, so a title of "Atlas" names the application
// "Atlas" whatever decoration adds. An explicit app_name wins, and an empty title leaves the name
// absent.
void name_from_title(qiv_spec::WindowOptions& options) {
  if (!options.app_name && !options.title.empty()) options.app_name = options.title;
  options.title = std::string(qiv_core::decorate_window_title(options.title));
}

void install_runtime() {
  qiv_core::containment::install_native_recovery();
  qiv_core::lifecycle::install_flush_scheduler();
  qiv_async::resume_tasks_after_remount();
  qiv_async::install_task_spawner();
  qiv_core::lifecycle::hooks().shutdown_tasks = [] { qiv_async::shutdown_tasks(); };
  if (auto& frames = launch_hooks().install_frame_requester) frames();
}

// Connects the engine's callbacks to the window, lifecycle and navigation code. The launch hooks
// are filled only where they are empty, so one plugged in earlier survives, and so does one filled
// by a previous launch unless the hooks were reset in between.
void install_engine_hooks() {
  qiv_core::pump_hooks().lifecycle = [](const qiv_spec::Event& e) {
    if (const auto* phase = e.get<ev::Lifecycle>()) qiv_core::lifecycle::dispatch_lifecycle(phase->phase);
  };
  auto& remount = qiv_core::remount_hooks();
  remount.reset_windows = [] { qiv_core::windows::reset_windows(); };
  remount.clear_lifecycle_handlers = [] { qiv_core::lifecycle::reset_handlers(); };
  qiv_core::tree_hooks().focused_window = [] { return qiv_core::windows::focused_root(); };
  // Navigation's steps, unless something was plugged in already.
  auto& h = launch_hooks();
  if (!h.handle_route_request)
    h.handle_route_request = [](const std::string& route) { qiv_core::nav::handle_route_request(route); };
  if (!h.install_route_notifier) h.install_route_notifier = [] { qiv_core::nav::install_route_notifier(); };
  if (!h.launch_deep_link) h.launch_deep_link = [] { return qiv_core::nav::launch_deeplink(); };
  if (!h.navigate) h.navigate = [](const std::string& route) { return qiv_core::nav::navigate(route); };
  if (!h.current_route) h.current_route = [] { return qiv_core::nav::current_route(); };
  if (!h.set_route)
    h.set_route = [](const std::string& route) {
      qiv_core::try_with_tree([&](qiv_core::TreeOps& t) { t.set_route(route); });
    };
  qiv_core::nav::install_nav_hooks();
  qiv_core::present::install_presentations();
  // Menus, toolbars, status items and the edit commands.
  qiv_core::menu::install_menu_hooks();
  if (!h.undo_redo) h.undo_redo = [](bool redo) { qiv_core::dispatch_undo_invoke(redo); };
  if (!h.edit_command)
    h.edit_command = [](const ev::EditCommand& edit) { qiv_core::dispatch_edit_invoke(edit.command); };
  if (!h.install_dock_menu) h.install_dock_menu = [] { qiv_core::menu::install_dock_menu(); };
}

void set_size_class(qiv_core::RNode root, double width, double height) {
  // The height class is passed before the width class, the reverse of this function's own
  // parameters; keep that in mind when editing either list.
  qiv_core::set_window_size_class(root, qiv_core::height_class_for(height), qiv_core::width_class_for(width));
}

// Registers one handler on the root that sorts application events by type. It captures the root by
// value and reads the launch hooks at each event, so a hook replaced after launch is used from the
// next event on.
void wire_app_events(qiv_core::RNode root) {
  auto handler = std::make_shared<const std::function<void(const qiv_spec::Event&)>>([root](const qiv_spec::Event& e) {
    auto& h = launch_hooks();
    if (const auto* undo = e.get<ev::UndoRedo>()) {
      // The batch groups the signal writes of one command, so dependents react to the finished
      // result and not to each intermediate write.
      if (h.undo_redo) qiv_reactive::batch([&] { h.undo_redo(undo->redo); });
    } else if (const auto* edit = e.get<ev::EditCommand>()) {
      if (h.edit_command) qiv_reactive::batch([&] { h.edit_command(*edit); });
    } else if (const auto* resized = e.get<ev::WindowResized>()) {
      // The tree gets the new size first and the size class is derived from the same numbers,
      // which keeps the two in step after a resize.
      qiv_core::with_tree(
          [&](qiv_core::TreeOps& t) { t.set_root_size(root, resized->size.width, resized->size.height); });
      set_size_class(root, resized->size.width, resized->size.height);
    } else if (const auto* route = e.get<ev::RouteRequest>()) {
      if (h.handle_route_request) h.handle_route_request(route->route);
    }
  });
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.on_event(root, handler); });
}

namespace {

// These flags let the turn-end callbacks be registered once per thread, even when after_build runs
// again for another launch. Without them each launch would add another copy of the same callback.
thread_local bool t_layout_hook = false;
thread_local bool t_route_hook = false;
// The route last seen by the deep link task or the turn-end callback, which compares against it to
// notice changes.
thread_local std::optional<std::string> t_last_route;

// Tries the launch link first, then publishes the resulting route to the tree and starts watching
// for changes. A link that no route matches, or that has no navigate hook to handle it, is logged
// and launch continues.
void launch_deep_link_task() {
  auto& h = launch_hooks();
  if (h.launch_deep_link) {
    if (auto route = h.launch_deep_link()) {
      // Quoted and escaped: a link must not be able to forge log lines.
      if (!h.navigate || !h.navigate(*route))
        qiv_process::log::warn(qiv_core::nav::messages::kTarget, "{}{}{}", qiv_core::nav::messages::kDeepLinkPrefix,
                               qiv_core::nav::quoted_route(*route), qiv_core::nav::messages::kDeepLinkSuffix);
    }
  }
  (void)qiv_process::routes::take();
  // Recorded before the callback below is registered, so the starting route is handed over here
  // and the callback sends only later changes.
  t_last_route = h.current_route ? h.current_route() : std::nullopt;
  if (t_last_route && h.set_route) h.set_route(*t_last_route);
  if (!t_route_hook) {
    t_route_hook = true;
    qiv_reactive::on_turn_end([] {
      auto& hooks = launch_hooks();
      // The callback outlives the launch that registered it, so the hooks may have been emptied by
      // the time it runs.
      if (!hooks.current_route || !hooks.set_route) return;
      auto now = hooks.current_route();
      // With "/a" recorded, a turn that ends on "/a" stops here, while one that ends on "/b"
      // records it and hands it to the tree.
      if (now == t_last_route) return;
      t_last_route = now;
      // Losing the route is recorded but not handed on, so going from "/a" to none and back to
      // "/a" sends "/a" again.
      if (now) hooks.set_route(*now);
    });
  }
}

}  // namespace

// Runs the steps that need a built tree. The dock menu and the route notifier are in place before
// DidLaunch is delivered, and the deep link task is posted after it, so DidLaunch handlers can
// count on the former but not on the link's route.
void after_build(qiv_core::RNode) {
  auto& h = launch_hooks();
  if (!t_layout_hook) {                                               // r9
    t_layout_hook = true;
    // Layout is brought up to date at the end of each turn, so several changes within one turn
    // share a single pass.
    qiv_reactive::on_turn_end([] { qiv_core::try_with_tree([](qiv_core::TreeOps& t) { t.layout_if_needed(); }); });
  }
  if (h.install_dock_menu) h.install_dock_menu();                     // r10
  qiv_core::status::boot_sync();
  qiv_core::documents::request_open_files(qiv_core::documents::take_launch_files());  // r11
  qiv_reactive::on_main([] { qiv_core::documents::drain_open_files(); });
  if (auto url = qiv_process::env("QIV_OPEN_URL")) {                  // r12
    qiv_core::urls::request_open_url(*url);
    qiv_reactive::on_main([] { qiv_core::urls::drain(); });
  }
  if (h.install_route_notifier) h.install_route_notifier();           // r13
  qiv_core::lifecycle::dispatch_lifecycle(qiv_spec::Lifecycle::DidLaunch);  // r14
  qiv_reactive::on_main([] { launch_deep_link_task(); });             // r15
  if (auto drive = qiv_process::env("QIV_AUTODRIVE")) {               // r16
    // The text is copied into the task because drive is gone when the delay ends. The hook is
    // looked up only then, so one plugged in during the 800 ms is honoured.
    qiv_reactive::on_main_delayed(800, [value = *drive] {
      if (auto& autodrive = launch_hooks().autodrive) autodrive(value);
    });
  }
}

// Does nothing unless QIV_SNAPSHOT holds a non-empty path. Otherwise it takes one snapshot after
// the delay, 800 ms by default, writes it to that path and quits.
void schedule_snapshot(std::function<qiv_spec::SnapshotResult()> snapshot) {
  auto path = qiv_process::env("QIV_SNAPSHOT");
  if (!path || path->empty()) return;
  auto delay = qiv_process::env_number_or<std::uint32_t>("QIV_SNAPSHOT_DELAY_MS", 800);
  qiv_reactive::on_main_delayed(delay, [path = *path, snapshot = std::move(snapshot)] {
    auto png = snapshot();
    if (!png) {
      qiv_process::log::error("qiv", "qiv: snapshot not saved: {}", png.error());
    } else {
      // An existing file at the path is replaced.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      // Buffered bytes may fail only when flushed, so the flush comes before the stream is tested.
      // A failed open is caught by the same test, since the stream stays in its failed state.
      out.flush();
      if (out) {
        qiv_process::log::info("qiv", "snapshot saved to {}", path);
      } else {
        qiv_process::log::error("qiv", "qiv: snapshot not saved: cannot write {}", path);
      }
    }
    // Reached after a failure as well as a success, so a run started for a snapshot ends either
    // way.
    qiv_core::windows::quit();
  });
}

}  // namespace detail
}  // namespace qiv
