#pragma once
// Stacked requests from pieces that change how the system treats the application for a while:
// deferring the system's edge gestures, hiding the status bar, disabling interactive
// dismissal of covers and sheets. Each push answers a token; popping it ends the request.
// Main thread only; the backend hears the effective value when a tree is installed.

#include <cstdint>

#include "qiv_spec/platform_records.hpp"

namespace qiv_core::shield {

using Token = std::uint64_t;
using qiv_spec::Edges;

Token push_gesture_deferral(Edges edges);
void pop_gesture_deferral(Token token);
Edges deferred_edges();

Token push_status_bar_request(bool hidden);
void set_status_bar_request(Token token, bool hidden);
void pop_status_bar_request(Token token);
bool status_bar_hidden();

Token push_dismiss_disabled();
void pop_dismiss_disabled(Token token);
// Tracked: a binding that reads it re-runs on every deferral or dismissal change.
bool dismiss_disabled();

// Test hook: forgets every request of this thread.
void reset();

}  // namespace qiv_core::shield
