#include "qiv_core/automation_hooks.hpp"

namespace qiv_core {

AutomationHooks& automation_hooks() {
  thread_local AutomationHooks hooks;
  return hooks;
}

void notify_route_changed(const std::string& route) {
  // A copy: the observer may replace itself.
  if (auto observer = automation_hooks().route_observer) observer(route);
}

}  // namespace qiv_core
