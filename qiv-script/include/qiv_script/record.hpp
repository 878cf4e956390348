#pragma once
// Recording what the user does as protocol steps (kept as a YAML script annotated with the
// labels of the elements touched), echoing those actions, and playing a script back.
//
//   record::start_to_file("/tmp/flow.yaml");   // or QIV_RECORD=/tmp/flow.yaml
//   ...                                        // the user clicks and types
//   record::stop();
//   record::play(record::script());            // replays on a background thread
//
// Recording and action logging run on the main thread; playback may be started from any
// thread. Input into a secure field is recorded without its text (the step carries
// `secret: true` instead), everywhere the recording goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_reactive/signal.hpp"
#include "qiv_script_protocol/script.hpp"
#include "qiv_script_protocol/step.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/node_id.hpp"

namespace qiv_script::record {

using qiv_script_protocol::ScriptStep;
using qiv_script_protocol::Step;

// ---- recording (main thread)
void start();
void start_into(qiv_reactive::Signal<std::string> sink);  // the YAML, after every change
void start_to_file(std::string path);                     // replaced atomically after every change
void stop();
void clear();
bool is_recording();
qiv_reactive::Signal<bool> recording_signal();
qiv_reactive::Signal<std::uint64_t> version();

// The recorded steps as YAML (no annotations), the steps themselves, and writing the YAML.
std::string script();
std::vector<Step> steps();
std::vector<ScriptStep> script_steps();
bool save(const std::string& path);

// Events of elements whose id starts with this text are not recorded (none: all are).
void exclude_prefix(std::optional<std::string> prefix);
bool is_excluded(std::string_view id);

// Echoes actions as steps on standard output ("qivscript ▸ …") without recording.
void log_actions(bool on);
bool is_logging_actions();

// The observers (installed while recording or logging).
void on_event(qiv_spec::NodeId node, const qiv_spec::Event& event);
void on_nav(const std::string& route);

// The steps written as YAML with, on the line that opens each wait_for, tap, input, activate,
// select or navigate step that has a label, the comment # "label" (quotes removed).
std::string annotate_yaml(const std::vector<ScriptStep>& steps, const std::vector<std::optional<std::string>>& labels);
// The echo line of a step (without the prefix), or none for steps that print nothing.
std::optional<std::string> echo_text(const ScriptStep& step, const std::optional<std::string>& label);

// ---- playback (any thread; returns at once)
// Errors: "cannot play while recording — stop the recording first", "a script is already
// playing", the script's parse error, "script has no steps to play".
std::optional<std::string> play(std::string_view yaml);
std::optional<std::string> play_with_delay(std::string_view yaml, double delay_secs);
bool is_playable(std::string_view yaml);
void pause_playback();
void resume_playback();
void stop_playback();
bool is_playing();
bool is_paused();
qiv_reactive::Signal<bool> playing_signal();  // main thread
qiv_reactive::Signal<bool> paused_signal();   // main thread

namespace testing {
// Back to the state before anything was recorded (tests).
void reset();
// Blocks until the player thread has finished (tests).
void wait_for_playback();
}  // namespace testing

}  // namespace qiv_script::record
