// Decisions: comparisons, "all", "any", "case", "match", "coalesce".
#include <cmath>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "ops.hpp"

namespace qiv_piece_map_canvas::expression {

namespace {

using K = Type::Kind;

// Serves both "all" and "any". any_ is the value that settles the answer early: false for "all",
// true for "any". Later arguments are then not evaluated. With no arguments "all" gives true and
// "any" false.
class All final : public Expr {
 public:
  All(std::vector<ExprPtr> args, bool any) : Expr(Type::boolean()), args_(std::move(args)), any_(any) {}
  Value evaluate(const EvalContext& c) const override {
    for (const auto& a : args_)
      if (a->evaluate(c).as_bool() == any_) return any_;
    return !any_;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& a : args_) f(*a);
  }

 private:
  std::vector<ExprPtr> args_;
  bool any_;
};

ExprPtr parse_all(const Json& j, const ParsingContext& cx) {
  std::vector<ExprPtr> args;
  for (std::size_t i = 1; i < j.size(); ++i) {
    // Asking for a boolean here is what allows evaluate() to call as_bool() without testing the
    // value first.
    ExprPtr a = cx.parse(j[i], i, Type::boolean());
    if (!a) return nullptr;
    args.push_back(std::move(a));
  }
  return std::make_shared<All>(std::move(args), j[0] == "any");
}

// ---- comparisons

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

bool scalar_equal(const Value& a, const Value& b) {
  // Values of different kinds are unequal and no conversion is tried, so 1 and "1" differ.
  if (a.storage().index() != b.storage().index()) return false;
  if (a.is_array() || a.is_object() || a.is_formatted() || a.is_color() || a.is_collator()) return false;  // identity in JavaScript
  return a == b;
}

// Compares two values, checking at runtime only what parsing could not settle. Equality accepts
// any mix of kinds and simply finds them different, while an ordering of unsuitable kinds is an
// error.
class Comparison final : public Expr {
 public:
  Comparison(Op op, std::string name, ExprPtr lhs, ExprPtr rhs, ExprPtr collator, bool untyped)
      : Expr(Type::boolean()), op_(op), name_(std::move(name)), lhs_(std::move(lhs)), rhs_(std::move(rhs)),
        collator_(std::move(collator)), untyped_(untyped) {}
  Value evaluate(const EvalContext& c) const override {
    Value a = lhs_->evaluate(c), b = rhs_->evaluate(c);
    bool ordering = op_ != Op::Eq && op_ != Op::Ne;
    // With both types known, parse_comparison has already ruled out bad pairs, so the check is
    // limited to operands that were untyped. It must precede the comparisons, or a string set
    // against a number would quietly give false.
    if (ordering && untyped_) {
      K lt = type_of(a).kind, rt = type_of(b).kind;
      if (lt != rt || !(lt == K::String || lt == K::Number))
        runtime_error("Expected arguments for \"" + name_ + "\" to be (string, string) or (number, number), but found (" +
                      type_of(a).to_string() + ", " + type_of(b).to_string() + ") instead.");
    }
    // The collator is used, and evaluated, just when both values turn out to be strings. Untyped
    // operands may hold something else, and those go on to the plain comparison below.
    if (collator_ && a.is_string() && b.is_string())
      return decide(collator_->evaluate(c).as_collator().compare(a.as_string(), b.as_string()));
    if (op_ == Op::Eq) return scalar_equal(a, b);
    if (op_ == Op::Ne) return !scalar_equal(a, b);
    if (a.is_number() && b.is_number()) {
      // With NaN on either side each of the four orderings is false, so "not less" does not imply
      // "greater or equal".
      double x = a.as_number(), y = b.as_number();
      switch (op_) {
        case Op::Lt: return x < y;
        case Op::Le: return x <= y;
        case Op::Gt: return x > y;
        default: return x >= y;
      }
    }
    // Without a collator strings are ordered by their bytes, not by language rules, so "Z" sorts
    // before "a".
    if (a.is_string() && b.is_string()) return decide(a.as_string().compare(b.as_string()));
    return false;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*lhs_);
    f(*rhs_);
    if (collator_) f(*collator_);
  }

 private:
  // Turns a three-way result, negative, zero or positive, into the answer for the operator. It is
  // used for both the collator and the byte comparison, so a collator must follow the same sign
  // convention.
  bool decide(int order) const {
    switch (op_) {
      case Op::Eq: return order == 0;
      case Op::Ne: return order != 0;
      case Op::Lt: return order < 0;
      case Op::Le: return order <= 0;
      case Op::Gt: return order > 0;
      default: return order >= 0;
    }
  }
  Op op_;
  std::string name_;
  ExprPtr lhs_, rhs_, collator_;
  bool untyped_;
};

// Value is allowed because the real type is known only at runtime. Booleans and null can be tested
// for equality but have no order.
bool comparable(bool ordering, K k) {
  if (ordering) return k == K::String || k == K::Number || k == K::Value;
  return k == K::Boolean || k == K::String || k == K::Number || k == K::Null || k == K::Value;
}

ExprPtr parse_comparison(const Json& j, const ParsingContext& cx) {
  const std::string& name = j[0].get_ref<const std::string&>();
  Op op = name == "==" ? Op::Eq : name == "!=" ? Op::Ne : name == "<" ? Op::Lt : name == "<=" ? Op::Le : name == ">" ? Op::Gt : Op::Ge;
  bool ordering = op != Op::Eq && op != Op::Ne;
  if (j.size() != 3 && j.size() != 4) return cx.error("Expected two or three arguments.");
  ExprPtr lhs = cx.parse(j[1], 1, Type::value());
  if (!lhs) return nullptr;
  if (!comparable(ordering, lhs->type().kind))
    return cx.error_at(1, "\"" + name + "\" comparisons are not supported for type '" + lhs->type().to_string() + "'.");
  ExprPtr rhs = cx.parse(j[2], 2, Type::value());
  if (!rhs) return nullptr;
  if (!comparable(ordering, rhs->type().kind))
    return cx.error_at(2, "\"" + name + "\" comparisons are not supported for type '" + rhs->type().to_string() + "'.");
  // These kinds are recorded before either side is wrapped below, so untyped still reflects what
  // was written and the runtime check remains on for a wrapped operand.
  K lk = lhs->type().kind, rk = rhs->type().kind;
  if (lk != rk && lk != K::Value && rk != K::Value)
    return cx.error("Cannot compare types '" + lhs->type().to_string() + "' and '" + rhs->type().to_string() + "'.");
  // When one side is typed, the other is asserted to have that type: comparing an untyped left
  // side with 5 makes the left side a number assertion. Equality is left unwrapped, so that a
  // value of another kind yields false or true instead of an error.
  if (ordering) {
    if (lk == K::Value && rk != K::Value) lhs = make_assertion(rhs->type(), {lhs});
    else if (lk != K::Value && rk == K::Value) rhs = make_assertion(lhs->type(), {rhs});
  }
  ExprPtr collator;
  if (j.size() == 4) {
    // One string or untyped side is enough to allow a collator, as the other may still prove to be
    // a string.
    if (lk != K::String && rk != K::String && lk != K::Value && rk != K::Value)
      return cx.error("Cannot use collator to compare non-string types.");
    collator = cx.parse(j[3], 3, Type::collator());
    if (!collator) return nullptr;
  }
  bool untyped = lk == K::Value || rk == K::Value;
  return std::make_shared<Comparison>(op, name, std::move(lhs), std::move(rhs), std::move(collator), untyped);
}

// ---- case, match, coalesce

class Case final : public Expr {
 public:
  Case(Type t, std::vector<std::pair<ExprPtr, ExprPtr>> branches, ExprPtr otherwise)
      : Expr(std::move(t)), branches_(std::move(branches)), otherwise_(std::move(otherwise)) {}
  // Tests run in order and stop at the first true one. Just the matching result is evaluated, so a
  // test can guard a result that would otherwise fail.
  Value evaluate(const EvalContext& c) const override {
    for (const auto& [test, out] : branches_)
      if (test->evaluate(c).as_bool()) return out->evaluate(c);
    return otherwise_->evaluate(c);
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& [t, o] : branches_) {
      f(*t);
      f(*o);
    }
    f(*otherwise_);
  }

 private:
  std::vector<std::pair<ExprPtr, ExprPtr>> branches_;
  ExprPtr otherwise_;
};

// Gives the result type the branches should be parsed with, or nothing when none or only the
// general value type is expected. In the latter case the callers adopt the type of their first
// branch.
std::optional<Type> output_type_of(const ParsingContext& cx) {
  if (cx.expected() && cx.expected()->kind != K::Value) return cx.expected();
  return std::nullopt;
}

ExprPtr parse_case(const Json& j, const ParsingContext& cx) {
  if (j.size() < 4) return cx.error("Expected at least 3 arguments, but found only " + std::to_string(j.size() - 1) + ".");
  // The size includes the operator name, so pairs plus the fallback make it even: name, test,
  // result and fallback are 4.
  if (j.size() % 2 != 0) return cx.error("Expected an odd number of arguments.");
  std::optional<Type> out = output_type_of(cx);
  std::vector<std::pair<ExprPtr, ExprPtr>> branches;
  for (std::size_t i = 1; i + 1 < j.size(); i += 2) {
    ExprPtr test = cx.parse(j[i], i, Type::boolean());
    if (!test) return nullptr;
    ExprPtr result = cx.parse(j[i + 1], i + 1, out);
    if (!result) return nullptr;
    // From here on the first result sets the type that the remaining results and the fallback are
    // parsed with.
    if (!out) out = result->type();
    branches.emplace_back(std::move(test), std::move(result));
  }
  ExprPtr otherwise = cx.parse(j.back(), j.size() - 1, out);
  if (!otherwise) return nullptr;
  return std::make_shared<Case>(*out, std::move(branches), std::move(otherwise));
}

// Finds the branch by hash lookup instead of testing labels in turn. The maps hold positions in
// outputs_, so several labels can share one output without copying it.
class Match final : public Expr {
 public:
  Match(Type t, ExprPtr input, std::vector<std::pair<Value, std::size_t>> labels, std::vector<ExprPtr> outputs, ExprPtr otherwise)
      : Expr(std::move(t)), input_(std::move(input)), outputs_(std::move(outputs)), otherwise_(std::move(otherwise)) {
    // Labels must be strings or numbers and distinct, which parse_match ensures. emplace would
    // keep the first of two equal labels.
    for (auto& [label, index] : labels) {
      if (label.is_string()) strings_.emplace(label.as_string(), index);
      else numbers_.emplace(label.as_number(), index);
    }
  }
  Value evaluate(const EvalContext& c) const override {
    Value in = input_->evaluate(c);
    // A label matches only a value of its own type (the input is asserted nowhere else).
    if (in.is_string()) {
      if (auto it = strings_.find(in.as_string()); it != strings_.end()) return outputs_[it->second]->evaluate(c);
    } else if (in.is_number()) {
      // The lookup is exact, and numeric labels are whole numbers, so an input of 1.5 goes to the
      // fallback.
      if (auto it = numbers_.find(in.as_number()); it != numbers_.end()) return outputs_[it->second]->evaluate(c);
    }
    // Null, booleans and other kinds arrive here along with unmatched strings and numbers, so an
    // unexpected input is not an error.
    return otherwise_->evaluate(c);
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*input_);
    for (const auto& o : outputs_) f(*o);
    f(*otherwise_);
  }

 private:
  ExprPtr input_;
  std::unordered_map<std::string, std::size_t> strings_;
  std::unordered_map<double, std::size_t> numbers_;
  std::vector<ExprPtr> outputs_;
  ExprPtr otherwise_;
};

// The arguments are the input, pairs of label and output, and a fallback. Labels 1 and 2 on a
// first output and 3 on a second give the entries (1, 0), (2, 0) and (3, 1).
ExprPtr parse_match(const Json& j, const ParsingContext& cx) {
  if (j.size() < 5) return cx.error("Expected at least 4 arguments, but found only " + std::to_string(j.size() - 1) + ".");
  if (j.size() % 2 != 1) return cx.error("Expected an even number of arguments.");
  std::optional<Type> input_type, out = output_type_of(cx);
  std::vector<std::pair<Value, std::size_t>> labels;
  std::vector<ExprPtr> outputs;
  for (std::size_t i = 2; i + 1 < j.size(); i += 2) {
    // A single label is wrapped in an array so that one loop handles both forms.
    Json group = j[i].is_array() ? j[i] : Json::array({j[i]});
    if (group.empty()) return cx.error_at(i, "Expected at least one branch label.");
    for (const auto& label : group) {
      if (!label.is_number() && !label.is_string()) return cx.error_at(i, "Branch labels must be numbers or strings.");
      if (label.is_number()) {
        double d = label.get<double>();
        // Beyond this limit, 2 to the power 53 minus 1, neighbouring integers can share one
        // double, and distinct labels could become equal.
        if (std::fabs(d) > 9007199254740991.0) return cx.error_at(i, "Branch labels must be integers no larger than 9007199254740991.");
        if (d != std::floor(d)) return cx.error_at(i, "Numeric branch labels must be integer values.");
      }
      Type t = label.is_number() ? Type::number() : Type::string();
      // The first label fixes the type for all groups, so numbers and strings cannot be mixed in
      // one match.
      if (!input_type) input_type = t;
      else if (auto m = check_subtype(*input_type, t)) return cx.error_at(i, *m);
      Value v = value_from_json(label);
      // The search covers all earlier groups as well as the current one, because a repeated label
      // would leave a branch that could not be reached.
      for (const auto& [seen, _] : labels)
        if (seen == v) return cx.error_at(i, "Branch labels must be unique.");
      // The output of this group has not been added yet, so the current size is the position it
      // will take.
      labels.emplace_back(std::move(v), outputs.size());
    }
    ExprPtr result = cx.parse(j[i + 1], i + 1, out);
    if (!result) return nullptr;
    if (!out) out = result->type();
    outputs.push_back(std::move(result));
  }
  ExprPtr input = cx.parse(j[1], 1, Type::value());
  if (!input) return nullptr;
  ExprPtr otherwise = cx.parse(j.back(), j.size() - 1, out);
  if (!otherwise) return nullptr;
  // An input known to be of another type could never match a label, so it is refused here. An
  // untyped input is accepted and sorted out during evaluation.
  if (input->type().kind != K::Value && input_type && check_subtype(*input_type, input->type()))
    return cx.error_at(1, "Expected " + input_type->to_string() + " but found " + input->type().to_string() + " instead.");
  return std::make_shared<Match>(*out, std::move(input), std::move(labels), std::move(outputs), std::move(otherwise));
}

// Returns the first value that is not null and leaves later arguments unevaluated. If all are null
// the result is null. Only null is skipped: false, 0 and an empty string count as values, and an
// error in an argument is not caught.
class Coalesce final : public Expr {
 public:
  Coalesce(Type t, std::vector<ExprPtr> args) : Expr(std::move(t)), args_(std::move(args)) {}
  Value evaluate(const EvalContext& c) const override {
    Value v;
    for (const auto& a : args_) {
      v = a->evaluate(c);
      if (!v.is_null()) break;
    }
    return v;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& a : args_) f(*a);
  }
  int curve_mode() const override { return 3; }

 private:
  std::vector<ExprPtr> args_;
};

ExprPtr parse_coalesce(const Json& j, const ParsingContext& cx) {
  if (j.size() < 2) return cx.error("Expectected at least one argument.");
  std::optional<Type> out = output_type_of(cx);
  std::vector<ExprPtr> args;
  for (std::size_t i = 1; i < j.size(); ++i) {
    ExprPtr a = cx.parse(j[i], i, out, true);
    if (!a) return nullptr;
    if (!out) out = a->type();
    args.push_back(std::move(a));
  }
  // Arguments that are not of the expected type make the result a value, which the caller
  // then asserts or converts as a whole (so a null argument still falls through).
  bool annotate = false;
  if (cx.expected())
    for (const auto& a : args) annotate = annotate || check_subtype(*cx.expected(), a->type()).has_value();
  return std::make_shared<Coalesce>(annotate ? Type::value() : *out, std::move(args));
}

}  // namespace

// "all" and "any" share a parser that tells them apart by name. parse_comparison treats any name
// it does not list as ">=", so a new operator needs a case there too.
void register_decision(Registry& r) {
  r.add("all", parse_all);
  r.add("any", parse_all);
  for (const char* n : {"==", "!=", "<", "<=", ">", ">="}) r.add(n, parse_comparison);
  r.add("case", parse_case);
  r.add("match", parse_match);
  r.add("coalesce", parse_coalesce);
}

}  // namespace qiv_piece_map_canvas::expression
