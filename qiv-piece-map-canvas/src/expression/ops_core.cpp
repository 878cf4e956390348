// Literals, variables, assertions, coercions and lookups.
#include <cmath>
#include <nlohmann/json.hpp>

#include "expr.hpp"
#include "ops.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas::expression {

// ---- literals and variables

namespace {

// The type is passed in beside the value, not derived from it, because parse_literal may give an
// empty array the type its surroundings expect. The pointer from literal() points into this node,
// so it must not outlive it.
class Literal final : public Expr {
 public:
  Literal(Value v, Type t) : Expr(std::move(t)), value_(std::move(v)) {}
  Value evaluate(const EvalContext&) const override { return value_; }
  const Value* literal() const override { return &value_; }

 private:
  Value value_;
};

// A reference to a let binding. It shares the bound expression node and evaluates it afresh at
// each use, in the context of that use; no result is kept between uses.
class Var final : public Expr {
 public:
  // The base class is initialised before the members, so bound->type() is read before bound is
  // moved from. The pointer must not be null, which parse_var checks before it builds the node.
  Var(std::string name, ExprPtr bound) : Expr(bound->type()), name_(std::move(name)), bound_(std::move(bound)) {}
  Value evaluate(const EvalContext& c) const override { return bound_->evaluate(c); }
  // The bound expression is not reported as a child, since the enclosing Let already visits it. A
  // walk that needs to know what the variable depends on gets the answer from reads_feature() and
  // reads_zoom(), which look through the binding.
  void each_child(const std::function<void(const Expr&)>&) const override {}
  bool reads_feature() const override { return !bound_feature_constant(); }
  bool reads_zoom() const override { return bound_reads_zoom(); }

 private:
  bool bound_feature_constant() const;
  bool bound_reads_zoom() const;
  std::string name_;
  ExprPtr bound_;
};

// Searches a whole subtree for a dependency on zoom or on the feature, according to the flag.
// each_child cannot be stopped early, so once r is true the short circuit merely skips the descent
// into the remaining children.
bool reads(const Expr& e, bool zoom) {
  if (zoom ? e.reads_zoom() : e.reads_feature()) return true;
  bool r = false;
  e.each_child([&](const Expr& c) { r = r || reads(c, zoom); });
  return r;
}
bool Var::bound_feature_constant() const { return !reads(*bound_, false); }
bool Var::bound_reads_zoom() const { return reads(*bound_, true); }

// Evaluates just the body: a binding runs when a Var in the body reaches it, so an unused binding
// costs nothing and cannot raise an error. The bindings are still reported as children, so reads()
// counts their dependencies whether or not the body uses them.
class Let final : public Expr {
 public:
  Let(std::vector<std::pair<std::string, ExprPtr>> bindings, ExprPtr body)
      : Expr(body->type()), bindings_(std::move(bindings)), body_(std::move(body)) {}
  Value evaluate(const EvalContext& c) const override { return body_->evaluate(c); }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& b : bindings_) f(*b.second);
    f(*body_);
  }
  int curve_mode() const override { return 2; }

 private:
  std::vector<std::pair<std::string, ExprPtr>> bindings_;
  ExprPtr body_;
};

// The argument is converted as plain JSON data and never parsed as an expression, so an array such
// as ["get", "x"] in here stays an array of two strings.
ExprPtr parse_literal(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2)
    return cx.error("'literal' expression requires exactly one argument, but found " + std::to_string(j.size() - 1) +
                    " instead.");
  Value v = value_from_json(j[1]);
  Type t = type_of(v);
  // An empty array takes the expected array type.
  if (v.is_array() && v.as_array().empty() && cx.expected() && cx.expected()->kind == Type::Kind::Array) t = *cx.expected();
  return make_literal(std::move(v), std::move(t));
}

// The type chooses the shape of the result. For an object, keys_[i] names the value of items_[i],
// so both vectors must have the same length and order; for an array keys_ stays empty.
class SemiLiteral final : public Expr {
 public:
  SemiLiteral(Type t, std::vector<ExprPtr> items, std::vector<std::string> keys)
      : Expr(std::move(t)), items_(std::move(items)), keys_(std::move(keys)) {}
  Value evaluate(const EvalContext& c) const override {
    if (type().kind == Type::Kind::Object) {
      ValueObject out;
      for (std::size_t i = 0; i < items_.size(); ++i) out.emplace_back(keys_[i], items_[i]->evaluate(c));
      return out;
    }
    ValueArray out;
    for (const auto& e : items_) out.push_back(e->evaluate(c));
    return out;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& e : items_) f(*e);
  }

 private:
  std::vector<ExprPtr> items_;
  std::vector<std::string> keys_;
};

// ["semiliteral", x]: an array or object whose members are expressions; anything else as is.
ExprPtr parse_semiliteral(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2)
    return cx.error("'semiliteral' expression requires exactly one argument, but found " + std::to_string(j.size() - 1) +
                    " instead.");
  const Json& arg = j[1];
  if (!arg.is_array() && !arg.is_object()) {
    Value v = value_from_json(arg);
    // The value is copied here, not moved: the order in which arguments are evaluated is
    // unspecified, so a move could empty v before type_of reads it.
    return make_literal(v, type_of(v));
  }
  std::vector<ExprPtr> items;
  std::vector<std::string> keys;
  std::size_t i = 0;
  // One iterator serves arrays and objects alike, but key() may be called on it just for objects,
  // hence the test before the key is stored. Every member is parsed under index 1, the position of
  // the container in the expression.
  for (auto it = arg.begin(); it != arg.end(); ++it, ++i) {
    ExprPtr e = cx.parse(it.value(), 1);
    if (!e) return nullptr;
    items.push_back(std::move(e));
    if (arg.is_object()) keys.push_back(it.key());
  }
  // The array length must be taken here, before items is moved into the node below. The members
  // may have different types, so the item type is the general value type.
  Type t = arg.is_object() ? Type::object() : Type::array(Type::value(), items.size());
  return std::make_shared<SemiLiteral>(std::move(t), std::move(items), std::move(keys));
}

// The arguments are name and value pairs followed by the body. With ["let", "a", 1, "b", 2, body]
// the size is 6, so the loop takes the pairs at 1 and 3 and stops at 5, which is the body.
ExprPtr parse_let(const Json& j, const ParsingContext& cx) {
  if (j.size() < 4) return cx.error("Expected at least 3 arguments, but found " + std::to_string(j.size() - 1) + " instead.");
  std::vector<std::pair<std::string, ExprPtr>> bindings;
  for (std::size_t i = 1; i + 1 < j.size(); i += 2) {
    if (!j[i].is_string())
      return cx.error_at(i, "Expected string, but found " + std::string(j[i].type_name()) + " instead.");
    const std::string& name = j[i].get_ref<const std::string&>();
    // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
    // which bytes outside ASCII can have where char is signed.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
      return cx.error_at(i, "Variable names must contain only alphanumeric characters or '_'.");
    // The list holds just the bindings completed so far, so a value can be given the earlier names
    // but not its own or later ones. No type is expected here, as the uses of the variable are not
    // known yet.
    ExprPtr value = cx.parse_with(j[i + 1], i + 1, std::nullopt, bindings);
    if (!value) return nullptr;
    bindings.emplace_back(name, std::move(value));
  }
  // The expected type is handed on to the body because the body's result is the result of the
  // whole let.
  ExprPtr body = cx.parse_with(j.back(), j.size() - 1, cx.expected(), bindings);
  if (!body) return nullptr;
  return std::make_shared<Let>(std::move(bindings), std::move(body));
}

ExprPtr parse_var(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2 || !j[1].is_string()) return cx.error("'var' expression requires exactly one string literal argument.");
  const std::string& name = j[1].get_ref<const std::string&>();
  // The name is resolved while parsing, so evaluation needs no lookup by name and an unknown
  // variable is reported before anything runs.
  ExprPtr bound = cx.lookup(name);
  if (!bound) return cx.error_at(1, "Unknown variable \"" + name + "\". Make sure \"" + name + "\" has been bound in an enclosing \"let\" expression before using it.");
  return std::make_shared<Var>(name, std::move(bound));
}

// ---- assertions and coercions

class Assertion final : public Expr {
 public:
  Assertion(Type t, std::vector<ExprPtr> args) : Expr(std::move(t)), args_(std::move(args)) {}
  // Tries the arguments in order and returns the first whose runtime type fits; check_subtype
  // gives an empty result on a fit. For ["number", "a", 5] the string is passed over and 5 is
  // returned. The error is raised after the last argument fails and describes that one.
  Value evaluate(const EvalContext& c) const override {
    for (std::size_t i = 0; i < args_.size(); ++i) {
      Value v = args_[i]->evaluate(c);
      if (!check_subtype(type(), type_of(v))) return v;
      if (i + 1 == args_.size())
        runtime_error("Expected value to be of type " + type().to_string() + ", but found " + type_name_of(v) + " instead.");
    }
    // Reached just when there are no arguments, since a failing last argument has already raised
    // the error. parse_assertion refuses an empty list, so this concerns callers of
    // make_assertion.
    return Value();
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& a : args_) f(*a);
  }

 private:
  std::vector<ExprPtr> args_;
};

// Strings are quoted and escaped through JSON, so the message can tell the text "12" from the
// number 12 and an empty string remains visible.
std::string stringify_for_error(const Value& v) {
  if (v.is_string()) return Json(v.as_string()).dump();
  if (v.is_null()) return "null";
  return value_to_string(v);
}

// Converts values where Assertion merely checks them. Colour and number try each argument until
// one converts; the other targets accept any value and so look at the first argument alone. At
// least one argument is required.
class Coercion final : public Expr {
 public:
  Coercion(Type t, std::vector<ExprPtr> args) : Expr(std::move(t)), args_(std::move(args)) {}
  Value evaluate(const EvalContext& c) const override {
    using K = Type::Kind;
    switch (type().kind) {
      case K::Boolean: return truthy(args_[0]->evaluate(c));
      case K::String: return value_to_string(args_[0]->evaluate(c));
      case K::Formatted: {
        Value v = args_[0]->evaluate(c);
        // A value that is already formatted goes through unchanged, because turning it into text
        // and back would merge its sections into one.
        if (v.is_formatted()) return v;
        return Formatted{{FormattedSection{value_to_string(v)}}};
      }
      case K::ResolvedImage: {
        Value v = args_[0]->evaluate(c);
        if (v.is_image()) return v;
        return ImageName{value_to_string(v)};
      }
      case K::Color: return to_color(c);
      default: return to_number(c);
    }
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& a : args_) f(*a);
  }

 private:
  // Null, false, 0, NaN and the empty string count as false. Everything else is true, including an
  // empty array or object.
  static bool truthy(const Value& v) {
    if (v.is_null()) return false;
    if (v.is_bool()) return v.as_bool();
    if (v.is_number()) return v.as_number() != 0 && !std::isnan(v.as_number());
    if (v.is_string()) return !v.as_string().empty();
    return true;
  }
  Value to_color(const EvalContext& c) const {
    Value input;
    std::string error;
    for (const auto& a : args_) {
      input = a->evaluate(c);
      // Clearing the message for each argument makes the final error describe the last one tried.
      // If [1, 2] is followed by "nope", the complaint about the array length is dropped and the
      // text 'nope' is reported.
      error.clear();
      if (input.is_color()) return input;
      if (input.is_string()) {
        if (auto color = parse_css_color(input.as_string())) return *color;
      } else if (input.is_array()) {
        const auto& items = input.as_array();
        // The length is checked first because rgba_from accepts a longer array and would ignore
        // what follows the fourth item.
        if (items.size() < 3 || items.size() > 4) {
          error = "Invalid rbga value " + value_to_string(input) +
                  ": expected an array containing either three or four numeric values.";
        } else {
          auto color = rgba_from(items, error);
          if (color) return *color;
        }
      }
    }
    // No message has been set when the last argument was a string that did not parse or a value
    // that is neither string, array nor colour, so a general one is built from it.
    if (error.empty())
      error = "Could not parse color from value '" + (input.is_string() ? input.as_string() : value_to_string(input)) + "'";
    runtime_error(error);
  }
  Value to_number(const EvalContext& c) const {
    Value v;
    for (const auto& a : args_) {
      v = a->evaluate(c);
      // Null converts to 0 at once and ends the search, so arguments after a null one are not
      // tried.
      if (v.is_null()) return 0.0;
      if (auto n = js_number(v)) return *n;
    }
    runtime_error("Could not convert " + stringify_for_error(v) + " to number.");
  }
  std::vector<ExprPtr> args_;
};

// Handles the plain type names and "array", which may carry an item type and then a length before
// its values: ["array", x], ["array", "string", x] or ["array", "string", 3, x]. The variable
// first marks where the values begin: 1, 2 or 3 in these examples.
ExprPtr parse_assertion(const Json& j, const ParsingContext& cx) {
  const std::string& name = j[0].get_ref<const std::string&>();
  if (j.size() < 2) return cx.error("Expected at least one argument.");
  std::size_t first = 1;
  Type t;
  if (name == "array") {
    Type item = Type::value();
    std::optional<std::size_t> length;
    if (j.size() > 2) {
      if (!j[1].is_string() || !Type::parse(j[1].get<std::string>()) ||
          !(j[1] == "string" || j[1] == "number" || j[1] == "boolean"))
        return cx.error_at(1, "The item type argument of \"array\" must be one of string, number, boolean");
      item = *Type::parse(j[1].get<std::string>());
      first = 2;
    }
    if (j.size() > 3) {
      // Null is accepted as a length and leaves it open, so an item type can be given with several
      // fallback values and no fixed size. Zero also passes; negative and fractional numbers do
      // not.
      if (!j[2].is_null() && (!j[2].is_number() || j[2].get<double>() < 0 || j[2].get<double>() != std::floor(j[2].get<double>())))
        return cx.error_at(2, "The length argument to \"array\" must be a positive integer literal");
      if (j[2].is_number()) length = static_cast<std::size_t>(j[2].get<double>());
      first = 3;
    }
    t = Type::array(item, length);
  } else {
    // The result is dereferenced without a test, so each non-array name registered for this parser
    // must be one that Type::parse knows.
    t = *Type::parse(name);
  }
  std::vector<ExprPtr> args;
  for (std::size_t i = first; i < j.size(); ++i) {
    ExprPtr a = cx.parse(j[i], i, Type::value());
    if (!a) return nullptr;
    args.push_back(std::move(a));
  }
  return std::make_shared<Assertion>(std::move(t), std::move(args));
}

ExprPtr parse_coercion(const Json& j, const ParsingContext& cx) {
  const std::string& name = j[0].get_ref<const std::string&>();
  if (j.size() < 2) return cx.error("Expected at least one argument.");
  if ((name == "to-boolean" || name == "to-string") && j.size() != 2) return cx.error("Expected one argument.");
  // A name that matches none of the first three becomes a string conversion, so a new "to-"
  // operator needs its own case here. The formatted and image conversions are reached through
  // make_coercion, not through this parser.
  Type t = name == "to-boolean" ? Type::boolean() : name == "to-color" ? Type::color() : name == "to-number" ? Type::number() : Type::string();
  std::vector<ExprPtr> args;
  for (std::size_t i = 1; i < j.size(); ++i) {
    ExprPtr a = cx.parse(j[i], i, Type::value());
    if (!a) return nullptr;
    args.push_back(std::move(a));
  }
  return std::make_shared<Coercion>(std::move(t), std::move(args));
}

}  // namespace

ExprPtr make_literal(Value value, Type type) { return std::make_shared<Literal>(std::move(value), std::move(type)); }
ExprPtr make_assertion(Type type, std::vector<ExprPtr> args) {
  return std::make_shared<Assertion>(std::move(type), std::move(args));
}
ExprPtr make_coercion(Type type, std::vector<ExprPtr> args) {
  return std::make_shared<Coercion>(std::move(type), std::move(args));
}

// Gives no result for NaN as well as for values that do not convert, so a caller with several
// arguments moves on to the next. Booleans become 1 or 0; null has no result here and to_number
// deals with it before calling.
std::optional<double> js_number(const Value& v) {
  if (v.is_number()) return std::isnan(v.as_number()) ? std::nullopt : std::optional(v.as_number());
  if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
  if (v.is_string()) {
    auto n = js_string_to_number(v.as_string());
    return n && !std::isnan(*n) ? n : std::nullopt;
  }
  return std::nullopt;
}

// Returns the colour, or sets error and returns nothing; error is left alone on success. [255, 0,
// 51] becomes red 1, green 0, blue 0.2 with alpha 1, since a missing fourth item means opaque.
std::optional<Color> rgba_from(const ValueArray& items, std::string& error) {
  // A missing item and one that is not a number both come back empty, so the range test below
  // rejects them with the same message. NaN fails that test too, because its comparisons are
  // false.
  auto num = [&](std::size_t i) { return i < items.size() && items[i].is_number() ? std::optional(items[i].as_number()) : std::nullopt; };
  auto r = num(0), g = num(1), b = num(2);
  auto text = [&]() {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + value_to_string(items[i]);
    return out + "]";
  };
  auto in = [](std::optional<double> v, double hi) { return v && *v >= 0 && *v <= hi; };
  if (!in(r, 255) || !in(g, 255) || !in(b, 255)) {
    error = "Invalid rgba value " + text() + ": 'r', 'g', and 'b' must be between 0 and 255.";
    return std::nullopt;
  }
  double a = 1;
  if (items.size() > 3) {
    auto av = num(3);
    if (!in(av, 1)) {
      error = "Invalid rgba value " + text() + ": 'a' must be between 0 and 1.";
      return std::nullopt;
    }
    a = *av;
  }
  return Color{*r / 255, *g / 255, *b / 255, a};
}

// Several names share one parser, which reads the name back from the first element of the
// expression to tell them apart. A name added to either list must therefore be handled inside that
// parser as well.
void register_core(Registry& r) {
  r.add("literal", parse_literal);
  r.add("semiliteral", parse_semiliteral);
  r.add("let", parse_let);
  r.add("var", parse_var);
  for (const char* n : {"string", "number", "boolean", "object", "array"}) r.add(n, parse_assertion);
  for (const char* n : {"to-boolean", "to-color", "to-number", "to-string"}) r.add(n, parse_coercion);
}

}  // namespace qiv_piece_map_canvas::expression
