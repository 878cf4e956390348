#pragma once
// One exchange: from start through redirects, authentication and trust questions to exactly
// one result. Every event (from the transport, the timer, a reply, the reader) is applied to
// FlightState under the flight's mutex and becomes a list of actions that run in order after
// the mutex is released, so no lock is held while application or transport code runs.
//
// Sections: construction and start; hops (resolve, prepare, start); transport events; decisions
// at the end of a hop (redirect, challenge); questions and replies; time-outs; delivery.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "body_channel.hpp"
#include "client_inner.hpp"
#include "qiv_part_http/url.hpp"

namespace qiv_part_http::detail {

class Flight;

// The exchange a question's reply goes back to.
class ReplyTarget {
public:
  enum class Kind : std::uint8_t { Redirect, Challenge, Trust };
  ReplyTarget(std::shared_ptr<Flight> flight, std::uint64_t round, Kind kind)
      : flight_(std::move(flight)), round_(round), kind_(kind) {}
  void redirect(bool follow);
  void challenge(std::optional<Credentials> credentials);
  void trust(TrustDecision decision);
  // The default answer when the reply is dropped unanswered.
  void fallback();

private:
  std::shared_ptr<Flight> take();
  std::mutex mutex_;
  std::shared_ptr<Flight> flight_;
  std::uint64_t round_;
  Kind kind_;
};

using Actions = std::vector<std::move_only_function<void()>>;

// Where the result goes.
struct Delivery {
  std::move_only_function<void(Result)> buffered;
  std::move_only_function<void(std::expected<StreamingResponse, HttpError>)> streaming;
  bool is_streaming() const noexcept { return static_cast<bool>(streaming); }
};

enum class Interim : std::uint8_t { None, Redirect, Challenge };

struct FlightState {
  // The current hop's request, without the jar's Cookie header (rebuilt on every hop).
  Request request;
  std::optional<Url> url;
  std::uint64_t hop = 0;  // events of other hops are stale
  unsigned redirects = 0;
  unsigned challenges_answered = 0;
  std::shared_ptr<Transfer> transfer;
  bool hop_ended = false;  // the transport ended this hop (no cancel needed)
  std::optional<Answer> pending_answer;  // answered before start() returned the transfer
  std::optional<NativeAuth> native_auth;
  std::shared_ptr<Transport> transport;
  Capabilities capabilities;
  bool done = false;

  // The hop's response.
  std::optional<ResponseHead> head;
  Bytes body;
  Interim interim = Interim::None;
  std::optional<Url> redirect_to;
  std::optional<Challenge> challenge;
  std::optional<Metrics> metrics;
  std::shared_ptr<BodyChannel> channel;

  // Questions.
  std::uint64_t round = 0;  // replies to earlier rounds are stale
  bool asking = false;
  bool withheld = false;  // demand withheld for the reader

  // Time-outs on the first hop's transport clock.
  std::shared_ptr<Clock> clock;
  Clock::Duration started{0};
  Clock::Duration last_progress{0};
  std::optional<std::uint64_t> timer_token;
  std::uint64_t timer_generation = 0;
  Clock::Duration timer_due{0};
};

class Flight : public std::enable_shared_from_this<Flight> {
public:
  Flight(std::shared_ptr<ClientInner> client, Request request, Delivery delivery);
  void begin();
  void cancel();

  // Transport events of hop `hop`.
  void on_head(std::uint64_t hop, ResponseHead head);
  void on_data(std::uint64_t hop, std::span<const std::uint8_t> bytes);
  void on_upload(std::uint64_t hop, std::uint64_t sent, std::optional<std::uint64_t> total);
  void on_metrics(std::uint64_t hop, Metrics metrics);
  void on_question(std::uint64_t hop, Question question);
  void on_complete(std::uint64_t hop);
  void on_fail(std::uint64_t hop, HttpError error);

  // Replies (round numbers guard against late answers).
  void on_redirect_reply(std::uint64_t round, bool follow);
  void on_challenge_reply(std::uint64_t round, std::optional<Credentials> credentials);
  void on_trust_reply(std::uint64_t round, TrustDecision decision);

  // The streaming reader paused, resumed or drained its buffer.
  void reader_changed();

private:
  void run(Actions& actions);
  // Under the lock.
  void start_hop(Actions& out);
  std::optional<std::uint64_t> limit_locked() const;
  PreparedRequest prepare(const Request& request, const Url& url, const Capabilities& caps,
                          std::optional<NativeAuth> native) const;
  std::optional<HttpError> missing_capability(const Request& request, const Capabilities& caps) const;
  void touch_locked();
  void answer_locked(Answer answer, Actions& out);
  void finish_hop_locked(Actions& out);
  void deliver_interim_locked(Actions& out);
  void follow_redirect_locked(Actions& out);
  void retry_with_credentials_locked(const Credentials& credentials, Actions& out);
  void ask_locked(ReplyTarget::Kind kind, Actions& out);
  bool take_round_locked(std::uint64_t round);
  bool held_locked() const { return state_.asking || state_.withheld; }
  void hold_changed_locked(bool was_held);
  Clock::Duration request_timeout_locked() const;
  void arm_locked();
  void deliver_head_locked(Actions& out);
  void fail_locked(HttpError error, Actions& out);
  void release_locked(Actions& out);

  // Outside the lock.
  void launch(std::uint64_t hop, Request request, Url url, std::optional<NativeAuth> native);
  void on_timer(std::uint64_t generation);

  std::shared_ptr<ClientInner> client_;
  const Settings& settings_;
  std::mutex mutex_;
  FlightState state_;
  Delivery delivery_;
};

// The sink a transport reports one hop to; it ends the hop as cancelled if dropped unfinished.
class HopSink final : public TransferSink {
public:
  HopSink(std::shared_ptr<Flight> flight, std::uint64_t hop) : flight_(std::move(flight)), hop_(hop) {}
  ~HopSink() override;
  void head(ResponseHead head) override;
  void data(std::span<const std::uint8_t> bytes) override;
  void upload_progress(std::uint64_t sent, std::optional<std::uint64_t> total) override;
  void metrics(Metrics metrics) override;
  void question(Question question) override;
  void complete() override;
  void fail(HttpError error) override;

private:
  std::shared_ptr<Flight> flight_;
  std::uint64_t hop_;
  bool ended_ = false;
};

// The request of the next hop after a redirect (method change, payload and header removal).
Request redirect_request(Request request, std::uint16_t status, const Url& from, const Url& to);
// A 301, 302, 303, 307 or 308 whose Location resolves to http or https.
std::optional<Url> redirect_target(const ResponseHead& head, const Url& from);

}  // namespace qiv_part_http::detail
