// Presentations: the mode, the pending table, the future that presents, the answers, and the
// automation entries.
#include "qiv_core/present/present.hpp"

#include <map>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_core/windows/windows.hpp"
#include "qiv_process/env.hpp"
#include "qiv_spec/private_dir.hpp"

namespace qiv_core::present {

// Shared by the future and its pending entry, so finish can deliver a result without knowing where
// the future has been moved to.
struct PresentFuture::Shared {
  std::optional<qiv_spec::PresentResult> result;
  qiv_async::Waker waker;
};

namespace {

struct Entry {
  // Kept while pending, so automation can read the title and choose an answer that fits the kind.
  qiv_spec::PresentSpec spec;
  std::shared_ptr<PresentFuture::Shared> shared;
  // Fixed when the presentation starts; tells whether something on screen has to be dismissed with
  // it.
  bool native = false;
  std::optional<RNode> anchor;
};

struct State {
  PresentationMode mode = PresentationMode::Unset;
  std::uint64_t next_id = 1;
  // Ordered by id, and ids are given when futures are created, so the first entry is the earliest
  // created of those pending.
  std::map<std::uint64_t, Entry> pending;
};

State& state() {
  static thread_local State s;
  return s;
}

// Stores the result and wakes the awaiting task; false when nothing with the id is pending.
bool finish(std::uint64_t id, qiv_spec::PresentResult result, Entry* taken = nullptr) {
  auto& pending = state().pending;
  auto it = pending.find(id);
  if (it == pending.end()) return false;
  // Taken out of the table before anyone is woken, so a second answer for the same id finds
  // nothing and returns false.
  Entry entry = std::move(it->second);
  pending.erase(it);
  entry.shared->result = std::move(result);
  // Moved out before the entry itself may be handed to the caller.
  qiv_async::Waker waker = std::move(entry.shared->waker);
  if (taken) *taken = std::move(entry);
  // Last, so that whatever the wake sets off sees the result stored and the entry gone.
  waker.wake();
  return true;
}

void dismiss_native(std::optional<RNode> anchor, std::uint64_t id) {
  RNode at = anchor.value_or(RNode{});
  // Deferred while the tree is borrowed; nothing to dismiss without a tree.
  run_posted_or_defer([at, id] { try_with_tree([&](TreeOps& t) { t.dismiss(at, id); }); });
}

// The focused window's root comes first, then the tree's root node; nullopt without either.
std::optional<RNode> anchor_root() {
  if (auto focused = windows::focused_root()) return focused;
  return try_with_tree([](TreeOps& t) { return t.root_node(); }).value_or(std::nullopt);
}

}  // namespace

// ---- mode

PresentationMode presentation_mode() {
  auto& s = state();
  // The environment is read only while no mode has been chosen, and the answer is then kept.
  if (s.mode == PresentationMode::Unset)
    s.mode = qiv_process::env("QIV_TEST_DIALOGS") == std::optional<std::string>("scripted") ? PresentationMode::Scripted
                                                                                         : PresentationMode::Native;
  return s.mode;
}

std::optional<std::string> set_presentation_mode(PresentationMode mode) {
  // Changing the mode would strand presentations started under the other one. Setting the current
  // mode again is accepted even while some are pending.
  if (mode != presentation_mode() && !state().pending.empty()) return std::string(kModeChangeRefused);
  state().mode = mode;
  return std::nullopt;
}

// Sets a default only: a mode already chosen or read from the environment stays.
void init_presentation_mode(PresentationMode mode) {
  if (state().mode == PresentationMode::Unset) state().mode = mode;
}

// ---- the future

PresentFuture::PresentFuture(qiv_spec::PresentSpec spec)
    : spec_(std::move(spec)), id_(state().next_id++), shared_(std::make_shared<Shared>()) {}

// The source is marked as not started, so its destructor does not withdraw the presentation that
// now belongs to this future.
PresentFuture::PresentFuture(PresentFuture&& other) noexcept
    : spec_(std::move(other.spec_)),
      id_(other.id_),
      started_(std::exchange(other.started_, false)),
      shared_(std::move(other.shared_)) {}

PresentFuture& PresentFuture::operator=(PresentFuture&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the members are overwritten, since it needs this future's own id and shared
  // state.
  abandon();
  spec_ = std::move(other.spec_);
  id_ = other.id_;
  started_ = std::exchange(other.started_, false);
  shared_ = std::move(other.shared_);
  return *this;
}

PresentFuture::~PresentFuture() { abandon(); }

// Withdraws a presentation that was started but not answered. An unstarted, moved-from or answered
// future has nothing to withdraw.
void PresentFuture::abandon() noexcept {
  if (!started_ || !shared_ || shared_->result) return;
  try {
    auto& pending = state().pending;
    auto it = pending.find(id_);
    if (it == pending.end()) return;
    Entry entry = std::move(it->second);
    pending.erase(it);
    // Scripted presentations were never shown, so there is nothing to dismiss for them.
    if (entry.native) dismiss_native(entry.anchor, id_);
  } catch (...) {
    // A destructor lets nothing escape (the executor drops futures from C callbacks too).
  }
}

// The first poll starts the presentation, so a future that is never awaited shows nothing. Later
// polls only look for the result and renew the waker.
qiv_async::Poll<qiv_spec::PresentResult> PresentFuture::poll(qiv_async::Context& cx) {
  if (shared_->result) return std::move(*shared_->result);
  if (!started_) {
    if (!spec_) return qiv_async::pending;
    started_ = true;
    Entry entry;
    entry.spec = std::move(*spec_);
    spec_.reset();
    entry.shared = shared_;
    entry.native = presentation_mode() != PresentationMode::Scripted;
    entry.anchor = anchor_root();
    const bool native = entry.native;
    // A copy goes to the screen, because the entry with its own spec moves into the table.
    qiv_spec::PresentSpec shown = entry.spec;
    std::optional<RNode> anchor = entry.anchor;
    // Registered before it is shown, so an answer arriving during the present call already finds
    // its entry.
    state().pending.emplace(id_, std::move(entry));
    if (native) {
      if (!has_tree()) {
        // Nobody can show it: it ends at once, unanswered.
        finish(id_, qiv_spec::PresentResult{});
        return std::move(*shared_->result);
      }
      // The deferred call captures the id and not this, because the future may be moved or
      // destroyed before it runs.
      std::uint64_t id = id_;
      run_posted_or_defer([anchor, id, shown = std::move(shown)] {
        // The tree may have gone by the time this runs; the empty result then frees the waiting
        // task.
        if (!try_with_tree([&](TreeOps& t) { t.present(anchor.value_or(RNode{}), id, shown); }))
          finish(id, qiv_spec::PresentResult{});
      });
      // The call above may have run at once and finished the presentation. No waker is stored yet
      // on this first poll, so the result has to be picked up here.
      if (shared_->result) return std::move(*shared_->result);
    }
  }
  // The future may be polled from another task than before; finish wakes the one that polled last.
  if (!shared_->waker.will_wake(cx.waker())) shared_->waker = cx.waker();
  return qiv_async::pending;
}

PresentFuture present(qiv_spec::PresentSpec spec) { return PresentFuture(std::move(spec)); }

// ---- answers

std::optional<qiv_spec::PresentSpec> pending_presentation(std::uint64_t id) {
  auto& pending = state().pending;
  auto it = pending.find(id);
  if (it == pending.end()) return std::nullopt;
  return it->second.spec;
}

void resolve_presentation(std::uint64_t id, qiv_spec::PresentResult result) { finish(id, std::move(result)); }

// Answers on the user's behalf. The entry is finished before the dismissal, so a late answer from
// the closing dialog finds nothing and is ignored.
bool respond_presentation(std::uint64_t id, qiv_spec::PresentResult result) {
  Entry entry;
  if (!finish(id, std::move(result), &entry)) return false;
  if (entry.native) dismiss_native(entry.anchor, id);
  return true;
}

std::string_view kind_name(const qiv_spec::PresentSpec& spec) {
  // Indexed by the variant's alternative, so the names must follow the order of the alternatives,
  // as must the cases in answer_for.
  static constexpr std::string_view kNames[] = {"alert", "prompt", "open_panel", "folder_panel", "save_panel"};
  return kNames[spec.value.index()];
}

std::vector<Pending> pending_presentations() {
  std::vector<Pending> out;
  for (const auto& [id, entry] : state().pending) {
    // A spec without a title is listed under its suggested file name.
    std::string title = std::visit(
        [](const auto& s) -> std::string {
          if constexpr (requires { s.title; }) return s.title;
          else return s.suggested_name;
        },
        entry.spec.value);
    out.push_back({id, std::string(kind_name(entry.spec)), std::move(title)});
  }
  return out;
}

// ---- installation

namespace {
// An automation answer in the form the presentation's kind takes.
qiv_spec::PresentResult answer_for(const qiv_spec::PresentSpec& spec, const PresentationAnswer& answer) {
  using R = qiv_spec::PresentResult;
  R out;
  // The empty result stands for a presentation closed without an answer.
  if (answer.dismiss) return out;
  switch (spec.value.index()) {
    case 0:
      // An answer that lacks the field its kind needs, such as text for an alert, also leaves the
      // result empty.
      if (answer.button) out.value = R::Button{static_cast<std::uint32_t>(*answer.button)};
      break;
    case 1:
      if (answer.text) out.value = R::Text{*answer.text};
      break;
    // The open, folder and save panels all take a single path as a list of one.
    default:
      if (answer.path) out.value = R::Paths{{*answer.path}};
      break;
  }
  return out;
}
}  // namespace

void install_presentations() {
  pump_hooks().presented = [](const qiv_spec::Event& e) {
    if (const auto* p = e.get<qiv_spec::ev::Presented>()) resolve_presentation(p->id, p->result);
  };
  auto& a = automation_hooks();
  a.set_presentation_mode = [](std::string_view mode) -> std::expected<void, std::string> {
    PresentationMode m;
    if (mode == "native") m = PresentationMode::Native;
    else if (mode == "scripted") m = PresentationMode::Scripted;
    else return std::unexpected("unknown dialog mode \"" + std::string(mode) + "\" (native or scripted)");
    if (auto refused = set_presentation_mode(m)) return std::unexpected(*refused);
    return {};
  };
  a.pending_presentation = []() -> std::optional<PendingPresentation> {
    // Automation sees and answers one presentation at a time, the first in id order.
    auto all = pending_presentations();
    if (all.empty()) return std::nullopt;
    return PendingPresentation{all.front().kind, all.front().title};
  };
  a.respond_presentation = [](const PresentationAnswer& answer) {
    auto all = pending_presentations();
    if (all.empty()) return false;
    // The id was just read from the same table, so the spec is present.
    auto spec = pending_presentation(all.front().id);
    return respond_presentation(all.front().id, answer_for(*spec, answer));
  };
  a.app_temp_dir = [] { return qiv_spec::present::app_temp_dir().value_or(std::filesystem::path()).string(); };
}

namespace testing {
// Waiting futures are not woken. The id counter keeps running, so an old future's id can't match a
// new entry.
void reset() {
  state().pending.clear();
  state().mode = PresentationMode::Unset;
}
}  // namespace testing

}  // namespace qiv_core::present
