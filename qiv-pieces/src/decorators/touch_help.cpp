#include "qiv_pieces/touch_help.hpp"

#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_pieces {

TouchHelp::TouchHelp() : visible_(false), generation_(std::make_shared<std::uint64_t>(0)) {}

void TouchHelp::show() const {
  std::uint64_t mine = ++*generation_;
  visible_.set_if_changed(true);
  // Only the latest request hides the bubble; the task holds the counter, not the scope.
  std::weak_ptr<std::uint64_t> generation = generation_;
  auto visible = visible_;
  auto scope = qiv_reactive::Scope::current();
  qiv_reactive::on_main_delayed(kVisibleMs, [generation, mine, visible, scope] {
    auto g = generation.lock();
    if (!g || *g != mine || !scope.is_alive()) return;
    visible.set_if_changed(false);
  });
}

void TouchHelp::hide() const {
  ++*generation_;
  visible_.set_if_changed(false);
}

}  // namespace qiv_pieces
