// Files to open: the launch arguments, the process-wide queue and its delivery.
#include "qiv_core/documents/documents.hpp"

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "qiv_core/documents/urls.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/env.hpp"
#include "qiv_reactive/poster.hpp"

namespace qiv_core::documents {
namespace {

// One batch holds the files of one request, so the handler receives them together. The lock guards
// the deque because requests may come from other threads.
struct Pending {
  std::mutex lock;
  std::deque<std::vector<std::string>> batches;
};
Pending& pending() {
  static Pending p;
  return p;
}

std::atomic<bool> g_launch_files_taken{false};

// The handler belongs to the thread that set it. Draining on another thread finds an empty handler
// and leaves the queue alone.
OpenFilesHandler& handler() {
  thread_local OpenFilesHandler h;
  return h;
}

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::vector<std::string> process_args() {
  // Linux gives the arguments here as NUL-terminated strings. If the file can't be read, the text
  // is empty and so is the result.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto nul = all.find('\0', start);
    // Accepts a last argument without its NUL. Empty arguments in the middle are kept.
    if (nul == std::string::npos) nul = all.size();
    args.push_back(all.substr(start, nul - start));
    start = nul + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program name
  return args;
}

bool starts_with_file_scheme(std::string_view text) {
  if (text.size() < 5) return false;
  std::string head(text.substr(0, 5));
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head == "file:";
}

}  // namespace

bool has_url_scheme(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    char c = text[n];
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '-' || c == '.';
    if (!scheme_char) break;
    ++n;
  }
  // Two characters are the minimum before the colon, so "C:\notes" (n = 1) counts as a path while
  // "mailto:x" (n = 6) counts as a URL.
  return n >= 2 && n < text.size() && text[n] == ':';
}

std::vector<std::string> collect_launch_args(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--qiv-open-files") {
      // Everything after this flag is taken as it stands, even text that starts with a dash.
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a == "--qiv-open-url" || a == "--qiv-open-file") {
      // The ++i consumes the value so the loop doesn't look at it again. A flag with no value
      // after it adds nothing.
      if (i + 1 < args.size()) out.push_back(args[++i]);
      continue;
    }
    if (a.starts_with("-")) continue;
    if (a.find("://") != std::string::npos || regular_file(a)) out.push_back(a);
  }
  return out;
}

std::vector<std::string> take_launch_files() {
  // The exchange lets just the first caller in the process get the launch files; later callers get
  // an empty list.
  if (g_launch_files_taken.exchange(true)) return {};
  auto args = process_args();
  return collect_launch_args(args);
}

void forward_launch_args(std::span<const std::string> args) {
  request_open_files(collect_launch_args(args));
  if (auto focused = windows::focused_window()) {
    focused->focus();
  } else if (auto primary = windows::initial_window()) {
    primary->focus();
  }
}

void request_open_files(std::vector<std::string> texts) {
  std::vector<std::string> files;
  for (auto& t : texts) {
    if (t.empty()) continue;
    // Links go to the URL queue, while "file:" URLs stay with the files, in any letter case.
    if (has_url_scheme(t) && !starts_with_file_scheme(t) && !t.starts_with("/")) {
      urls::request_open_url(std::move(t));
      continue;
    }
    files.push_back(std::move(t));
  }
  if (files.empty()) return;
  {
    std::lock_guard guard(pending().lock);
    pending().batches.push_back(std::move(files));
  }
  // Posted after the lock is released. Without a main poster the batch stays queued until
  // something drains it.
  if (qiv_reactive::has_main_poster()) qiv_reactive::on_main([] { drain_open_files(); });
}

void drain_open_files() {
  while (true) {
    // Checked before a batch is popped, so files that arrive before a handler is set are kept. It
    // is checked again on each round because a handler may clear itself.
    if (!handler()) return;
    std::vector<std::string> batch;
    {
      // The lock covers just the pop. The handler runs outside it and may request more files,
      // which this loop then picks up.
      std::lock_guard guard(pending().lock);
      if (pending().batches.empty()) return;
      batch = std::move(pending().batches.front());
      pending().batches.pop_front();
    }
    OpenFilesHandler h = handler();  // a handler may replace itself
    h(batch);
  }
}

void set_open_files_handler(OpenFilesHandler h) { handler() = std::move(h); }

std::size_t pending_batches() {
  std::lock_guard guard(pending().lock);
  return pending().batches.size();
}

std::string launch_link(std::string_view path) {
  auto scheme = qiv_process::env("QIV_APP_SCHEME");
  std::string s = scheme && !scheme->empty() ? *scheme : "travel";
  return s + "://" + std::string(path);
}

namespace testing {
void reset() {
  {
    std::lock_guard guard(pending().lock);
    pending().batches.clear();
  }
  handler() = nullptr;
  g_launch_files_taken.store(false);
}
}  // namespace testing

}  // namespace qiv_core::documents
