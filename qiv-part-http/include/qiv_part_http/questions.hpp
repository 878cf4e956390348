#pragma once
// Questions an exchange puts to the application: follow a redirect, answer an authentication
// challenge, trust a server. Each handler receives a reply object that it may answer at once or
// later from any thread; a reply dropped unanswered takes the default (follow, cancel, default
// handling). While a question is open the request time-out is held; the resource time-out runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qiv_part_http/headers.hpp"
#include "qiv_part_http/method.hpp"
#include "qiv_part_http/transport.hpp"

namespace qiv_part_http {

namespace detail {
class ReplyTarget;  // the exchange waiting for the reply
}

struct RedirectInfo {
  std::uint16_t status = 0;
  std::string from;
  std::string to;       // resolved location
  Method method;        // of the follow-up request
  Headers headers;      // of the redirect response
};

class RedirectReply {
public:
  explicit RedirectReply(std::shared_ptr<detail::ReplyTarget> target) noexcept : target_(std::move(target)) {}
  RedirectReply(RedirectReply&&) noexcept = default;
  RedirectReply& operator=(RedirectReply&&) noexcept;
  ~RedirectReply();
  void follow();
  // The redirect response becomes the result.
  void stop();

private:
  std::shared_ptr<detail::ReplyTarget> target_;
};

struct Challenge {
  std::string scheme;  // as sent ("Basic", "Digest", "Bearer", ...)
  std::string realm;
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, values unquoted
  std::uint16_t status = 401;  // 407 for a proxy
  unsigned previous_failures = 0;
  std::string url;

  const std::string* param(std::string_view name) const noexcept;
};

// For Bearer the password is the token.
struct Credentials {
  std::string user;
  std::string password;
};

class ChallengeReply {
public:
  explicit ChallengeReply(std::shared_ptr<detail::ReplyTarget> target) noexcept : target_(std::move(target)) {}
  ChallengeReply(ChallengeReply&&) noexcept = default;
  ChallengeReply& operator=(ChallengeReply&&) noexcept;
  ~ChallengeReply();
  void answer(Credentials credentials);
  // Gives up: the 401 or 407 response becomes the result.
  void cancel();

private:
  std::shared_ptr<detail::ReplyTarget> target_;
};

class TrustReply {
public:
  explicit TrustReply(std::shared_ptr<detail::ReplyTarget> target) noexcept : target_(std::move(target)) {}
  TrustReply(TrustReply&&) noexcept = default;
  TrustReply& operator=(TrustReply&&) noexcept;
  ~TrustReply();
  // Trusts this server's key for the retry of this exchange.
  void accept();
  // Ends the exchange as cancelled.
  void reject();
  // The verification's own outcome: the TLS failure.
  void default_handling();

private:
  std::shared_ptr<detail::ReplyTarget> target_;
};

using RedirectHandler = std::function<void(const RedirectInfo&, RedirectReply)>;
using ChallengeHandler = std::function<void(const Challenge&, ChallengeReply)>;
using TrustHandler = std::function<void(const TrustQuestion&, TrustReply)>;

}  // namespace qiv_part_http
