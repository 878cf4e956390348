/*
 * Builds a host node whose content can switch between the application and a test case's page while
 * the program runs. TestHost::build shows the application at once, then registers a conformance
 * callback and a reaction. The callback stores the active case's page, raises the generation and
 * flushes; the reaction sees the new generation and rebuilds through show().
 */
#include "qiv/test_host.hpp"

#include <memory>

#include "qiv_core/conformance.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_script/record.hpp"

namespace qiv {
namespace {

namespace cc = qiv_core::conformance;

struct HostState {
  qiv_core::RNode host;
  qiv_reactive::Scope owner = qiv_reactive::Scope::root();
  std::optional<qiv_reactive::Scope> shown;
  std::function<qiv_core::AnyPiece()> content;
  cc::PageFn page;  // the active case's page, or empty for the application
  std::uint64_t built = 0;
  qiv_reactive::Signal<std::uint64_t> generation{0};

  void show() {
    if (shown) {
      // The old scope goes before its nodes, so its effects are stopped by the time the nodes they
      // may patch are removed.
      shown->dispose();
      shown.reset();
    }
    while (auto child = qiv_core::with_tree([&](qiv_core::TreeOps& t) { return t.first_child(host); }))
      qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.remove_subtree(*child); });
    auto scope = qiv_reactive::Scope::create_child(owner);
    shown = scope;
    const bool case_page = static_cast<bool>(page);
    // show() also runs inside the reaction, and untracked building keeps signals read by a page
    // from becoming reasons to rebuild the whole host.
    qiv_reactive::untrack([&] {
      scope.enter([&] {
        try {
          qiv_core::BuildCx cx(host);
          qiv_core::AnyPiece piece = case_page ? page() : content ? content() : qiv_core::AnyPiece();
          if (piece) std::move(piece).build(cx);
        } catch (...) {
          // A page that fails to build fails its case; the application's own content is
          // contained like any other failure.
          if (!case_page) throw;
          cc::note_page_panic(cc::panic_message(std::current_exception()));
        }
      });
    });
    qiv_core::invalidate_size(host);
  }
};

}  // namespace

qiv_core::RNode TestHost::build(qiv_core::BuildCx& cx) && {
  static const std::shared_ptr<qiv_core::layout::Layout> fill = std::make_shared<qiv_core::layout::FillThrough>();
  auto state = std::make_shared<HostState>();
  state->host = cx.layout_only(fill, qiv_core::layout::Flex{});
  state->owner = qiv_reactive::Scope::current();
  state->content = std::move(content_);
  state->show();
  // The reaction owns the state; the callback holds it weakly and does nothing once it is gone.
  std::weak_ptr<HostState> weak = state;
  cc::set_host([weak](const cc::Case* active) {
    auto s = weak.lock();
    if (!s) return;
    s->page = active ? active->page() : cc::PageFn();
    // A case without a page shows an empty host.
    if (active && !s->page) s->page = [] { return qiv_core::AnyPiece(); };
    s->generation.update([](std::uint64_t& g) { ++g; });
    qiv_reactive::flush_sync();
  });
  qiv_reactive::create_reaction(
      [state] {
        const std::uint64_t g = state->generation.get();
        // The first run finds 0 == 0 and only subscribes, as build has already shown the content.
        // The first case raises the generation to 1, which rebuilds.
        if (g == state->built || !qiv_core::is_mounted(state->host)) return;
        state->built = g;
        state->show();
      },
      1);
  qiv_reactive::Scope::on_cleanup([] { cc::set_host(nullptr); });
  return state->host;
}

std::optional<std::string> play_script(std::string_view yaml) { return qiv_script::record::play(yaml); }

}  // namespace qiv
