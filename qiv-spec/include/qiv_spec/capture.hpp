#pragma once
// What automation asks before it captures a window: whether the window's picture is ready for
// a request (every change made before the request has been laid out and drawn), and holds —
// content whose frame is still pending elsewhere (a hosted view, a map tile pass) keeps
// captures waiting while it holds.

#include <cstdint>
#include <optional>
#include <string>

namespace qiv_spec::capture {

struct Readiness {
  enum class State : std::uint8_t { Ready, NotYet, Failed };
  State state = State::Ready;
  std::optional<std::uint32_t> revision;  // the checkpoint the frame satisfied; none: not kept
  std::string error;

  static Readiness ready(std::optional<std::uint32_t> revision = std::nullopt) { return {State::Ready, revision, {}}; }
  static Readiness not_yet() { return {State::NotYet, std::nullopt, {}}; }
  static Readiness failed(std::string error) { return {State::Failed, std::nullopt, std::move(error)}; }
  bool operator==(const Readiness&) const = default;
};

// Held while it lives; any thread.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  Hold(Hold&& other) noexcept : active_(other.active_) { other.active_ = false; }
  Hold& operator=(Hold&& other) noexcept;

 private:
  bool active_ = true;
};

// No hold is held.
bool holds_settled();

}  // namespace qiv_spec::capture
