// Sections: scalar resolution · reading (yaml-cpp events into JSON values) · writing.
#include "yaml.hpp"

#include "qiv_process/env.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace qiv_script_protocol::yaml {
namespace {

using ojson = nlohmann::ordered_json;

// The empty text is refused explicitly because all_of is true for an empty range; otherwise a lone
// "-" would count as a number with no digits.
bool digits(std::string_view s, bool (*ok)(char)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), ok);
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool core_float(std::string_view s) {
  // A single pass with one index: sign, whole digits, fraction, exponent. The text matches only if
  // the index ends at its end, so "1.5x" is refused.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_start = i;
  while (i < s.size() && dec(s[i])) ++i;
  bool int_digits = i > int_start;
  bool frac_digits = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t f = i;
    while (i < s.size() && dec(s[i])) ++i;
    frac_digits = i > f;
  }
  // Digits may be missing on one side of the point but not on both: ".5" and "5." pass, "." and
  // "+" do not.
  if (!int_digits && !frac_digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t e = i;
    while (i < s.size() && dec(s[i])) ++i;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" stay text.
    if (i == e) return false;
  }
  return i == s.size();
}

ojson float_of(std::string_view s) {
  // std::from_chars does not accept a leading plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars leaves v untouched when out of range, so the result is set here: "1e400" becomes
  // infinity, which OnScalar then refuses as non-finite.
  if (ec == std::errc::result_out_of_range) v = (!s.empty() && s.front() == '-') ? -HUGE_VAL : HUGE_VAL;
  (void)end;
  return v;
}

template <class Int>
std::optional<Int> int_of(std::string_view s, int base) {
  Int v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Requires the whole text to be consumed and the value to fit; nullopt lets the caller choose
  // what a too large number becomes.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- scalar resolution

ojson resolve_plain(std::string_view s) {
  // The checks run from exact words through integers to floats, and what matches none stays a
  // string. An empty plain scalar is null.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (digits(body, dec)) {
    // Negative numbers are parsed with their sign as int64_t, others without it as uint64_t, so
    // the range runs from -9223372036854775808 to 18446744073709551615.
    if (negative) {
      if (auto v = int_of<std::int64_t>(s, 10)) return *v;
    } else if (auto v = int_of<std::uint64_t>(body, 10)) {
      return *v;
    }
    // Whole numbers beyond 64 bits lose exactness but stay numbers: 18446744073709551616 becomes a
    // double.
    return float_of(s);
  }
  // Tests s, not body, so a signed form such as "-0o17" is not octal and ends as a string, while
  // "0o17" gives 15. The hexadecimal test below works alike.
  if (s.size() > 2 && s.substr(0, 2) == "0o" && digits(s.substr(2), oct)) {
    if (auto v = int_of<std::uint64_t>(s.substr(2), 8)) return *v;
    // There is no fallback to a double for a prefixed number past 64 bits; infinity makes OnScalar
    // refuse it.
    return HUGE_VAL;
  }
  if (s.size() > 2 && s.substr(0, 2) == "0x" && digits(s.substr(2), hex)) {
    if (auto v = int_of<std::uint64_t>(s.substr(2), 16)) return *v;
    return HUGE_VAL;
  }
  if (core_float(s)) return float_of(s);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return negative ? -HUGE_VAL : HUGE_VAL;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::nan("");
  return std::string(s);
}

// ---- reading

namespace {

// Thrown from the parser's callbacks, which have no return value to carry an error; read() catches
// it and turns it into a failed Result.
struct Failure {
  std::string message;
};

// Builds one JSON value from parser events. Open containers wait on a stack, and a finished value
// is handed to add_value, which puts it into the innermost open container or, with none open,
// makes it the result.
class Builder final : public YAML::EventHandler {
 public:
  ojson result;
  bool have_result = false;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(nullptr, anchor); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // A container's anchor is stored only when it closes, so an alias inside its own anchor, as in
    // "&a [*a]", is not found and fails here instead of recursing.
    if (it == anchors_.end()) throw Failure{"script alias refers to an anchor that is not complete"};
    // The whole expanded size is charged before the copy is attached, so a short text with nested
    // aliases cannot grow past kMaxValues.
    count(weight(it->second));
    add_value(it->second);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    ojson v;
    // yaml-cpp gives the tag "?" to plain untagged scalars and "!" to quoted ones, so a quoted
    // "12" stays text while a plain 12 becomes a number.
    if (tag == "?") {
      v = resolve_plain(value);
    } else if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
               tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null") {
      v = resolve_plain(value);
    } else {
      v = value;  // quoted, or tagged as a text
    }
    // JSON has no form for infinity or NaN. This catches ".inf" and ".nan" as well as numbers that
    // overflowed in resolve_plain.
    if (v.is_number_float() && !std::isfinite(v.get<double>())) throw Failure{"script contains a non-finite number"};
    add(std::move(v), anchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(ojson::array(), anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(ojson::object(), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    ojson value;
    YAML::anchor_t anchor;
    std::optional<std::string> pending_key;  // maps: the key read, waiting for its value
  };

  // Counts a container as one plus the weight of its items: [1, [2]] weighs 4. Object keys add
  // nothing.
  static std::size_t weight(const ojson& v) {
    if (!v.is_structured()) return 1;
    std::size_t n = 1;
    for (const auto& item : v) n += weight(item);
    return n;
  }
  void count(std::size_t n) {
    values_ += n;
    if (values_ > kMaxValues) throw Failure{"script is too large (more than 1000000 values)"};
  }

  void open(ojson value, YAML::anchor_t anchor) {
    // Checked before the push, so 64 open containers are allowed and the 65th fails. The limit
    // also bounds the recursion in weight() and in the writer for values read here.
    if (stack_.size() >= kMaxDepth) throw Failure{"script nesting deeper than 64 levels"};
    count(1);
    stack_.push_back({std::move(value), anchor, std::nullopt});
  }
  void close() {
    // Taken off the stack first, so that add_value below sees the parent, not the container being
    // closed.
    Open done = std::move(stack_.back());
    stack_.pop_back();
    if (done.pending_key) throw Failure{"script mapping key without a value"};
    // The anchor keeps its own copy, which must be made before the value is moved into its parent.
    if (done.anchor) anchors_[done.anchor] = done.value;
    add_value(std::move(done.value));
  }
  void add(ojson value, YAML::anchor_t anchor) {
    count(1);
    if (anchor) anchors_[anchor] = value;
    add_value(std::move(value));
  }
  void add_value(ojson value) {
    if (stack_.empty()) {
      // Only the first root value is kept.
      if (!have_result) {
        result = std::move(value);
        have_result = true;
      }
      return;
    }
    Open& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else if (!top.pending_key) {
      if (value.is_structured()) throw Failure{"script keys must be scalars"};
      // JSON keys are strings, so scalar keys are converted: 1 becomes "1", true becomes "true"
      // and null the empty string.
      top.pending_key = value.is_string() ? value.get<std::string>() : value.is_null() ? std::string() : value.dump();
    } else {
      // The key is taken and cleared before the value is stored, so the next value in this map is
      // read as a key again.
      std::string key = std::move(*top.pending_key);
      top.pending_key.reset();
      // Compared after conversion to text, so 1 and "1" in the same map count as duplicates.
      if (top.value.contains(key)) throw Failure{"script has a duplicate key " + ojson(key).dump()};
      top.value[key] = std::move(value);
    }
  }

  std::vector<Open> stack_;
  std::map<YAML::anchor_t, ojson> anchors_;
  std::size_t values_ = 0;
};

}  // namespace

Result<ojson> read(std::string_view text) {
  // Texts from the script become JSON strings, which must be UTF-8.
  if (!qiv_process::valid_utf8(text)) return Result<ojson>::fail("script is not UTF-8");
  std::istringstream in{std::string(text)};
  Builder builder;
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const Failure& f) {
    return Result<ojson>::fail(f.message);
  } catch (const YAML::Exception& e) {
    return Result<ojson>::fail(e.what());
  }
  // With no document in the text no value event arrives, have_result stays false and the result is
  // null.
  return builder.have_result ? std::move(builder.result) : ojson(nullptr);
}

// ---- writing

namespace {

// Tested against the first character only. It is stricter than YAML, which allows a plain "-x";
// such texts are merely quoted.
bool indicator(char c) {
  return std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) != std::string_view::npos;
}

// Words other YAML readers (1.1) take for booleans or nulls.
bool yaml11_word(std::string_view s) {
  std::string lower;
  for (char c : s) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view w : {"y", "n", "yes", "no", "on", "off", "true", "false", "null", "~"})
    if (lower == w) return true;
  return false;
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  // Read as unsigned, so bytes from 0x80 up pass the control test and are copied unchanged, which
  // keeps UTF-8 intact. With a signed char they would be negative and look like control
  // characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Two uppercase hexadecimal digits, high half first: byte 0x1B gives 1 and 11, written
          // as \x1B.
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_number(std::string& out, const ojson& v) {
  char buffer[64];
  char* end = buffer;
  if (v.is_number_unsigned()) {
    end = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>()).ptr;
  } else if (v.is_number_integer()) {
    end = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::int64_t>()).ptr;
  } else {
    double d = v.get<double>();
    if (std::isnan(d)) {
      out += ".nan";
      return;
    }
    if (std::isinf(d)) {
      out += d < 0 ? "-.inf" : ".inf";
      return;
    }
    end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // A float keeps reading back as a float.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
    return;
  }
  out.append(buffer, end);
}

// Containers must be empty when passed here, since they are written as [] or {} without a look
// inside; the callers make sure of that.
void append_scalar(std::string& out, const ojson& v, bool flow) {
  if (v.is_null()) out += "null";
  else if (v.is_boolean()) out += v.get<bool>() ? "true" : "false";
  else if (v.is_number()) append_number(out, v);
  else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (plain_safe(s, flow)) out += s;
    else append_quoted(out, s);
  } else if (v.is_array()) out += "[]";
  else out += "{}";
}

bool scalar_like(const ojson& v) { return !v.is_structured() || v.empty(); }

void pad(std::string& out, std::size_t n) { out.append(n, ' '); }

void write_value(std::string& out, const ojson& v, std::size_t indent);

// With first_inline the caller has already written "- ", so the first key goes on that line and
// the later ones are padded to the same column.
void write_map(std::string& out, const ojson& map, std::size_t indent, bool first_inline) {
  // Sorts pointers rather than copies, so the map must stay unchanged until the loop ends.
  std::vector<std::pair<const std::string*, const ojson*>> items;
  for (auto it = map.begin(); it != map.end(); ++it) items.emplace_back(&it.key(), &it.value());
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  bool first = true;
  for (const auto& [key, value] : items) {
    if (!(first && first_inline)) pad(out, indent);
    first = false;
    // Keys follow the same quoting rules as values, so a key such as "1" or "on" is quoted and
    // stays a string.
    append_scalar(out, ojson(*key), false);
    out += ':';
    // An empty array is left to the next branch, and an array holding any container, even an empty
    // one, is written in block style.
    if (value->is_array() && !value->empty() &&
        std::all_of(value->begin(), value->end(), [](const ojson& x) { return !x.is_structured(); })) {
      out += " [";
      bool comma = false;
      for (const auto& x : *value) {
        if (comma) out += ", ";
        comma = true;
        append_scalar(out, x, true);
      }
      out += "]\n";
    } else if (scalar_like(*value)) {
      out += ' ';
      append_scalar(out, *value, false);
      out += '\n';
    } else {
      out += '\n';
      write_value(out, *value, indent + 2);
    }
  }
}

// Each level adds two spaces. For {"a":[{"b":1,"c":2}]} the list starts at indent 2 and its map at
// 4, so "c" lines up with "b" after the dash.
void write_value(std::string& out, const ojson& v, std::size_t indent) {
  if (v.is_object() && !v.empty()) {
    write_map(out, v, indent, false);
  } else if (v.is_array() && !v.empty()) {
    for (const auto& item : v) {
      pad(out, indent);
      out += '-';
      if (item.is_object() && !item.empty()) {
        out += ' ';
        write_map(out, item, indent + 2, true);
      } else if (scalar_like(item)) {
        out += ' ';
        append_scalar(out, item, false);
        out += '\n';
      } else {
        out += '\n';
        write_value(out, item, indent + 2);
      }
    }
  } else {
    pad(out, indent);
    append_scalar(out, v, false);
    out += '\n';
  }
}

}  // namespace

bool plain_safe(std::string_view s, bool flow) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || indicator(s.front())) return false;
  // Asks the reader's own resolver, so the text "12" or "0x1F" is quoted and does not come back as
  // a number.
  if (!resolve_plain(s).is_string() || yaml11_word(s)) return false;
  // A colon at the end or before a space would make the text a mapping key, and " #" would start a
  // comment.
  if (s.back() == ':' || s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return false;
    if (flow && (c == ',' || c == '[' || c == ']' || c == '{' || c == '}')) return false;
  }
  // Texts that start like a document marker or hold a byte-order mark read differently.
  if (s.starts_with("---") || s.starts_with("...") || s.find("\xEF\xBB\xBF") != std::string_view::npos) return false;
  return true;
}

std::string write(const ojson& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace qiv_script_protocol::yaml
