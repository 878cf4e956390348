#pragma once
// Presentations: alerts, prompts and file panels the application awaits, answered by the
// backend (native mode) or by automation (scripted mode), and the main-thread executor that
// runs the tasks awaiting them (qiv_async's, re-exported here).
//
//   Task<void> ask() {
//     PresentResult r = co_await present::present({PresentSpec::Alert{"Delete?", "", {"Keep", "Delete"}}});
//     ...
//   }
//
// Each presentation has an id (a counter per thread) and is pending from its first poll until
// it is answered exactly once: by the backend's `Presented`, by `respond_presentation`, or by
// dropping its future (which dismisses what the backend shows). No nested main loop runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_async/executor.hpp"
#include "qiv_async/future.hpp"
#include "qiv_async/sleep.hpp"
#include "qiv_spec/present.hpp"

namespace qiv_core::present {

using qiv_async::poll_task;
using qiv_async::raw_waker;
using qiv_async::resume_tasks_after_remount;
using qiv_async::shutdown_tasks;
using qiv_async::Sleep;
using qiv_async::sleep;
using qiv_async::task;
using qiv_async::TaskHandle;
using qiv_async::wake_task;

// The refusal of a mode change while presentations wait for an answer.
inline constexpr std::string_view kModeChangeRefused = "answer pending dialogs with respond before changing dialog_mode";

enum class PresentationMode : std::uint8_t { Native = 0, Scripted = 1, Unset = 2 };

// The mode in force; an unset mode becomes scripted when QIV_TEST_DIALOGS is exactly
// "scripted", native otherwise.
PresentationMode presentation_mode();
// None, or the refusal when presentations are pending and the mode would change.
std::optional<std::string> set_presentation_mode(PresentationMode mode);
// Sets the mode only while it is unset.
void init_presentation_mode(PresentationMode mode);

class PresentFuture {
 public:
  using Output = qiv_spec::PresentResult;

  explicit PresentFuture(qiv_spec::PresentSpec spec);
  PresentFuture(PresentFuture&& other) noexcept;
  PresentFuture& operator=(PresentFuture&& other) noexcept;
  // A started presentation that has no answer yet ends here: its entry goes and what the
  // backend shows is dismissed.
  ~PresentFuture();

  qiv_async::Poll<qiv_spec::PresentResult> poll(qiv_async::Context& cx);
  std::uint64_t id() const { return id_; }

  struct Shared;

 private:
  void abandon() noexcept;
  std::optional<qiv_spec::PresentSpec> spec_;
  std::uint64_t id_ = 0;
  bool started_ = false;
  std::shared_ptr<Shared> shared_;
};

PresentFuture present(qiv_spec::PresentSpec spec);

// What a pending presentation shows.
std::optional<qiv_spec::PresentSpec> pending_presentation(std::uint64_t id);
// The backend's answer; an answer for no pending presentation is dropped.
void resolve_presentation(std::uint64_t id, qiv_spec::PresentResult result);
// Automation's answer: false when nothing with the id is pending; a natively shown one is
// dismissed after it is resolved.
bool respond_presentation(std::uint64_t id, qiv_spec::PresentResult result);

// What waits for an answer, in the order it was presented.
struct Pending {
  std::uint64_t id = 0;
  std::string kind;   // "alert", "prompt", "open_panel", "folder_panel", "save_panel"
  std::string title;  // a save panel's suggested name
};
std::vector<Pending> pending_presentations();

// The kind name of a spec.
std::string_view kind_name(const qiv_spec::PresentSpec& spec);

// Routes the backend's Presented events here and fills the automation entries
// (launch does this).
void install_presentations();

namespace testing {
// Forgets this thread's pending presentations (their tasks wait for ever) and unsets the mode.
void reset();
}  // namespace testing

}  // namespace qiv_core::present
