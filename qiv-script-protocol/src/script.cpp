/*
 * Reads a YAML script into a Script and writes it back. from_yaml takes out on_failure and flow,
 * and read_entry brings each flow entry to one tagged mapping, decodes it and checks it. Keys that
 * the step's table in fields.hpp does not know are kept as JSON text in the step's extras, and
 * unknown top-level keys in other. to_yaml merges both back in, so they survive a round trip.
 */
#include "qiv_script_protocol/script.hpp"

#include <cmath>

#include "fields.hpp"
#include "qiv_script_protocol/json.hpp"
#include "yaml.hpp"

namespace qiv_script_protocol {
namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

template <class T>
Result<T> failure(std::string text) {
  return Result<T>::fail(std::move(text));
}

// The one-key entry {op: value} as the step's mapping, "op" included.
Result<ojson> normalise(const std::string& op, const ojson& value) {
  // Null gives no fields, as for a step without parameters. The shorthands are a number for pause,
  // "auto" for resize and a string for screenshot: {pause: 2} becomes {op: pause, secs: 2}. Other
  // scalars and sequences are errors.
  ojson fields = ojson::object();
  if (value.is_null()) {
  } else if (value.is_number() && op == "pause") {
    fields["secs"] = value;
  } else if (value.is_string() && op == "resize" && value.get<std::string>() == "auto") {
    fields["restore"] = true;
  } else if (value.is_string() && op == "screenshot") {
    fields["name"] = value;
  } else if (value.is_object()) {
    if (value.contains("op")) return failure<ojson>("step " + op + ": params cannot override `op`");
    fields = value;
  } else {
    return failure<ojson>("step " + op + ": unsupported params " + value.dump(-1, ' ', false, ojson::error_handler_t::replace));
  }
  ojson out = ojson::object();
  out["op"] = op;
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = it.value();
  return out;
}

// The bound is 2^64, the first whole number too large for 64 unsigned bits. It is compared with <
// because the largest 64-bit value itself has no exact double. NaN and infinity fail the first
// test.
bool representable_seconds(double secs) { return std::isfinite(secs) && secs >= 0 && secs < 18446744073709551616.0; }

// Checks what needs more than decoding: the range of durations, and the shape of the flags
// skip_on, only_on and animation, which belong to no step table and are therefore read from the
// mapping.
Status check_step(const Step& step, const ojson& mapping) {
  auto duration = [&](double secs) {
    return representable_seconds(secs) ? ok()
                                       : Status::fail(std::string(step.op()) + ": duration must be finite, non-negative and representable");
  };
  if (const auto* pause = step.get<Step::Pause>()) {
    if (auto s = duration(pause->secs); !s) return s;
  }
  if (const auto* exit = step.get<Step::ExpectExit>(); exit && exit->within) {
    if (auto s = duration(*exit->within); !s) return s;
  }
  for (const char* key : {"skip_on", "only_on"}) {
    auto it = mapping.find(key);
    if (it == mapping.end()) continue;
    bool good = it->is_array() && std::all_of(it->begin(), it->end(), [](const ojson& v) { return v.is_string(); });
    if (!good) return Status::fail(std::string(key) + " must be a sequence of strings");
  }
  if (auto it = mapping.find("animation"); it != mapping.end() && !it->is_boolean())
    return Status::fail("animation must be a boolean");
  return ok();
}

// The mapping minus the step's own keys.
ojson extras_of(const Step& step, ojson mapping) {
  // "op" is in no table, so it is removed separately. Only the type of the held alternative is
  // used below, not its field values, so a step that has been moved from still serves.
  mapping.erase("op");
  std::visit(
      [&](const auto& s) {
        using S = std::remove_cvref_t<decltype(s)>;
        fields::each<S>([&](const auto& field) { mapping.erase(std::string(field.key)); });
      },
      step.kind);
  return mapping;
}

// Accepts the tagged form {op: tap, id: a} and the short form {tap: {id: a}}. Both end up as the
// same mapping before decoding.
Result<ScriptStep> read_entry(const ojson& entry) {
  ojson mapping;
  if (entry.is_object() && entry.contains("op")) {
    mapping = entry;  // the tagged form
  } else {
    if (!entry.is_object() || entry.size() != 1) return failure<ScriptStep>("entries must be single-key mappings");
    auto normalised = normalise(entry.begin().key(), entry.begin().value());
    if (!normalised) return failure<ScriptStep>(normalised.error());
    mapping = std::move(*normalised);
  }
  // Dumping and parsing again converts the ordered mapping to the plain json type. Bytes that are
  // not UTF-8 are replaced, so the dump does not throw.
  auto step = step_from_json(json::parse(mapping.dump(-1, ' ', false, ojson::error_handler_t::replace)));
  if (!step) return failure<ScriptStep>(step.error());
  if (auto s = check_step(*step, mapping); !s) return failure<ScriptStep>(s.error());
  // Sorted, so that equal extras compare equal.
  return ScriptStep{std::move(*step), to_json_text(json(extras_of(*step, std::move(mapping))))};
}

// Takes a string or a mapping with one key, whose value is ignored. Any other kind leaves text
// empty and ends in the error.
Result<FailurePolicy> policy_of(const ojson& value) {
  std::string text;
  if (value.is_string()) text = value.get<std::string>();
  else if (value.is_object() && value.size() == 1) text = value.begin().key();
  if (text == "stop") return FailurePolicy::Stop;
  if (text == "continue") return FailurePolicy::Continue;
  return failure<FailurePolicy>("on_failure must be stop or continue");
}

}  // namespace

Result<Script> Script::from_yaml(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto doc = yaml::read(text);
  if (!doc) return failure<Script>(doc.error());
  ojson top = std::move(*doc);
  if (!top.is_object()) return failure<Script>("script must be a mapping");
  Script script;
  if (auto it = top.find("on_failure"); it != top.end()) {
    auto policy = policy_of(*it);
    if (!policy) return failure<Script>(policy.error());
    script.on_failure = *policy;
    // Taken out so that it does not also land in other, which receives what is left of top.
    top.erase(it);
  }
  auto flow = top.find("flow");
  if (flow == top.end() || !flow->is_array()) return failure<Script>("script has no `flow:` sequence");
  // The entries are moved out first, because the erase below destroys the element that flow points
  // to.
  ojson entries = std::move(*flow);
  top.erase("flow");
  for (std::size_t n = 0; n < entries.size(); ++n) {
    auto step = read_entry(entries[n]);
    // Steps are counted from 1 in messages.
    if (!step) return failure<Script>("flow step " + std::to_string(n + 1) + ": " + step.error());
    script.steps.push_back(std::move(*step));
  }
  // Written as n + 1 < size because size - 1 would wrap around for an empty flow.
  for (std::size_t n = 0; n + 1 < script.steps.size(); ++n)
    if (script.steps[n].step.is<Step::ExpectExit>()) return failure<Script>("expect_exit must be the last step");
  script.other = to_json_text(json(top));
  return script;
}

std::string Script::to_yaml() const {
  // With exceptions turned off, bad text gives a discarded value, which is not an object and is
  // replaced by an empty one.
  ojson top = ojson::parse(other.text, nullptr, false);
  if (!top.is_object()) top = ojson::object();
  // Only Stop is written. An explicit "continue" in the source was removed on reading and does not
  // come back.
  if (on_failure == FailurePolicy::Stop) top["on_failure"] = "stop";
  ojson flow = ojson::array();
  for (const auto& s : steps) {
    ojson params = step_to_json(s.step);
    params.erase("op");
    // Null fields are left out, except an asserted value of null, which would be lost; the
    // extras are written back unchanged, nulls included.
    const bool keeps_null_value = s.step.is<Step::AssertValue>();
    for (auto it = params.begin(); it != params.end();)
      it = it.value().is_null() && !(keeps_null_value && it.key() == "value") ? params.erase(it) : std::next(it);
    ojson extras = ojson::parse(s.extras.text, nullptr, false);
    // The step's own fields win over an extra of the same name.
    if (extras.is_object())
      for (auto it = extras.begin(); it != extras.end(); ++it)
        if (!params.contains(it.key())) params[it.key()] = it.value();
    ojson entry = ojson::object();
    // A step with nothing to write gets null, which normalise reads back as no fields.
    entry[std::string(s.step.op())] = params.empty() ? ojson(nullptr) : std::move(params);
    flow.push_back(std::move(entry));
  }
  top["flow"] = std::move(flow);
  return yaml::write(top);
}

// Keeps the steps alone: extras, the failure policy and other top-level keys are dropped.
Result<std::vector<Step>> steps_from_yaml(std::string_view text) {
  auto script = Script::from_yaml(text);
  if (!script) return Result<std::vector<Step>>::fail(script.error());
  std::vector<Step> steps;
  steps.reserve(script->steps.size());
  for (auto& s : script->steps) steps.push_back(std::move(s.step));
  return steps;
}

std::string steps_to_yaml(const std::vector<Step>& steps) {
  Script script;
  // An empty object as extras means nothing is merged into the step's fields.
  for (const auto& s : steps) script.steps.push_back(ScriptStep{s, JsonText{"{}"}});
  return script.to_yaml();
}

}  // namespace qiv_script_protocol
