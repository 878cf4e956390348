#include "engine.hpp"

#include <pthread.h>
#include <signal.h>

#include "client/transport_thread.hpp"
#include "errors.hpp"
#include "messages.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_part_http::curl {

namespace {
constexpr std::size_t spare_limit = 512;
}

Engine& Engine::get() {
  // Never destroyed: the thread runs for the life of the process.
  static Engine* engine = new Engine();
  return *engine;
}

Engine::Engine() {
  global_init();
  multi_ = curl_multi_init();
  if (!multi_) qiv_process::panic("qiv-part-http: libcurl could not create a multi handle");
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  std::thread thread([this] { run(); });
  thread_id_ = thread.get_id();
  thread.detach();
}

void Engine::post(Command command) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = inbox_.empty();
    inbox_.push_back(std::move(command));
  }
  // The thread drains the whole inbox per wake, so only the first command needs one, and one
  // posted by the thread itself is drained before it waits again.
  if (first && !on_engine_thread()) curl_multi_wakeup(multi_);
}

CURL* Engine::take_handle() {
  if (spare_.empty()) return curl_easy_init();
  CURL* easy = spare_.back();
  spare_.pop_back();
  return easy;
}

void Engine::give_back(CURL* easy) {
  if (!easy) return;
  if (spare_.size() >= spare_limit) {
    curl_easy_cleanup(easy);
    return;
  }
  curl_easy_reset(easy);
  spare_.push_back(easy);
}

bool Engine::add(CURL* easy, std::shared_ptr<Driven> owner) {
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  running_[easy] = std::move(owner);
  return true;
}

void Engine::remove(CURL* easy) {
  if (running_.erase(easy) > 0) curl_multi_remove_handle(multi_, easy);
}

void Engine::watch(int fd, short events, std::shared_ptr<Driven> owner) { watched_[fd] = {events, std::move(owner)}; }
void Engine::unwatch(int fd) { watched_.erase(fd); }

void Engine::set_busy(Driven* key, std::shared_ptr<Driven> owner) {
  if (owner) {
    busy_[key] = std::move(owner);
  } else {
    busy_.erase(key);
  }
}

void Engine::set_max_host_connections(long n) { curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, n); }

void Engine::finish_done() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = running_.find(message->easy_handle);
    if (it == running_.end()) continue;
    std::shared_ptr<Driven> owner = it->second;
    const CURLcode result = message->data.result;
    qiv_process::guard([&] { owner->done(result); });
  }
}

void Engine::run() {
  pthread_setname_np(pthread_self(), "qiv-http");
  detail::mark_transport_thread();
  // A peer that closes while we write must not end the process (NOSIGNAL covers curl's own
  // sends; this covers everything else on the thread).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::vector<Command> commands;
  std::vector<curl_waitfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      commands.swap(inbox_);
    }
    for (auto& command : commands) qiv_process::guard([&] { command(); });
    commands.clear();

    int running = 0;
    qiv_process::guard([&] { curl_multi_perform(multi_, &running); });
    qiv_process::guard([&] { finish_done(); });

    if (!busy_.empty()) {
      std::vector<std::shared_ptr<Driven>> busy;
      for (const auto& [key, owner] : busy_) busy.push_back(owner);
      for (auto& owner : busy) qiv_process::guard([&] { owner->pump(); });
    }

    fds.clear();
    for (const auto& [fd, watch] : watched_) fds.push_back(curl_waitfd{fd, watch.first, 0});
    int ready = 0;
    // Connections being made on their own multi handles are looked at often instead of
    // through their sockets.
    bool queued;
    {
      std::lock_guard lock(mutex_);
      queued = !inbox_.empty();
    }
    curl_multi_poll(multi_, fds.data(), static_cast<unsigned>(fds.size()), queued ? 0 : busy_.empty() ? 1000 : 5, &ready);
    for (const auto& w : fds) {
      if (w.revents == 0) continue;
      auto it = watched_.find(w.fd);
      if (it == watched_.end()) continue;
      std::shared_ptr<Driven> owner = it->second.second;
      qiv_process::guard([&] { owner->socket_ready(w.revents); });
    }
  }
}

}  // namespace qiv_part_http::curl
