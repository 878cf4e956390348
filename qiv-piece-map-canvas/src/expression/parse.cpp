// The parsing context, type annotation, constant folding and the Expression handle.
#include <nlohmann/json.hpp>

#include "expr.hpp"
#include "legacy.hpp"

namespace qiv_piece_map_canvas {

namespace expression {

namespace {

// A node counts as constant when neither it nor a node below it reads the feature or the zoom, and
// each of them agrees to be folded. The && stops the descent into further children once one has
// failed.
bool is_constant(const Expr& e) {
  if (e.reads_feature() || e.reads_zoom() || !e.foldable()) return false;
  bool constant = true;
  e.each_child([&](const Expr& c) { constant = constant && is_constant(c); });
  return constant;
}

// Null and arrays both come out as "object", as with typeof in JavaScript, so [[1], 2] is reported
// as "but found object instead".
std::string js_typeof(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    default: return "object";
  }
}

}  // namespace

// The null return lets a parser write "return error(...)" where an ExprPtr is wanted. Copies of a
// context share one error list, so a message recorded deep in the tree reaches parse_with_options.
std::nullptr_t ParsingContext::error(std::string message) const {
  errors_->push_back(ParseError{key_, std::move(message)});
  return nullptr;
}

std::nullptr_t ParsingContext::unsupported(std::string message) const {
  errors_->push_back(ParseError{key_, std::move(message), true});
  return nullptr;
}

// Names an argument without entering it: under key "[2]", index 0 is reported as "[2][0]".
std::nullptr_t ParsingContext::error_at(std::size_t index, std::string message) const {
  errors_->push_back(ParseError{key_ + "[" + std::to_string(index) + "]", std::move(message)});
  return nullptr;
}

// The copy inherits the scope and the error list, while coercion and omission are cleared because
// they hold only for the node they were set on. Arguments of a coerced root are therefore
// asserted, not coerced.
ParsingContext ParsingContext::child(std::size_t index, std::optional<Type> expected) const {
  ParsingContext c = *this;
  c.key_ = key_ + "[" + std::to_string(index) + "]";
  c.expected_ = std::move(expected);
  c.depth_ = depth_ + 1;
  c.coerce_ = false;
  c.omit_ = false;
  return c;
}

ExprPtr ParsingContext::parse(const Json& json, std::size_t index, std::optional<Type> expected, bool omit) const {
  ParsingContext c = child(index, std::move(expected));
  c.omit_ = omit;
  return c.parse_root(json);
}

// New bindings go to the end of the child's own copy of the scope, so they shadow outer ones in
// lookup and vanish when the child is done.
ExprPtr ParsingContext::parse_with(const Json& json, std::size_t index, std::optional<Type> expected,
                                   const std::vector<std::pair<std::string, ExprPtr>>& bindings) const {
  ParsingContext c = child(index, std::move(expected));
  c.scope_.insert(c.scope_.end(), bindings.begin(), bindings.end());
  return c.parse_root(json);
}

ExprPtr ParsingContext::lookup(std::string_view name) const {
  // Searching from the back finds the innermost binding when a name is bound twice.
  for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
    if (it->first == name) return it->second;
  return nullptr;
}

// Builds a literal or operator node, fits its type to the expected one, then folds it if constant.
// Operator parsers come back here through parse and parse_with, each adding one level, so testing
// the depth first bounds the recursion.
ExprPtr ParsingContext::parse_root(const Json& json) const {
  if (depth_ > Expression::kMaxDepth) return error("expression nested deeper than 256 levels");
  ExprPtr node;
  if (json.is_null() || json.is_boolean() || json.is_number() || json.is_string()) {
    Value v = value_from_json(json);
    node = make_literal(v, type_of(v));
  } else if (json.is_array()) {
    if (json.empty())
      return error("Expected an array with at least one element. If you wanted a literal array, use [\"literal\", []].");
    const Json& op = json[0];
    if (!op.is_string())
      return error_at(0, "Expression name must be a string, but found " + js_typeof(op) +
                             " instead. If you wanted a literal array, use [\"literal\", [...]].");
    const std::string& name = op.get_ref<const std::string&>();
    OperatorParser parser = find_operator(name);
    if (!parser)
      return error_at(0, "Unknown expression \"" + name + "\". If you wanted a literal array, use [\"literal\", [...]].");
    node = parser(json, *this);
  } else {
    return error("Bare objects invalid. Use [\"literal\", {...}] instead.");
  }
  // A parser may return null without recording an error; parse_with_options still turns that into
  // "invalid expression".
  if (!node) return nullptr;

  if (expected_) {
    using K = Type::Kind;
    K e = expected_->kind, actual = node->type().kind;
    bool assertable = e == K::String || e == K::Number || e == K::Boolean || e == K::Object || e == K::Array;
    bool coercible = e == K::Color || e == K::Formatted || e == K::ResolvedImage;
    // A static type of value is only known at run time, so the node is wrapped in a check, or in a
    // conversion when coerce_ is set. With omit_ the branch is still taken, so the mismatch passes
    // with neither wrapper nor error.
    if (assertable && actual == K::Value) {
      if (!omit_) node = coerce_ ? make_coercion(*expected_, {node}) : make_assertion(*expected_, {node});
    } else if (coercible && (actual == K::Value || actual == K::String)) {
      if (!omit_) node = make_coercion(*expected_, {node});
    } else if (auto message = check_subtype(*expected_, node->type())) {
      return error(*message);
    }
  }

  // Folding follows the wrapping above, so a literal that cannot be converted to the expected type
  // fails here as a parse error instead of at each evaluation.
  if (!node->literal() && node->type().kind != Type::Kind::ResolvedImage && is_constant(*node)) {
    try {
      // An empty context is enough, since is_constant has ruled out reads of zoom and feature.
      EvalContext none;
      node = make_literal(node->evaluate(none), node->type());
    } catch (const RuntimeError& e) {
      return error(e.message);
    }
  }
  return node;
}

}  // namespace expression

using expression::Expr;

namespace {

void scan(const Expr& e, bool& zoom, bool& feature) {
  zoom = zoom || e.reads_zoom();
  feature = feature || e.reads_feature();
  e.each_child([&](const Expr& c) { scan(c, zoom, feature); });
}

// The curve pointer borrows from the expression tree and is valid only as long as the root is
// held; Expression keeps both together.
struct CurveScan {
  const Expr* curve = nullptr;
  const char* error = nullptr;
};

constexpr const char* kZoomOnlyInCurve =
    "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";
constexpr const char* kOneZoomCurve =
    "Only one zoom-based \"step\" or \"interpolate\" subexpression may be used in an expression.";

// Finds the single curve that may drive the zoom. Mode 1 is the curve itself, mode 2 passes on
// that of its last child, and mode 3 takes the first child that has one.
CurveScan scan_curve(const Expr& e) {
  CurveScan result;
  int mode = e.curve_mode();
  if (mode == 1) {
    result.curve = &e;
  } else if (mode == 2) {
    const Expr* body = nullptr;
    // Each call overwrites the pointer, which leaves the last child.
    e.each_child([&](const Expr& c) { body = &c; });
    if (body) result = scan_curve(*body);
    if (result.error) return result;
  } else if (mode == 3) {
    e.each_child([&](const Expr& c) {
      if (result.curve || result.error) return;
      result = scan_curve(c);
    });
    if (result.error) return result;
  }
  // Every child is scanned again to catch stray curves. The child that supplied the result yields
  // the same pointer and passes; a different pointer means two curves, and a curve below a node
  // that has none itself is not at the top level.
  e.each_child([&](const Expr& c) {
    if (result.error) return;
    CurveScan child = scan_curve(c);
    if (child.error) result.error = child.error;
    else if (!result.curve && child.curve) result.error = kZoomOnlyInCurve;
    else if (result.curve && child.curve && result.curve != child.curve) result.error = kOneZoomCurve;
  });
  return result;
}

}  // namespace

Expression::Expression(std::shared_ptr<const Expr> root) : root_(std::move(root)) {
  bool zoom = false, feature = false;
  scan(*root_, zoom, feature);
  zoom_constant_ = !zoom;
  feature_constant_ = !feature;
}

const Type& Expression::type() const { return root_->type(); }

Value Expression::evaluate(const EvalContext& context) const { return root_->evaluate(context); }

// Only RuntimeError becomes a result; other exceptions pass through.
qiv_spec::Result<Value, RuntimeError> Expression::try_evaluate(const EvalContext& context) const {
  try {
    return root_->evaluate(context);
  } catch (const RuntimeError& e) {
    return qiv_spec::result_error(e);
  }
}

Expression Expression::constant(Value value) {
  // The type must be read before the value is moved away.
  Type t = type_of(value);
  return Expression(expression::make_literal(std::move(value), std::move(t)));
}

ParseResult<Expression> Expression::parse(const Json& json, const Type& expected) {
  return parse_with_options(json, expected, false);
}

ParseResult<Expression> Expression::parse_with_options(const Json& json, const Type& expected, bool coerce) {
  std::vector<ParseError> errors;
  expression::ParsingContext context(errors);
  auto root = context.with_expected(expected).with_coerce(coerce).parse_root(json);
  // Only the first recorded error is returned, and it fails the parse even when a root was built.
  if (!root || !errors.empty()) return qiv_spec::result_error(errors.empty() ? ParseError{"", "invalid expression"} : errors.front());
  Expression out(root);
  CurveScan curves = scan_curve(*root);
  if (curves.error) return qiv_spec::result_error(ParseError{"", curves.error});
  // Reading the zoom without a curve is refused, so a parsed expression that depends on zoom has
  // zoom_curve_ set.
  if (!out.zoom_constant_ && !curves.curve) return qiv_spec::result_error(ParseError{"", kZoomOnlyInCurve});
  out.zoom_curve_ = curves.curve;
  return out;
}

// Old-style filters are rewritten as expression JSON and then take the same path as new ones, with
// a boolean result expected.
ParseResult<Expression> Expression::parse_filter(const Json& json) {
  if (legacy::is_expression_filter(json)) return parse(json, Type::boolean());
  auto converted = legacy::convert_filter(json);
  if (!ok(converted)) return qiv_spec::result_error(error_of(converted));
  return parse(value_of(converted), Type::boolean());
}

}  // namespace qiv_piece_map_canvas
