#pragma once
// What the engine records for automation and in-process cases: URLs the application opened
// (intercepted while cases run), accessibility announcements, and failures contained while
// the active case's page was built or updated. Main thread.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_core::conformance {

// While a run is active, URLs the application opens are recorded instead of opened.
void set_intercepting_urls(bool on);
bool intercepting_urls();
// Records the URL (always); true when it must not be opened now.
bool intercept_open_url(std::string_view url);
std::vector<std::string> opened_urls();
void note_announcement(std::string_view text);
std::vector<std::string> announcements();
// A failure contained while the active case's page was built or updated.
void note_page_panic(std::string message);
std::optional<std::string> take_page_panic();
// The failure's text, or "a panic with no message".
std::string panic_message(std::exception_ptr error);
// The containment boundaries call this for every contained failure.
void note_contained_failure(std::exception_ptr error);

}  // namespace qiv_core::conformance
