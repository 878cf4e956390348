/*
 * Drives one HTTP exchange through one or more hops to a single outcome. begin validates the
 * request, start_hop queues launch, and the transport reports through a HopSink to the on_
 * handlers. When a hop completes, the flight delivers the response, starts another hop, or asks
 * the application, whose answer returns through a reply object and its ReplyTarget. One mutex
 * guards the state: methods ending in _locked need it held and queue application callbacks as
 * actions, which run performs after it is released. Hop, round and timer generation numbers expose
 * late events, which are dropped.
 */
#include "flight.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "challenge.hpp"
#include "messages.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_part_http::detail {

namespace {

// The explicit length 3 puts the NUL into the set; a plain C string would end before it. A CR or
// LF inside a value could end the header line and begin another.
bool bad_header_text(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Returns the name of the first unusable header. That name can itself be empty, so callers must
// test the optional and not the text.
std::optional<std::string> invalid_header(const Headers& headers) {
  for (const auto& [name, value] : headers)
    if (name.empty() || bad_header_text(name) || bad_header_text(value)) return name;
  return std::nullopt;
}

constexpr Clock::Duration forever = Clock::Duration::max();

// A time-out of forever stays forever and does not overflow into the past: with a = 5 s and b =
// forever, a exceeds forever - b = 0, so the result is forever.
Clock::Duration saturating_add(Clock::Duration a, Clock::Duration b) {
  return b > Clock::Duration::zero() && a > forever - b ? forever : a + b;
}

}  // namespace

// ---- redirects -------------------------------------------------------------------------------

std::optional<Url> redirect_target(const ResponseHead& head, const Url& from) {
  // Any other status, 300 and 304 included, is an ordinary response.
  switch (head.status) {
    case 301: case 302: case 303: case 307: case 308: break;
    default: return std::nullopt;
  }
  auto location = head.header("location");
  if (!location) return std::nullopt;
  // A Location that does not resolve, or that leads outside http and https, makes the response
  // final; it is not an error.
  auto to = from.resolve(*location);
  if (!to || (to->scheme != "http" && to->scheme != "https")) return std::nullopt;
  return std::move(*to);
}

// A POST answered by 301 or 302 becomes a GET, and 303 turns all methods but HEAD into GET; 307
// and 308 keep method and body. So a POST with 302 goes on as a GET without a body, while a PUT
// with 302 stays a PUT.
Request redirect_request(Request request, std::uint16_t status, const Url& from, const Url& to) {
  const Method method = request.method();
  const bool to_get = ((status == 301 || status == 302) && method == Method::Post) ||
                      (status == 303 && method != Method::Head);
  request = std::move(request).url(to.text);
  if (to_get) {
    request = std::move(request).method(Method::Get);
    request.payload() = std::monostate{};
    // These headers describe a body that is no longer sent.
    remove_headers(request.headers(), "Content-Length");
    remove_headers(request.headers(), "Content-Type");
  }
  if (!same_origin(from, to)) {
    // What the request carried for the old origin is taken off. Jar cookies are not in the request
    // itself: prepare matches them afresh against each hop's URL.
    remove_headers(request.headers(), "Cookie");
    remove_headers(request.headers(), "Authorization");
    remove_headers(request.headers(), "Proxy-Authorization");
  }
  return request;
}

// ---- construction and start ------------------------------------------------------------------

Flight::Flight(std::shared_ptr<ClientInner> client, Request request, Delivery delivery)
    : client_(std::move(client)), settings_(client_->settings), delivery_(std::move(delivery)) {
  state_.request = std::move(request);
}

// Call it with mutex_ released. An action may come straight back into the flight, as launch does,
// or a handler that answers its question at once, and both lock mutex_.
void Flight::run(Actions& actions) {
  for (auto& action : actions) {
    try {
      action();
    } catch (...) {
      // One failing callback must not keep the exchange's other actions (its delivery) from
      // running.
      auto message = qiv_process::panic_message(std::current_exception());
      qiv_process::log::warn(messages::log_target, "an HTTP callback failed: {}", message.value_or("unknown panic"));
    }
  }
  actions.clear();
}

void Flight::begin() {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (auto name = invalid_header(state_.request.headers()); name) {
      fail_locked(HttpError::other(fmt::format(fmt::runtime(messages::invalid_header), *name)), out);
    } else if (auto name2 = invalid_header(settings_.default_headers); name2) {
      fail_locked(HttpError::other(fmt::format(fmt::runtime(messages::invalid_header), *name2)), out);
    } else if (settings_.user_agent && bad_header_text(*settings_.user_agent)) {
      fail_locked(HttpError::other(fmt::format(fmt::runtime(messages::invalid_header), "User-Agent")), out);
    } else if (auto url = Url::parse(state_.request.url()); !url) {
      fail_locked(url.error(), out);
    } else {
      // If cancel came before begin, the hop is still queued here, but launch finds done set and
      // starts nothing.
      state_.url = std::move(*url);
      start_hop(out);
    }
  }
  run(out);
}

// Has no effect once the exchange has an outcome, because fail_locked returns early when done is
// set.
void Flight::cancel() {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    fail_locked(HttpError::cancelled(), out);
  }
  run(out);
}

// ---- hops --------------------------------------------------------------------------------------

void Flight::start_hop(Actions& out) {
  // The new number makes events from the previous hop's sink stale. Only per-hop state is reset
  // below; the redirect and challenge counts, the clock and the start time carry over, so their
  // limits span the whole exchange.
  const std::uint64_t hop = ++state_.hop;
  state_.head.reset();
  state_.body.clear();
  state_.interim = Interim::None;
  state_.redirect_to.reset();
  state_.challenge.reset();
  state_.hop_ended = false;
  state_.transfer.reset();
  // The action holds its own copies, so launch can use them without the lock, and self keeps the
  // flight alive until then.
  out.push_back([self = shared_from_this(), hop, request = state_.request, url = *state_.url,
                 native = state_.native_auth]() mutable { self->launch(hop, std::move(request), std::move(url), std::move(native)); });
}

// The request's own limit replaces the client's, even when it is larger. No value means unlimited
// for a streamed body, while on_data falls back to default_max_bytes for a buffered one.
std::optional<std::uint64_t> Flight::limit_locked() const {
  if (auto n = state_.request.max_bytes()) return n;
  return settings_.max_bytes;
}

PreparedRequest Flight::prepare(const Request& request, const Url& url, const Capabilities& caps,
                                std::optional<NativeAuth> native) const {
  PreparedRequest p;
  p.method = request.method();
  p.url = url.text;
  p.headers = request.headers();
  // The request's headers win over the defaults, and both win over the User-Agent setting. The
  // check looks at the growing list, so a name repeated in default_headers is sent once, with its
  // first value.
  for (const auto& [name, value] : settings_.default_headers)
    if (!has_header(p.headers, name)) p.headers.emplace_back(name, value);
  if (settings_.user_agent && !has_header(p.headers, "User-Agent")) p.headers.emplace_back("User-Agent", *settings_.user_agent);
  if (settings_.cookies.mode == Cookies::Mode::Jar && settings_.cookies.jar && request.sends_cookies()) {
    std::string cookies = settings_.cookies.jar->header_for(url);
    if (!cookies.empty()) {
      auto it = std::find_if(p.headers.begin(), p.headers.end(), [](const Header& h) { return ascii_iequal(h.first, "Cookie"); });
      if (it != p.headers.end()) {
        // Joins both sources in one Cookie header: "a=1" from the request and "b=2" from the jar
        // become "a=1; b=2".
        it->second += "; " + cookies;
      } else {
        p.headers.emplace_back("Cookie", std::move(cookies));
      }
    }
  }
  p.platform_cookies = settings_.cookies.mode == Cookies::Mode::Platform && request.sends_cookies();
  if (const auto* form = std::get_if<Form>(&request.payload())) {
    p.payload = std::make_shared<const Bytes>(form->encode());
    if (!has_header(p.headers, "Content-Type")) p.headers.emplace_back("Content-Type", form->content_type());
  } else {
    p.payload = request.payload();
  }
  p.priority = request.priority();
  p.allows_expensive = request.allows_expensive();
  p.allows_constrained = request.allows_constrained();
  p.uses_cache = request.uses_cache() && settings_.transport.platform_cache.has_value();
  p.reports_upload_progress = static_cast<bool>(request.upload_progress());
  p.asks_trust = static_cast<bool>(settings_.on_trust) && caps.server_trust;
  // The lookup is exact and the keys are lower-case, so it relies on url.host being lower-case
  // too.
  if (auto it = settings_.pins.find(url.host); it != settings_.pins.end()) p.pins = it->second;
  p.native_auth = std::move(native);
  return p;
}

// Refuses a hop whose settings the transport cannot honour, before anything is sent. It runs for
// each hop, since a redirect may lead to a pinned host or another transport. Pins count only for
// the current host. It reads state_.url, so mutex_ must be held.
std::optional<HttpError> Flight::missing_capability(const Request& request, const Capabilities& caps) const {
  const bool missing =
      (request.upload_progress() && !caps.upload_progress) ||
      (!settings_.pins.empty() && settings_.pins.contains(state_.url->host) && !caps.server_trust) ||
      (settings_.transport.identity && !caps.client_identity) ||
      (settings_.cookies.mode == Cookies::Mode::Platform && !caps.platform_cookies) ||
      (std::holds_alternative<std::shared_ptr<BodyStream>>(request.payload()) && !caps.upload_streaming) ||
      (delivery_.is_streaming() && !caps.streaming);
  return missing ? std::optional<HttpError>(HttpError::unsupported()) : std::nullopt;
}

// Works in three steps: it resolves the transport without the lock, checks and prepares under it,
// then starts the transfer without it. A transport that reports events from inside start would
// otherwise lock mutex_ a second time.
void Flight::launch(std::uint64_t hop, Request request, Url url, std::optional<NativeAuth> native) {
  const auto resolved = settings_.session.resolve(client_->cache, settings_.transport, request.method(), url.text);
  const Capabilities caps = resolved.transport->capabilities();
  Actions out;
  PreparedRequest prepared;
  {
    std::lock_guard lock(mutex_);
    // A cancel may have come between queuing this action and running it.
    if (state_.done || hop != state_.hop) return;
    const NetworkConditions conditions = resolved.transport->network_conditions();
    if (auto error = missing_capability(request, caps)) {
      fail_locked(std::move(*error), out);
    } else if (conditions.expensive && !request.allows_expensive()) {
      fail_locked(HttpError::network_restricted(NetworkRestriction::Expensive), out);
    } else if (conditions.constrained && !request.allows_constrained()) {
      fail_locked(HttpError::network_restricted(NetworkRestriction::Constrained), out);
    } else {
      state_.transport = resolved.transport;
      state_.capabilities = caps;
      if (!state_.clock) {
        // Every time-out of this exchange runs on the first transport's clock (a simulation's
        // own time when it serves the exchange).
        state_.clock = resolved.transport->clock();
        state_.started = state_.clock->now();
        state_.last_progress = state_.started;
      } else {
        // A later hop gets a fresh idle period, but started is left alone, so the resource
        // time-out keeps counting from the first hop.
        touch_locked();
      }
      // Armed before the transfer starts, so the time-outs cover the start as well.
      arm_locked();
      prepared = prepare(request, url, caps, std::move(native));
    }
  }
  // Only a failed check queues actions above; the path that prepares the request adds none.
  if (!out.empty()) {
    run(out);
    return;
  }
  auto transfer = resolved.transport->start(std::move(prepared), std::make_shared<HopSink>(shared_from_this(), hop));
  std::optional<Answer> answer;
  std::shared_ptr<Transfer> spare;
  {
    std::lock_guard lock(mutex_);
    // Events may have arrived while start was running. The transfer is kept only if this hop is
    // still going; one whose hop has already ended is simply let go.
    if (!state_.done && hop == state_.hop && !state_.hop_ended) {
      state_.transfer = transfer;
      // The reader may have asked for a pause, or a trust answer may have come, before there was a
      // transfer to tell. Both are passed on now.
      if (state_.withheld) transfer->demand(false);
      answer = std::exchange(state_.pending_answer, std::nullopt);
    } else if (hop == state_.hop && !state_.hop_ended) {
      // Cancelled or timed out while it was being started.
      spare = std::move(transfer);
    }
  }
  if (answer && transfer) transfer->answer(std::move(*answer));
  if (spare) spare->cancel();
}

// ---- transport events --------------------------------------------------------------------------

void Flight::touch_locked() {
  if (state_.clock) state_.last_progress = state_.clock->now();
}

void Flight::on_head(std::uint64_t hop, ResponseHead head) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    // Only the first head of a hop counts.
    if (state_.done || hop != state_.hop || state_.head) return;
    touch_locked();
    const Url& url = *state_.url;
    if (settings_.cookies.mode == Cookies::Mode::Jar && settings_.cookies.jar && state_.request.sends_cookies()) {
      // Queued for redirects and challenges as well as final responses, so the next hop can
      // already send the cookies this one set.
      out.push_back([jar = settings_.cookies.jar, headers = head.headers, url] { jar->store_from(headers, url); });
    }
    if (auto target = redirect_target(head, url); target && settings_.redirects.follow) {
      // With a limit of 5, five redirects are followed and the sixth fails; a limit of 0 fails on
      // the first.
      if (state_.redirects >= settings_.redirects.limit) {
        fail_locked(HttpError::too_many_redirects(), out);
      } else {
        state_.interim = Interim::Redirect;
        state_.redirect_to = std::move(target);
      }
    } else if ((head.status == 401 || head.status == 407) && settings_.on_challenge && state_.challenges_answered < 3) {
      if (auto c = challenge::choose(challenge::from_headers(head.headers, head.status == 407),
                                     state_.capabilities.native_auth_schemes)) {
        c->url = url.text;
        c->previous_failures = state_.challenges_answered;
        state_.interim = Interim::Challenge;
        state_.challenge = std::move(c);
      }
    }
    if (!state_.done) {
      state_.head = std::move(head);
      // An interim head is held back, because the caller must see only the final response, and
      // that is not known until the hop ends.
      if (state_.interim == Interim::None && delivery_.is_streaming()) deliver_head_locked(out);
    }
  }
  run(out);
}

void Flight::on_data(std::uint64_t hop, std::span<const std::uint8_t> bytes) {
  Actions out;
  qiv_async::Waker wake;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || hop != state_.hop || !state_.head || bytes.empty()) return;
    touch_locked();
    // A channel exists only once a streaming caller has been given its head. All other bodies are
    // collected, including those of redirects and challenges, which are delivered if they are not
    // followed.
    if (state_.channel) {
      const auto limit = limit_locked();
      // Checked before the push, so no part of the chunk that goes over is delivered. With a limit
      // of 10 and 8 bytes received, 2 more pass and 3 more fail.
      if (limit && state_.channel->received() + bytes.size() > *limit) {
        fail_locked(HttpError::response_too_large(*limit), out);
      } else {
        wake = state_.channel->push(bytes);
        if (!state_.withheld && !state_.channel->flow_allowed()) {
          // Asks the transport to pause until reader_changed sees that the channel allows flow
          // again. Remembering it avoids repeating the request for each chunk.
          state_.withheld = true;
          if (state_.transfer) state_.transfer->demand(false);
        }
      }
    } else {
      const std::uint64_t limit = limit_locked().value_or(default_max_bytes);
      if (state_.body.size() + bytes.size() > limit) {
        fail_locked(HttpError::response_too_large(limit), out);
      } else {
        state_.body.insert(state_.body.end(), bytes.begin(), bytes.end());
      }
    }
  }
  // Woken outside the lock, because a reader that runs at once may come back through
  // reader_changed.
  wake.wake();
  run(out);
}

void Flight::on_upload(std::uint64_t hop, std::uint64_t sent, std::optional<std::uint64_t> total) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || hop != state_.hop) return;
    // Sent bytes count as progress, so a long upload does not run into the idle time-out while it
    // moves.
    touch_locked();
    if (const auto& progress = state_.request.upload_progress())
      out.push_back([progress, sent, total] { progress(sent, total); });
  }
  run(out);
}

void Flight::on_metrics(std::uint64_t hop, Metrics metrics) {
  std::lock_guard lock(mutex_);
  // done is not tested, so metrics that arrive after the outcome still reach a body that was
  // handed out. Without a channel they wait in state_ for deliver_head_locked.
  if (hop != state_.hop) return;
  if (state_.channel) state_.channel->set_metrics(metrics);
  state_.metrics = std::move(metrics);
}

void Flight::on_question(std::uint64_t hop, Question question) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || hop != state_.hop) return;
    auto* trust = std::get_if<TrustQuestion>(&question);
    if (!trust) return;
    if (!settings_.on_trust) {
      answer_locked(TrustDecision::DefaultHandling, out);
    } else {
      // Read before asking is set, so that the two states can be compared. The new round number
      // ties the reply to this question.
      const bool was_held = held_locked();
      state_.asking = true;
      const std::uint64_t round = ++state_.round;
      hold_changed_locked(was_held);
      out.push_back([handler = settings_.on_trust, q = std::move(*trust),
                     target = std::make_shared<ReplyTarget>(shared_from_this(), round, ReplyTarget::Kind::Trust)]() mutable {
        handler(q, TrustReply(std::move(target)));
      });
    }
  }
  run(out);
}

// The question can come while start is still running, before launch has stored the transfer. The
// answer is then parked, and launch hands it over.
void Flight::answer_locked(Answer answer, Actions& out) {
  if (state_.transfer) {
    out.push_back([transfer = state_.transfer, answer = std::move(answer)]() mutable { transfer->answer(std::move(answer)); });
  } else {
    state_.pending_answer = std::move(answer);
  }
}

// Redirects and challenges are acted on here and not in on_head: by now the whole body has been
// received, and it is needed if the application declines and wants this response.
void Flight::on_complete(std::uint64_t hop) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || hop != state_.hop) return;
    // Marks the transfer as over, so release_locked will not cancel it and launch will not store
    // it if start has yet to return.
    state_.hop_ended = true;
    state_.transfer.reset();
    if (!state_.head) {
      fail_locked(HttpError::other(std::string(messages::no_response)), out);
    } else if (state_.interim == Interim::Redirect) {
      if (settings_.on_redirect) {
        ask_locked(ReplyTarget::Kind::Redirect, out);
      } else {
        follow_redirect_locked(out);
      }
    } else if (state_.interim == Interim::Challenge) {
      ask_locked(ReplyTarget::Kind::Challenge, out);
    } else {
      finish_hop_locked(out);
    }
  }
  run(out);
}

void Flight::on_fail(std::uint64_t hop, HttpError error) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || hop != state_.hop) return;
    state_.hop_ended = true;
    state_.transfer.reset();
    fail_locked(std::move(error), out);
  }
  run(out);
}

// ---- decisions at the end of a hop ---------------------------------------------------------------

void Flight::finish_hop_locked(Actions& out) {
  // Set first, so whatever the transport or timer still reports is ignored. What follows depends
  // on how much the caller already has: an open body is only ended, a late final response is
  // streamed from the buffer, and a buffered caller gets it all at once.
  state_.done = true;
  if (state_.channel) {
    out.push_back([channel = state_.channel] { channel->finish(std::nullopt).wake(); });
  } else if (delivery_.is_streaming()) {
    // A final response delivered late (a redirect or challenge that was not followed).
    deliver_head_locked(out);
    out.push_back([channel = state_.channel, body = std::move(state_.body)]() mutable {
      channel->push(std::move(body)).wake();
      channel->finish(std::nullopt).wake();
    });
  } else if (delivery_.buffered) {
    Response response;
    response.status = state_.head->status;
    response.headers = std::move(state_.head->headers);
    response.url = std::move(state_.head->url);
    response.version = std::move(state_.head->version);
    response.body = std::move(state_.body);
    out.push_back([deliver = std::move(delivery_.buffered), response = std::move(response)]() mutable {
      deliver(Result(std::move(response)));
    });
  }
  release_locked(out);
}

// The application declined, or no credentials could be formed, so the redirect or challenge
// response itself becomes the result, with its collected body.
void Flight::deliver_interim_locked(Actions& out) {
  state_.interim = Interim::None;
  finish_hop_locked(out);
}

void Flight::follow_redirect_locked(Actions& out) {
  ++state_.redirects;
  // Copied, because state_.url is overwritten below while the origin comparison still needs the
  // old value. The status, too, is read before start_hop clears the head.
  const Url from = *state_.url;
  state_.request = redirect_request(std::move(state_.request), state_.head->status, from, *state_.redirect_to);
  state_.url = std::move(state_.redirect_to);
  // Native credentials were given for the old origin and do not move to a new one.
  if (!same_origin(from, *state_.url)) state_.native_auth.reset();
  start_hop(out);
}

void Flight::retry_with_credentials_locked(const Credentials& credentials, Actions& out) {
  // Refers into state_.challenge, which start_hop resets, so c must not be used after that call.
  const Challenge& c = *state_.challenge;
  ++state_.challenges_answered;
  // There are two ways to answer: the transport performs the scheme itself and gets the
  // credentials with the next hop, or the header value is computed here.
  if (challenge::answerable(c, state_.capabilities.native_auth_schemes) == challenge::Answerable::ByTransport) {
    state_.native_auth = NativeAuth{c.scheme, credentials.user, credentials.password};
  } else {
    const std::string target = state_.url->target();
    auto value = challenge::authorization(c, credentials,
                                          {state_.request.method().name(), target, state_.challenges_answered,
                                           challenge::random_cnonce()});
    // No value could be made for this challenge, so the caller gets the 401 or 407 response.
    if (!value) return deliver_interim_locked(out);
    const char* name = c.status == 407 ? "Proxy-Authorization" : "Authorization";
    // Removes the previous attempt's value, so that a second try replaces it and does not add
    // another header.
    remove_headers(state_.request.headers(), name);
    state_.request.headers().emplace_back(name, std::move(*value));
  }
  start_hop(out);
}

// ---- questions and replies ---------------------------------------------------------------------

void Flight::ask_locked(ReplyTarget::Kind kind, Actions& out) {
  const bool was_held = held_locked();
  state_.asking = true;
  const std::uint64_t round = ++state_.round;
  hold_changed_locked(was_held);
  auto target = std::make_shared<ReplyTarget>(shared_from_this(), round, kind);
  if (kind == ReplyTarget::Kind::Redirect) {
    RedirectInfo info;
    info.status = state_.head->status;
    info.from = state_.url->text;
    info.to = state_.redirect_to->text;
    // A trial run on a copy of the request shows the handler the method the next hop would use,
    // for example GET after a POST answered by 303.
    info.method = redirect_request(state_.request, info.status, *state_.url, *state_.redirect_to).method();
    info.headers = state_.head->headers;
    out.push_back([handler = settings_.on_redirect, info = std::move(info), target = std::move(target)]() mutable {
      handler(info, RedirectReply(std::move(target)));
    });
  } else {
    out.push_back([handler = settings_.on_challenge, c = *state_.challenge, target = std::move(target)]() mutable {
      handler(c, ChallengeReply(std::move(target)));
    });
  }
}

// Accepts only the reply to the question now open. A reply that comes twice, belongs to an earlier
// round, or arrives after a time-out or cancel returns false, and its caller does nothing.
bool Flight::take_round_locked(std::uint64_t round) {
  if (state_.done || !state_.asking || round != state_.round) return false;
  const bool was_held = held_locked();
  state_.asking = false;
  hold_changed_locked(was_held);
  return true;
}

void Flight::on_redirect_reply(std::uint64_t round, bool follow) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (!take_round_locked(round)) return;
    if (follow) {
      follow_redirect_locked(out);
    } else {
      deliver_interim_locked(out);
    }
  }
  run(out);
}

void Flight::on_challenge_reply(std::uint64_t round, std::optional<Credentials> credentials) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (!take_round_locked(round)) return;
    if (credentials) {
      retry_with_credentials_locked(*credentials, out);
    } else {
      deliver_interim_locked(out);
    }
  }
  run(out);
}

void Flight::on_trust_reply(std::uint64_t round, TrustDecision decision) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (!take_round_locked(round)) return;
    // Unlike the other two replies, this one starts no hop: the current transfer is waiting for
    // the decision and continues with it.
    answer_locked(decision, out);
  }
  run(out);
}

// Passes the reader's readiness on to the transport, and only when it differs from the last
// request. The transfer can still be missing here; launch then reads withheld.
void Flight::reader_changed() {
  std::lock_guard lock(mutex_);
  if (state_.done && !state_.channel) return;
  if (!state_.channel) return;
  const bool withhold = !state_.channel->flow_allowed();
  if (withhold == state_.withheld) return;
  const bool was_held = held_locked();
  state_.withheld = withhold;
  if (state_.transfer) state_.transfer->demand(!withhold);
  hold_changed_locked(was_held);
}

// ---- time-outs ---------------------------------------------------------------------------------

Clock::Duration Flight::request_timeout_locked() const {
  return state_.request.timeout().value_or(settings_.request_timeout);
}

// Only the end of a hold needs work. When one begins, the running timer is left alone: on_timer
// finds the flight held and re-arms for the resource time-out.
void Flight::hold_changed_locked(bool was_held) {
  if (was_held && !held_locked()) {
    // The idle time starts again when the exchange stops waiting for the application.
    touch_locked();
    arm_locked();
  }
}

// Picks the earlier of two deadlines. With the start at 0 s, progress at 100 s and time-outs of
// 120 s and 30 s, it is min(120, 130) = 120 s. While the flight is held, only the resource
// deadline counts.
void Flight::arm_locked() {
  if (!state_.clock || state_.done) return;
  Clock::Duration due = saturating_add(state_.started, settings_.resource_timeout);
  if (!held_locked()) due = std::min(due, saturating_add(state_.last_progress, request_timeout_locked()));
  // This is why touch_locked need not re-arm on each event. A timer due at 30 s with progress at
  // 20 s fires at 30 s, finds the idle deadline moved to 50 s, and is set again for that.
  if (state_.timer_token && state_.timer_due <= due) return;  // it fires first and re-arms
  if (state_.timer_token) state_.clock->cancel(*state_.timer_token);
  // A cancelled timer may already be on its way to on_timer; the old number makes it stale.
  const std::uint64_t generation = ++state_.timer_generation;
  state_.timer_due = due;
  // A deadline that has already passed gives zero and not a negative delay.
  const auto delay = std::max(Clock::Duration::zero(), due - state_.clock->now());
  // The weak pointer keeps a pending timer from prolonging the flight's life.
  state_.timer_token = state_.clock->schedule(delay, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->on_timer(generation);
  });
}

void Flight::on_timer(std::uint64_t generation) {
  Actions out;
  {
    std::lock_guard lock(mutex_);
    if (state_.done || generation != state_.timer_generation) return;
    // Must be cleared before arm_locked, which would otherwise take the timer that just fired for
    // one still pending and set no new one.
    state_.timer_token.reset();
    const auto now = state_.clock->now();
    const bool resource = now >= saturating_add(state_.started, settings_.resource_timeout);
    const bool idle = !held_locked() && now >= saturating_add(state_.last_progress, request_timeout_locked());
    if (resource || idle) {
      fail_locked(HttpError::timed_out(), out);
    } else {
      arm_locked();
    }
  }
  run(out);
}

// ---- delivery ----------------------------------------------------------------------------------

void Flight::deliver_head_locked(Actions& out) {
  // The channel points back weakly, because the flight owns it and a strong pointer would form a
  // cycle.
  state_.channel = std::make_shared<BodyChannel>(weak_from_this(), state_.head->expected_length);
  if (state_.metrics) state_.channel->set_metrics(*state_.metrics);
  if (!delivery_.streaming) return;
  // The head is copied, not moved, because on_data still tests state_.head before it accepts
  // bytes.
  out.push_back([deliver = std::move(delivery_.streaming), head = *state_.head, channel = state_.channel]() mutable {
    deliver(StreamingResponse{std::move(head), Body(std::move(channel))});
  });
}

// The first outcome wins; later ones return at once. If a body was already handed out, the error
// reaches its reader through the channel, otherwise it goes to the caller in place of a response.
void Flight::fail_locked(HttpError error, Actions& out) {
  if (state_.done) return;
  state_.done = true;
  if (state_.channel) {
    out.push_back([channel = state_.channel, error = std::move(error)]() mutable { channel->finish(std::move(error)).wake(); });
  } else if (delivery_.streaming) {
    out.push_back([deliver = std::move(delivery_.streaming), error = std::move(error)]() mutable {
      deliver(std::unexpected(std::move(error)));
    });
  } else if (delivery_.buffered) {
    out.push_back([deliver = std::move(delivery_.buffered), error = std::move(error)]() mutable {
      deliver(std::unexpected(std::move(error)));
    });
  }
  release_locked(out);
}

void Flight::release_locked(Actions& out) {
  if (state_.timer_token && state_.clock) state_.clock->cancel(*state_.timer_token);
  state_.timer_token.reset();
  // Turns away a timer callback that has begun but not yet taken the lock.
  ++state_.timer_generation;
  // Cancelled as an action, since the transport may report back from inside cancel. A transfer
  // that launch has not stored yet is cancelled there.
  if (state_.transfer && !state_.hop_ended) out.push_back([transfer = state_.transfer] { transfer->cancel(); });
  state_.transfer.reset();
}

// ---- sinks and replies -------------------------------------------------------------------------

HopSink::~HopSink() {
  // A transport that drops its sink without an outcome would leave the caller waiting, so this
  // counts as cancelled. The call is guarded because an exception leaving a destructor ends the
  // program.
  if (!ended_) {
    qiv_process::guard([&] { flight_->on_fail(hop_, HttpError::cancelled()); });
  }
}
void HopSink::head(ResponseHead head) { flight_->on_head(hop_, std::move(head)); }
void HopSink::data(std::span<const std::uint8_t> bytes) { flight_->on_data(hop_, bytes); }
void HopSink::upload_progress(std::uint64_t sent, std::optional<std::uint64_t> total) {
  flight_->on_upload(hop_, sent, total);
}
void HopSink::metrics(Metrics metrics) { flight_->on_metrics(hop_, std::move(metrics)); }
void HopSink::question(Question question) { flight_->on_question(hop_, std::move(question)); }
void HopSink::complete() {
  // Set before the call, so the destructor reports no second outcome even if the handler throws.
  ended_ = true;
  flight_->on_complete(hop_);
}
void HopSink::fail(HttpError error) {
  ended_ = true;
  flight_->on_fail(hop_, std::move(error));
}

// Hands out the flight once, under its own mutex, so of several competing answers only the first
// gets through. It also drops the target's hold on the flight.
std::shared_ptr<Flight> ReplyTarget::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(flight_, nullptr);
}
void ReplyTarget::redirect(bool follow) {
  if (auto f = take()) f->on_redirect_reply(round_, follow);
}
void ReplyTarget::challenge(std::optional<Credentials> credentials) {
  if (auto f = take()) f->on_challenge_reply(round_, std::move(credentials));
}
void ReplyTarget::trust(TrustDecision decision) {
  if (auto f = take()) f->on_trust_reply(round_, decision);
}
// The answers for a question nobody answered: follow the redirect, deliver the challenge response
// as it is, and leave trust to the default handling.
void ReplyTarget::fallback() {
  switch (kind_) {
    case Kind::Redirect: redirect(true); break;
    case Kind::Challenge: challenge(std::nullopt); break;
    case Kind::Trust: trust(TrustDecision::DefaultHandling); break;
  }
}

}  // namespace qiv_part_http::detail

namespace qiv_part_http {

namespace {
template <class Reply>
void fallback(std::shared_ptr<detail::ReplyTarget>& target) noexcept {
  // The pointer is emptied first, so a reply that was already answered or moved from does nothing
  // here.
  if (auto t = std::exchange(target, nullptr)) qiv_process::guard([&] { t->fallback(); });
}
}  // namespace

RedirectReply& RedirectReply::operator=(RedirectReply&& other) noexcept {
  // The question being overwritten gets its fallback, or its exchange would keep waiting. Without
  // the self-check, assigning a reply to itself would answer its own question.
  if (this != &other) {
    fallback<RedirectReply>(target_);
    target_ = std::move(other.target_);
  }
  return *this;
}
// A handler may simply let the reply go; the exchange then continues by following the redirect.
RedirectReply::~RedirectReply() { fallback<RedirectReply>(target_); }
void RedirectReply::follow() {
  // Emptying target_ makes further calls and the destructor do nothing. The other replies work the
  // same way.
  if (auto t = std::exchange(target_, nullptr)) t->redirect(true);
}
void RedirectReply::stop() {
  if (auto t = std::exchange(target_, nullptr)) t->redirect(false);
}

ChallengeReply& ChallengeReply::operator=(ChallengeReply&& other) noexcept {
  if (this != &other) {
    fallback<ChallengeReply>(target_);
    target_ = std::move(other.target_);
  }
  return *this;
}
// Unanswered, this acts like cancel().
ChallengeReply::~ChallengeReply() { fallback<ChallengeReply>(target_); }
void ChallengeReply::answer(Credentials credentials) {
  if (auto t = std::exchange(target_, nullptr)) t->challenge(std::move(credentials));
}
// Declines this challenge only: the caller receives the 401 or 407 response, not a Cancelled
// error.
void ChallengeReply::cancel() {
  if (auto t = std::exchange(target_, nullptr)) t->challenge(std::nullopt);
}

TrustReply& TrustReply::operator=(TrustReply&& other) noexcept {
  if (this != &other) {
    fallback<TrustReply>(target_);
    target_ = std::move(other.target_);
  }
  return *this;
}
// Dropping the reply neither accepts nor rejects; the transport is told to use its default
// handling.
TrustReply::~TrustReply() { fallback<TrustReply>(target_); }
void TrustReply::accept() {
  if (auto t = std::exchange(target_, nullptr)) t->trust(TrustDecision::Accept);
}
void TrustReply::reject() {
  if (auto t = std::exchange(target_, nullptr)) t->trust(TrustDecision::Reject);
}
void TrustReply::default_handling() {
  if (auto t = std::exchange(target_, nullptr)) t->trust(TrustDecision::DefaultHandling);
}

}  // namespace qiv_part_http
