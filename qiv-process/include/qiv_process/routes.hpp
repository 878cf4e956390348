#pragma once
// A one-slot mailbox for a navigation route requested from outside the view tree (deep links,
// URLs the application is asked to open). Safe from any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_process::routes {

// Replaces any pending route, then calls the notifier (outside the lock, on this thread).
// An empty route is ignored.
void request(std::string_view route);
// Removes and answers the pending route.
std::optional<std::string> take();
// The pending route, which stays pending.
std::optional<std::string> requested();
// The first call sets the notifier for the life of the process; later calls change nothing.
// Answers whether this call set it.
bool set_notifier(std::function<void()> notifier);

}  // namespace qiv_process::routes
