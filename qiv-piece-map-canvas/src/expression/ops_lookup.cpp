// Lookups in arrays and strings: "at", "in", "index-of", "slice", "length".
#include <cmath>

#include "ops.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas::expression {

namespace {

using K = Type::Kind;

// UTF-16 positions of a UTF-8 string, as JavaScript indexes strings: the byte offset of each
// code unit boundary (surrogate pairs take two units, both at the code point's start).
std::vector<std::size_t> utf16_offsets(const std::string& s) {
  // For "a😀b" this yields {0, 1, 1, 5, 6}: four code units plus one entry for the end. That last
  // entry is always added, so the vector is never empty and its size minus one is the length in
  // units; an empty string gives {0}.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110 four.
    // Other bytes, such as a stray continuation byte, count as one, so the loop still moves
    // forward on malformed text.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    out.push_back(i);
    if (len == 4) out.push_back(i);
    i += len;
  }
  out.push_back(s.size());
  return out;
}

class At final : public Expr {
 public:
  At(Type t, ExprPtr index, ExprPtr input) : Expr(std::move(t)), index_(std::move(index)), input_(std::move(input)) {}
  Value evaluate(const EvalContext& c) const override {
    double i = index_->evaluate(c).as_number();
    Value in = input_->evaluate(c);
    const auto& items = in.as_array();
    if (i < 0) runtime_error("Array index out of bounds: " + js_number_to_string(i) + " < 0.");
    // The message names the last valid index: index 3 in a three-element array reads "3 > 2", and
    // index 0 in an empty one "0 > -1".
    if (i >= static_cast<double>(items.size()))
      runtime_error("Array index out of bounds: " + js_number_to_string(i) + " > " +
                    js_number_to_string(static_cast<double>(items.size()) - 1) + ".");
    // NaN gets past both range tests, because its comparisons are false, and is stopped here,
    // since NaN differs from its own floor. The cast below depends on all three tests.
    if (i != std::floor(i)) runtime_error("Array index must be an integer, but found " + js_number_to_string(i) + " instead.");
    return items[static_cast<std::size_t>(i)];
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*index_);
    f(*input_);
  }

 private:
  ExprPtr index_, input_;
};

ExprPtr parse_at(const Json& j, const ParsingContext& cx) {
  if (j.size() != 3) return cx.error("Expected 2 arguments, but found " + std::to_string(j.size() - 1) + " instead.");
  ExprPtr index = cx.parse(j[1], 1, Type::number());
  if (!index) return nullptr;
  // The type expected by the context becomes the wanted item type: where a string is expected, the
  // input is parsed as an array of strings.
  ExprPtr input = cx.parse(j[2], 2, Type::array(cx.expected().value_or(Type::value())));
  if (!input) return nullptr;
  Type item = input->type().item ? *input->type().item : Type::value();
  return std::make_shared<At>(item, std::move(index), std::move(input));
}

// Value is let through because its actual type is known only at evaluation, where In::evaluate
// checks the needle again.
bool needle_type_ok(K k) { return k == K::Boolean || k == K::String || k == K::Number || k == K::Null || k == K::Value; }
bool haystack_type_ok(K k) { return k == K::Array || k == K::String || k == K::Value; }

// Equality without conversion: the number 1 does not match the string "1". Arrays and objects
// match nothing, not even an equal one.
bool strictly_equal(const Value& a, const Value& b) {
  if (a.storage().index() != b.storage().index()) return false;
  if (a.is_array() || a.is_object()) return false;
  return a == b;
}

// Serves both "in" and "index-of": the search yields a position or -1, and index_of_ decides
// whether that number or a boolean is returned. from_ is null when no start was given.
class In final : public Expr {
 public:
  In(bool index_of, ExprPtr needle, ExprPtr haystack, ExprPtr from)
      : Expr(index_of ? Type::number() : Type::boolean()), index_of_(index_of), needle_(std::move(needle)),
        haystack_(std::move(haystack)), from_(std::move(from)) {}
  Value evaluate(const EvalContext& c) const override {
    Value needle = needle_->evaluate(c), haystack = haystack_->evaluate(c);
    if (!needle_type_ok(type_of(needle).kind))
      runtime_error("Expected first argument to be of type boolean, string, number or null, but found " +
                    type_name_of(needle) + " instead.");
    if (!haystack.is_array() && !haystack.is_string())
      runtime_error("Expected second argument to be of type array or string, but found " + type_name_of(haystack) + " instead.");
    double from = from_ ? from_->evaluate(c).as_number() : 0;
    double found = -1;
    if (haystack.is_string()) {
      const std::string& h = haystack.as_string();
      std::string n = value_to_string(needle);
      auto units = utf16_offsets(h);
      // from counts UTF-16 units while find works on bytes, so units translates it. The last entry
      // stands for the end of the string, and a start of 9 in a five-unit string is held there.
      std::size_t start_unit = from <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(from), units.size() - 1);
      std::size_t pos = h.find(n, units[start_unit]);
      // Turns the byte position back into units. In "😀b" the offsets are {0, 0, 4, 5}; "b" is
      // found at byte 4 and lower_bound gives unit 2. Where a pair repeats an offset, the first is
      // taken.
      if (pos != std::string::npos) found = static_cast<double>(std::lower_bound(units.begin(), units.end(), pos) - units.begin());
    } else {
      const auto& items = haystack.as_array();
      // A negative start searches from the first item, not back from the end. A start at or past
      // the end skips the loop and leaves found at -1.
      std::size_t start = from <= 0 ? 0 : static_cast<std::size_t>(from);
      for (std::size_t i = start; i < items.size(); ++i)
        if (strictly_equal(items[i], needle)) {
          found = static_cast<double>(i);
          break;
        }
    }
    if (index_of_) return found;
    return found >= 0;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*needle_);
    f(*haystack_);
    if (from_) f(*from_);
  }

 private:
  bool index_of_;
  ExprPtr needle_, haystack_, from_;
};

ExprPtr parse_in(const Json& j, const ParsingContext& cx) {
  bool index_of = j[0] == "index-of";
  if (index_of ? (j.size() < 3 || j.size() > 4) : j.size() != 3)
    return cx.error(index_of ? "Expected 2 or 3 arguments, but found " + std::to_string(j.size() - 1) + " instead."
                             : "Expected 2 arguments, but found " + std::to_string(j.size() - 1) + " instead.");
  ExprPtr needle = cx.parse(j[1], 1, Type::value());
  if (!needle) return nullptr;
  ExprPtr haystack = cx.parse(j[2], 2, Type::value());
  if (!haystack) return nullptr;
  if (!needle_type_ok(needle->type().kind))
    return cx.error_at(1, "Expected first argument to be of type boolean, string, number or null, but found " +
                              needle->type().to_string() + " instead");
  if (!haystack_type_ok(haystack->type().kind))
    return cx.error_at(2, "Expected second argument to be of type array or string, but found " +
                              haystack->type().to_string() + " instead");
  ExprPtr from;
  if (j.size() == 4) {
    from = cx.parse(j[3], 3, Type::number());
    if (!from) return nullptr;
  }
  return std::make_shared<In>(index_of, std::move(needle), std::move(haystack), std::move(from));
}

class Slice final : public Expr {
 public:
  Slice(Type t, ExprPtr input, ExprPtr begin, ExprPtr end)
      : Expr(std::move(t)), input_(std::move(input)), begin_(std::move(begin)), end_(std::move(end)) {}
  Value evaluate(const EvalContext& c) const override {
    Value in = input_->evaluate(c);
    // The bounds are evaluated before the input's type is checked, so an error in them comes
    // first.
    double b = begin_->evaluate(c).as_number();
    std::optional<double> e;
    if (end_) e = end_->evaluate(c).as_number();
    if (!in.is_string() && !in.is_array())
      runtime_error("Expected first argument to be of type array or string, but found " + type_name_of(in) + " instead.");
    auto range = [&](std::size_t n) {
      // Fractions are cut off and negative values count from the end. With n = 5, -2 becomes 3, -9
      // becomes 0, 1.9 becomes 1 and 7 becomes 5. NaN is caught first because it must not reach
      // the cast.
      auto clamp_index = [&](double v) {
        if (std::isnan(v)) return std::size_t{0};
        v = std::trunc(v);
        if (v < 0) v = std::max(0.0, static_cast<double>(n) + v);
        return static_cast<std::size_t>(std::min(v, static_cast<double>(n)));
      };
      // An end before the start gives an empty range: begin 4 and end 2 of 5 yield {4, 4}. Without
      // this the lengths taken from the pair below would go negative.
      std::size_t from = clamp_index(b), to = e ? clamp_index(*e) : n;
      return std::pair{from, std::max(from, to)};
    };
    if (in.is_string()) {
      const std::string& s = in.as_string();
      auto units = utf16_offsets(s);
      // Both halves of a surrogate pair map to the same byte, so a pair is not cut in two: of "😀",
      // 0 to 1 is empty and 1 to 2 is the whole character.
      auto [from, to] = range(units.size() - 1);
      return s.substr(units[from], units[to] - units[from]);
    }
    const auto& items = in.as_array();
    auto [from, to] = range(items.size());
    return ValueArray(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to));
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*input_);
    f(*begin_);
    if (end_) f(*end_);
  }

 private:
  ExprPtr input_, begin_, end_;
};

ExprPtr parse_slice(const Json& j, const ParsingContext& cx) {
  if (j.size() < 3 || j.size() > 4) return cx.error("Expected 2 or 3 arguments, but found " + std::to_string(j.size() - 1) + " instead.");
  ExprPtr input = cx.parse(j[1], 1, Type::value());
  if (!input) return nullptr;
  ExprPtr begin = cx.parse(j[2], 2, Type::number());
  if (!begin) return nullptr;
  K k = input->type().kind;
  if (k != K::Array && k != K::String && k != K::Value)
    return cx.error_at(1, "Expected first argument to be of type array or string, but found " + input->type().to_string() + " instead");
  ExprPtr end;
  if (j.size() == 4) {
    end = cx.parse(j[3], 3, Type::number());
    if (!end) return nullptr;
  }
  // An array type is built again from the item type, so element types survive slicing. String and
  // value inputs keep their type as it is.
  Type t = k == K::Array ? Type::array(input->type().item ? *input->type().item : Type::value()) : input->type();
  return std::make_shared<Slice>(std::move(t), std::move(input), std::move(begin), std::move(end));
}

class Length final : public Expr {
 public:
  explicit Length(ExprPtr input) : Expr(Type::number()), input_(std::move(input)) {}
  Value evaluate(const EvalContext& c) const override {
    Value v = input_->evaluate(c);
    if (v.is_string()) return static_cast<double>(utf16_offsets(v.as_string()).size() - 1);
    if (v.is_array()) return static_cast<double>(v.as_array().size());
    // A value-typed input can still turn out to be a number or null, which parse_length cannot
    // foresee. No return follows, so this relies on runtime_error not returning.
    runtime_error("Expected value to be of type string or array, but found " + type_name_of(v) + " instead.");
  }
  void each_child(const std::function<void(const Expr&)>& f) const override { f(*input_); }

 private:
  ExprPtr input_;
};

ExprPtr parse_length(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2) return cx.error("Expected 1 argument, but found " + std::to_string(j.size() - 1) + " instead.");
  ExprPtr input = cx.parse(j[1], 1);
  if (!input) return nullptr;
  K k = input->type().kind;
  if (k != K::Array && k != K::String && k != K::Value)
    return cx.error_at(1, "Expected argument of type string or array, but found " + input->type().to_string() + " instead.");
  return std::make_shared<Length>(std::move(input));
}

}  // namespace

// parse_in is registered twice and tells the two operators apart by j[0], so a renamed "index-of"
// must change there too.
void register_lookup(Registry& r) {
  r.add("at", parse_at);
  r.add("in", parse_in);
  r.add("index-of", parse_in);
  r.add("slice", parse_slice);
  r.add("length", parse_length);
}

}  // namespace qiv_piece_map_canvas::expression
