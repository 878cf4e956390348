// Running autodrive commands against the mounted interface.
#include <charconv>
#include <fstream>
#include <memory>

#include "qiv_core/autodrive.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/text_cache.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core {
namespace {

namespace ev = qiv_spec::ev;
using autodrive_text::Command;
using autodrive_text::Reading;

constexpr std::string_view kTarget = "qiv_core::autodrive";
// Checkpoints of autodrive shots are numbered apart from automation requests.
constexpr std::uint64_t kShotRequests = std::uint64_t{1} << 62;
constexpr int kShotPolls = 300;  // 16 ms apart: about five seconds

void warn(const std::string& text) { qiv_process::log::warn(kTarget, "qiv autodrive: {}", text); }

// from_chars does not accept a leading plus, so it is removed first. Text that cannot be read
// gives 0, but parse has already rejected such arguments.
double number(const std::string& s) {
  std::string_view v = s;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  double d = 0;
  std::from_chars(v.data(), v.data() + v.size(), d);
  return d;
}

// Handles a plus like number does. Negative or too large indices never get here, since
// index_number turns them down while parsing.
std::uint64_t index(const std::string& s) {
  std::string_view v = s;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  std::uint64_t i = 0;
  std::from_chars(v.data(), v.data() + v.size(), i);
  return i;
}

// The native view under a node and its centre.
std::pair<RNode, qiv_geometry::Point> target_of(RNode node) {
  // Falls back to the node itself when no native view lies under it. The centre is in the view's
  // own coordinates: a 100 by 40 frame gives (50, 20), and a view that is not displayed gives (0,
  // 0).
  return with_tree([&](TreeOps& t) {
    RNode view = t.has_view(node) ? node : focus::native_view_under(t, node).value_or(node);
    qiv_geometry::Point c{0, 0};
    if (auto d = t.read_displayed(view)) c = {d->frame.size.width / 2, d->frame.size.height / 2};
    return std::pair{view, c};
  });
}

// Flushing after each event lets its effects settle before the next one, so the Changed step of a
// drag meets the state that Began left behind.
void send(RNode node, qiv_spec::Event e) {
  enqueue_event(to_node_id(node), std::move(e));
  qiv_reactive::flush_sync();
}

// Arguments are indexed without a check. This relies on parse keeping only readings whose argument
// count and format were right.
void apply(const Reading& r, RNode node) {
  auto [view, centre] = target_of(node);
  using qiv_spec::GesturePhase;
  if (r.verb == "tap") send(view, ev::Tap{centre});
  else if (r.verb == "press") send(view, ev::Activate{});
  else if (r.verb == "text") {
    synthesize_text(view, r.args[0]);
    qiv_reactive::flush_sync();
  } else if (r.verb == "value") send(view, ev::ValueChanged{number(r.args[0])});
  else if (r.verb == "toggle") send(view, ev::Toggled{r.args[0] == "true"});
  else if (r.verb == "select") send(view, ev::Selected{index(r.args[0])});
  else if (r.verb == "drag") {
    // The arguments are an offset, not a destination: from centre (50, 20), 10 and -5 end at (60,
    // 15).
    qiv_geometry::Point d{number(r.args[0]), number(r.args[1])};
    qiv_geometry::Point to{centre.x + d.x, centre.y + d.y};
    send(view, ev::Drag{centre, {0, 0}, GesturePhase::Began});
    send(view, ev::Drag{to, d, GesturePhase::Changed});
    send(view, ev::Drag{to, d, GesturePhase::Ended});
  }
}

// A command may have two readings. "list:text:tap" is either the text "tap" for "list" or a tap on
// "list:text", and only the mounted ids can settle which. None or two mounted gives a warning and
// no event.
void run_element(const Command& c) {
  std::vector<std::pair<const Reading*, RNode>> mounted;
  for (const auto& r : c.readings)
    if (auto n = with_tree([&](TreeOps& t) { return t.find_by_id(r.id); })) mounted.emplace_back(&r, *n);
  if (mounted.empty()) {
    std::string ids;
    for (const auto& r : c.readings) ids += (ids.empty() ? "\"" : " or \"") + r.id + "\"";
    warn("no element " + ids + " for \"" + c.text + "\"");
    return;
  }
  if (mounted.size() > 1) {
    warn("\"" + c.text + "\" is ambiguous: both \"" + mounted[0].first->id + "\" and \"" + mounted[1].first->id +
         "\" are mounted");
    return;
  }
  apply(*mounted[0].first, mounted[0].second);
}

struct Drive {
  std::vector<Command> commands;
  std::size_t next = 0;
  int polls = 0;
  // Zero while no shot is waiting. Otherwise it stays the same across polls, so they all ask about
  // one capture.
  std::uint64_t request = 0;
};

std::uint64_t next_shot_request() {
  static std::uint64_t n = kShotRequests;
  // Increments first, so a number is never 0, which Drive uses for no request.
  return ++n;
}

void write_shot(const std::string& path) {
  auto png = with_tree([](TreeOps& t) { return t.snapshot(); });
  if (!png) {
    warn("snapshot failed: " + png.error());
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // Flushing before the check brings buffered write errors into the stream state.
  out.flush();
  if (!out) warn("snapshot failed: cannot write " + path);
}

void resume(std::shared_ptr<Drive> drive);

// A shot waits until layout is done and the window has drawn it.
bool shot_ready(Drive& d) {
  return with_tree([&](TreeOps& t) {
    // Layout comes first so that readiness is judged on up-to-date frames. Without a root there is
    // nothing to wait for, and the shot goes ahead.
    t.layout_if_needed();
    auto root = t.root_node();
    if (!root) return true;
    return t.capture_readiness(*root, d.request).state != qiv_spec::capture::Readiness::State::NotYet;
  });
}

void resume(std::shared_ptr<Drive> drive) {
  // Handles commands in order until the list ends or a shot has to wait. A problem is warned about
  // and skipped, so it does not stop the commands after it.
  while (drive->next < drive->commands.size()) {
    const Command& c = drive->commands[drive->next];
    if (c.problem) {
      warn(*c.problem + " in \"" + c.text + "\"");
    } else if (c.shot) {
      if (drive->request == 0) {
        drive->request = next_shot_request();
        drive->polls = 0;
      }
      // Polling ends when the shot is ready, when the 300th check fails, or when no delayed poster
      // exists; in the last two cases the shot is taken anyway. Returning without advancing next
      // makes the delayed call come back to this same shot.
      if (!shot_ready(*drive) && ++drive->polls < kShotPolls && qiv_reactive::has_delayed_poster()) {
        qiv_reactive::on_main_delayed(16, [drive] { resume(drive); });
        return;
      }
      // Cleared so that a following shot gets its own number and a fresh poll count.
      drive->request = 0;
      write_shot(*c.shot);
    } else {
      run_element(c);
    }
    ++drive->next;
  }
}

}  // namespace

void autodrive(std::string_view commands) {
  // Shared because a waiting shot outlives this call: the posted closure keeps the remaining
  // commands alive and runs them later.
  auto drive = std::make_shared<Drive>();
  drive->commands = autodrive_text::parse(commands);
  resume(std::move(drive));
}

}  // namespace qiv_core
