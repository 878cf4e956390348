// Sections: state · turning events into steps · keeping steps · echo · annotated YAML ·
// sinks · start and stop.
#include "qiv_script/record.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "qiv_core/automation_hooks.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script_protocol/json.hpp"
#include "record_state.hpp"

namespace qiv_script::record {
namespace {

namespace ev = qiv_spec::ev;
using S = qiv_script_protocol::Step;
using qiv_script_protocol::JsonText;

// echo_text searches the extras for this same spelling, without spaces, to decide whether to mask
// the text. The two must change together.
constexpr std::string_view kSecretExtras = R"({"secret":true})";

// steps and labels are parallel: whatever pushes, replaces or pops one must do the same to the
// other, since annotate_yaml pairs them by index.
struct Recorder {
  std::vector<ScriptStep> steps;
  std::vector<std::optional<std::string>> labels;  // as long as steps
  std::optional<std::uint64_t> tap_generation;     // of the last tap or select
  std::optional<std::string> activated;            // id of the last tap recorded from Activate
  std::optional<std::string> excluded;
  std::optional<qiv_reactive::Signal<std::string>> signal_sink;
  std::optional<std::string> file_sink;
  bool warned_unwritable = false;
};

// recording and logging are independent switches over the same observers: events are handled while
// either is on, but steps are kept only while recording.
struct State {
  bool recording = false;
  bool logging = false;
  Recorder recorder;
  std::optional<qiv_reactive::Signal<bool>> recording_signal;
  std::optional<qiv_reactive::Signal<std::uint64_t>> version;
};

State& state() {
  // Each thread has its own State. Recording, events and queries belong on one thread; a call from
  // another would find an empty recorder.
  thread_local State s;
  return s;
}

qiv_reactive::Signal<bool>& recording_sig() {
  auto& s = state();
  if (!s.recording_signal) s.recording_signal = qiv_reactive::Signal<bool>::global(false);
  return *s.recording_signal;
}
qiv_reactive::Signal<std::uint64_t>& version_sig() {
  auto& s = state();
  if (!s.version) s.version = qiv_reactive::Signal<std::uint64_t>::global(0);
  return *s.version;
}
void bump() { version_sig().update([](std::uint64_t& v) { ++v; }); }

std::string one_line(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// ---- turning events into steps

struct Seen {
  std::string id;
  std::optional<std::string> label;
  bool secure = false;
  std::string kind;
};

// The element id of the event's node: its own, else one of the wrappers above it.
std::optional<Seen> element_of(qiv_core::TreeOps& t, qiv_core::RNode node) {
  // The label is searched for in order: the node's own accessibility label, then that of the node
  // that supplied the id, then the probe's text. A text field's probe text is passed over, so its
  // contents do not become its label.
  std::optional<std::string> id = t.node_id(node);
  std::optional<qiv_core::RNode> at = node;
  if (!id)
    for (auto w : t.wrappers_above(node))
      if ((id = t.node_id(w))) {
        at = w;
        break;
      }
  if (!id) return std::nullopt;
  Seen seen{*id, std::nullopt, false, t.node_kind(node).value_or("")};
  if (auto a = t.node_a11y(node); a && a->label) seen.label = one_line(*a->label);
  else if (auto a2 = t.node_a11y(*at); a2 && a2->label) seen.label = one_line(*a2->label);
  else if (auto p = t.node_probe(node); p && p->text && seen.kind != "qiv.text_field") seen.label = one_line(*p->text);
  if (auto p = t.node_probe(node)) seen.secure = p->secure;
  return seen;
}

// Accepts the text only if all of it is a number: "12" gives 12, while "12px" stops early and
// gives nothing, as does empty text.
std::optional<double> number_of(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Maps an event to the step that would replay it, or to nothing if the event has no counterpart,
// in which case on_event drops it.
std::optional<ScriptStep> step_of(const Seen& e, const qiv_spec::Event& event) {
  auto input = [&](std::string text) {
    // For a secure element the typed text never enters the step, so it cannot reach the kept
    // steps, the sinks or the echo.
    if (e.secure) return ScriptStep{S::Input{.id = e.id}, JsonText{std::string(kSecretExtras)}};
    return ScriptStep{S::Input{.id = e.id, .text = std::move(text)}, JsonText{"{}"}};
  };
  auto plain = [](Step s) { return ScriptStep{std::move(s), JsonText{"{}"}}; };
  // A click can deliver both events, and both become a tap; on_event filters out the second.
  if (event.is<ev::Activate>() || event.is<ev::Tap>()) return plain(S::Tap{.id = e.id});
  if (const auto* t = event.get<ev::TextChanged>()) return input(t->text);
  if (const auto* v = event.get<ev::ValueCommitted>()) return plain(S::SetValue{.id = e.id, .value = v->value});
  // A toggle is recorded as a selection with index 1 for on and 0 for off, so it merges in keep
  // like other selections.
  if (const auto* t = event.get<ev::Toggled>()) return plain(S::Select{.id = e.id, .index = t->on ? 1 : 0});
  if (const auto* s = event.get<ev::Selected>())
    return plain(S::Select{.id = e.id, .index = static_cast<std::int64_t>(s->index)});
  if (const auto* r = event.get<ev::RowActivated>()) return plain(S::Activate{.id = e.id, .index = r->index});
  if (event.is<ev::Submit>()) return plain(S::Submit{.id = e.id});
  if (const auto* c = event.get<ev::Control>()) {
    if (c->name == ev::Control::kDatePickerValue || c->name == ev::Control::kTimePickerValue ||
        c->name == ev::Control::kColorPickerValue)
      return input(c->value);
    if (c->name == ev::Control::kStepperValue)
      if (auto v = number_of(c->value)) return plain(S::SetValue{.id = e.id, .value = *v});
  }
  return std::nullopt;
}

// ---- keeping steps

void flush_sinks();

// Adds a step, or lets it replace the last one when only the final state matters. Text changes
// "a", "ab", "abc" on one field leave a single input with "abc"; navigating to /a and then /b
// leaves only /b. Only neighbours merge, so a tap between two inputs keeps both.
void keep(ScriptStep step, std::optional<std::string> label) {
  auto& r = state().recorder;
  auto same_id = [](const Step& a, const Step& b) {
    auto refs_a = a.element_references(), refs_b = b.element_references();
    // Steps that refer to no element never count as the same, otherwise two empty lists would
    // compare equal and merge.
    return !refs_a.empty() && refs_a == refs_b;
  };
  bool merged = false;
  if (!r.steps.empty()) {
    const Step& last = r.steps.back().step;
    const Step& next = step.step;
    if ((last.is<S::Navigate>() && next.is<S::Navigate>()) ||
        (last.is<S::Select>() && next.is<S::Select>() && same_id(last, next)) ||
        (last.is<S::Input>() && next.is<S::Input>() && same_id(last, next))) {
      r.steps.back() = std::move(step);
      r.labels.back() = std::move(label);
      merged = true;
    }
  }
  if (!merged) {
    r.steps.push_back(std::move(step));
    r.labels.push_back(std::move(label));
  }
  // Read back from the list because step may have been moved from by now.
  const Step& kept = r.steps.back().step;
  // Notes when the click was recorded, for on_nav to compare. A step of another kind clears it, so
  // a navigation can only replace a click directly before it.
  if (kept.is<S::Tap>() || kept.is<S::Select>()) r.tap_generation = qiv_core::pump_generation();
  else r.tap_generation.reset();
  flush_sinks();
  bump();
}

void echo(const ScriptStep& step, const std::optional<std::string>& label) {
  auto text = echo_text(step, label);
  if (!text) return;
  std::string line = std::string(state().recording ? "qiv record ▸ " : "qivscript ▸ ") + *text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed per line so that the echo shows up at once even when stdout is a pipe or a file, which
  // would otherwise be buffered.
  std::fflush(stdout);
}

void take(ScriptStep step, std::optional<std::string> label) {
  // The echo has to come first, since keep takes the step and label by move.
  echo(step, label);
  if (state().recording) keep(std::move(step), std::move(label));
}

// ---- sinks

// The file is replaced whole (a temporary beside it, then rename), so a reader never sees
// half a recording; the first failure is reported once.
void write_file(Recorder& r, const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path path(*r.file_sink);
  // The temporary sits in the target's directory because a rename cannot cross file systems; the
  // process id keeps two processes from sharing one.
  const fs::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings a delayed write error, such as a full disk, into the stream state before it
    // is tested. The block then closes the file ahead of the rename.
    out.flush();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) fs::rename(temp, path, ec);
  if (ec) {
    // This overwrites ec with the outcome of the cleanup, which is fine because the failure branch
    // has already been chosen.
    fs::remove(temp, ec);
    if (!r.warned_unwritable) {
      r.warned_unwritable = true;
      qiv_process::log::warn(messages::kTarget, "qiv-script: cannot write the recording to {}", path.string());
    }
  }
}

// Renders the whole recording again on each change, so both kinds of sink receive complete text
// and not increments. Without a sink the rendering is skipped.
void flush_sinks() {
  auto& r = state().recorder;
  if (!r.signal_sink && !r.file_sink) return;
  std::string yaml = annotate_yaml(r.steps, r.labels);
  if (r.signal_sink) r.signal_sink->set(yaml);
  if (r.file_sink) write_file(r, yaml);
}

// ---- start and stop

std::shared_ptr<qiv_core::EventObserver> observer() {
  return std::make_shared<qiv_core::EventObserver>([](qiv_spec::NodeId node, const qiv_spec::Event& event) {
    on_event(node, event);
    // Hands the same event back as the single pair, so observing neither drops nor alters it.
    return std::vector<qiv_core::EventPair>{{node, event}};
  });
}

void install_observers() {
  qiv_core::set_event_observer(observer());
  qiv_core::automation_hooks().route_observer = [](const std::string& route) { on_nav(route); };
}

void remove_observers() {
  qiv_core::set_event_observer(nullptr);
  qiv_core::automation_hooks().route_observer = nullptr;
}

// Shared by the three start functions. Steps from an earlier recording stay and are continued;
// clear() is what empties them. The flush at the end gives a new sink the present steps at once,
// before the first event arrives.
void begin(std::optional<qiv_reactive::Signal<std::string>> sink, std::optional<std::string> path) {
  auto& s = state();
  s.recorder.signal_sink = std::move(sink);
  s.recorder.file_sink = std::move(path);
  s.recorder.warned_unwritable = false;
  s.recording = true;
  detail::set_recording(true);
  install_observers();
  recording_sig().set(true);
  flush_sinks();
  bump();
}

}  // namespace

void start() { begin(std::nullopt, std::nullopt); }
void start_into(qiv_reactive::Signal<std::string> sink) { begin(sink, std::nullopt); }
void start_to_file(std::string path) { begin(std::nullopt, std::move(path)); }

// Steps and sinks are left in place, so the recording can still be read or saved, and a later
// clear() still writes to the sink.
void stop() {
  auto& s = state();
  s.recording = false;
  detail::set_recording(false);
  // Action logging uses the same observers, so they stay while it is on.
  if (!s.logging) remove_observers();
  recording_sig().set(false);
}

// Empties the recording without stopping it. The sinks receive the empty script, and the excluded
// prefix stays in force.
void clear() {
  auto& r = state().recorder;
  r.steps.clear();
  r.labels.clear();
  r.tap_generation.reset();
  r.activated.reset();
  flush_sinks();
  bump();
}

bool is_recording() { return state().recording; }
qiv_reactive::Signal<bool> recording_signal() { return recording_sig(); }
qiv_reactive::Signal<std::uint64_t> version() { return version_sig(); }

std::vector<ScriptStep> script_steps() { return state().recorder.steps; }

std::vector<Step> steps() {
  std::vector<Step> out;
  for (const auto& s : state().recorder.steps) out.push_back(s.step);
  return out;
}

// Plain YAML without the label comments; those are added only to what the sinks receive.
std::string script() {
  qiv_script_protocol::Script s;
  s.steps = state().recorder.steps;
  return s.to_yaml();
}

// Writes straight into the target, unlike the file sink, so a failure can leave it truncated. The
// result tells whether opening, writing and flushing all succeeded.
bool save(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << script();
  out.flush();
  return static_cast<bool>(out);
}

void exclude_prefix(std::optional<std::string> prefix) { state().recorder.excluded = std::move(prefix); }

bool is_excluded(std::string_view id) {
  const auto& p = state().recorder.excluded;
  // A plain text comparison with no notion of separators: the prefix "dev" also covers
  // "device.list".
  return p && id.starts_with(*p);
}

void log_actions(bool on) {
  auto& s = state();
  s.logging = on;
  if (on) install_observers();
  else if (!s.recording) remove_observers();
}

bool is_logging_actions() { return state().logging; }

void on_event(qiv_spec::NodeId node, const qiv_spec::Event& event) {
  auto& s = state();
  if (!s.recording && !s.logging) return;
  if (node.is_none()) return;
  auto seen = qiv_core::try_with_tree([&](qiv_core::TreeOps& t) { return element_of(t, qiv_core::to_rnode(node)); });
  // Two layers can be empty: the outer one from try_with_tree, the inner one when neither the node
  // nor a wrapper has an id. Without an id there is nothing a replay could address.
  if (!seen || !*seen) return;
  const Seen& e = **seen;
  if (is_excluded(e.id)) return;
  auto step = step_of(e, event);
  if (!step) return;
  auto& r = s.recorder;
  // One click: Activate then Tap on the same element records one tap.
  if (event.is<ev::Tap>() && r.activated == e.id) {
    r.activated.reset();
    return;
  }
  if (event.is<ev::Activate>()) r.activated = e.id;
  else r.activated.reset();
  take(std::move(*step), e.label);
}

void on_nav(const std::string& route) {
  auto& s = state();
  if (!s.recording && !s.logging) return;
  ScriptStep step{S::Navigate{.route = route}, JsonText{"{}"}};
  auto& r = s.recorder;
  // A click that navigated is replayed as the navigation it caused.
  if (s.recording && !r.steps.empty() && r.tap_generation &&
      (r.steps.back().step.is<S::Tap>() || r.steps.back().step.is<S::Select>())) {
    const auto now = qiv_core::pump_generation();
    // With a click recorded at generation 7, a navigation at 7 or 8 counts as its result and
    // replaces it; at 9 both steps are kept.
    if (now == *r.tap_generation || now == *r.tap_generation + 1) {
      r.steps.pop_back();
      r.labels.pop_back();
      r.tap_generation.reset();
    }
  }
  // The click's own Tap may still follow; it stays one with the Activate (now the navigation).
  take(std::move(step), std::nullopt);
}

// Gives the console line for a step, or nothing for kinds that have no line, which echo then
// leaves unprinted.
std::optional<std::string> echo_text(const ScriptStep& step, const std::optional<std::string>& label) {
  const bool secret = step.extras.text.find("\"secret\":true") != std::string::npos;
  auto with_label = [&](std::string text) {
    if (label) text += "  \"" + *label + "\"";
    return text;
  };
  const Step& s = step.step;
  if (const auto* t = s.get<S::Tap>()) return with_label("tap " + t->id);
  if (const auto* i = s.get<S::Input>()) {
    std::string shown = secret ? std::string(messages::kSecretMask) : "\"" + i->text.value_or("") + "\"";
    return with_label("input " + i->id + " = " + shown);
  }
  if (const auto* v = s.get<S::SetValue>()) return with_label("set_value " + v->id + " = " + number_text(v->value));
  if (const auto* a = s.get<S::Activate>()) return with_label("activate " + a->id + " = " + std::to_string(a->index));
  if (const auto* sel = s.get<S::Select>()) return with_label("select " + sel->id + " = " + std::to_string(sel->index));
  if (const auto* n = s.get<S::Navigate>()) return "navigate → " + (n->route.empty() ? std::string("/") : n->route);
  if (const auto* b = s.get<S::NavBack>()) return std::string("nav_back") + (b->native ? ": { native: true }" : "");
  if (const auto* sub = s.get<S::Submit>()) return with_label("submit " + sub->id);
  return std::nullopt;
}

// Adds labels as trailing YAML comments by walking the finished text: the first line opening with
// the item prefix belongs to steps[0], the next to steps[1], and so on. This relies on the
// writer's indentation; if that changes, labels go missing or land on the wrong step.
std::string annotate_yaml(const std::vector<ScriptStep>& steps, const std::vector<std::optional<std::string>>& labels) {
  qiv_script_protocol::Script script;
  script.steps = steps;
  std::string yaml = script.to_yaml();
  std::string out;
  std::size_t index = 0;
  std::size_t at = 0;
  while (at < yaml.size()) {
    auto end = yaml.find('\n', at);
    std::string_view line(yaml.data() + at, (end == std::string::npos ? yaml.size() : end) - at);
    out += line;
    // Each step of the flow opens with "  - " (the writer indents the flow's items by two).
    if (line.starts_with("  - ") && index < steps.size()) {
      const Step& s = steps[index].step;
      const bool annotated = s.is<S::WaitFor>() || s.is<S::Tap>() || s.is<S::Input>() || s.is<S::Activate>() ||
                             s.is<S::Select>() || s.is<S::Navigate>();
      if (annotated && index < labels.size() && labels[index]) {
        std::string label;
        // Quotes are dropped and line breaks become spaces, so that the label stays inside its
        // quotes and its one-line comment.
        for (char c : *labels[index])
          if (c != '"') label += (c == '\n' || c == '\r') ? ' ' : c;
        out += " # \"" + label + "\"";
      }
      // Advances for steps without a label too, otherwise later labels would slip onto earlier
      // steps.
      ++index;
    }
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

namespace testing {
// Replacing the state also drops the cached signals, so the next use asks for them afresh.
void reset() {
  remove_observers();
  state() = State{};
}
}  // namespace testing

}  // namespace qiv_script::record
