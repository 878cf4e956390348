// Bundle and resolver.
//
// Sections: plain Intl, Bundle, Resolver (patterns, expressions, select, calls).
// Resolution writes straight into the output string; values are materialised only for
// selectors and function arguments. Limits keep hostile catalogs bounded: at most
// kMaxPlaceables placeables per call, kMaxPlaceableLength code points per placeable and
// kMaxDepth nested references; cycles print the reference's fallback.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "fluent/ast.hpp"
#include "qiv_localization/fluent_decimal_text.hpp"
#include "qiv_localization/fluent_bundle.hpp"

namespace qiv_localization::fluent {

using namespace ast;

namespace {

// Counted over the whole formatting call, nested messages, terms and variants included, not per
// pattern.
constexpr int kMaxPlaceables = 100;
constexpr std::size_t kMaxPlaceableLength = 2500;
constexpr int kMaxDepth = 32;
// Unicode's first strong isolate and pop directional isolate. They keep the direction of an
// inserted value from reordering the text around it, and must be written in pairs.
constexpr std::string_view kFsi = "\u2068";
constexpr std::string_view kPdi = "\u2069";

// Writes the last two decimal digits: 7 gives "07" and 123 gives "23".
void append_2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// --- plain Intl -------------------------------------------------------------------------------

Intl::~Intl() = default;

void Intl::write_number(double value, const NumberOptions& options, std::string& out) {
  // The decimal code accepts finite values only, so NaN and the infinities are written here.
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    return;
  }
  const PlainNumber n = fluent_plain_number(value, options);
  if (n.negative) out += '-';
  out += n.integer;
  if (!n.fraction.empty()) {
    out += '.';
    out += n.fraction;
  }
  // The scaling by 100 belongs to fluent_plain_number; only the sign is added here. Currency gets
  // no symbol from this plain writer.
  if (options.style == NumberOptions::Style::Percent) out += '%';
}

void Intl::write_date_time(const FluentDateTime& v, std::string& out) {
  if (v.has_date) {
    char buf[16];
    const int year = v.date.year;
    // The minus is written by hand because %04d counts it in the width: year -5 gives "-0005"
    // here, where %04d alone would give "-005".
    std::snprintf(buf, sizeof buf, year < 0 ? "-%04d" : "%04d", year < 0 ? -year : year);
    out += buf;
    out += '-';
    append_2(out, v.date.month);
    out += '-';
    append_2(out, v.date.day);
  }
  if (v.has_time) {
    if (v.has_date) out += ' ';
    append_2(out, v.time.hour);
    out += ':';
    append_2(out, v.time.minute);
    // Whole minutes leave the seconds out: 09:05:00 is written as "09:05".
    if (v.time.second != 0) {
      out += ':';
      append_2(out, v.time.second);
    }
  }
}

// With a single category, the only identifier key that a number can match is "other". Numeric keys
// are compared before this is asked.
std::string_view Intl::plural_category(double, const NumberOptions&) { return "other"; }

// --- Message ----------------------------------------------------------------------------------

std::optional<PatternRef> Message::value() const {
  // The present flag decides, not the element count, because a count of 0 alone doesn't mean that
  // there is no value.
  if (!entry_->value.present) return std::nullopt;
  // Points into the resource without owning it, so the resource must outlive the reference.
  return PatternRef{resource_, &entry_->value};
}

std::optional<PatternRef> Message::attribute(std::string_view name) const {
  const Data& d = resource_->data();
  // An entry's attributes are a contiguous range of the shared array. The first one with the name
  // wins.
  for (std::uint32_t k = 0; k < entry_->attrs_count; ++k) {
    const Attribute& a = d.attrs[entry_->attrs_first + k];
    if (d.view(a.id) == name) return PatternRef{resource_, &a.value};
  }
  return std::nullopt;
}

// --- Bundle -----------------------------------------------------------------------------------

Bundle::Bundle(std::string locale) : locale_(std::move(locale)), intl_(std::make_unique<Intl>()) {}
Bundle::~Bundle() = default;
// Moving hands over the shared pointers without moving the resources, so the map keys that view
// their text stay valid. The moved-from bundle has a null intl_, and intl() must not be called on
// it.
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

std::vector<std::string> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
  std::vector<std::string> errors;
  const Data& d = resource->data();
  messages_.reserve(messages_.size() + d.messages.size());
  for (const Entry& m : d.messages) {
    // The key is a view into the resource's text and the value points at its entry, so nothing is
    // copied. try_emplace leaves an existing id untouched, which makes the first definition win.
    if (!messages_.try_emplace(d.view(m.id), EntryRef{resource.get(), &m}).second) {
      errors.push_back("Attempt to override an existing message: \"" + std::string(d.view(m.id)) + "\"");
    }
  }
  // Terms have their own map and are stored without the dash, so message "brand" and term "-brand"
  // can exist together.
  for (const Entry& t : d.terms) {
    if (!terms_.try_emplace(d.view(t.id), EntryRef{resource.get(), &t}).second) {
      errors.push_back("Attempt to override an existing term: \"-" + std::string(d.view(t.id)) + "\"");
    }
  }
  // Keeps the resource alive for the views and pointers stored above. Moved last, because the
  // loops still read through it.
  resources_.push_back(std::move(resource));
  return errors;
}

void Bundle::add_function(std::string name, Function function) {
  // Unlike a resource entry, a function added under an existing name replaces the earlier one.
  for (auto& [n, f] : functions_) {
    if (n == name) {
      f = std::move(function);
      return;
    }
  }
  functions_.emplace_back(std::move(name), std::move(function));
}

// Must not be null: intl() dereferences the pointer without a check.
void Bundle::set_intl(std::unique_ptr<Intl> intl) { intl_ = std::move(intl); }

const Bundle::EntryRef* Bundle::find_message(std::string_view id) const {
  // The map's transparent hash and equality allow a lookup by view. Pointers to its elements
  // survive a rehash, so the result stays valid when resources are added.
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : &it->second;
}

const Bundle::EntryRef* Bundle::find_term(std::string_view id) const {
  auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : &it->second;
}

const Function* Bundle::find_function(std::string_view name) const {
  // The returned pointer leads into a vector, so adding another function may invalidate it.
  for (const auto& [n, f] : functions_) {
    if (n == name) return &f;
  }
  return nullptr;
}

std::optional<Message> Bundle::message(std::string_view id) const {
  const EntryRef* e = find_message(id);
  if (!e) return std::nullopt;
  return Message(e->resource, e->entry);
}

// --- Resolver ---------------------------------------------------------------------------------

namespace {

// One object serves one Bundle::write_pattern call. The counters, the reference stack and the stop
// flag are shared by all nested patterns, which is how the limits hold for the call as a whole.
class Resolver {
 public:
  Resolver(const Bundle& bundle, const FluentArgs* args, std::vector<std::string>* errors)
      : bundle_(bundle), args_(args), errors_(errors) {}

  // The indices in p mean something only in the arrays of res. A reference into another resource
  // therefore passes that resource along with its pattern.
  void write_pattern(std::string& out, const Resource& res, const Pattern& p) {
    const Data& d = res.data();
    // As in the reference resolver, a placeable that is the whole pattern is not isolated:
    // there is no surrounding text for it to be isolated from.
    const bool isolate = bundle_.use_isolating() && p.count > 1;
    for (std::uint32_t k = 0; k < p.count; ++k) {
      // A nested pattern may have hit the placeable limit. Each outer pattern then stops at its
      // next element, and the text written so far stays.
      if (dirty_) return;
      const Element& el = d.elements[p.first + k];
      if (el.kind == ElemKind::Text) {
        out += d.view(el.text);
        continue;
      }
      // The 100th placeable is still written; the 101st sets the stop flag and adds nothing to the
      // output.
      if (++placeables_ > kMaxPlaceables) {
        dirty_ = true;
        error("Too many placeables");
        return;
      }
      if (isolate) out += kFsi;
      // Taken after the opening isolate, so that mark is neither counted nor cut off. The closing
      // one is added after the cut, which keeps the pair complete even when the value was
      // shortened or resolution stopped inside it.
      const std::size_t start = out.size();
      write_expr(out, res, el.expr);
      bound_placeable(out, start);
      if (isolate) out += kPdi;
    }
  }

  // Entering a referenced message or term: guards against cycles and runaway depth.
  bool enter(const Pattern* p) {
    // Also keeps the write to stack_ below in bounds. The entry pattern takes one of the 32
    // levels, which leaves 31 for references.
    if (depth_ >= kMaxDepth) {
      error("Too many nested references");
      return false;
    }
    for (int k = 0; k < depth_; ++k) {
      // Only patterns still being written are on the stack, so using a message twice side by side
      // is no cycle. Addresses are compared, so a message may refer to its own attribute.
      if (stack_[k] == p) {
        error("Cyclic reference");
        return false;
      }
    }
    stack_[depth_++] = p;
    return true;
  }
  // To be called once for each enter that returned true, and not after one that failed.
  void leave() { --depth_; }

 private:
  using Params = std::vector<NamedValue>;

  const Bundle& bundle_;
  const FluentArgs* args_;
  std::vector<std::string>* errors_;
  const Params* params_ = nullptr;  // set while resolving a term
  const Pattern* stack_[kMaxDepth] = {};
  int depth_ = 0;
  int placeables_ = 0;
  // Never cleared: once set, it ends the whole call.
  bool dirty_ = false;

  void error(std::string message) {
    if (errors_) errors_->push_back(std::move(message));
  }

  void bound_placeable(std::string& out, std::size_t start) {
    // Text never has more code points than bytes, so a short value passes without being scanned.
    if (out.size() - start <= kMaxPlaceableLength) return;
    std::size_t points = 0;
    for (std::size_t k = start; k < out.size(); ++k) {
      // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: the two bytes C3 A9 count
      // as one code point.
      if ((static_cast<unsigned char>(out[k]) & 0xC0) == 0x80) continue;
      if (++points > kMaxPlaceableLength) {
        error("Too many characters in placeable");
        // k is the first byte of code point 2501, so cutting here keeps 2500 whole characters and
        // never splits one.
        out.resize(k);
        return;
      }
    }
  }

  static void write_none(std::string& out, std::string_view fallback) {
    out += '{';
    out += fallback;
    out += '}';
  }

  void write_value(std::string& out, const FluentValue& v) {
    switch (v.kind()) {
      case FluentValue::Kind::String:
        out += v.text();
        break;
      case FluentValue::Kind::Number:
        bundle_.intl().write_number(v.number(), v.options(), out);
        break;
      case FluentValue::Kind::DateTime:
        bundle_.intl().write_date_time(v.date_time(), out);
        break;
      case FluentValue::Kind::None:
        write_none(out, v.text().empty() ? "???" : v.text());
        break;
    }
  }

  const FluentValue* lookup_variable(std::string_view name) {
    // Inside a term only its own parameters are visible. The caller's arguments are not consulted,
    // and a missing parameter is not reported.
    if (params_) {
      for (const NamedValue& p : *params_) {
        if (p.name == name) return &p.value;
      }
      return nullptr;  // terms may reference parameters they were not given
    }
    const FluentValue* v = args_ ? args_->get(name) : nullptr;
    if (!v) error("Unknown variable: $" + std::string(name));
    return v;
  }

  // Rebuilds the reference as written in the source: term brand with attribute gender gives
  // "-brand.gender". Used in errors and as the fallback text.
  static std::string reference_text(const Data& d, const Expr& e, bool term) {
    std::string s = term ? "-" : "";
    s += d.view(e.str);
    if (e.has_attr) {
      s += '.';
      s += d.view(e.attr);
    }
    return s;
  }

  // Finds the pattern of a message or term reference; nullptr after reporting the error.
  const Pattern* reference_pattern(const Data& d, const Expr& e, const Resource*& target) {
    const bool term = e.kind == ExprKind::Term;
    const Bundle::EntryRef* ref =
        term ? bundle_.find_term(d.view(e.str)) : bundle_.find_message(d.view(e.str));
    if (!ref) {
      error(std::string(term ? "Unknown term: -" : "Unknown message: ") + std::string(d.view(e.str)));
      return nullptr;
    }
    target = ref->resource;
    // Two resources may be involved: the names in the reference are read from d, while the entry's
    // attributes and ids are read from td.
    const Data& td = ref->resource->data();
    if (e.has_attr) {
      const std::string_view name = d.view(e.attr);
      for (std::uint32_t k = 0; k < ref->entry->attrs_count; ++k) {
        const Attribute& a = td.attrs[ref->entry->attrs_first + k];
        if (td.view(a.id) == name) return &a.value;
      }
      error("Unknown attribute: " + reference_text(d, e, term));
      return nullptr;
    }
    // An entry may have attributes and no value, so finding it is not enough for a plain
    // reference.
    if (!ref->entry->value.present) {
      error("No value: " + reference_text(d, e, term));
      return nullptr;
    }
    return &ref->entry->value;
  }

  void write_reference(std::string& out, const Resource& res, const Expr& e) {
    const Data& d = res.data();
    const Resource* target = nullptr;
    const Pattern* p = reference_pattern(d, e, target);
    const bool term = e.kind == ExprKind::Term;
    // The null test comes first because enter needs a real pattern. After either failure nothing
    // was pushed, so this path returns without leave.
    if (!p || !enter(p)) {
      write_none(out, reference_text(d, e, term));
      return;
    }
    if (term) {
      // Resolved before params_ is switched, so the arguments are evaluated in the caller's scope.
      // A term called without arguments gets an empty list rather than null, which still hides the
      // message's arguments.
      Params params = named_values(res, e.args);
      const Params* saved = params_;
      params_ = &params;
      write_pattern(out, *target, *p);
      // Restored before params goes out of scope, so that params_ never points at a dead list and
      // the caller sees its own parameters again.
      params_ = saved;
    } else {
      // A message reference leaves params_ as it is: the message sees the same arguments as the
      // place that refers to it.
      write_pattern(out, *target, *p);
    }
    leave();
  }

  Params named_values(const Resource& res, const CallArgs& args) {
    Params params;
    if (!args.present) return params;
    const Data& d = res.data();
    params.reserve(args.named_count);
    for (std::uint32_t k = 0; k < args.named_count; ++k) {
      const NamedArg& a = d.named[args.named_first + k];
      // The name stays a view into the resource, while the value is resolved to an owned copy.
      params.push_back(NamedValue{d.view(a.name), resolve(res, a.value)});
    }
    return params;
  }

  void write_expr(std::string& out, const Resource& res, std::uint32_t idx) {
    const Data& d = res.data();
    const Expr& e = d.exprs[idx];
    switch (e.kind) {
      case ExprKind::String:
        out += d.view(e.str);
        return;
      case ExprKind::Variable: {
        const FluentValue* v = lookup_variable(d.view(e.str));
        if (!v) {
          // Written directly instead of through write_none, to put the dollar sign before the name
          // without building a string.
          out += "{$";
          out += d.view(e.str);
          out += '}';
          return;
        }
        write_value(out, *v);
        return;
      }
      case ExprKind::Message:
      case ExprKind::Term:
        write_reference(out, res, e);
        return;
      case ExprKind::Select: {
        const Pattern& p = select_variant(res, e);
        // Variants lie in the same resource as their select. They are not entered on the stack, so
        // they use no depth, but their placeables count.
        write_pattern(out, res, p);
        return;
      }
      case ExprKind::Placeable:
        // A placeable nested directly in another adds no count and no isolates of its own.
        write_expr(out, res, e.selector);
        return;
      case ExprKind::Number:
      case ExprKind::Function:
        write_value(out, resolve(res, idx));
        return;
    }
  }

  FluentValue resolve(const Resource& res, std::uint32_t idx) {
    const Data& d = res.data();
    const Expr& e = d.exprs[idx];
    switch (e.kind) {
      case ExprKind::String:
        return FluentValue::string(std::string(d.view(e.str)));
      case ExprKind::Number: {
        NumberOptions o;
        // Keeps the digits the literal was written with: 1.50 has frac 2 and stays "1.50". The cap
        // of 20 also makes the value fit the signed 8-bit field.
        o.minimum_fraction_digits = static_cast<std::int8_t>(std::min<int>(e.frac, 20));
        return FluentValue::number(e.number, o);
      }
      case ExprKind::Variable: {
        const FluentValue* v = lookup_variable(d.view(e.str));
        if (!v) return FluentValue::none("$" + std::string(d.view(e.str)));
        return *v;
      }
      case ExprKind::Message:
      case ExprKind::Term:
      case ExprKind::Select: {
        std::string text;
        // Formats into a separate string, so a selector can compare the text of a reference, such
        // as a term's attribute, with its variant keys.
        write_expr(text, res, idx);
        return FluentValue::string(std::move(text));
      }
      case ExprKind::Placeable:
        return resolve(res, e.selector);
      case ExprKind::Function:
        return call(res, e);
    }
    return FluentValue::none("???");
  }

  FluentValue call(const Resource& res, const Expr& e) {
    const Data& d = res.data();
    const std::string_view name = d.view(e.str);
    const Function* f = bundle_.find_function(name);
    if (!f) {
      error("Unknown function: " + std::string(name) + "()");
      // Written as "{NAME()}". The arguments are not resolved in this case, so they report no
      // errors of their own.
      return FluentValue::none(std::string(name) + "()");
    }
    // Calls have one or two arguments in practice: keep them off the heap.
    constexpr std::size_t kInline = 2;
    FluentValue positional_inline[kInline];
    NamedValue named_inline[kInline];
    std::vector<FluentValue> positional_heap;
    std::vector<NamedValue> named_heap;
    const std::size_t np = e.args.positional_count;
    const std::size_t nn = e.args.named_count;
    FluentValue* positional = positional_inline;
    NamedValue* named = named_inline;
    // Only a longer list allocates. The pointer then leads to the vector, and the code below
    // handles both cases alike.
    if (np > kInline) {
      positional_heap.resize(np);
      positional = positional_heap.data();
    }
    if (nn > kInline) {
      named_heap.resize(nn);
      named = named_heap.data();
    }
    // Positional arguments come before named ones, which also fixes the order of their errors. An
    // argument that fails is passed on as a None value for the function to handle.
    for (std::size_t k = 0; k < np; ++k) positional[k] = resolve(res, d.positional[e.args.positional_first + k]);
    for (std::size_t k = 0; k < nn; ++k) {
      const NamedArg& a = d.named[e.args.named_first + k];
      named[k].name = d.view(a.name);
      named[k].value = resolve(res, a.value);
    }
    FluentValue result = (*f)(std::span<const FluentValue>(positional, np), std::span<const NamedValue>(named, nn));
    // A default-constructed result is how a function signals failure. None with a text is returned
    // as it is, with its own fallback.
    if (result.is_none() && result.text().empty()) {
      error("Function " + std::string(name) + "() failed");
      return FluentValue::none(std::string(name) + "()");
    }
    return result;
  }

  const Pattern& select_variant(const Resource& res, const Expr& e) {
    const Data& d = res.data();
    // A variable selector, the usual case, is read in place rather than copied.
    const Expr& selector = d.exprs[e.selector];
    // Declared out here because found may point to it until the end. For a missing variable it
    // stays None, which matches no key and leads to the default variant.
    FluentValue computed;
    const FluentValue* found =
        selector.kind == ExprKind::Variable ? lookup_variable(d.view(selector.str)) : nullptr;
    if (!found) {
      // A missing variable isn't resolved again, since lookup_variable has already reported it and
      // a second lookup would repeat the error.
      if (selector.kind != ExprKind::Variable) computed = resolve(res, e.selector);
      found = &computed;
    }
    const FluentValue& sel = *found;
    const Variant* variants = d.variants.data() + e.variants_first;
    if (sel.kind() == FluentValue::Kind::String) {
      for (std::uint32_t k = 0; k < e.variants_count; ++k) {
        // A string matches identifier keys only: the text "1" does not select a variant with the
        // numeric key 1.
        if (!variants[k].numeric && d.view(variants[k].key) == sel.text()) return variants[k].value;
      }
    } else if (sel.kind() == FluentValue::Kind::Number) {
      std::string_view category;
      bool have_category = false;
      for (std::uint32_t k = 0; k < e.variants_count; ++k) {
        const Variant& v = variants[k];
        if (v.numeric) {
          // Variants are tried in source order and the first match wins, exact or by category. If
          // 1 falls in category "one", a "one" key placed before the key 1 is taken.
          if (v.number == sel.number()) return v.value;
          continue;
        }
        // Asked for at most once, and only when an identifier key is reached, so a match on an
        // earlier numeric key skips the plural rules.
        if (!have_category) {
          category = bundle_.intl().plural_category(sel.number(), sel.options());
          have_category = true;
        }
        if (d.view(v.key) == category) return v.value;
      }
    }
    // The index is relative to this select's own variants, not to the resource's whole array.
    return variants[e.default_variant].value;
  }
};

}  // namespace

void Bundle::write_pattern(PatternRef pattern, const FluentArgs* args, std::string& out,
                           std::vector<std::string>* errors) const {
  Resolver r(*this, args, errors);
  // Saves the first few small growth steps. Text already in out is kept, since resolution only
  // appends.
  if (out.capacity() < 64) out.reserve(64);
  // The entry point counts as visited so that a message that references itself stops at once.
  if (!r.enter(pattern.pattern)) return;
  r.write_pattern(out, *pattern.resource, *pattern.pattern);
  r.leave();
}

}  // namespace qiv_localization::fluent
