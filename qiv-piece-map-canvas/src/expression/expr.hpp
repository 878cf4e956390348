#pragma once
// The expression tree: one class per operator, each with its result type; the parsing context
// that collects errors with their key paths.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_piece_map_canvas/expression.hpp"

namespace qiv_piece_map_canvas::expression {

class Expr {
 public:
  explicit Expr(Type type) : type_(std::move(type)) {}
  virtual ~Expr() = default;
  const Type& type() const { return type_; }
  virtual Value evaluate(const EvalContext& context) const = 0;
  virtual void each_child(const std::function<void(const Expr&)>& f) const { (void)f; }
  // What the node reads itself (children are asked separately).
  virtual bool reads_feature() const { return false; }
  virtual bool reads_zoom() const { return false; }
  // Nodes that never fold into a literal ("error", "global-state").
  virtual bool foldable() const { return true; }
  // 1: a "step" or "interpolate" on ["zoom"]; 2: "let" (its body, the last child, passes a
  // curve up); 3: "coalesce" (any argument passes one up); 0: anything else.
  virtual int curve_mode() const { return 0; }
  virtual const Value* literal() const { return nullptr; }

 private:
  Type type_;
};

using ExprPtr = std::shared_ptr<const Expr>;

[[noreturn]] void runtime_error(std::string message);

class ParsingContext {
 public:
  explicit ParsingContext(std::vector<ParseError>& errors) : errors_(&errors) {}

  // Parses `json` as the child at `index` of this expression (key "[index]"). `omit`: no
  // assertion or coercion is wrapped around a value-typed result ("coalesce" arguments).
  ExprPtr parse(const Json& json, std::size_t index, std::optional<Type> expected = std::nullopt, bool omit = false) const;
  // The same with let bindings in scope.
  ExprPtr parse_with(const Json& json, std::size_t index, std::optional<Type> expected,
                     const std::vector<std::pair<std::string, ExprPtr>>& bindings) const;
  // This context's own value.
  ExprPtr parse_root(const Json& json) const;

  std::nullptr_t error(std::string message) const;
  std::nullptr_t error_at(std::size_t index, std::string message) const;
  std::nullptr_t unsupported(std::string message) const;
  const std::optional<Type>& expected() const { return expected_; }
  ExprPtr lookup(std::string_view name) const;
  bool failed() const { return !errors_->empty(); }
  ParsingContext with_expected(std::optional<Type> expected) const {
    ParsingContext c = *this;
    c.expected_ = std::move(expected);
    return c;
  }
  // The same context reporting into another list (trying one overload of several).
  ParsingContext with_errors(std::vector<ParseError>& errors) const {
    ParsingContext c = *this;
    c.errors_ = &errors;
    return c;
  }
  std::vector<ParseError>& errors() const { return *errors_; }
  // Values where a string, number, ... is expected are converted rather than asserted (the
  // top level of string properties).
  ParsingContext with_coerce(bool coerce) const {
    ParsingContext c = *this;
    c.coerce_ = coerce;
    return c;
  }

 private:
  ParsingContext child(std::size_t index, std::optional<Type> expected) const;

  std::vector<ParseError>* errors_;
  std::string key_;
  std::optional<Type> expected_;
  std::vector<std::pair<std::string, ExprPtr>> scope_;
  int depth_ = 0;
  bool coerce_ = false;
  bool omit_ = false;
};

// None when `actual` may stand where `expected` is asked, else "Expected {} but found {} instead.".
std::optional<std::string> check_subtype(const Type& expected, const Type& actual);

using OperatorParser = ExprPtr (*)(const Json& args, const ParsingContext& context);
// The parser of an operator name; null for unknown names.
OperatorParser find_operator(std::string_view name);

ExprPtr make_literal(Value value, Type type);
// "string", "number", ... assertions, and the coercions "to-color", "to-string", ...
ExprPtr make_assertion(Type type, std::vector<ExprPtr> args);
ExprPtr make_coercion(Type type, std::vector<ExprPtr> args);

// The runtime type's name, as messages write it.
std::string type_name_of(const Value& v);

}  // namespace qiv_piece_map_canvas::expression
