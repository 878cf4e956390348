#pragma once
// Links and shared text from outside. Links go to the registered link handlers in order until
// one answers true; unhandled links become navigation route requests. Shared text goes to the
// most recently registered shared-text handler (a web link inside it is opened as a link).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_core {

// The text after the first "://"; the whole text when it has none.
std::string route_of_url(std::string_view link);

namespace urls {

using LinkHandler = std::function<bool(const std::string& link)>;
using SharedTextHandler = std::function<void(const std::string& text)>;

// Any thread.
void request_open_url(std::string link);
void request_shared_text(std::string_view text, std::optional<std::string_view> second = std::nullopt);
// Main thread.
void drain();
void drain_shared();
void add_link_handler(LinkHandler handler);
void add_shared_text_handler(SharedTextHandler handler);
std::size_t pending_links();
std::size_t pending_shared();

// The first http(s) link in a text, as it stands there (trailing punctuation and unbalanced
// closing brackets removed); none when there is none.
std::optional<std::string> web_link_in(std::string_view text);

namespace testing {
void reset();
}

}  // namespace urls
}  // namespace qiv_core
