// Back handlers for scopes and local navigation.
#include "qiv_pieces/nav.hpp"

#include "nav_context.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_pieces {

void install_back_handler(std::function<bool()> enabled, std::function<void()> action) {
  auto id = qiv_core::nav::register_back_handler(std::move(enabled), std::move(action));
  qiv_core::nav::sync_system_back();
  qiv_reactive::Scope::on_cleanup([id] {
    qiv_core::nav::unregister_back_handler(id);
    qiv_core::nav::sync_system_back();
  });
}

qiv_core::AnyPiece local_navigation(qiv_core::AnyPiece piece) {
  return qiv_core::AnyPiece(qiv_core::with_environment(LocalNavigation{}, std::move(piece)));
}

bool participates_in_app_route() {
  auto local = qiv_core::environment<LocalNavigation>();
  return !local || !local->local;
}

}  // namespace qiv_pieces
