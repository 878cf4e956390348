// Reading autodrive texts (no engine here: the fuzz target builds this file alone).
#include <charconv>
#include <cmath>

#include "qiv_core/autodrive.hpp"

namespace qiv_core::autodrive_text {
namespace {

// A command's text split at ":" (a "::" stays inside its segment), unescaped, and for each
// segment where the raw text after it starts.
struct Segments {
  std::vector<std::string> parts;
  std::vector<std::size_t> after;  // raw offset just past segment i's separator
};

// For the raw text "a\:b:tap" the parts are "a:b" and "tap", with offsets 5 and 8. Offsets refer
// to the raw text because unescaping shortens the parts.
Segments split(std::string_view raw) {
  Segments s;
  std::string current;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // An escaped character is taken literally, so it can never separate. A lone backslash at the
    // very end is kept as it is.
    if (c == '\\' && i + 1 < raw.size()) {
      current += raw[++i];
    } else if (c == ':') {
      if (i + 1 < raw.size() && raw[i + 1] == ':') {
        current += "::";
        ++i;
      } else {
        s.parts.push_back(std::move(current));
        current.clear();
        s.after.push_back(i + 1);
      }
    } else {
      current += c;
    }
  }
  // The last segment has no separator and is added here, so parts holds at least one entry even
  // for empty input.
  s.parts.push_back(std::move(current));
  s.after.push_back(raw.size());
  return s;
}

std::string unescape(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    out += raw[i];
  }
  return out;
}

bool finite_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed, so "3px" fails. from_chars also accepts "inf" and "nan",
  // which the last test rejects.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// Parsing as unsigned rejects a minus sign, and a number too large for the type fails through the
// error code.
bool index_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The reading whose id is parts[0..key) and whose verb is parts[key].
std::optional<Reading> reading(std::string_view raw, const Segments& s, std::size_t verb_at) {
  if (verb_at >= s.parts.size()) return std::nullopt;
  Reading r;
  r.id = s.parts[0];
  // Puts back the separator that split removed: "list:row:tap" with the verb at 2 has the id
  // "list:row".
  for (std::size_t i = 1; i < verb_at; ++i) r.id += ":" + s.parts[i];
  r.verb = s.parts[verb_at];
  const std::size_t given = s.parts.size() - verb_at - 1;
  // Arguments are copied even when their number is wrong, so args may be empty. The checks below
  // must look at problem before they touch args[0].
  auto arity = [&](std::size_t n) {
    if (given != n) r.problem = "\"" + r.verb + "\" takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s");
    for (std::size_t i = 0; i < given; ++i) r.args.push_back(s.parts[verb_at + 1 + i]);
  };
  if (r.verb == "tap" || r.verb == "press") {
    arity(0);
  } else if (r.verb == "text") {
    // Takes the raw rest rather than the parts, so colons in the text survive: "field:text:10:30"
    // types "10:30". With nothing after the verb, the text is empty.
    r.args.push_back(given == 0 ? std::string() : unescape(raw.substr(s.after[verb_at])));
  } else if (r.verb == "value") {
    arity(1);
    if (!r.problem && !finite_number(r.args[0])) r.problem = "bad number \"" + r.args[0] + "\"";
  } else if (r.verb == "toggle") {
    arity(1);
    if (!r.problem && r.args[0] != "true" && r.args[0] != "false")
      r.problem = "toggle takes true or false, not \"" + r.args[0] + "\"";
  } else if (r.verb == "select") {
    arity(1);
    if (!r.problem && !index_number(r.args[0])) r.problem = "bad index \"" + r.args[0] + "\"";
  } else if (r.verb == "drag") {
    arity(2);
    if (!r.problem)
      for (const auto& a : r.args)
        if (!finite_number(a)) r.problem = "bad number \"" + a + "\"";
  } else {
    return std::nullopt;  // not a verb: this reading does not exist
  }
  if (r.id.empty()) r.problem = "no element id";
  return r;
}

}  // namespace

std::vector<Command> parse(std::string_view text) {
  std::vector<Command> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // An escaped semicolon does not end the command. The backslash stays in the raw text, to be
    // removed by split or unescape.
    if (i < text.size() && text[i] == '\\') {
      ++i;
      continue;
    }
    if (i < text.size() && text[i] != ';') continue;
    std::string_view raw = text.substr(start, i - start);
    start = i + 1;
    if (raw.empty()) continue;
    Command c;
    c.text = std::string(raw);
    // Handled before splitting, so colons in a path need no escape.
    if (raw.starts_with("shot:")) {
      c.shot = unescape(raw.substr(5));
      if (c.shot->empty()) c.problem = "shot needs a path";
      out.push_back(std::move(c));
      continue;
    }
    Segments s = split(raw);
    std::optional<std::string> first_problem;
    // An id may span one or two segments, so the verb is tried at both places. Two valid readings
    // are both kept, and the choice is left to whoever knows the mounted ids.
    for (std::size_t verb_at : {std::size_t{1}, std::size_t{2}}) {
      auto r = reading(raw, s, verb_at);
      if (!r) continue;
      if (r->problem) {
        if (!first_problem) first_problem = *r->problem;
        continue;
      }
      c.readings.push_back(std::move(*r));
    }
    // Problems count only when no reading is valid, and then the one with the shorter id is
    // reported first.
    if (c.readings.empty()) c.problem = first_problem ? *first_problem : std::string("no verb it knows");
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qiv_core::autodrive_text
