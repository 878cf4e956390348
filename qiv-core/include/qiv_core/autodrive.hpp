#pragma once
// The automatic drive: a terse command text given at launch (QIV_AUTODRIVE) that pokes the
// interface and takes snapshots without a driver.
//
//   QIV_AUTODRIVE='name:text:Lisbon;save:press;trip:paris:tap;nights:drag:40:0;shot:/tmp/a.png'
//
// Commands are separated by ";". A command is an element id, a verb and its arguments, split at
// ":". The id is a family (which may hold "::") and at most one key segment (canonical keys
// hold no ":"), so "trip:paris:tap" taps "trip:paris". "\" takes the next character as it is.
// Verbs: tap (at the centre of the element's view), press (Activate), text:<the rest, colons
// included>, value:<number>, toggle:<true|false>, select:<index>, drag:<dx>:<dy>. "shot:<path>"
// waits until the window shows everything before it, then writes a PNG of it to the path.
// A command that cannot apply (a bad number, an unknown id or verb, two readings that both
// name mounted elements) is skipped with a "qiv autodrive: " warning.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_core {

// Runs the commands on the main thread (shots wait for their checkpoint in posted tasks).
void autodrive(std::string_view commands);

namespace autodrive_text {

// One way of reading an element command.
struct Reading {
  std::string id;
  std::string verb;
  std::vector<std::string> args;  // text: the one rest; value, toggle, select: one; drag: two
  std::optional<std::string> problem;  // why this reading cannot apply
};

struct Command {
  std::string text;                  // as written
  std::optional<std::string> shot;   // a shot's path
  std::vector<Reading> readings;     // an element command's readings that apply (one or two)
  std::optional<std::string> problem;  // set when the command is skipped whatever is mounted
};

// Free of <expected> and of the engine, for the fuzzing compiler.
std::vector<Command> parse(std::string_view text);

}  // namespace autodrive_text
}  // namespace qiv_core
