// Steps to and from JSON, walking the field table (fields.hpp).
#include <charconv>
#include <cmath>
#include <limits>

#include "fields.hpp"
#include "qiv_script_protocol/json.hpp"
#include "qiv_script_protocol/memory.hpp"

namespace qiv_script_protocol {
namespace {

using json = nlohmann::json;
using fields::Read;

// Type tests for the if constexpr chains below: a member held as std::optional<X> or
// std::vector<X> is handled by unwrapping it and recursing on X.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// What a value is, for messages: `string "abc"`, `integer -1`, `a sequence`, ...
std::string describe(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean ") + (j.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    // The float test keeps the two numeric forms apart in messages: 2.0 is shown as "floating
    // point 2.0" and 2 as "integer 2".
    case json::value_t::number_float: return std::string(j.is_number_float() ? "floating point " : "integer ") + j.dump();
    case json::value_t::string: {
      std::string s = j.get_ref<const std::string&>();
      // The cut counts bytes and may split a UTF-8 character, so the dump below uses the replace
      // handler, which writes a replacement character where the default handler would throw.
      if (s.size() > 40) s = s.substr(0, 40) + "…";
      return "string " + json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

// A whole number of any JSON numeric form (2, 2.0), within [lo, hi].
std::optional<long double> integral(const json& j) {
  // Unsigned comes first because nlohmann's is_number_integer() is also true for unsigned values,
  // and reading those above 9223372036854775807 as int64_t would change them. No range is applied
  // here; the callers check their own bounds before casting.
  if (j.is_number_unsigned()) return static_cast<long double>(j.get<std::uint64_t>());
  if (j.is_number_integer()) return static_cast<long double>(j.get<std::int64_t>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    // 2.0 equals its floor and passes; 2.5 does not and ends as nullopt. The isfinite test is
    // needed because infinity also equals its own floor.
    if (std::isfinite(d) && std::floor(d) == d) return d;
  }
  return std::nullopt;
}

// Reads one present, non-null value into `out`; the error says what was expected.
template <class T>
std::optional<std::string> read_value(const json& j, T& out, Read read) {
  // Produces texts such as `invalid type: integer 5, expected a string`; decode_kind later puts
  // the step and field names in front.
  auto expected = [&](std::string_view what) {
    return std::optional<std::string>("invalid type: " + describe(j) + ", expected " + std::string(what));
  };
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return expected("a string");
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return expected("a boolean");
    out = j.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) return expected("a number");
    out = j.get<double>();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // A size may be text with a unit: "512MiB" is stored as 536870912. Without Read::MemorySize a
    // string goes on to integral(), which gives nullopt, and is refused as not being a whole
    // number.
    if (read == Read::MemorySize && j.is_string()) {
      auto bytes = memory::parse(j.get_ref<const std::string&>());
      if (!bytes) return std::string(memory::kSizeError);
      out = *bytes;
      return std::nullopt;
    }
    auto v = integral(j);
    // Tested ahead of the general check, with the same bounds, so that a bad size is reported with
    // the size message.
    if (read == Read::MemorySize && (!v || *v < 0 || *v > 18446744073709551615.0L))
      return std::string(memory::kSizeError);
    // The range must be checked before the cast below, because converting a floating value that
    // the target type cannot hold is undefined behaviour.
    if (!v || *v < 0 || *v > 18446744073709551615.0L) return expected("a whole number ≥ 0");
    // An unsigned JSON number is fetched directly, so large values do not depend on the precision
    // of long double; the cast serves other forms such as 2.0.
    out = j.is_number_unsigned() ? j.get<std::uint64_t>() : static_cast<std::uint64_t>(*v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    auto v = integral(j);
    if (!v || *v < -9223372036854775808.0L || *v > 9223372036854775807.0L) return expected("a whole number");
    out = j.is_number_integer() && !j.is_number_unsigned() ? j.get<std::int64_t>() : static_cast<std::int64_t>(*v);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    auto v = integral(j);
    if (!v || *v < 0 || *v > 255) return expected("a whole number from 0 to 255");
    out = static_cast<std::uint8_t>(*v);
  } else if constexpr (std::is_same_v<T, Pair>) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return expected("a pair of numbers");
    out = {j[0].get<double>(), j[1].get<double>()};
  } else if constexpr (std::is_same_v<T, JsonText>) {
    // Any JSON value is accepted as JsonText, null included, unless the field is marked
    // Read::Object.
    if (read == Read::Object && !j.is_object()) return expected("a map");
    out = to_json_text(j);
  } else if constexpr (std::is_same_v<T, DialogMode>) {
    if (j.is_string() && j.get_ref<const std::string&>() == "native") out = DialogMode::Native;
    else if (j.is_string() && j.get_ref<const std::string&>() == "scripted") out = DialogMode::Scripted;
    else return expected("native or scripted");
  } else if constexpr (std::is_same_v<T, ShotPolicy>) {
    const std::string* s = j.is_string() ? &j.get_ref<const std::string&>() : nullptr;
    if (s && *s == "never") out = ShotPolicy::Never;
    else if (s && *s == "on-failure") out = ShotPolicy::OnFailure;
    else if (s && *s == "always") out = ShotPolicy::Always;
    else return expected("never, on-failure or always");
  } else if constexpr (is_vector<T>::value) {
    if (!j.is_array()) return expected("a sequence");
    out.clear();
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      typename T::value_type item{};
      // Items are read with the same Read mode as the list. The index joins the error path, giving
      // for example "field `k`: item 2: invalid type: ...", and the first bad item ends the list.
      if (auto e = read_value(j[i], item, read)) return "item " + std::to_string(i) + ": " + *e;
      out.push_back(std::move(item));
    }
  } else if constexpr (is_optional<T>::value) {
    // An optional field given as null does not get here, since decode_kind treats it as absent.
    typename T::value_type inner{};
    if (auto e = read_value(j, inner, read)) return e;
    out = std::move(inner);
  } else {
    // The condition depends on T, so it fails to compile only when a field type reaches this
    // branch, not whenever the template is parsed.
    static_assert(sizeof(T) == 0, "field type without a reader");
  }
  return std::nullopt;
}

// Flags, lists and the shot policy have defaults; optional fields may be absent; the rest
// must be given.
template <class T>
constexpr bool defaulted() {
  return is_optional<T>::value || is_vector<T>::value || std::is_same_v<T, bool> || std::is_same_v<T, ShotPolicy>;
}

// Decodes the fields of one step kind by looking up the keys of its field table in the object.
// Keys outside the table, "op" among them, are not looked at.
template <class S>
Result<Step> decode_kind(const json& object) {
  // Value-initialised, so a field that is skipped below keeps its member initialiser or a zero
  // value.
  S s{};
  std::string error;
  fields::each<S>([&](const auto& field) {
    // The walk cannot be stopped from inside the callback, so later fields return at once and the
    // first error in table order is the one reported.
    if (!error.empty()) return;
    using T = std::remove_cvref_t<decltype(s.*(field.member))>;
    auto it = object.find(field.key);
    // Null counts as absent only for types with a default. For the others it goes to read_value,
    // which refuses it for a string field but stores it as the text null in an unrestricted
    // JsonText field.
    if (it == object.end() || (it->is_null() && defaulted<T>())) {
      if constexpr (!defaulted<T>()) error = "missing field `" + std::string(field.key) + "`";
      return;
    }
    if (auto e = read_value(*it, s.*(field.member), field.read))
      error = "field `" + std::string(field.key) + "`: " + *e;
  });
  if (!error.empty()) return Result<Step>::fail("step " + std::string(op_name(kind_index<S>)) + ": " + error);
  return Step(std::move(s));
}

using Decoder = Result<Step> (*)(const json&);

// Builds one decoder per alternative of Step::Kind, in variant order, so that a kind index can be
// used directly as an array index.
template <std::size_t... I>
constexpr std::array<Decoder, kStepKinds> make_decoders(std::index_sequence<I...>) {
  return {&decode_kind<std::variant_alternative_t<I, Step::Kind>>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kStepKinds>{});

// Counterpart of read_value; the last branch covers strings, booleans and numbers, which the JSON
// type takes by plain assignment.
template <class T>
void write_value(nlohmann::ordered_json& out, const T& v) {
  if constexpr (std::is_same_v<T, Pair>) {
    out = nlohmann::ordered_json::array({v[0], v[1]});
  } else if constexpr (std::is_same_v<T, JsonText>) {
    out = nlohmann::ordered_json::parse(v.text, nullptr, false);
  } else if constexpr (std::is_same_v<T, DialogMode>) {
    out = std::string(dialog_mode_name(v));
  } else if constexpr (std::is_same_v<T, ShotPolicy>) {
    out = std::string(shot_policy_name(v));
  } else if constexpr (is_vector<T>::value) {
    out = nlohmann::ordered_json::array();
    for (const auto& item : v) {
      nlohmann::ordered_json one;
      write_value(one, item);
      out.push_back(std::move(one));
    }
  } else if constexpr (is_optional<T>::value) {
    // Dereferences without a test, so the caller must have ruled out an empty optional;
    // step_to_json does this for fields.
    write_value(out, *v);
  } else {
    out = v;
  }
}

}  // namespace

// The false argument turns exceptions off: text that is not JSON gives a discarded value, which
// callers detect with is_discarded().
nlohmann::json parse_json_text(const JsonText& text) { return json::parse(text.text, nullptr, false); }

// Indent -1 keeps the text on one line, and the replace handler turns invalid UTF-8 into
// replacement characters instead of throwing.
JsonText to_json_text(const json& value) { return JsonText{value.dump(-1, ' ', false, json::error_handler_t::replace)}; }
JsonText to_json_text(const nlohmann::ordered_json& value) {
  return JsonText{value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

// The ordered JSON type keeps insertion order, so "op" comes first and the fields follow in table
// order.
nlohmann::ordered_json step_to_json(const Step& step) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["op"] = std::string(step.op());
  std::visit(
      [&](const auto& s) {
        using S = std::remove_cvref_t<decltype(s)>;
        fields::each<S>([&](const auto& field) {
          const auto& v = s.*(field.member);
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (is_optional<T>::value) {
            // An empty optional is left out altogether rather than written as null. Lists and
            // flags are written even when they hold their defaults.
            if (!v) return;
          }
          write_value(out[std::string(field.key)], v);
        });
      },
      step.kind);
  return out;
}

// Settles the op before any field is read, since the op selects the decoder; the decoder then gets
// the whole object.
Result<Step> step_from_json(const json& value) {
  if (!value.is_object()) return Result<Step>::fail("step: invalid type: " + describe(value) + ", expected a map");
  auto op = value.find("op");
  if (op == value.end()) return Result<Step>::fail("step: missing field `op`");
  if (!op->is_string()) return Result<Step>::fail("step: field `op`: invalid type: " + describe(*op) + ", expected a string");
  auto kind = kind_of_op(op->get_ref<const std::string&>());
  // describe() gives `string "abc"` here, as op is known to be a string; dropping the 7 characters
  // of `string ` leaves the quoted name.
  if (!kind) return Result<Step>::fail("step: unknown op " + describe(*op).substr(7));
  return kDecoders[*kind](value);
}

Result<Reply> reply_from_json(std::string_view line) {
  json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Result<Reply>::fail("reply is not a JSON object");
  Reply r;
  try {
    // value() falls back to false only when the key is absent. A present value of the wrong type
    // throws and fails the whole reply, unlike the fields tested with is_string() and the like,
    // which are then ignored.
    r.ok = j.value("ok", false);
    if (auto it = j.find("error"); it != j.end() && it->is_string()) r.error = it->get<std::string>();
    r.retryable = j.value("retryable", false);
    if (auto it = j.find("png_base64"); it != j.end() && it->is_string()) r.png_base64 = it->get<std::string>();
    r.screenshot_unsupported = j.value("screenshot_unsupported", false);
    if (auto it = j.find("capture_revision"); it != j.end() && it->is_number_unsigned())
      r.capture_revision = it->get<std::uint32_t>();
    if (auto it = j.find("fast_animations"); it != j.end() && it->is_boolean()) r.fast_animations = it->get<bool>();
    // Kept as text whatever its type, so a present null becomes the text null and differs from a
    // missing key.
    if (auto it = j.find("data"); it != j.end()) r.data = to_json_text(*it);
    if (auto it = j.find("memory_sample"); it != j.end() && it->is_object()) {
      MemorySample m;
      if (auto b = it->find("bytes"); b != it->end() && b->is_number_unsigned()) m.bytes = b->get<std::uint64_t>();
      m.metric = it->value("metric", std::string());
      r.memory_sample = m;
    }
    r.main_thread_stalled = j.value("main_thread_stalled", false);
    if (auto it = j.find("id_evidence"); it != j.end() && it->is_array()) {
      for (const auto& e : *it) {
        IdEvidence ev;
        // value() throws when the element is not an object, so one such entry fails the whole
        // reply through the catch below.
        ev.family = e.value("family", std::string());
        std::string c = e.value("class", std::string());
        // Matches the name against each known class; an unknown name leaves ev.evidence at its
        // initial value and the entry is still added.
        for (auto k : {EvidenceClass::Interaction, EvidenceClass::Assertion, EvidenceClass::Observed, EvidenceClass::Negative})
          if (evidence_class_name(k) == c) ev.evidence = k;
        r.id_evidence.push_back(std::move(ev));
      }
    }
  } catch (const json::exception& e) {
    return Result<Reply>::fail(e.what());
  }
  return r;
}

}  // namespace qiv_script_protocol
