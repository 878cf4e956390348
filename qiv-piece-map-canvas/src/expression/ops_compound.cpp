// Operators with fixed signatures: math, feature data, colours, strings, types.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ops.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas::expression {

namespace {

using Args = std::vector<ExprPtr>;
using Fn = Value (*)(const EvalContext&, const Args&);

// Holds a table from operator name to typed overloads, and one parser that serves every name in
// it. register_compound registers parse_compound under each name; the parser finds its definition
// again through the first item of the array, tries the overloads that fit the argument count, and
// builds a Compound from the first whose arguments parse. A Compound evaluates by calling the
// overload's function pointer with the context and its argument nodes. "get" and "has" with a
// literal key become a FeatureLookup instead. The table is built once, on first use, and shared
// from then on.
struct Overload {
  std::vector<Type> params;
  bool varargs = false;  // params[0] repeated, any count
  Type result;
  Fn fn;
  // Set for overloads that read the feature by themselves. ["get", key, object] leaves it false,
  // because it reads only its arguments.
  bool feature = false;
  bool zoom = false;
};

struct Definition {
  std::vector<Overload> overloads;
  // False keeps the operator from being replaced by a literal even when all its arguments are
  // constant.
  bool foldable = true;
};

// The node behind every table operator. It copies what it needs from the overload and shares
// ownership of its argument nodes, whose evaluation is left to the function: an argument that fn_
// doesn't ask for is never evaluated.
class Compound final : public Expr {
 public:
  Compound(const Overload& o, bool foldable, Args args)
      : Expr(o.result), fn_(o.fn), feature_(o.feature), zoom_(o.zoom), foldable_(foldable), args_(std::move(args)) {}
  Value evaluate(const EvalContext& c) const override { return fn_(c, args_); }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& a : args_) f(*a);
  }
  bool reads_feature() const override { return feature_; }
  bool reads_zoom() const override { return zoom_; }
  bool foldable() const override { return foldable_; }

 private:
  Fn fn_;
  bool feature_, zoom_, foldable_;
  Args args_;
};

// These read the value without testing its type. They rely on parse_compound having parsed
// argument i against the overload's parameter type.
double num(const EvalContext& c, const Args& a, std::size_t i) { return a[i]->evaluate(c).as_number(); }
std::string str(const EvalContext& c, const Args& a, std::size_t i) { return a[i]->evaluate(c).as_string(); }

// Declared ahead because the table's lambdas call it.
std::string ascii_case(std::string s, bool upper);

const std::map<std::string, Definition, std::less<>>& definitions() {
  // Initialised once, even with concurrent first calls, and never deleted, so references into the
  // table stay valid through program exit.
  static const auto* table = [] {
    auto* t = new std::map<std::string, Definition, std::less<>>;
    auto& d = *t;
    Type N = Type::number(), S = Type::string(), B = Type::boolean(), V = Type::value(), O = Type::object(), C = Type::color();
    // The nested braces are, from outside in, the Definition, its overload list, one Overload and
    // that overload's params. The lambdas can't capture anything, since Fn is a plain function
    // pointer. With no arguments "+" gives 0 and "*" gives 1.
    d["+"] = {{{{N}, true, N, [](const EvalContext& c, const Args& a) -> Value {
      double s = 0;
      for (std::size_t i = 0; i < a.size(); ++i) s += num(c, a, i);
      return s;
    }}}};
    d["*"] = {{{{N}, true, N, [](const EvalContext& c, const Args& a) -> Value {
      double s = 1;
      for (std::size_t i = 0; i < a.size(); ++i) s *= num(c, a, i);
      return s;
    }}}};
    // The argument count picks between subtraction and negation.
    d["-"] = {{{{N, N}, false, N, [](const EvalContext& c, const Args& a) -> Value { return num(c, a, 0) - num(c, a, 1); }},
               {{N}, false, N, [](const EvalContext& c, const Args& a) -> Value { return -num(c, a, 0); }}}};
    d["/"] = {{{{N, N}, false, N, [](const EvalContext& c, const Args& a) -> Value { return num(c, a, 0) / num(c, a, 1); }}}};
    // fmod takes the sign of the dividend, as % does in JavaScript: -5 % 3 is -2.
    d["%"] = {{{{N, N}, false, N, [](const EvalContext& c, const Args& a) -> Value { return std::fmod(num(c, a, 0), num(c, a, 1)); }}}};
    d["^"] = {{{{N, N}, false, N, [](const EvalContext& c, const Args& a) -> Value { return std::pow(num(c, a, 0), num(c, a, 1)); }}}};
    // NaN has to be tracked by hand: std::max(m, v) would drop a NaN in v because the comparison
    // is false. Once m is NaN it stays so. Without arguments the result is -Infinity.
    d["max"] = {{{{N}, true, N, [](const EvalContext& c, const Args& a) -> Value {
      double m = -INFINITY;
      for (std::size_t i = 0; i < a.size(); ++i) {
        double v = num(c, a, i);
        if (std::isnan(v) || std::isnan(m)) m = NAN;
        else m = std::max(m, v);
      }
      return m;
    }}}};
    // The same NaN handling as in "max"; without arguments the result is Infinity.
    d["min"] = {{{{N}, true, N, [](const EvalContext& c, const Args& a) -> Value {
      double m = INFINITY;
      for (std::size_t i = 0; i < a.size(); ++i) {
        double v = num(c, a, i);
        if (std::isnan(v) || std::isnan(m)) m = NAN;
        else m = std::min(m, v);
      }
      return m;
    }}}};
// The expression is pasted into a lambda where x is the evaluated argument. It must have no comma
// outside parentheses, or the preprocessor would split it into a further macro argument.
#define QIV_UNARY(name, expr)                                                                        \
  d[name] = {{{{N}, false, N, [](const EvalContext& c, const Args& a) -> Value {                     \
    double x = num(c, a, 0);                                                                         \
    return (expr);                                                                                   \
  }}}};
    // "round" mirrors negative input, so halves move away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    QIV_UNARY("abs", std::fabs(x))
    QIV_UNARY("acos", std::acos(x))
    QIV_UNARY("asin", std::asin(x))
    QIV_UNARY("atan", std::atan(x))
    QIV_UNARY("ceil", std::ceil(x))
    QIV_UNARY("cos", std::cos(x))
    QIV_UNARY("floor", std::floor(x))
    QIV_UNARY("ln", std::log(x))
    QIV_UNARY("log10", std::log10(x))
    QIV_UNARY("log2", std::log2(x))
    QIV_UNARY("round", x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5))
    QIV_UNARY("sin", std::sin(x))
    QIV_UNARY("sqrt", std::sqrt(x))
    QIV_UNARY("tan", std::tan(x))
#undef QIV_UNARY
    d["e"] = {{{{}, false, N, [](const EvalContext&, const Args&) -> Value { return std::numbers::e; }}}};
    d["pi"] = {{{{}, false, N, [](const EvalContext&, const Args&) -> Value { return std::numbers::pi; }}}};
    d["ln2"] = {{{{}, false, N, [](const EvalContext&, const Args&) -> Value { return std::numbers::ln2; }}}};

    d["!"] = {{{{B}, false, B, [](const EvalContext& c, const Args& a) -> Value { return !a[0]->evaluate(c).as_bool(); }}}};
    d["typeof"] = {{{{V}, false, S, [](const EvalContext& c, const Args& a) -> Value { return type_name_of(a[0]->evaluate(c)); }}}};
    // The two trailing flags are feature and zoom: this node reads the zoom and not the feature.
    d["zoom"] = {{{{}, false, N, [](const EvalContext& c, const Args&) -> Value { return c.zoom; }, false, true}}};
    // A missing feature or property gives null, not an error. The one-argument form runs here just
    // for computed keys, since parse_compound turns literal ones into a FeatureLookup.
    d["get"] = {{{{S}, false, V,
                  [](const EvalContext& c, const Args& a) -> Value {
                    if (!c.feature) return Value();
                    const Value* v = c.feature->property(a[0]->evaluate(c).as_string());
                    return v ? *v : Value();
                  },
                  true},
                 {{S, O}, false, V, [](const EvalContext& c, const Args& a) -> Value {
                    // The object is kept in a local because v points into it; the member is copied
                    // out before the local goes away.
                    Value o = a[1]->evaluate(c);
                    const Value* v = object_member(o.as_object(), a[0]->evaluate(c).as_string());
                    return v ? *v : Value();
                  }}}};
    // Tests the pointer and not the value behind it, so a property that is found but holds null
    // still counts as present.
    d["has"] = {{{{S}, false, B,
                  [](const EvalContext& c, const Args& a) -> Value {
                    return c.feature && c.feature->property(a[0]->evaluate(c).as_string()) != nullptr;
                  },
                  true},
                 {{S, O}, false, B, [](const EvalContext& c, const Args& a) -> Value {
                    Value o = a[1]->evaluate(c);
                    return object_member(o.as_object(), a[0]->evaluate(c).as_string()) != nullptr;
                  }}}};
    // Without a feature this gives an empty object, where "get" and "id" give null.
    d["properties"] = {{{{}, false, O, [](const EvalContext& c, const Args&) -> Value {
      return c.feature ? Value(c.feature->properties()) : Value(ValueObject{});
    }, true}}};
    d["geometry-type"] = {{{{}, false, S, [](const EvalContext& c, const Args&) -> Value {
      return c.feature ? Value(c.feature->geometry_type_name()) : Value();
    }, true}}};
    d["id"] = {{{{}, false, V, [](const EvalContext& c, const Args&) -> Value {
      if (!c.feature) return Value();
      auto id = c.feature->id();
      return id ? *id : Value();
    }, true}}};
    // No feature state exists here: every lookup is null.
    d["feature-state"] = {{{{S}, false, V, [](const EvalContext&, const Args&) -> Value { return Value(); }, true}}};
    // The last false is the Definition's foldable flag. The state arrives with the evaluation
    // context, so a result computed while parsing would freeze it.
    d["global-state"] = {{{{S}, false, V, [](const EvalContext& c, const Args& a) -> Value {
      if (!c.global_state) return Value();
      const Value* v = object_member(*c.global_state, a[0]->evaluate(c).as_string());
      return v ? *v : Value();
    }}}, false};

    d["rgb"] = {{{{N, N, N}, false, C, [](const EvalContext& c, const Args& a) -> Value {
      std::string error;
      auto color = rgba_from({num(c, a, 0), num(c, a, 1), num(c, a, 2)}, error);
      // runtime_error doesn't return, so the dereference below is reached only with a colour.
      // "rgba" follows the same pattern.
      if (!color) runtime_error(error);
      return *color;
    }}}};
    d["rgba"] = {{{{N, N, N, N}, false, C, [](const EvalContext& c, const Args& a) -> Value {
      std::string error;
      auto color = rgba_from({num(c, a, 0), num(c, a, 1), num(c, a, 2), num(c, a, 3)}, error);
      if (!color) runtime_error(error);
      return *color;
    }}}};
    d["to-rgba"] = {{{{C}, false, Type::array(N, 4), [](const EvalContext& c, const Args& a) -> Value {
      Color k = a[0]->evaluate(c).as_color();
      // The colour channels are scaled by 255 without rounding and alpha is left as it is: a red
      // of 0.5 gives 127.5.
      return ValueArray{k.r * 255, k.g * 255, k.b * 255, k.a};
    }}}};
    d["concat"] = {{{{V}, true, S, [](const EvalContext& c, const Args& a) -> Value {
      std::string out;
      // Arguments of any type are joined through value_to_string; no arguments give an empty
      // string.
      for (const auto& e : a) out += value_to_string(e->evaluate(c));
      return out;
    }}}};
    d["downcase"] = {{{{S}, false, S, [](const EvalContext& c, const Args& a) -> Value { return ascii_case(str(c, a, 0), false); }}}};
    d["upcase"] = {{{{S}, false, S, [](const EvalContext& c, const Args& a) -> Value { return ascii_case(str(c, a, 0), true); }}}};
    // The lambda needs no return statement because runtime_error never returns. Folding is off, as
    // working out the literal would mean raising the error.
    d["error"] = {{{{S}, false, Type::error(), [](const EvalContext& c, const Args& a) -> Value { runtime_error(str(c, a, 0)); }}}, false};
    return t;
  }();
  return *table;
}

// Latin letters of the first Unicode blocks, as String.prototype.toUpperCase/toLowerCase
// change them (the cases map tiles use).
std::string ascii_case(std::string s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass
    // the ASCII test and be invalid arguments for toupper and tolower.
    unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch < 0x80) {
      // Works on UTF-8 bytes. A lead byte of 0xC3 covers U+00C0 to U+00FF, so é (C3 A9) becomes É
      // (C3 89) by changing the second byte alone. ß (C3 9F) and ÿ (C3 BF) lie outside the ranges
      // and stay, as do other multi-byte characters, which are copied byte by byte. The length
      // never changes.
      out += static_cast<char>(upper ? std::toupper(ch) : std::tolower(ch));
    } else if (ch == 0xC3 && i + 1 < s.size()) {
      unsigned char next = static_cast<unsigned char>(s[i + 1]);
      // U+00C0..U+00DE and U+00E0..U+00FE differ by 0x20 (not × and ÷).
      if (upper && next >= 0xA0 && next <= 0xBE && next != 0xB7) next -= 0x20;
      else if (!upper && next >= 0x80 && next <= 0x9E && next != 0x97) next += 0x20;
      out += static_cast<char>(ch);
      out += static_cast<char>(next);
      ++i;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// ["get", "key"] and ["has", "key"] on the feature with a literal key: the commonest lookups,
// without evaluating the key each time.
class FeatureLookup final : public Expr {
 public:
  FeatureLookup(std::string key, bool has) : Expr(has ? Type::boolean() : Type::value()), key_(std::move(key)), has_(has) {}
  Value evaluate(const EvalContext& c) const override {
    // With no feature v is null, so "has" gives false and "get" gives null, matching the table's
    // versions.
    const Value* v = c.feature ? c.feature->property(key_) : nullptr;
    if (has_) return v != nullptr;
    return v ? *v : Value();
  }
  // Constant here, because this node stands only for the one-argument forms, whose overloads carry
  // the feature flag.
  bool reads_feature() const override { return true; }

 private:
  std::string key_;
  bool has_;
};

// Text for the error message: "(number...)" for a variadic overload, "(number, number)" for a
// fixed one.
std::string signature_text(const Overload& o) {
  if (o.varargs) return "(" + o.params[0].to_string() + "...)";
  std::string out = "(";
  for (std::size_t i = 0; i < o.params.size(); ++i) out += (i ? ", " : "") + o.params[i].to_string();
  return out + ")";
}

// Expects an array whose first item is a name from the table; at() throws for any other name.
ExprPtr parse_compound(const Json& j, const ParsingContext& cx) {
  const std::string& name = j[0].get_ref<const std::string&>();
  const Definition& def = definitions().at(name);
  std::size_t given = j.size() - 1;
  std::vector<const Overload*> fitting;
  for (const auto& o : def.overloads)
    if (o.varargs || o.params.size() == given) fitting.push_back(&o);
  // With a single signature the count is the whole problem: ["abs", 1, 2] reports "Expected 1
  // arguments, but found 2 instead." A variadic overload fits any count and never gets here.
  if (fitting.empty() && def.overloads.size() == 1)
    return cx.error("Expected " + std::to_string(def.overloads[0].params.size()) + " arguments, but found " +
                    std::to_string(given) + " instead.");
  for (const Overload* o : fitting) {
    // Each attempt reports into its own list, so an overload that doesn't match leaves no errors
    // with the caller.
    std::vector<ParseError> scratch;
    ParsingContext trial = cx.with_errors(scratch);
    Args args;
    for (std::size_t i = 0; i < given; ++i) {
      const Type& want = o->varargs ? o->params[0] : o->params[i];
      ExprPtr a = trial.parse(j[i + 1], i + 1, want);
      // Stopping leaves args short, which the size test below treats as a failed attempt.
      if (!a) break;
      args.push_back(std::move(a));
    }
    if (scratch.empty() && args.size() == given) {
      if ((name == "get" || name == "has") && given == 1 && args[0]->literal() && args[0]->literal()->is_string())
        return std::make_shared<FeatureLookup>(args[0]->literal()->as_string(), name == "has");
      return std::make_shared<Compound>(*o, def.foldable, std::move(args));
    }
    // With one candidate its own errors say most, so they are handed on with their key paths in
    // place of a list of signatures.
    if (fitting.size() == 1) {
      cx.errors().insert(cx.errors().end(), scratch.begin(), scratch.end());
      return nullptr;
    }
  }
  // Reached when none of several overloads fits. If the count was wrong for all of them, every
  // signature is listed: ["-", 1, 2, 3] shows "(number, number) | (number)".
  std::string signatures;
  for (const Overload* o : fitting.empty() ? [&] {
         std::vector<const Overload*> all;
         for (const auto& o : def.overloads) all.push_back(&o);
         return all;
       }()
                                           : fitting)
    signatures += (signatures.empty() ? "" : " | ") + signature_text(*o);
  std::string actual;
  // Parses the arguments again with no expected type, to learn what they are by themselves. Errors
  // now go to the caller's list, and a broken argument ends the parse with its own error.
  for (std::size_t i = 0; i < given; ++i) {
    ExprPtr a = cx.parse(j[i + 1], i + 1);
    if (!a) return nullptr;
    actual += (i ? ", " : "") + a->type().to_string();
  }
  return cx.error("Expected arguments of type " + signatures + ", but found (" + actual + ") instead.");
}

}  // namespace

void register_compound(Registry& r) {
  // The parser is the same for all names, so a new operator needs just an entry in definitions().
  for (const auto& [name, def] : definitions()) r.add(name, parse_compound);
}

}  // namespace qiv_piece_map_canvas::expression
