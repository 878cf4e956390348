// Text: "join", "split", "format", "image", "number-format", "collator"; and the registry.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ops.hpp"
#include "qiv_piece_map_canvas/number_text.hpp"

namespace qiv_piece_map_canvas::expression {

namespace {

using K = Type::Kind;

class Join final : public Expr {
 public:
  Join(ExprPtr items, ExprPtr sep) : Expr(Type::string()), items_(std::move(items)), sep_(std::move(sep)) {}
  Value evaluate(const EvalContext& c) const override {
    Value items = items_->evaluate(c);
    std::string sep = sep_->evaluate(c).as_string(), out;
    if (!items.is_array()) return out;  // anything but an array joins as empty
    // A flag is used because testing whether out is empty would lose separators after empty items:
    // "" and "a" joined with "," must give ",a".
    bool first = true;
    for (const auto& v : items.as_array()) {
      if (!first) out += sep;
      first = false;
      out += value_to_string(v);
    }
    return out;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*items_);
    f(*sep_);
  }

 private:
  ExprPtr items_, sep_;
};

class Split final : public Expr {
 public:
  Split(ExprPtr input, ExprPtr sep) : Expr(Type::array(Type::string())), input_(std::move(input)), sep_(std::move(sep)) {}
  Value evaluate(const EvalContext& c) const override {
    std::string s = value_to_string(input_->evaluate(c)), sep = sep_->evaluate(c).as_string();
    ValueArray out;
    // An empty separator needs its own branch: find would match it at start each time, start would
    // not advance, and the loop below would not end. An empty input gives an empty array here.
    if (sep.empty()) {
      // At code points (not UTF-16 units), so no surrogate is split.
      for (std::size_t i = 0; i < s.size();) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        std::size_t len = ch < 0x80 ? 1 : (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : (ch >> 3) == 30 ? 4 : 1;
        out.push_back(s.substr(i, len));
        i += len;
      }
      return out;
    }
    // Each separator closes one piece and the rest of the string is the last one, so "a,,b" gives
    // "a", "", "b" and "a," gives "a", "". An empty input gives one empty string.
    std::size_t start = 0;
    for (;;) {
      std::size_t pos = s.find(sep, start);
      out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
      if (pos == std::string::npos) break;
      start = pos + sep.size();
    }
    return out;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    f(*input_);
    f(*sep_);
  }

 private:
  ExprPtr input_, sep_;
};

// The first argument is parsed as a plain value for both operators. Join and Split deal with its
// actual type during evaluation, so a non-array given to "join" is not an error here.
ExprPtr parse_join_split(const Json& j, const ParsingContext& cx) {
  bool join = j[0] == "join";
  if (j.size() != 3) return cx.error("Expected 2 arguments, but found " + std::to_string(j.size() - 1) + " instead.");
  ExprPtr a = cx.parse(j[1], 1, Type::value());
  if (!a) return nullptr;
  ExprPtr sep = cx.parse(j[2], 2, Type::string());
  if (!sep) return nullptr;
  if (join) return std::make_shared<Join>(std::move(a), std::move(sep));
  return std::make_shared<Split>(std::move(a), std::move(sep));
}

// Only wraps the evaluated name in an ImageName; whether such an image exists is not checked here.
class Image final : public Expr {
 public:
  explicit Image(ExprPtr name) : Expr(Type::resolved_image()), name_(std::move(name)) {}
  Value evaluate(const EvalContext& c) const override { return ImageName{name_->evaluate(c).as_string()}; }
  void each_child(const std::function<void(const Expr&)>& f) const override { f(*name_); }

 private:
  ExprPtr name_;
};

ExprPtr parse_image(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2) return cx.error("Expected two arguments.");
  ExprPtr name = cx.parse(j[1], 1, Type::string());
  if (!name) return nullptr;
  return std::make_shared<Image>(std::move(name));
}

// One section of a "format" expression. content is always set; the other three stay null when the
// options leave them out.
struct SectionExprs {
  ExprPtr content, scale, font, color;
};

class Format final : public Expr {
 public:
  explicit Format(std::vector<SectionExprs> sections) : Expr(Type::formatted()), sections_(std::move(sections)) {}
  Value evaluate(const EvalContext& c) const override {
    Formatted out;
    for (const auto& s : sections_) {
      Value v = s.content->evaluate(c);
      FormattedSection section;
      // A section carries either an image or text. Values that are not images, numbers included,
      // are turned into text.
      if (v.is_image()) section.image = v.as_image();
      else section.text = value_to_string(v);
      if (s.scale) section.scale = s.scale->evaluate(c).as_number();
      if (s.font) {
        std::vector<std::string> fonts;
        for (const auto& f : s.font->evaluate(c).as_array()) fonts.push_back(f.as_string());
        section.font_stack = std::move(fonts);
      }
      if (s.color) section.color = s.color->evaluate(c).as_color();
      out.sections.push_back(std::move(section));
    }
    return out;
  }
  // Optional parts may be null, so they are tested before f is called. The braced list copies
  // shared pointers, not the expressions.
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& s : sections_)
      for (const auto& e : {s.content, s.scale, s.font, s.color})
        if (e) f(*e);
  }

 private:
  std::vector<SectionExprs> sections_;
};

ExprPtr parse_format(const Json& j, const ParsingContext& cx) {
  if (j.size() < 2) return cx.error("Expected at least one argument.");
  if (j[1].is_object()) return cx.error("First argument must be an image or text section.");
  std::vector<SectionExprs> sections;
  // True only right after a content argument, so an object is read as options for that section. In
  // "a", {"font-scale": 2}, "b" the object belongs to "a". A second object in a row is parsed as
  // content instead.
  bool next_is_options = false;
  for (std::size_t i = 1; i < j.size(); ++i) {
    if (next_is_options && j[i].is_object()) {
      next_is_options = false;
      const Json& o = j[i];
      // sections cannot be empty here, because next_is_options is set only when a section is
      // added.
      SectionExprs& s = sections.back();
      // Each option is assigned and tested in one step: an absent key leaves the pointer null,
      // which Format::evaluate skips, while a present key that fails to parse abandons the whole
      // expression.
      if (o.contains("font-scale") && !(s.scale = cx.parse(o["font-scale"], 1, Type::number()))) return nullptr;
      if (o.contains("text-font") && !(s.font = cx.parse(o["text-font"], 1, Type::array(Type::string())))) return nullptr;
      if (o.contains("text-color") && !(s.color = cx.parse(o["text-color"], 1, Type::color()))) return nullptr;
      continue;
    }
    ExprPtr content = cx.parse(j[i], 1, Type::value());
    if (!content) return nullptr;
    K k = content->type().kind;
    if (k != K::String && k != K::Value && k != K::Null && k != K::ResolvedImage)
      return cx.error("Formatted text type must be 'string', 'value', 'image' or 'null'.");
    next_is_options = true;
    // Only content is given, so scale, font and color start as null until an options object fills
    // them.
    sections.push_back({std::move(content)});
  }
  return std::make_shared<Format>(std::move(sections));
}

class CollatorExpr final : public Expr {
 public:
  CollatorExpr(ExprPtr cs, ExprPtr ds, ExprPtr locale)
      : Expr(Type::collator()), cs_(std::move(cs)), ds_(std::move(ds)), locale_(std::move(locale)) {}
  Value evaluate(const EvalContext& c) const override {
    // A missing sensitivity option counts as false, and a missing locale leaves the Collator's own
    // default in place.
    Collator k;
    k.case_sensitive = cs_ && cs_->evaluate(c).as_bool();
    k.diacritic_sensitive = ds_ && ds_->evaluate(c).as_bool();
    if (locale_) k.locale = locale_->evaluate(c).as_string();
    return k;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& e : {cs_, ds_, locale_})
      if (e) f(*e);
  }

 private:
  ExprPtr cs_, ds_, locale_;
};

ExprPtr parse_collator(const Json& j, const ParsingContext& cx) {
  if (j.size() != 2) return cx.error("Expected one argument.");
  const Json& o = j[1];
  if (!o.is_object()) return cx.error("Collator options argument must be an object.");
  ExprPtr cs, ds, locale;
  // All three keys are optional, so an empty object is accepted. A key that is present must parse
  // to its type.
  if (o.contains("case-sensitive") && !(cs = cx.parse(o["case-sensitive"], 1, Type::boolean()))) return nullptr;
  if (o.contains("diacritic-sensitive") && !(ds = cx.parse(o["diacritic-sensitive"], 1, Type::boolean()))) return nullptr;
  if (o.contains("locale") && !(locale = cx.parse(o["locale"], 1, Type::string()))) return nullptr;
  return std::make_shared<CollatorExpr>(std::move(cs), std::move(ds), std::move(locale));
}

// ---- number-format

struct Symbol {
  // Compared exactly with the evaluated option, so case matters: "EUR" is found, "eur" is not.
  const char* code;
  // Includes any spacing it needs, as in "CHF " or " km/h", because NumberFormat joins it to the
  // number with nothing between.
  const char* symbol;
  bool suffix;
};
constexpr Symbol kCurrencies[] = {{"EUR", "€", false}, {"USD", "$", false},  {"GBP", "£", false},  {"JPY", "¥", false},
                                  {"CNY", "CN¥", false}, {"INR", "₹", false}, {"KRW", "₩", false}, {"CAD", "CA$", false},
                                  {"AUD", "A$", false}, {"CHF", "CHF ", false}, {"BRL", "R$", false}, {"MXN", "MX$", false}};
// The units only add text and do not scale the number: 50 with "percent" gives "50%".
constexpr Symbol kUnits[] = {{"celsius", "°C", true},  {"fahrenheit", "°F", true}, {"kilometer-per-hour", " km/h", true},
                             {"kilometer", " km", true}, {"meter", " m", true},      {"mile", " mi", true},
                             {"kilogram", " kg", true},  {"pound", " lb", true},     {"percent", "%", true}};

struct Separators {
  std::string group, decimal;
};
Separators separators_for(const std::string& locale) {
  // Keeps the language part, so "pt-BR" and "pt_BR" both become "pt". With no separator
  // find_first_of returns npos and substr keeps the whole string.
  std::string lang = locale.substr(0, locale.find_first_of("-_"));
  if (lang == "de" || lang == "es" || lang == "it" || lang == "nl" || lang == "pt" || lang == "id") return {".", ","};
  // French groups with a narrow no-break space and the languages in the next line with an ordinary
  // no-break space, so a number does not wrap across lines.
  if (lang == "fr") return {"\u202f", ","};
  if (lang == "ru" || lang == "pl" || lang == "cs" || lang == "sv" || lang == "fi" || lang == "nb") return {"\u00a0", ","};
  if (lang == "de-CH" || locale == "de-CH") return {"’", "."};
  // Languages not listed above, "en" among them, are written as 1,234.5.
  return {",", "."};
}

std::string format_number(double v, int min_digits, int max_digits, const Separators& sep) {
  // NaN and the infinities have no digits to group, so they leave early. The caller still adds a
  // currency or unit to them.
  if (!std::isfinite(v)) return js_number_to_string(v);
  double scale = std::pow(10.0, max_digits);
  // Rounds the magnitude, halves away from zero, and leaves the sign for later. With two digits
  // 2.125 becomes 212.5, then 213, then 2.13.
  double rounded = std::round(std::fabs(v) * scale) / scale;
  char buf[64];
  // to_chars ignores the C locale and writes a point as decimal mark, which the search below
  // relies on. With max_digits 0 it writes no point, and frac stays empty.
  auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, max_digits);
  std::string text(buf, res.ptr);
  std::string whole = text, frac;
  if (auto dot = text.find('.'); dot != std::string::npos) {
    whole = text.substr(0, dot);
    frac = text.substr(dot + 1);
  }
  while (static_cast<int>(frac.size()) > min_digits && !frac.empty() && frac.back() == '0') frac.pop_back();
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before a digit when the digits left are a multiple of three. In "1234567"
    // that is at i = 1 (six left) and i = 4 (three left), giving 1,234,567. The test i > 0 keeps
    // "123456" from starting with one.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += sep.group;
    grouped += whole[i];
  }
  // The sign is dropped when rounding leaves zero, so -0.0004 with three digits prints "0" and not
  // "-0".
  std::string out = (v < 0 && rounded != 0 ? "-" : "") + grouped;
  if (!frac.empty()) out += sep.decimal + frac;
  return out;
}

class NumberFormat final : public Expr {
 public:
  NumberFormat(ExprPtr number, ExprPtr locale, ExprPtr currency, ExprPtr unit, ExprPtr min, ExprPtr max)
      : Expr(Type::string()), number_(std::move(number)), locale_(std::move(locale)), currency_(std::move(currency)),
        unit_(std::move(unit)), min_(std::move(min)), max_(std::move(max)) {}
  Value evaluate(const EvalContext& c) const override {
    double v = number_->evaluate(c).as_number();
    std::string locale = locale_ ? locale_->evaluate(c).as_string() : "en";
    std::optional<std::string> currency, unit;
    if (currency_) currency = currency_->evaluate(c).as_string();
    if (unit_) unit = unit_->evaluate(c).as_string();
    // Defaults: exactly two decimals for a currency, otherwise up to three with trailing zeros
    // removed. Explicit options replace them one by one below.
    int min = currency ? 2 : 0, max = currency ? 2 : 3;
    // The value is limited to 0 to 20 before the cast, which then cuts off fractions: 2.7 becomes
    // 2 and 50 becomes 20.
    if (min_) min = static_cast<int>(std::clamp(min_->evaluate(c).as_number(), 0.0, 20.0));
    if (max_) max = static_cast<int>(std::clamp(max_->evaluate(c).as_number(), 0.0, 20.0));
    // The minimum wins over a smaller maximum: a minimum of 4 with no maximum given raises max
    // from 3 to 4. format_number depends on this order.
    max = std::max(max, min);
    std::string text = format_number(v, min, max, separators_for(locale));
    if (currency) {
      for (const auto& s : kCurrencies)
        if (*currency == s.code) return std::string(s.symbol) + text;
      // A currency missing from the table is shown by its code and a no-break space, so 12 with
      // "SEK" reads "SEK 12.00".
      return *currency + "\u00a0" + text;
    }
    if (unit) {
      for (const auto& s : kUnits)
        if (*unit == s.code) return text + s.symbol;
      // An unlisted unit is written out as given: 3 with "liter" reads "3 liter".
      return text + " " + *unit;
    }
    return text;
  }
  void each_child(const std::function<void(const Expr&)>& f) const override {
    for (const auto& e : {number_, locale_, currency_, unit_, min_, max_})
      if (e) f(*e);
  }

 private:
  ExprPtr number_, locale_, currency_, unit_, min_, max_;
};

ExprPtr parse_number_format(const Json& j, const ParsingContext& cx) {
  if (j.size() != 3) return cx.error("Expected two arguments.");
  ExprPtr number = cx.parse(j[1], 1, Type::number());
  if (!number) return nullptr;
  const Json& o = j[2];
  if (!o.is_object()) return cx.error("NumberFormat options argument must be an object.");
  // NumberFormat::evaluate returns as soon as it has handled a currency, so a unit given as well
  // would be silently ignored.
  if (o.contains("currency") && o.contains("unit")) return cx.error("NumberFormat options `currency` and `unit` are mutually exclusive");
  // Returns true when the key is absent, leaving out null, or when it parses. False means a failed
  // parse, and the || chain below then stops at the first one.
  auto opt = [&](const char* key, Type t, ExprPtr& out) {
    if (!o.contains(key)) return true;
    out = cx.parse(o[key], 1, t);
    return out != nullptr;
  };
  ExprPtr locale, currency, unit, min, max;
  if (!opt("locale", Type::string(), locale) || !opt("currency", Type::string(), currency) ||
      !opt("unit", Type::string(), unit) || !opt("min-fraction-digits", Type::number(), min) ||
      !opt("max-fraction-digits", Type::number(), max))
    return nullptr;
  return std::make_shared<NumberFormat>(std::move(number), std::move(locale), std::move(currency), std::move(unit),
                                        std::move(min), std::move(max));
}

// Gives known but unsupported operators an error with their name, whereas a name missing from the
// registry makes find_operator return nullptr.
ExprPtr refused(const Json& j, const ParsingContext& cx) {
  return cx.unsupported(j[0].get<std::string>() + " expression");
}

// Built once, on the first call, and constant from then on; C++ guards this initialisation against
// concurrent first calls. The groups are added by explicit calls, so a new group of operators
// needs its own line here.
const Registry& registry() {
  static const Registry r = [] {
    Registry r;
    register_core(r);
    register_lookup(r);
    register_decision(r);
    register_curves(r);
    register_compound(r);
    register_text(r);
    for (const char* n : {"within", "distance", "line-progress", "elevation", "accumulated", "heatmap-density",
                          "resolved-locale", "is-supported-script"})
      r.add(n, refused);
    return r;
  }();
  return r;
}

}  // namespace

void register_text(Registry& r) {
  r.add("join", parse_join_split);
  r.add("split", parse_join_split);
  r.add("image", parse_image);
  r.add("format", parse_format);
  r.add("collator", parse_collator);
  r.add("number-format", parse_number_format);
}

// Returns nullptr for an unknown name, so the caller must test the result before calling it.
OperatorParser find_operator(std::string_view name) {
  const auto& parsers = registry().parsers;
  auto it = parsers.find(name);
  return it == parsers.end() ? nullptr : it->second;
}

}  // namespace qiv_piece_map_canvas::expression
