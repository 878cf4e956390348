// The loopback server: binding (and re-binding), one connection at a time, line framing with
// the 1 MiB cap, the token check, memory_watch, and replies written under the writer's mutex.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_script/memory.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script/server.hpp"
#include "qiv_script_protocol/request.hpp"

namespace qiv_script {
namespace {

using namespace std::chrono_literals;
using qiv_script_protocol::Request;
namespace pm = qiv_script_protocol::messages;

// Where the process's own server tells waiters how it fared: port is set once it listens, given_up
// once it stops trying.
struct Listening {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<std::uint16_t> port;
  bool given_up = false;
};
Listening& listening() {
  // Never freed, so the detached server thread can still reach it while statics are being
  // destroyed.
  static Listening* l = new Listening();
  return *l;
}

std::string error_text(int err) { return std::strerror(err); }

// A listener on 127.0.0.1:port, or the errno of what failed.
struct Bound {
  int fd = -1;
  int error = 0;
};
Bound bind_once(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errno};
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return {-1, err};
  }
  return {fd, 0};
}

// Asks the socket itself, since a request for port 0 lets the system choose the number.
std::optional<std::uint16_t> bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return ntohs(addr.sin_port);
}

// Binds, retrying every 250 ms for 15 s while the port is busy. -1 and the last error after that.
Bound bind_with_retry(std::uint16_t port) {
  auto c = clock();
  const auto first = c->now();
  while (true) {
    Bound b = bind_once(port);
    if (b.fd >= 0) return b;
    // Checked after an attempt, so at least one is made. If binding took no time, tries at 0, 250,
    // ... 15000 ms would make 61. Whatever the error, the loop tries again.
    if (c->now() - first >= 15s) return b;
    qiv_process::log::warn(messages::kTarget, "qiv-script: 127.0.0.1:{} still busy ({}) — waiting for it", port,
                           error_text(b.error));
    c->sleep_for(250ms);
  }
}

// The process's server publishes its port; stoppable servers (tests, benchmarks) only log it.
void announce(int fd, bool publish) {
  auto port = bound_port(fd);
  if (publish) {
    {
      std::lock_guard guard(listening().lock);
      listening().port = port;
    }
    listening().changed.notify_all();
  }
  qiv_process::log::info(messages::kTarget, "qiv-script: listening on 127.0.0.1:{}", port ? *port : 0);
}

void give_up() {
  {
    std::lock_guard guard(listening().lock);
    listening().given_up = true;
  }
  listening().changed.notify_all();
}

// The connection's writer, shared with its memory watch.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  bool write(const std::string& line) {
    // Held for the whole line, so a memory sample and a step's reply cannot mix their bytes.
    std::lock_guard guard(lock_);
    if (broken_) return false;
    std::size_t sent = 0;
    while (sent < line.size()) {
      // MSG_NOSIGNAL: a driver that hangs up mid-reply gives EPIPE, not SIGPIPE.
      ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A failed or timed-out send may have left half a line on the wire. The flag is never
        // cleared, so nothing more is written after the fragment.
        broken_ = true;
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  std::mutex lock_;
  int fd_;
  bool broken_ = false;
};

std::string reply_line(const Reply& reply) { return qiv_script_protocol::encode_reply(reply) + "\n"; }

// Owns the accepted descriptor and closes it at the end. The token is held by reference, so the
// caller's string must outlive the connection.
class Connection {
 public:
  Connection(int fd, const std::string& token) : fd_(fd), token_(token), writer_(std::make_shared<Writer>(fd)) {}
  ~Connection() {
    // Joins the watch thread before the close. Otherwise a late sample could go to a descriptor
    // number the system had already given to something else.
    watch_.reset();
    ::close(fd_);
  }

  void serve() {
    char buffer[8192];
    while (true) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::string_view chunk(buffer, static_cast<std::size_t>(n));
      // One recv may hold several lines or part of one. From "ab\ncd", "ab" is finished and
      // answered while "cd" waits in line_ for the next recv.
      while (!chunk.empty()) {
        auto newline = chunk.find('\n');
        // Without a newline the length is npos, so substr yields the whole rest of the chunk.
        take(chunk.substr(0, newline));
        if (newline == std::string_view::npos) break;
        chunk.remove_prefix(newline + 1);
        if (!end_line()) return;
      }
    }
  }

 private:
  // Part of a line; past 1 MiB the rest of the line is dropped.
  void take(std::string_view part) {
    if (overlong_) return;
    // A line of exactly kMaxLineBytes still fits, as the newline is not counted. Checking before
    // the append keeps line_ from growing past the cap.
    if (line_.size() + part.size() > qiv_script_protocol::kMaxLineBytes) {
      overlong_ = true;
      line_.clear();
      line_.shrink_to_fit();
      return;
    }
    line_.append(part);
  }

  // False when the driver is gone.
  bool end_line() {
    Reply reply;
    // The overlong line gets its error only here, when its newline arrives, so each line has one
    // reply and the next starts fresh.
    if (overlong_) {
      overlong_ = false;
      reply = Reply::fail(std::string(pm::kLineTooLong), false);
    } else {
      reply = handle(line_);
    }
    line_.clear();
    // Small buffers are kept for the next line; after a large one the request to shrink stops the
    // connection from holding that memory.
    if (line_.capacity() > 65536) line_.shrink_to_fit();
    return writer_->write(reply_line(reply));
  }

  Reply handle(std::string_view line) {
    auto request = qiv_script_protocol::decode_request(line);
    if (!request) return Reply::fail(request.error(), false);
    // Comes before the logging and the step, so a request with the wrong token neither runs nor
    // appears in the step log.
    if (!qiv_script_protocol::same_token(request->token, token_)) return Reply::fail(std::string(pm::kBadToken), false);
    const Step& step = request->step;
    if (qiv_process::log::enabled(qiv_process::Level::Debug)) {
      auto refs = step.element_references();
      qiv_process::log::debug(messages::kTarget, "qiv-script: step {}{}{}", step.op(), refs.empty() ? "" : " ",
                              refs.empty() ? std::string() : refs.front());
    }
    // Handled on the server thread, because the watch belongs to this connection; other steps go
    // through the waiting loop.
    if (const auto* watch = step.get<Step::MemoryWatch>()) return memory_watch(watch->interval_ms);
    return run_step_with_wait(step);
  }

  // An interval of 0 turns the watch off; otherwise 100 to 60000 ms is accepted. A refused value
  // such as 99 leaves a running watch as it was.
  Reply memory_watch(std::uint64_t interval) {
    if (interval != 0 && (interval < 100 || interval > 60000))
      return Reply::fail(std::string(messages::kWatchInterval), false);
    // Stops and joins the old watch, including its last sample, before a new one starts, so two
    // never run at once.
    watch_.reset();
    if (interval != 0) {
      // The callback shares ownership of the writer, so the writer lives as long as the watch can
      // call it.
      auto writer = writer_;
      watch_ = memory_watch::Watch::start([writer](const std::string& line) { return writer->write(line); },
                                          std::chrono::milliseconds(interval));
    }
    return Reply::success();
  }

  int fd_;
  const std::string& token_;
  std::shared_ptr<Writer> writer_;
  std::unique_ptr<memory_watch::Watch> watch_;
  std::string line_;
  bool overlong_ = false;
};

// TCP_NODELAY sends short reply lines without delay. The send timeout of 15 s keeps a driver that
// stops reading from blocking a writer forever.
void tune(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval timeout{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

std::optional<std::uint16_t> listening_port() {
  std::lock_guard guard(listening().lock);
  return listening().port;
}

std::optional<std::uint16_t> wait_until_listening(std::chrono::milliseconds timeout) {
  std::unique_lock guard(listening().lock);
  // The predicate also covers a server that listened or gave up before the call. Giving up ends
  // the wait early, normally with an empty result.
  listening().changed.wait_for(guard, timeout, [] { return listening().port || listening().given_up; });
  return listening().port;
}

namespace {

// Serves connections on a bound listener until it cannot be replaced, or until `control`
// (a stoppable server) says stop.
void accept_loop(Bound listener, std::uint16_t port, const std::string& token, ServerThread::Control* control) {
  auto c = clock();
  // Port 0 asked for any port: a replacement listener takes the one first given.
  if (auto real = bound_port(listener.fd)) port = *real;
  if (control) control->listener.store(listener.fd);
  announce(listener.fd, control == nullptr);
  while (true) {
    int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    // Tested before the result of accept4, because stopping shuts the listener down and makes
    // accept4 fail. That failure must not lead to the reopening below.
    if (control && control->stopping.load()) {
      if (fd >= 0) ::close(fd);
      ::close(listener.fd);
      return;
    }
    if (fd < 0) {
      // These concern a signal or a single client that left early; the listener itself still
      // works.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      qiv_process::log::warn(messages::kTarget, "qiv-script: accept failed ({}); reopening the listener",
                             error_text(errno));
      ::close(listener.fd);
      c->sleep_for(250ms);
      listener = bind_with_retry(port);
      if (listener.fd < 0) {
        qiv_process::log::error(messages::kTarget,
                                "qiv-script: replacement listener also failed ({}); stopping the script server",
                                error_text(listener.error));
        // Wakes those in wait_until_listening. A stoppable server does not touch the shared state.
        if (!control) give_up();
        return;
      }
      // The destructor shuts down whatever descriptor is stored here, so a replacement has to be
      // stored as well.
      if (control) control->listener.store(listener.fd);
      announce(listener.fd, control == nullptr);
      continue;
    }
    tune(fd);
    if (control) {
      control->connection.store(fd);
      // A stop between the check above and the store saw no connection to shut down.
      if (control->stopping.load()) {
        ::close(fd);
        ::close(listener.fd);
        return;
      }
    }
    // Runs until this driver leaves, so the next one waits in the listen backlog. The temporary
    // closes fd at the end of the statement.
    Connection(fd, token).serve();
    if (control) control->connection.store(-1);
  }
}

}  // namespace

void serve(std::uint16_t port, std::string token) {
  clock()->sleep_for(300ms);
  Bound listener = bind_with_retry(port);
  if (listener.fd < 0) {
    qiv_process::log::error(messages::kTarget,
                            "qiv-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO qivscript engine; "
                            "anything driving this port is reaching a DIFFERENT process",
                            port, error_text(listener.error));
    give_up();
    return;
  }
  accept_loop(listener, port, token, nullptr);
}

std::unique_ptr<ServerThread> ServerThread::start(std::uint16_t port, std::string token) {
  // Tried once on the caller's thread, so a busy port gives nullptr at once instead of 15 s of
  // retries.
  Bound listener = bind_once(port);
  if (listener.fd < 0) return nullptr;
  std::unique_ptr<ServerThread> server(new ServerThread());
  server->port_ = bound_port(listener.fd).value_or(port);
  server->token_ = std::move(token);
  // Known before the thread runs, so a server stopped at once still shuts its listener down.
  server->control_.listener.store(listener.fd);
  server->thread_ = std::thread([raw = server.get(), listener] {
    try {
      accept_loop(listener, raw->port_, raw->token_, &raw->control_);
    } catch (...) {
      qiv_process::log::error(messages::kTarget, "qiv-script: the server stopped");
    }
  });
  return server;
}

ServerThread::~ServerThread() {
  // Must come before the shutdowns: the thread they wake looks at this flag to tell a stop from a
  // failed listener.
  control_.stopping.store(true);
  if (int fd = control_.listener.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (int fd = control_.connection.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  // The thread uses token_ and control_ through a raw pointer, so it has to end before they are
  // destroyed.
  if (thread_.joinable()) thread_.join();
}

}  // namespace qiv_script
