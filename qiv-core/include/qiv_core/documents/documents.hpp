#pragma once
// Files asked to be opened from outside: on the command line, by a second launch, by the
// system, by automation. Requests queue in a process-wide queue (any thread) and are delivered
// on the main thread to the open-files handler; without one they wait.
//
// A second launch's arguments reach the running instance through `forward_launch_args` (the
// backend's command-line handler) and the system's open requests through `request_open_files`.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_core::documents {

using OpenFilesHandler = std::function<void(const std::vector<std::string>& paths)>;

// The texts the launch rules collect from arguments (the program name not included):
// "--qiv-open-files" takes every remaining argument; "--qiv-open-url" / "--qiv-open-file" take
// the next one; an argument not starting with "-" is taken when it contains "://" or names an
// existing regular file.
std::vector<std::string> collect_launch_args(std::span<const std::string> args);
// The process's own arguments through the rules, once per process (later calls: empty).
std::vector<std::string> take_launch_files();
// A second launch's arguments: collected, requested, and the focused (else primary) window
// focused.
void forward_launch_args(std::span<const std::string> args);

// Paths and "file:" links stay; other scheme links that are not absolute paths go to the link
// queue; empty texts are dropped. Any thread.
void request_open_files(std::vector<std::string> texts);
// Main thread: hands queued batches, oldest first, to the handler while one is registered.
void drain_open_files();
void set_open_files_handler(OpenFilesHandler handler);
std::size_t pending_batches();

// The application's link for a path: $QIV_APP_SCHEME (else "travel") + "://" + path.
std::string launch_link(std::string_view path);

// A text starting with a URL scheme ("ab+c.d:" — two or more scheme characters and ":").
bool has_url_scheme(std::string_view text);

namespace testing {
void reset();  // empties the queue, forgets the handler, allows take_launch_files again
}

}  // namespace qiv_core::documents
