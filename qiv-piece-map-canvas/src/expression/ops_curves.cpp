// Ramps: "step", "interpolate", "interpolate-hcl", "interpolate-lab".
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ops.hpp"
#include "qiv_piece_map_canvas/curve.hpp"

namespace qiv_piece_map_canvas::expression {

namespace {

using K = Type::Kind;

// Asks the input node itself and does not walk its children. A Var answers for whatever it is
// bound to, so a zoom expression held in a let variable is recognised too.
bool is_zoom_input(const Expr& input) { return input.reads_zoom() && !input.reads_feature(); }

std::size_t stop_index(const std::vector<double>& stops, double input) {
  // The last stop not greater than the input (stops are ascending).
  auto it = std::upper_bound(stops.begin(), stops.end(), input);
  // With stops 0, 10 and 20, an input of 10 gives index 1, 25 gives 2, and -5 gives 0 because
  // nothing lies before the first stop.
  return it == stops.begin() ? 0 : static_cast<std::size_t>(it - stops.begin()) - 1;
}

// Picks one output without blending. outputs_[i] applies from stops_[i] up to but not including
// stops_[i + 1], so both vectors must have the same length.
class Step final : public Expr, public CurveInfo {
 public:
  Step(Type t, ExprPtr input, std::vector<double> stops, std::vector<ExprPtr> outputs)
      : Expr(std::move(t)), input_(std::move(input)), stops_(std::move(stops)), outputs_(std::move(outputs)) {}
  Value evaluate(const EvalContext& c) const override {
    double x = input_->evaluate(c).as_number();
    // The size test has to come first, as stops_[1] does not exist when there is a single output.
    // Only the chosen output is evaluated, so an error in another one does not surface.
    if (outputs_.size() == 1 || x < stops_[1]) return outputs_[0]->evaluate(c);
    return outputs_[stop_index(stops_, x)]->evaluate(c);
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*input_);
    for (const auto& o : outputs_) f(*o);
  }
  int curve_mode() const override { return zoom_input_ ? 1 : 0; }
  const std::vector<double>& stops() const override { return stops_; }
  bool interpolated() const override { return false; }
  // The factor is 0 for any input, which fits a curve that holds the lower output until the next
  // stop is reached.
  double factor(double, std::size_t) const override { return 0; }
  // Set by parse_step after construction and before the node is handed out; curve_mode() gives 1
  // or 0 from it.
  bool zoom_input_ = false;

 private:
  ExprPtr input_;
  std::vector<double> stops_;  // stops_[0] is -infinity: the first output
  std::vector<ExprPtr> outputs_;
};

// A cubic curve from (0, 0) to (1, 1) with two control points, stored as polynomial coefficients.
// The last coefficient is 1 minus the other two, which makes the curve end at 1. For points (0, 0)
// and (1, 1), cx is 0, bx is 3 and ax is -2; y has the same coefficients, so output equals input.
struct UnitBezier {
  double cx, bx, ax, cy, by, ay;
  UnitBezier(double x1, double y1, double x2, double y2) {
    cx = 3 * x1;
    bx = 3 * (x2 - x1) - cx;
    ax = 1 - cx - bx;
    cy = 3 * y1;
    by = 3 * (y2 - y1) - cy;
    ay = 1 - cy - by;
  }
  double sample_x(double t) const { return ((ax * t + bx) * t + cx) * t; }
  double sample_y(double t) const { return ((ay * t + by) * t + cy) * t; }
  double sample_dx(double t) const { return (3 * ax * t + 2 * bx) * t + cx; }
  // Finds the curve parameter t at which the x polynomial equals the given x. Newton steps
  // starting from x usually settle quickly; if they do not, bisection takes over. Bisection relies
  // on x rising with t, which holds because parse_interpolate limits the control points to 0 to 1.
  double solve_x(double x) const {
    double t = x;
    for (int i = 0; i < 8; ++i) {
      double e = sample_x(t) - x;
      if (std::fabs(e) < 1e-6) return t;
      double d = sample_dx(t);
      // Dividing by a slope this close to zero would throw t far outside the curve, so the Newton
      // steps are given up here.
      if (std::fabs(d) < 1e-6) break;
      t -= e / d;
    }
    double lo = 0, hi = 1;
    // The search restarts from x because the Newton steps may have left t anywhere.
    t = x;
    if (t < lo) return lo;
    if (t > hi) return hi;
    while (lo < hi) {
      double v = sample_x(t);
      if (std::fabs(v - x) < 1e-6) return t;
      if (x > v) lo = t;
      else hi = t;
      t = (hi - lo) * 0.5 + lo;
      // Ends the loop once the interval is too small to matter, even if the tolerance on x was
      // never met.
      if (hi - lo < 1e-12) break;
    }
    return t;
  }
  double solve(double x) const { return sample_y(solve_x(x)); }
};

enum class Space { Rgb, Hcl, Lab };

// CIE Lab and HCL over D65, as the reference converts colours.
struct Lab {
  // Here a and b are the two colour axes of Lab, not alpha and blue; the opacity is kept apart in
  // alpha.
  double l, a, b, alpha;
};
// Removes the sRGB curve from a channel in 0 to 1, and rgb_from_xyz puts it back. The two switch
// branches at the same point: 0.04045 / 12.92 is about 0.0031308. Change them together or round
// trips will drift.
double xyz_from_rgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// lab_finv undoes this function. The thresholds correspond, since 0.2069 cubed is about 0.00886,
// so a value converted with the linear branch is also converted back with it.
double lab_f(double t) { return t > 0.008856451679035631 ? std::cbrt(t) : t / 0.12841854934601665 + 0.13793103448275862; }
double lab_finv(double t) { return t > 0.20689655172413793 ? t * t * t : 0.12841854934601665 * (t - 0.13793103448275862); }
double rgb_from_xyz(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

Lab to_lab(const Color& c) {
  double r = xyz_from_rgb(c.r), g = xyz_from_rgb(c.g), b = xyz_from_rgb(c.b);
  double y = lab_f(0.2225045 * r + 0.7168786 * g + 0.0606169 * b);
  // The divisors are the sums of their matrix rows, as 0.4360747 + 0.3850649 + 0.1430804 is
  // 0.96422. White therefore gives x, y and z of 1, hence lightness 100 and both colour axes 0.
  double x = lab_f((0.4360747 * r + 0.3850649 * g + 0.1430804 * b) / 0.96422);
  double z = lab_f((0.0139322 * r + 0.0971045 * g + 0.7141733 * b) / 0.82521);
  double l = 116 * y - 16;
  // Rounding can take the lightness of black slightly below zero, so it is held at 0.
  return {l < 0 ? 0 : l, 500 * (x - y), 200 * (y - z), c.a};
}
Color from_lab(const Lab& v) {
  // A colour axis that is NaN is treated as 0, which gives a neutral tone along that axis instead
  // of spreading NaN into the channels.
  double y = (v.l + 16) / 116, x = std::isnan(v.a) ? y : y + v.a / 500, z = std::isnan(v.b) ? y : y - v.b / 200;
  y = lab_finv(y);
  x = 0.96422 * lab_finv(x);
  z = 0.82521 * lab_finv(z);
  double r = rgb_from_xyz(3.1338561 * x - 1.6168667 * y - 0.4906146 * z);
  double g = rgb_from_xyz(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z);
  double b = rgb_from_xyz(0.0719453 * x - 0.2289914 * y + 1.4052427 * z);
  // A blend in Lab or HCL can pass through colours that RGB cannot express, so the channels are
  // cut to 0 to 1. Alpha is passed on as it is.
  return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0), v.alpha};
}

double lerp(double a, double b, double t) { return a * (1 - t) + b * t; }

// Blends two colours at fraction t in the chosen space. Alpha is blended linearly in all three,
// but only the RGB path weights the channels by it.
Color interpolate_color(const Color& a, const Color& b, double t, Space space) {
  if (space == Space::Rgb) {
    // In premultiplied form, as the reference keeps its colours.
    double pa = lerp(a.a, b.a, t);
    // Weighting by alpha keeps a transparent colour from tinting the result. Halfway from opaque
    // red to fully transparent blue, red is 0.5, blue 0 and alpha 0.5, and dividing by alpha gives
    // pure red at half opacity.
    double r = lerp(a.r * a.a, b.r * b.a, t), g = lerp(a.g * a.a, b.g * b.a, t), bl = lerp(a.b * a.a, b.b * b.a, t);
    // Both ends contribute no opacity here, and the division below would be 0 / 0.
    if (pa == 0) return {0, 0, 0, 0};
    return {r / pa, g / pa, bl / pa, pa};
  }
  Lab x = to_lab(a), y = to_lab(b);
  if (space == Space::Lab) return from_lab({lerp(x.l, y.l, t), lerp(x.a, y.a, t), lerp(x.b, y.b, t), lerp(x.alpha, y.alpha, t)});
  auto hcl = [](const Lab& v) {
    // atan2 returns -180 to 180 degrees, so negative hues are moved up by 360 and the difference
    // taken below lies between -360 and 360.
    double h = std::atan2(v.b, v.a) * 180 / std::numbers::pi;
    return std::array<double, 3>{h < 0 ? h + 360 : h, std::sqrt(v.a * v.a + v.b * v.b), v.l};
  };
  auto p = hcl(x), q = hcl(y);
  // The hue takes the shorter way round the circle. From 350 to 10 the difference is -340, which
  // becomes 20, so the midpoint is 360, the same hue as 0. No wrapping is needed afterwards
  // because cosine and sine repeat.
  double dh = q[0] - p[0];
  if (q[0] > p[0] && dh > 180) dh -= 360;
  else if (q[0] < p[0] && p[0] - q[0] > 180) dh += 360;
  double h = (p[0] + t * dh) * std::numbers::pi / 180, chroma = lerp(p[1], q[1], t), l = lerp(p[2], q[2], t);
  return from_lab({l, std::cos(h) * chroma, std::sin(h) * chroma, lerp(x.alpha, y.alpha, t)});
}

// The kind of a alone decides the path, so b must be of the same kind. Arrays are blended item by
// item, up to the shorter length if they differ.
Value interpolate_value(const Value& a, const Value& b, double t, Space space) {
  if (a.is_number()) return lerp(a.as_number(), b.as_number(), t);
  if (a.is_color()) return interpolate_color(a.as_color(), b.as_color(), t, space);
  const auto& x = a.as_array();
  const auto& y = b.as_array();
  ValueArray out;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) out.push_back(lerp(x[i].as_number(), y[i].as_number(), t));
  return out;
}

// Blends between the outputs of the two stops around the input and holds the end outputs outside
// the range. There is no infinite first stop as in Step: stops_[i] is the exact input at which
// outputs_[i] applies.
class Interpolate final : public Expr, public CurveInfo {
 public:
  enum class Kind { Linear, Exponential, Bezier };
  Interpolate(Type t, Space space, Kind kind, double base, std::array<double, 4> bezier, ExprPtr input,
              std::vector<double> stops, std::vector<ExprPtr> outputs)
      : Expr(std::move(t)), space_(space), kind_(kind), base_(base), bezier_(bezier[0], bezier[1], bezier[2], bezier[3]),
        input_(std::move(input)), stops_(std::move(stops)), outputs_(std::move(outputs)) {}
  Value evaluate(const EvalContext& c) const override {
    double x = input_->evaluate(c).as_number();
    // This test and the next leave an input strictly between the first and last stop, which is
    // what makes stops_[i + 1] and outputs_[i + 1] valid below. They also let an input on an end
    // stop evaluate one output instead of two.
    if (outputs_.size() == 1 || x <= stops_.front()) return outputs_.front()->evaluate(c);
    if (x >= stops_.back()) return outputs_.back()->evaluate(c);
    std::size_t i = stop_index(stops_, x);
    double t = factor(x, i);
    Value lo = outputs_[i]->evaluate(c), hi = outputs_[i + 1]->evaluate(c);
    return interpolate_value(lo, hi, t, space_);
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*input_);
    for (const auto& o : outputs_) f(*o);
  }
  int curve_mode() const override { return zoom_input_ ? 1 : 0; }
  const std::vector<double>& stops() const override { return stops_; }
  bool interpolated() const override { return true; }
  // Turns an input into a fraction of the way from stop i to stop i + 1; i must not be the last
  // stop. With stops 0 and 4 and input 2, linear gives 0.5, while an exponential base of 2 gives
  // (4 - 1) / (16 - 1), or 0.2.
  double factor(double x, std::size_t i) const override {
    double lo = stops_[i], hi = stops_[i + 1], d = hi - lo, p = x - lo;
    if (d == 0) return 0;
    switch (kind_) {
      case Kind::Linear: return p / d;
      // A base of 1 would make both parts of the quotient 0, so it is handled as the linear case
      // that it approaches.
      case Kind::Exponential: return base_ == 1 ? p / d : (std::pow(base_, p) - 1) / (std::pow(base_, d) - 1);
      default: return bezier_.solve(p / d);
    }
  }
  bool zoom_input_ = false;

 private:
  Space space_;
  Kind kind_;
  double base_;
  UnitBezier bezier_;
  ExprPtr input_;
  std::vector<double> stops_;
  std::vector<ExprPtr> outputs_;
};

bool literal_zoom(const ExprPtr& input) { return input && is_zoom_input(*input) && !input->literal(); }

// The arguments are the input, the first output, then pairs of stop and output, which is why their
// number must be even. The first output has no label and applies below the first stop.
ExprPtr parse_step(const Json& j, const ParsingContext& cx) {
  if (j.size() - 1 < 4) return cx.error("Expected at least 4 arguments, but found only " + std::to_string(j.size() - 1) + ".");
  if ((j.size() - 1) % 2 != 0) return cx.error("Expected an even number of arguments.");
  ExprPtr input = cx.parse(j[1], 1, Type::number());
  if (!input) return nullptr;
  // An expected type of plain value says nothing useful about the outputs, so it is dropped and
  // the first output settles the type instead.
  std::optional<Type> out = cx.expected() && cx.expected()->kind != K::Value ? cx.expected() : std::nullopt;
  // The infinite entry stands for the unlabelled first output. It keeps stops and outputs aligned
  // and lets the first real label go through the ascending check with no special case.
  std::vector<double> stops{-INFINITY};
  std::vector<ExprPtr> outputs;
  for (std::size_t i = 2; i < j.size(); i += 2) {
    if (i > 2) {
      const Json& label = j[i - 1];
      if (!label.is_number())
        return cx.error_at(i - 1, "Input/output pairs for \"step\" expressions must be defined using literal numeric values (not computed expressions) for the input values.");
      double v = label.get<double>();
      if (v <= stops.back())
        return cx.error_at(i - 1, "Input/output pairs for \"step\" expressions must be arranged with input values in strictly ascending order.");
      stops.push_back(v);
    }
    ExprPtr o = cx.parse(j[i], i, out);
    if (!o) return nullptr;
    if (!out) out = o->type();
    outputs.push_back(std::move(o));
  }
  // The input pointer is copied, not moved, because the next statement still examines it.
  auto step = std::make_shared<Step>(*out, input, std::move(stops), std::move(outputs));
  step->zoom_input_ = literal_zoom(input) && !input->reads_feature();
  return step;
}

ExprPtr parse_interpolate(const Json& j, const ParsingContext& cx) {
  const std::string& name = j[0].get_ref<const std::string&>();
  Space space = name == "interpolate-hcl" ? Space::Hcl : name == "interpolate-lab" ? Space::Lab : Space::Rgb;
  if (j.size() - 1 < 4) return cx.error("Expected at least 4 arguments, but found only " + std::to_string(j.size() - 1) + ".");
  if ((j.size() - 1) % 2 != 0) return cx.error("Expected an even number of arguments.");
  const Json& interp = j[1];
  if (!interp.is_array() || interp.empty()) return cx.error_at(1, "Expected an interpolation type expression.");
  Interpolate::Kind kind = Interpolate::Kind::Linear;
  double base = 1;
  // The default control points describe a straight line. They are passed to the node for the other
  // kinds too, where the curve is built but not consulted.
  std::array<double, 4> bezier{0, 0, 1, 1};
  if (interp[0] == "linear") {
    kind = Interpolate::Kind::Linear;
  } else if (interp[0] == "exponential") {
    if (interp.size() < 2 || !interp[1].is_number()) return cx.error_at(1, "Exponential interpolation requires a numeric base.");
    kind = Interpolate::Kind::Exponential;
    base = interp[1].get<double>();
  } else if (interp[0] == "cubic-bezier") {
    // The size is settled before the loop indexes anything, and good also ends the loop at the
    // first bad number.
    bool good = interp.size() == 5;
    for (std::size_t i = 1; good && i < 5; ++i) {
      good = interp[i].is_number() && interp[i].get<double>() >= 0 && interp[i].get<double>() <= 1;
      if (good) bezier[i - 1] = interp[i].get<double>();
    }
    if (!good) return cx.error_at(1, "Cubic bezier interpolation requires four numeric arguments with values between 0 and 1.");
    kind = Interpolate::Kind::Bezier;
  } else {
    std::string what = interp[0].is_string() ? interp[0].get<std::string>() : interp[0].dump();
    return cx.error_at(1, "Unknown interpolation type " + what);
  }
  ExprPtr input = cx.parse(j[2], 2, Type::number());
  if (!input) return nullptr;
  std::optional<Type> out;
  // The HCL and Lab variants make sense for colours alone, so their outputs are parsed as colours
  // whatever the surroundings expect.
  if (space != Space::Rgb) out = Type::color();
  else if (cx.expected() && cx.expected()->kind != K::Value) out = cx.expected();
  std::vector<double> stops;
  std::vector<ExprPtr> outputs;
  for (std::size_t i = 3; i + 1 < j.size(); i += 2) {
    const Json& label = j[i];
    if (!label.is_number())
      return cx.error_at(i, "Input/output pairs for \"interpolate\" expressions must be defined using literal numeric values (not computed expressions) for the input values.");
    double v = label.get<double>();
    if (!stops.empty() && v <= stops.back())
      return cx.error_at(i, "Input/output pairs for \"interpolate\" expressions must be arranged with input values in strictly ascending order.");
    stops.push_back(v);
    ExprPtr o = cx.parse(j[i + 1], i + 1, out);
    if (!o) return nullptr;
    if (!out) out = o->type();
    outputs.push_back(std::move(o));
  }
  // The type is set by now, since the argument checks guarantee at least one pair. It has to be
  // tested after the loop because it may come from the first output. Arrays qualify only with
  // number items and a fixed length, so that both ends of a blend match item for item.
  bool numeric_array = out->kind == K::Array && out->item && out->item->kind == K::Number && out->length;
  if (out->kind != K::Number && out->kind != K::Color && !numeric_array)
    return cx.error("Type " + out->to_string() + " is not interpolatable.");
  auto node = std::make_shared<Interpolate>(*out, space, kind, base, bezier, input, std::move(stops), std::move(outputs));
  node->zoom_input_ = literal_zoom(input) && !input->reads_feature();
  return node;
}

}  // namespace

// The three interpolate names share a parser that chooses the colour space from the name; linear,
// exponential or bezier is chosen by the first argument instead.
void register_curves(Registry& r) {
  r.add("step", parse_step);
  for (const char* n : {"interpolate", "interpolate-hcl", "interpolate-lab"}) r.add(n, parse_interpolate);
}

}  // namespace qiv_piece_map_canvas::expression
