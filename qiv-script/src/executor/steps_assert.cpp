// Assertions on the node tree and the native views.
#include <charconv>
#include <cmath>

#include "qiv_core/conformance_records.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_spec/placeholder.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

// Puts the separator before each item but the first, so an empty list gives an empty string and
// one item stands alone.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::vector<std::string> q;
  for (const auto& i : items) q.push_back(in_quotes(i));
  return "[" + joined(q, ", ") + "]";
}

std::string flag_text(std::optional<bool> f) { return f ? (*f ? "true" : "false") : "none"; }

// The whole text must be a number: "12" gives 12, while "12%", " 12" and an empty string give
// nullopt. from_chars ignores the locale, so the decimal sign is always a point.
std::optional<double> parse_double(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Looks once and does not block. Waiting comes about through the failure reply, which the caller
// may answer by running the step again.
Reply run(const S::WaitFor& s, Ctx&) {
  auto e = visible(s.id);
  return e ? ok() : e.error();
}

Reply run(const S::AssertVisible& s, Ctx&) {
  auto e = visible(s.id);
  return e ? ok() : e.error();
}

// Looks for nodes with the id in the tree, whether or not they are shown. An element that exists
// but is hidden fails here and passes assert_hidden.
Reply run(const S::AssertMissing& s, Ctx&) {
  bool present = tree([&](TreeOps& t) { return !t.nodes_with_id(s.id).empty(); });
  return present ? retry("element " + in_quotes(s.id) + " is present") : ok();
}

// Passes when the element cannot be found as well as when it is found but not visible.
Reply run(const S::AssertHidden& s, Ctx&) {
  if (!find(s.id)) return ok();
  return visible(s.id) ? retry("element " + in_quotes(s.id) + " is shown") : ok();
}

// Literal text wins over a catalog key, and with neither the expected text is empty. An element
// that shows no text counts as empty too, so it matches that. Isolate characters are ignored on
// both sides.
Reply run(const S::AssertText& s, Ctx&) {
  std::string expected = s.text ? *s.text : s.key ? format_key(*s.key, s.args) : std::string();
  auto e = find(s.id);
  if (!e) return e.error();
  auto p = probe(s.id);
  if (!p) return p.error();
  std::string found = shown_text(*e, *p).value_or(std::string());
  if (qiv_localization::strip_isolates(found) == qiv_localization::strip_isolates(expected)) return ok();
  // Both sides are masked, because the expected text of a secure field is as sensitive as the one
  // found.
  if (is_secure(*e)) return retry(in_quotes(s.id) + ": expected " + std::string(messages::kSecretMask) + ", found " +
                                  std::string(messages::kSecretMask));
  return retry(in_quotes(s.id) + ": expected " + in_quotes(expected) + ", found " + in_quotes(found));
}

// The JSON type of the expected value picks what is compared: a string with the shown text, a
// number with the probe's value, a boolean with its flag. Null requires all three to be absent. An
// array or object matches nothing.
Reply run(const S::AssertValue& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto p = probe(s.id);
  if (!p) return p.error();
  const auto value = qiv_script_protocol::parse_json_text(s.value);
  auto text = shown_text(*e, *p);
  std::optional<bool> flag = p->on;
  bool match = false;
  if (value.is_string()) match = text && qiv_localization::strip_isolates(*text) ==
                                           qiv_localization::strip_isolates(value.get<std::string>());
  else if (value.is_number()) match = p->value && std::fabs(*p->value - value.get<double>()) <= 1e-9;
  else if (value.is_boolean()) match = flag && *flag == value.get<bool>();
  else if (value.is_null()) match = !text && !p->value && !flag;
  if (match) return ok();
  const bool secret = is_secure(*e);
  std::string shown_value = secret ? std::string(messages::kSecretMask) : value.dump();
  std::string shown_found = !text ? "none" : secret ? std::string(messages::kSecretMask) : in_quotes(*text);
  return retry(in_quotes(s.id) + ": expected " + shown_value + ", probe text=" + shown_found +
               " value=" + (p->value ? number_text(*p->value) : "none") + " flag=" + flag_text(flag));
}

// Checks the engine's layout frame and then, when there is one, the native view's frame against
// the same expectations. Fields left out of the step are not checked, and all mismatches are
// gathered into one reply.
Reply run(const S::AssertFrame& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto frame = window_frame(*e);
  if (!frame) return retry(in_quotes(s.id) + " has no frame");
  qiv_geometry::Point base{0, 0};
  if (s.relative_to) {
    auto other = find(*s.relative_to);
    if (!other) return other.error();
    auto of = window_frame(*other);
    if (!of) return retry(in_quotes(*s.relative_to) + " has no frame");
    // Positions are measured from the other element's origin: a frame at x 120 relative to one at
    // x 100 is compared as 20. Sizes are not shifted.
    base = of->origin;
  }
  const double tolerance = s.tolerance.value_or(1.0);
  std::vector<std::string> problems;
  auto compare = [&](std::string_view source, const qiv_geometry::Rect& r) {
    auto one = [&](std::string_view field, double actual, const std::optional<double>& want) {
      // The negated comparison also reports NaN, which would slip through a plain greater-than
      // test.
      if (want && !(std::fabs(actual - *want) <= tolerance))
        problems.push_back(std::string(source) + " " + std::string(field) + " " + fixed_text(actual, 1) + " ≠ " +
                           number_text(*want));
    };
    one("x", r.origin.x - base.x, s.x);
    one("y", r.origin.y - base.y, s.y);
    one("width", r.size.width, s.width);
    one("height", r.size.height, s.height);
  };
  compare("Qiv", *frame);
  if (auto native = tree([&](TreeOps& t) { return t.read_native(e->view); })) {
    // If the other element has no native frame, the layout origin stays in use as the base.
    qiv_geometry::Point native_base = base;
    if (s.relative_to) {
      if (auto other = find(*s.relative_to))
        if (auto on = tree([&](TreeOps& t) { return t.read_native(other->view); })) native_base = on->frame.origin;
    }
    // compare() captures base by reference, so the native origin is swapped in for this one call
    // and swapped back after it. This way native positions are measured against a native origin.
    std::swap(base, native_base);
    compare("native", native->frame);
    std::swap(base, native_base);
  }
  if (problems.empty()) return ok();
  return retry(in_quotes(s.id) + ": " + joined(problems, "; "));
}

// Reads what the native view displays instead of the engine's layout. The colour is parsed before
// the element is looked up, so a malformed one fails for good.
Reply run(const S::AssertDisplayed& s, Ctx&) {
  std::optional<qiv_geometry::Color> background;
  if (s.background) {
    background = parse_hex_color(*s.background);
    if (!background) return final_fail("assert_displayed: " + in_quotes(*s.background) + " is not #rrggbb");
  }
  auto e = find(s.id);
  if (!e) return e.error();
  auto d = tree([&](TreeOps& t) { return t.read_displayed(e->view); });
  if (!d) return retry(in_quotes(s.id) + " has no native view");
  std::vector<std::string> problems;
  auto one = [&](std::string_view label, double actual, const std::optional<double>& want, double default_tolerance) {
    if (!want) return;
    // Each field brings its own default, but a tolerance in the step replaces all of them,
    // including those for opacity and the colour channels, which run from 0 to 1. By default an
    // expected channel of 0.502 accepts 0.53, as the difference of 0.028 is within 0.05.
    const double tolerance = s.tolerance.value_or(default_tolerance);
    if (!(std::fabs(actual - *want) <= tolerance))
      problems.push_back("displayed " + std::string(label) + " " + fixed_text(actual, 3) + " ≠ expected " +
                         fixed_text(*want, 3) + " ± " + number_text(tolerance));
  };
  one("opacity", d->opacity, s.opacity, 0.05);
  one("translation x", d->translation.x, s.tx, 1.0);
  one("translation y", d->translation.y, s.ty, 1.0);
  one("frame width", d->frame.size.width, s.width, 1.0);
  one("frame height", d->frame.size.height, s.height, 1.0);
  if (background) {
    // A view without a background gets one problem of its own, as there are no channels to
    // compare.
    if (!d->background) {
      problems.push_back("displayed background none ≠ expected " + *s.background);
    } else {
      one("background red", d->background->r, background->r, 0.05);
      one("background green", d->background->g, background->g, 0.05);
      one("background blue", d->background->b, background->b, 0.05);
    }
  }
  if (problems.empty()) return ok();
  return retry(in_quotes(s.id) + ": " + joined(problems, "; "));
}

// Searches the whole record for an exact match, so neither order nor later URLs matter. The
// failure lists what was opened. assert_announced works the same way on announcements.
Reply run(const S::AssertOpenedUrl& s, Ctx&) {
  auto urls = qiv_core::conformance::opened_urls();
  if (std::find(urls.begin(), urls.end(), s.url) != urls.end()) return ok();
  return retry(in_quotes(s.url) + " was not opened (opened: " + quoted_list(urls) + ")");
}

Reply run(const S::AssertAnnounced& s, Ctx&) {
  auto said = qiv_core::conformance::announcements();
  if (std::find(said.begin(), said.end(), s.text) != said.end()) return ok();
  return retry(in_quotes(s.text) + " was not announced (announced: " + quoted_list(said) + ")");
}

// Compares the native view with the step and keeps two lists: problems for values that differ and
// unread for values the view did not give in a usable form.
Reply run(const S::AssertNative& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  auto p = probe(s.id);
  if (!p) return p.error();
  // The engine's own state is checked first, so a wrong enabled flag there is told apart from a
  // native view that has not followed it.
  if (s.enabled && p->enabled != *s.enabled)
    return retry(in_quotes(s.id) + ": Qiv has enabled=" + flag_text(p->enabled) + ", expected " + flag_text(*s.enabled));
  auto native = tree([&](TreeOps& t) { return t.read_native(e->view); });
  if (!native) return retry(in_quotes(s.id) + " has no native view");
  const bool secret = is_secure(*e);
  std::vector<std::string> problems;
  std::vector<std::string> unread;
  // The title counts as the text when there is one, otherwise the value does.
  const std::string text = native->title.empty() ? native->value : native->title;
  if (s.text && text != *s.text)
    problems.push_back("native text " + (secret ? std::string(messages::kSecretMask) : in_quotes(text)) +
                       " ≠ expected " + (secret ? std::string(messages::kSecretMask) : in_quotes(*s.text)));
  if (s.number) {
    // A value that does not parse as a number is noted as unread and is not a mismatch.
    if (auto n = parse_double(native->value)) {
      if (!(std::fabs(*n - *s.number) <= 1e-6))
        problems.push_back("native number " + number_text(*n) + " ≠ expected " + number_text(*s.number));
    } else {
      unread.push_back("number");
    }
  }
  if (s.checked) {
    // Only "1" and "0" count as a readable check state; other values, such as an empty one, are
    // noted as unread.
    if (native->value == "1" || native->value == "0") {
      bool checked = native->value == "1";
      if (checked != *s.checked)
        problems.push_back("native checked " + flag_text(checked) + " ≠ expected " + flag_text(*s.checked));
    } else {
      unread.push_back("checked");
    }
  }
  if (s.enabled && native->enabled != *s.enabled)
    problems.push_back("native enabled " + flag_text(native->enabled) + " ≠ expected " + flag_text(*s.enabled));
  if (s.visible) {
    // Visible takes a frame with positive width and height and a view that is presented; a
    // zero-sized view counts as hidden.
    const bool shown = native->frame.size.width > 0 && native->frame.size.height > 0 &&
                       tree([&](TreeOps& t) { return t.is_presented(e->view); });
    if (shown != *s.visible)
      problems.push_back("native visible " + flag_text(shown) + " ≠ expected " + flag_text(*s.visible));
  }
  // Mismatches take precedence. If there are only unread checks the step still succeeds, with data
  // such as {"unread": ["number"]}, so the caller can tell a skipped check from a passed one.
  if (!problems.empty()) return retry(in_quotes(s.id) + ": " + joined(problems, "; "));
  if (unread.empty()) return ok();
  nlohmann::ordered_json data;
  data["unread"] = unread;
  return ok_data(qiv_script_protocol::to_json_text(data));
}

// Kinds named in the allow list are tolerated; one other kind is enough to fail.
Reply run(const S::AssertNoPlaceholders& s, Ctx&) {
  std::vector<std::string> left;
  for (auto& kind : qiv_spec::placeholder::seen())
    if (std::find(s.allow.begin(), s.allow.end(), kind) == s.allow.end()) left.push_back(kind);
  if (left.empty()) return ok();
  return retry("placeholder views realized for " + quoted_list(left));
}

// Compares the accessibility values the engine holds with those of the native views. With an id
// only that element and its descendants are audited, otherwise the whole tree.
Reply run(const S::A11yAudit& s, Ctx&) {
  std::optional<RNode> top;
  if (s.id) {
    auto e = find(*s.id);
    if (!e) return retry("a11y_audit: no element " + in_quotes(*s.id));
    top = e->node;
  }
  std::vector<std::string> problems;
  tree([&](TreeOps& t) {
    auto inside = [&](RNode n) {
      if (!top) return true;
      // Climbs from the node to the root and starts with the node itself, so the chosen element is
      // part of its own audit.
      for (std::optional<RNode> at = n; at; at = t.parent_of(*at))
        if (*at == *top) return true;
      return false;
    };
    for (RNode n : t.a11y_nodes()) {
      // Nodes without a view, or whose accessibility data or native state cannot be read, are
      // passed over and not reported.
      if (!inside(n) || !t.has_view(n)) continue;
      auto a = t.node_a11y(n);
      auto native = t.read_native(n);
      if (!a || !native) continue;
      const std::string name = t.node_id(n).value_or("node");
      auto compare = [&](std::string_view what, const std::optional<std::string>& engine, const std::string& shown) {
        // A value the engine has not set is not compared, so a default supplied by the platform is
        // no mismatch.
        if (engine && *engine != shown)
          problems.push_back(in_quotes(name) + ": " + std::string(what) + " " + in_quotes(shown) + " ≠ " +
                             (what == "native identifier" ? "" : "expected ") + in_quotes(*engine));
      };
      compare("native identifier", a->identifier, native->identifier);
      compare("label", a->label, native->label);
      compare("value", a->value, native->value);
    }
  });
  if (problems.empty()) return ok();
  // Final, unlike the other assertions in this group: a mismatch is reported at once and not tried
  // again.
  return final_fail("a11y_audit: " + joined(problems, "; "));
}

}  // namespace qiv_script::steps
