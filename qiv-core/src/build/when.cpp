#include "qiv_core/build/when.hpp"

#include <memory>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_core {
namespace {

struct WhenState {
  RNode host;
  qiv_reactive::Scope owner = qiv_reactive::Scope::root();
  std::optional<qiv_reactive::Scope> branch;
  std::function<bool()> condition;
  std::function<AnyPiece()> then;
  std::function<AnyPiece()> otherwise;
  bool shown_flag = false;  // the flag the present branch was built from

  void show(bool flag) {
    shown_flag = flag;
    const auto& make = flag ? then : otherwise;
    if (!make) return;
    auto scope = qiv_reactive::Scope::create_child(owner);
    branch = scope;
    // Building is not part of the condition: nothing it reads may become a dependency.
    qiv_reactive::untrack([&] {
      scope.enter([&] {
        BuildCx cx(host);
        AnyPiece piece = make();
        if (piece) std::move(piece).build(cx);
      });
    });
  }

  void switch_to(bool flag) {
    if (branch) {
      branch->dispose();
      branch.reset();
    }
    while (auto child = with_tree([&](TreeOps& t) { return t.first_child(host); }))
      with_tree([&](TreeOps& t) { t.remove_subtree(*child); });
    show(flag);
  }
};

}  // namespace

RNode When::build(BuildCx& cx) && {
  static const std::shared_ptr<layout::Layout> pass_through = std::make_shared<layout::PassThrough>();
  layout::Flex flex;
  flex.flatten = true;
  auto state = std::make_shared<WhenState>();
  state->host = cx.layout_only(pass_through, flex);
  state->owner = qiv_reactive::Scope::current();
  state->condition = std::move(condition_);
  state->then = std::move(then_);
  state->otherwise = std::move(otherwise_);
  state->show(qiv_reactive::untrack([&] { return state->condition(); }));
  // Compared with the flag the branch was built from, not with the reaction's first reading:
  // a change between the build and the first run still switches.
  qiv_reactive::create_reaction(
      [state] {
        bool flag = state->condition();
        if (flag == state->shown_flag) return;
        if (!is_mounted(state->host)) return;
        state->switch_to(flag);
      },
      1);
  return state->host;
}

}  // namespace qiv_core
