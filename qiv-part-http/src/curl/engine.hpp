#pragma once
// The process-wide libcurl engine: one thread, "qiv-http", drives one multi handle. Every
// easy-handle call happens on that thread; other threads hand it work as commands and wake it
// with curl_multi_wakeup.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qiv_part_http::curl {

// Something driven by the engine: an HTTP exchange or a WebSocket.
class Driven {
public:
  virtual ~Driven() = default;
  // The easy handle finished (on the engine thread).
  virtual void done(CURLcode result) = 0;
  // A WebSocket's socket is ready (the events curl_multi_poll reported).
  virtual void socket_ready(short revents) { (void)revents; }
  // Called on every turn while registered as busy (a WebSocket connecting on a multi handle
  // of its own, so that no other transfer's connection upkeep can close it later).
  virtual void pump() {}
};

class Engine {
public:
  using Command = std::move_only_function<void()>;

  static Engine& get();

  // Runs the command on the engine thread. Any thread.
  void post(Command command);
  bool on_engine_thread() const noexcept { return std::this_thread::get_id() == thread_id_; }

  // Engine thread only.
  CURL* take_handle();
  void give_back(CURL* easy);
  bool add(CURL* easy, std::shared_ptr<Driven> owner);
  void remove(CURL* easy);
  void watch(int fd, short events, std::shared_ptr<Driven> owner);
  void unwatch(int fd);
  void set_busy(Driven* key, std::shared_ptr<Driven> owner);  // owner null: no longer busy
  CURLM* multi() const noexcept { return multi_; }
  void set_max_host_connections(long n);

private:
  Engine();
  void run();
  void finish_done();

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> inbox_;
  std::thread::id thread_id_;
  // Engine thread only.
  std::unordered_map<CURL*, std::shared_ptr<Driven>> running_;
  std::unordered_map<int, std::pair<short, std::shared_ptr<Driven>>> watched_;
  std::unordered_map<Driven*, std::shared_ptr<Driven>> busy_;
  std::vector<CURL*> spare_;
};

}  // namespace qiv_part_http::curl
