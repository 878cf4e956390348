// Links and shared text: their queues, delivery and the web-link finder.
#include "qiv_core/documents/urls.hpp"

#include "qiv_core/nav/nav.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "documents/text_scan.hpp"
#include "qiv_process/routes.hpp"
#include "qiv_reactive/poster.hpp"

namespace qiv_core {
namespace {

// Each operation takes the lock itself. pop tests and removes in one locked step, so two drains
// can't both take the same item.
struct Queue {
  std::mutex lock;
  std::deque<std::string> items;

  void push(std::string s) {
    std::lock_guard guard(lock);
    items.push_back(std::move(s));
  }
  std::optional<std::string> pop() {
    std::lock_guard guard(lock);
    if (items.empty()) return std::nullopt;
    auto s = std::move(items.front());
    items.pop_front();
    return s;
  }
  std::size_t size() {
    std::lock_guard guard(lock);
    return items.size();
  }
};

Queue& pending() {
  static Queue q;
  return q;
}
Queue& shared() {
  static Queue q;
  return q;
}

// Handlers are per thread, unlike the two process-wide queues. The shared_ptr keeps a handler
// alive while it runs, even if the list changes under it.
struct Handlers {
  std::vector<std::shared_ptr<const urls::LinkHandler>> links;
  std::vector<std::shared_ptr<const urls::SharedTextHandler>> shared;
};
Handlers& handlers() {
  thread_local Handlers h;
  return h;
}

// Without a main poster nothing is scheduled and the item waits in its queue for a later drain.
void post_if_possible(void (*fn)()) {
  if (qiv_reactive::has_main_poster()) qiv_reactive::on_main([fn] { fn(); });
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Only the text is folded to lower case, so the prefix must be given in lower case. The position
// must not exceed the text's size, or the unsigned subtraction wraps.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool ends_link(char32_t c) {
  return text_scan::is_white_space(c) || c == '"' || c == '<' || c == '>' || c == '`' || c < 0x20;
}

// Lets a closing bracket stay when it has a partner: "a(b)" gives false, "a(b))" gives true.
bool unbalanced_closer(std::string_view link, char open, char close) {
  std::ptrdiff_t opens = 0, closes = 0;
  for (char c : link) {
    if (c == open) ++opens;
    if (c == close) ++closes;
  }
  return closes > opens;
}

}  // namespace

std::string route_of_url(std::string_view link) {
  auto at = link.find("://");
  if (at == std::string_view::npos) return std::string(link);
  return std::string(link.substr(at + 3));
}

namespace urls {

std::optional<std::string> web_link_in(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t scheme_len = starts_with_ci(text, i, "https://") ? 8 : starts_with_ci(text, i, "http://") ? 7 : 0;
    if (scheme_len == 0 || (i > 0 && ascii_alnum(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i + scheme_len;
    while (end < text.size()) {
      auto sc = text_scan::decode(text, end);
      if (ends_link(sc.value)) break;
      end += sc.length;
    }
    std::string_view link = text.substr(i, end - i);
    while (link.size() > scheme_len) {
      char last = link.back();
      bool trim = std::string_view(",.!'*:;?").find(last) != std::string_view::npos ||
                  (last == ')' && unbalanced_closer(link, '(', ')')) ||
                  (last == ']' && unbalanced_closer(link, '[', ']'));
      if (!trim) break;
      link.remove_suffix(1);
    }
    // Nothing after the scheme, or a slash where the host should be, is no link; the search goes
    // on behind it.
    if (link.size() == scheme_len || link[scheme_len] == '/') {
      i += scheme_len;
      continue;
    }
    return std::string(link);
  }
  return std::nullopt;
}

void request_open_url(std::string link) {
  if (link.empty()) return;
  pending().push(std::move(link));
  post_if_possible(&drain);
}

void drain() {
  while (auto link = pending().pop()) {
    // Handlers are tried in order of registration until one returns true. The copied list keeps
    // the loop valid when a handler adds another, and the new one takes part from the next link
    // on.
    auto snapshot = handlers().links;
    bool handled = false;
    for (const auto& h : snapshot) {
      if ((*h)(*link)) {
        handled = true;
        break;
      }
    }
    // A link that no handler accepts becomes a route, without its scheme.
    if (!handled) nav::request_route(route_of_url(*link));
  }
}

// A web link wins over plain text, and is looked for in the first text before the second. Without
// a link, the second text is used when the first is blank, and a blank result is dropped.
void request_shared_text(std::string_view text, std::optional<std::string_view> second) {
  if (auto link = web_link_in(text)) {
    request_open_url(std::move(*link));
    return;
  }
  if (second) {
    if (auto link = web_link_in(*second)) {
      request_open_url(std::move(*link));
      return;
    }
  }
  std::string_view chosen = !text_scan::trim(text).empty() ? text : second.value_or(std::string_view{});
  std::string_view trimmed = text_scan::trim(chosen);
  if (trimmed.empty()) return;
  shared().push(std::string(trimmed));
  post_if_possible(&drain_shared);
}

void drain_shared() {
  while (true) {
    // Checked before the pop, so text shared before a handler exists stays queued.
    if (handlers().shared.empty()) return;
    auto text = shared().pop();
    if (!text) return;
    // The newest handler alone gets the text; earlier ones are not asked. The local copy of the
    // pointer keeps it alive during the call.
    auto handler = handlers().shared.back();
    (*handler)(*text);
  }
}

void add_link_handler(LinkHandler handler) {
  // An empty function is ignored, so drain can call what is in the list without testing it.
  if (handler) handlers().links.push_back(std::make_shared<const LinkHandler>(std::move(handler)));
}
void add_shared_text_handler(SharedTextHandler handler) {
  if (handler) handlers().shared.push_back(std::make_shared<const SharedTextHandler>(std::move(handler)));
}
std::size_t pending_links() { return pending().size(); }
std::size_t pending_shared() { return shared().size(); }

namespace testing {
void reset() {
  while (pending().pop()) {
  }
  while (shared().pop()) {
  }
  handlers() = Handlers{};
}
}  // namespace testing

}  // namespace urls
}  // namespace qiv_core
