// The test server: sockets, threads, request parsing and response writing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "client/http_date.hpp"
#include "messages.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "server_state.hpp"

namespace qiv_part_http::testing {

namespace {

// Folds only ASCII letters, by adding 32 ('C' 67 becomes 'c' 99), so the result does not depend on
// the locale and bytes outside A to Z pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Returns -1 for a non-digit, which percent_decode uses to tell a real escape from a stray percent
// sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so output is never decoded again: "%2541" gives "%41", not "A". A '+'
// becomes a space only where the caller asks, which parse_head does for the query but not for the
// path.
std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the '%'. "%41" gives 4 * 16 + 1 = 65, 'A', while a
    // cut-off "%4" or a malformed "%zz" is copied as it stands. The length test comes first
    // because the digit tests index past i.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The Date header, formatted once per second per thread.
const std::string& date_now() {
  // Starting at -1 forces formatting on the first call. Being per thread, the pair needs no lock,
  // but the returned reference is to text that a later call on the same thread may overwrite.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now = std::time(nullptr);
  if (now != second) {
    second = now;
    text = http_date::format(now);
  }
  return text;
}

// These statuses end at the blank line after the head. write_answer must send neither a body nor
// framing headers for them, or the client would take the extra bytes for the next answer.
bool no_body_status(std::uint16_t status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Parses the head; false (with `status` and `message`) when it must be answered with an error.
struct ParseError {
  std::uint16_t status = 400;
  std::string message;
};

// Fills `in` as it goes, so on an error it may hold only part of the request. `framing`, `length`
// and `expect_continue` are set only once the request line, headers and target have been read, so
// the caller may use them only when nothing is returned.
std::optional<ParseError> parse_head(std::string_view head, Incoming& in, BodyReader::Framing& framing,
                                     std::uint64_t& length, bool& expect_continue) {
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  // The method ends at the first space and the version starts after the last one, so "GET /a b
  // HTTP/1.1" yields the target "/a b". With a single space both searches find the same position,
  // and the line is refused.
  if (sp1 == std::string_view::npos || sp2 == sp1) return ParseError{400, "bad request line"};
  in.method = std::string(line.substr(0, sp1));
  in.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = line.substr(sp2 + 1);
  if (!version.starts_with("HTTP/1.")) return ParseError{400, "bad version"};
  // HTTP/1.0 closes by default and later 1.x versions stay open; a Connection header can change
  // this further down.
  in.keep_alive = version != "HTTP/1.0";

  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    std::string_view h = rest.substr(0, end);
    // The last line may come without its CRLF; the npos case then empties `rest` instead of
    // computing an offset from npos.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (h.empty()) break;
    const auto colon = h.find(':');
    // A colon at position 0 would mean an empty header name, so it is refused like a line without
    // a colon.
    if (colon == std::string_view::npos || colon == 0) return ParseError{400, "bad header"};
    in.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
  }

  std::string_view path = in.target;
  std::string_view query;
  // The target is split at the first '?' before decoding, so an escaped question mark stays in the
  // path: "/a%3Fb?c=1" gives the path "/a?b" and the query "c=1".
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  in.path = percent_decode(path, false);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Separators are found before decoding, so escaped ones remain data: "a=1%262&b" gives a =
    // "1&2" and b = "". Duplicate names are all kept, in order.
    in.query.emplace_back(percent_decode(pair.substr(0, eq), true),
                          eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true));
  }

  framing = BodyReader::Framing::None;
  length = 0;
  expect_continue = false;
  std::optional<std::uint64_t> content_length;
  // Framing is judged only after the whole list has been seen, because Transfer-Encoding and
  // Content-Length may come in either order.
  for (const auto& [name, value] : in.headers) {
    if (ascii_iequal(name, "connection")) {
      const std::string v = lower(value);
      if (v.find("close") != std::string::npos) in.keep_alive = false;
      if (v.find("keep-alive") != std::string::npos && version == "HTTP/1.0") in.keep_alive = true;
    } else if (ascii_iequal(name, "transfer-encoding")) {
      // Only a lone "chunked" is accepted. A list such as "gzip, chunked" is refused, since the
      // body reader is only told about chunked or fixed-length framing.
      if (!ascii_iequal(trim(value), "chunked")) return ParseError{400, "unsupported transfer encoding"};
      framing = BodyReader::Framing::Chunked;
    } else if (ascii_iequal(name, "content-length")) {
      auto n = qiv_process::parse_number<std::uint64_t>(trim(value));
      // A repeated Content-Length is accepted when the values agree, so 5 and 5 pass but 5 and 6
      // are refused: the end of the body would be ambiguous.
      if (!n || (content_length && *content_length != *n)) return ParseError{400, "bad content length"};
      content_length = n;
    } else if (ascii_iequal(name, "expect")) {
      if (ascii_iequal(trim(value), "100-continue")) expect_continue = true;
    }
  }
  // With both headers present, two readers could disagree about where the body ends, so the
  // request is refused rather than one header preferred.
  if (framing == BodyReader::Framing::Chunked && content_length) return ParseError{400, "bad content length"};
  // A Content-Length of 0 keeps the None framing, the same as having no body at all.
  if (framing == BodyReader::Framing::None && content_length && *content_length > 0) {
    framing = BodyReader::Framing::Length;
    length = *content_length;
  }
  return std::nullopt;
}

// Returns false when a send or the stream fails; serve then drops the connection, since the client
// may hold half an answer.
bool write_answer(Connection& c, const Incoming& in, Answer& a) {
  const bool head_only = in.method == "HEAD";
  const bool bodiless = no_body_status(a.status);
  std::string out;
  out.reserve(256 + (head_only || bodiless ? 0 : a.body.size()));
  out += fmt::format("HTTP/1.1 {} {}\r\nDate: {}\r\nServer: qiv-part-http test server\r\n", a.status, reason(a.status), date_now());
  for (const auto& [name, value] : a.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // A stream without a length writes its own chunks; this function adds only the header and the
  // final zero-size chunk.
  const bool chunked = a.stream && !a.length;
  if (!bodiless) {
    // A HEAD answer states the length a GET would get but carries no body (and no chunking).
    if (!a.stream) {
      out += fmt::format("Content-Length: {}\r\n", a.body.size());
    } else if (a.length) {
      out += fmt::format("Content-Length: {}\r\n", *a.length);
    } else if (!head_only) {
      out += "Transfer-Encoding: chunked\r\n";
    }
  }
  if (a.close || !in.keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  // For HEAD the stream is never called, so a route may attach one without checking the method.
  if (head_only || bodiless) return c.send_all(out);
  if (!a.stream) {
    out += a.body;
    return c.send_all(out);
  }
  if (!c.send_all(out)) return false;
  // A failed stream returns before the zero-size chunk is sent, so the client sees a truncated
  // body instead of a complete one.
  if (!a.stream(c)) return false;
  return !chunked || c.send_all("0\r\n\r\n");
}

// Runs one connection from first request to last on its worker thread. It returns when the peer
// closes, a head is too large or malformed, a send fails, either side asked to close, or the
// server is stopping. The worker closes the descriptor afterwards.
void serve(Server::State& server, int fd) {
  Connection c(fd);
  std::string head;
  for (;;) {
    const auto got = c.read_head(head);
    if (got == Connection::HeadResult::Closed) return;
    if (got == Connection::HeadResult::TooLarge) {
      qiv_process::log::debug(messages::log_target_server, "request head too large");
      return;
    }
    Incoming in;
    BodyReader::Framing framing;
    std::uint64_t length;
    bool expect_continue;
    if (auto error = parse_head(head, in, framing, length, expect_continue)) {
      // The body's extent is unknown: answer and close.
      Answer a = text(error->status, error->message);
      a.close = true;
      in.keep_alive = false;
      write_answer(c, in, a);
      return;
    }
    {
      // Gives the key the leading slash that Server::hits also adds, so both sides look up the
      // same string. The count rises before the route runs, so a request counts even if its answer
      // later fails to send.
      std::string path = in.path.empty() || in.path.front() != '/' ? "/" + in.path : in.path;
      std::lock_guard lock(server.mutex);
      ++server.hits[path];
    }
    // Must go out before the body is read, since a client that sent Expect may hold the body back
    // until it sees this.
    if (expect_continue && !c.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return;
    BodyReader body(c, framing, length);
    Exchange x{server, c, in, body};
    Answer a = route(x);
    // The 101 has already been written, so write_answer must not run; the echo keeps the
    // connection until it ends.
    if (a.upgraded) return websocket_echo(server, c);
    // Whatever the route did not read goes, so the next request starts at its own head.
    if (!a.close && !body.drain()) {
      a = text(400, "bad request body");
      a.close = true;
    }
    // The order matters: the answer is written first, and only then do the close conditions decide
    // whether another head is read.
    if (!write_answer(c, in, a) || a.close || !in.keep_alive) return;
    if (server.stopped()) return;
  }
}

}  // namespace

// Matches names exactly, including case, and returns the first of any duplicates. The pointer is
// into `query` and lasts only as long as that list is unchanged.
const std::string* Incoming::query_value(std::string_view name) const noexcept {
  for (const auto& [n, v] : query)
    if (n == name) return &v;
  return nullptr;
}

// Gives the fallback both for a missing parameter and for one that is not a number, so "n=abc"
// behaves as if n were absent.
std::uint64_t Incoming::query_u64(std::string_view name, std::uint64_t fallback) const noexcept {
  const std::string* v = query_value(name);
  if (!v) return fallback;
  return qiv_process::parse_number<std::uint64_t>(*v).value_or(fallback);
}

std::optional<std::string_view> Incoming::header(std::string_view name) const noexcept {
  if (const auto* v = find_header(headers, name)) return *v;
  return std::nullopt;
}

// Each byte depends on its absolute position, so a range can be checked without the whole body:
// pattern(5, 3) equals bytes 5 to 7 of pattern(0, 8).
Bytes pattern(std::uint64_t offset, std::size_t length) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = pattern_byte(offset + i);
  return out;
}

Server::Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Binds and listens before the accepting thread starts, so a client may connect as soon as this
// returns. Failing to open, bind or listen panics, so the caller never gets a null server.
std::unique_ptr<Server> Server::start(std::uint16_t port) {
  auto state = std::make_shared<State>();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) qiv_process::panic("qiv-part-http: the test server cannot open a socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    ::close(fd);
    qiv_process::panic(fmt::format("qiv-part-http: the test server cannot listen on 127.0.0.1:{}", port));
  }
  // Port 0 lets the kernel choose, so the real port is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  state->listen_fd = fd;
  state->port = ntohs(addr.sin_port);

  // The threads hold a plain pointer: a shared one kept by a thread that State itself owns would
  // keep State alive. It stays valid because ~Server joins them all before releasing its state.
  State* s = state.get();
  state->acceptor = std::thread([s] {
    pthread_setname_np(pthread_self(), "qiv-http-test-s");
    for (;;) {
      const int client = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Taken only after accept returns, so a thread waiting for a client does not block everyone
      // else who needs the state.
      std::lock_guard lock(s->mutex);
      // Reap finished connections so that their threads do not pile up.
      for (auto it = s->workers.begin(); it != s->workers.end();) {
        // `done` is set under this lock as the worker's last step, so a worker seen as done no
        // longer needs the lock, and joining it here while holding the lock cannot deadlock.
        if (it->done) {
          it->thread.join();
          it = s->workers.erase(it);
        } else {
          ++it;
        }
      }
      // Checked under the lock that also covers adding a worker. Either the destructor finds the
      // new worker in the list and shuts its socket, or this sees `stopping` and adds none.
      if (s->stopping) {
        if (client >= 0) ::close(client);
        return;
      }
      if (client < 0) continue;
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto& worker = s->workers.emplace_back();
      worker.fd = client;
      // A list keeps its elements in place while others are erased or the list is swapped, so the
      // worker can hold this pointer; a vector would move them.
      State::Worker* w = &worker;
      worker.thread = std::thread([s, w, client] {
        pthread_setname_np(pthread_self(), "qiv-http-test-c");
        qiv_process::guard([&] { serve(*s, client); });
        std::lock_guard lock(s->mutex);
        ::close(client);
        // Closing and clearing happen under the lock together, so the destructor cannot shut down
        // a descriptor number the system has since given to something else.
        w->fd = -1;
        w->done = true;
      });
    }
  });
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

// First sets `stopping` and shuts the client sockets, which ends blocked reads, then wakes routes
// that are waiting, then ends the accepting thread, and last joins the workers. The acceptor goes
// before the workers so that no new one can appear while they are joined.
Server::~Server() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (auto& w : s.workers)
      if (w.fd >= 0) ::shutdown(w.fd, SHUT_RDWR);
  }
  s.stop_cv.notify_all();
  // Wake the accepting thread with a connection of our own (waiting at most 200 ms for it).
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 200);
    }
    ::close(fd);
  }
  // If the wake-up connection could not be made, shutting the listener ends accept() too.
  ::shutdown(s.listen_fd, SHUT_RDWR);
  // The listener is closed only after this join, so the accepting thread never calls accept on a
  // closed or reused descriptor.
  if (s.acceptor.joinable()) s.acceptor.join();
  ::close(s.listen_fd);
  std::list<State::Worker> workers;
  {
    std::lock_guard lock(s.mutex);
    // Moves the list out so that the joins run without the lock, which each worker needs for its
    // last step. The swap keeps the elements' addresses, so the workers' pointers still hold.
    workers.swap(s.workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

std::string Server::address() const { return fmt::format("127.0.0.1:{}", state_->port); }
std::uint16_t Server::port() const noexcept { return state_->port; }

std::string Server::url(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("http://{}/{}", address(), path);
}

std::string Server::ws_url(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("ws://{}/{}", address(), path);
}

// Brings the path to the form serve counts under: "a", "/a" and "//a" all look up "/a". Keys are
// decoded paths without the query, and a path never requested gives 0 without adding an entry.
unsigned Server::hits(std::string_view path) const {
  std::string key(path);
  while (key.size() > 1 && key.starts_with("//")) key.erase(0, 1);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  std::lock_guard lock(state_->mutex);
  auto it = state_->hits.find(key);
  return it == state_->hits.end() ? 0 : it->second;
}

}  // namespace qiv_part_http::testing
