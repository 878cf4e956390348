// Button, TextField, Toggle, Slider, Progress.

#include "qiv_pieces/controls.hpp"

#include "edited_text.hpp"

#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/focus.hpp"
#include "qiv_core/layout/layout_ops.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/symbol_staging.hpp"

namespace qiv_pieces {

using qiv_core::TreeOps;
using qiv_core::with_tree;
namespace props = qiv_spec::props;

// Shared by the stepper, slider and progress. An inverted or NaN range panics, while equal bounds
// are accepted and yield that one value. In a range of 0 to 10, 12 gives 10, -infinity gives 0 and
// NaN gives 0.
double clamp_checked(double value, double lower, double upper, std::string_view what) {
  if (std::isnan(lower) || std::isnan(upper) || lower > upper)
    qiv_process::panic(fmt::format("qiv-pieces: {} range [{}, {}] has a lower bound above its upper bound", what,
                                   lower, upper));
  // NaN has to be caught here: both comparisons below are false for it, so it would be returned as
  // it came.
  if (std::isnan(value)) return lower;
  return value < lower ? lower : (value > upper ? upper : value);
}

namespace {
// `affects_size` is true in this file where a title, icon or placeholder changes, and false for
// colours, values and enabled flags.
void patch(RNode node, qiv_spec::Props p, bool affects_size) {
  with_tree([&](TreeOps& t) { t.patch(node, p, affects_size); });
}
// The numbers are written out so that reordering the enum does not change what is sent to the
// node. The return after the switch covers a value outside the listed cases.
std::uint8_t button_style_byte(ButtonStyle s) {
  switch (s) {
    case ButtonStyle::Bordered: return 0;
    case ButtonStyle::Prominent: return 1;
    case ButtonStyle::Plain: return 2;
    case ButtonStyle::Compact: return 3;
    case ButtonStyle::CompactProminent: return 4;
  }
  return 0;
}

// A colour option: its colour at build, then an effect whenever the ink is reactive or
// follows the palette.
std::optional<qiv_geometry::Color> initial_ink(const std::optional<Value<qiv_spec::Ink>>& ink) {
  if (!ink) return std::nullopt;
  return ink->initial().resolve(qiv_spec::Palette::current());
}
void bind_ink(const std::optional<Value<qiv_spec::Ink>>& ink, std::optional<qiv_geometry::Color> seed,
              std::function<void(const qiv_geometry::Color&)> apply) {
  // A constant ink that does not depend on the palette needs no reaction, as the colour sent at
  // build stays right. The seed is the colour the node was built with.
  if (!ink || !seed || (!ink->is_reactive() && !ink->initial().is_dynamic())) return;
  qiv_reactive::bind_seeded(*seed, [ink = *ink] { return ink.resolve().resolve(qiv_core::palette()); },
                            std::move(apply));
}
}  // namespace

// ---- Button

void Button::make_compact() {
  // Calling this twice is harmless: the first call turns Prominent into CompactProminent and the
  // second falls to the default case.
  switch (style_) {
    case ButtonStyle::Bordered:
      style_ = ButtonStyle::Compact;
      break;
    case ButtonStyle::Prominent:
      style_ = ButtonStyle::CompactProminent;
      break;
    default:  // Plain has no compact form; compact styles stay
      break;
  }
}

// Custom content wins over the native form. build_content reads neither the title, the icon, the
// image nor the style, so these have no effect once content is set.
RNode Button::build(BuildCx& cx) && {
  if (content_) return std::move(*this).build_content(cx);
  return std::move(*this).build_native(cx);
}

namespace {
// The action runs only while the button is enabled: a disabled native button cannot be
// pressed, and events injected for it (automation, stale queues) must not act either.
std::shared_ptr<bool> bind_enabled(const Value<bool>& enabled, std::function<void(bool)> apply) {
  // The returned flag is shared between the reaction that updates it and the event handler that
  // tests it. The handler can therefore check the current state without reading a signal.
  auto on = std::make_shared<bool>(enabled.initial());
  enabled.bind(*on, [on, apply = std::move(apply)](bool v) {
    *on = v;
    // Runs after the flag is set, so anything `apply` triggers already sees the new state.
    apply(v);
  });
  return on;
}
}  // namespace

namespace {
// The tint of a custom-content button fills its container.
props::ContainerPatch tint_fill(const qiv_geometry::Color& c) {
  props::ContainerPatch p;
  p.background = c;
  p.fill = qiv_spec::Paint(c);
  return p;
}
// The text colour of a custom-content button colours every label of its content.
void colour_labels(RNode node, const qiv_geometry::Color& c) {
  // Walks the tree under the node with an explicit stack and patches each label at any depth,
  // replacing a colour the label had set itself. Labels added later are not reached until the ink
  // changes again, so the content must exist before the first call.
  with_tree([&](TreeOps& t) {
    std::vector<RNode> pending = t.children_of(node);
    props::LabelPatch p;
    p.color = c;
    while (!pending.empty()) {
      RNode n = pending.back();
      pending.pop_back();
      if (t.node_kind(n) == "qiv.label") t.patch(n, qiv_spec::Props::of(p), false);
      for (RNode child : t.children_of(n)) pending.push_back(child);
    }
  });
}
}  // namespace

RNode Button::build_content(BuildCx& cx) && {
  // Custom content: a container that takes its content's size, the content inside.
  auto tint = initial_ink(tint_);
  // The tint is part of the first patch; without one the container starts from an empty patch.
  RNode node = cx.native("qiv.container", qiv_spec::Props::of(tint ? tint_fill(*tint) : props::ContainerPatch{}),
                         std::make_shared<qiv_core::layout::FillThrough>());
  BuildCx in = cx.inside(node);
  std::move(*content_).build(in);
  bind_ink(tint_, tint, [node](const qiv_geometry::Color& c) {
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(tint_fill(c)), false); });
  });
  auto text = initial_ink(text_color_);
  // Must come after the content has been built, since it patches labels already in the tree.
  if (text) colour_labels(node, *text);
  bind_ink(text_color_, text, [node](const qiv_geometry::Color& c) { colour_labels(node, c); });
  with_tree([&](TreeOps& t) { t.set_a11y(node, {.role = qiv_spec::Role::Kind::Button}); });
  // Applied to the whole subtree because the content may hold controls of its own.
  auto set_enabled = [node](bool v) { with_tree([&](TreeOps& t) { t.set_subtree_enabled(node, v); }); };
  auto on = bind_enabled(enabled_, set_enabled);
  // bind_enabled just seeds the binding with the initial state and does not call `apply` for it,
  // so a button that starts disabled is switched off here. The native form needs no such step, as
  // its first patch carries the flag.
  if (!*on) set_enabled(false);
  if (action_) {
    auto action = action_;
    // A container is not a button by itself, so it asks for taps, and does so only when there is
    // an action to run. The handler takes Tap and Activate alike, while the native button listens
    // for Activate alone.
    qiv_core::enable_gesture(node, qiv_spec::GestureKind::Tap);
    cx.on(node, [action, on](const qiv_spec::Event& e) {
      if (*on && (e.is<qiv_spec::ev::Tap>() || e.is<qiv_spec::ev::Activate>())) action();
    });
  }
  return node;
}

RNode Button::build_native(BuildCx& cx) && {
  // Title and icon travel together: an icon-only button is one with an empty title.
  struct Content {
    std::string title, icon;
    bool operator==(const Content&) const = default;
  };
  auto icon = icon_;
  auto image = image_.value_or(std::string());
  auto title = title_;
  // One function serves both uses: untracked initial values for the first patch, and tracked ones
  // inside the reaction so that it subscribes.
  auto content = [title, icon, image](bool tracked) {
    Content c{tracked ? title.resolve() : title.initial(), image};
    // A symbol takes precedence over a named image, which is already in `c.icon` at this point.
    if (icon) c.icon = std::string(qiv_spec::symbol_image_name(tracked ? icon->resolve() : icon->initial()));
    return c;
  };
  Content first = content(false);
  props::ButtonPatch p;
  p.title = first.title;
  if (!first.icon.empty()) p.icon = first.icon;
  p.enabled = enabled_.initial();
  p.style = button_style_byte(style_);
  p.destructive = destructive_;
  p.tint = initial_ink(tint_);
  p.text_color = initial_ink(text_color_);
  RNode node = cx.leaf("qiv.button", qiv_spec::Props::of(p));
  // With a constant title and no reactive symbol there is nothing to follow, so no reaction is
  // made. The image name is fixed at build and does not count.
  if (title.is_reactive() || (icon && icon->is_reactive()))
    qiv_reactive::bind_seeded(first, [content] { return content(true); }, [node](const Content& c) {
      props::ButtonPatch q;
      q.title = c.title;
      // Sent even when empty, unlike in the first patch, so that a name sent earlier is
      // overwritten.
      q.icon = c.icon;
      patch(node, qiv_spec::Props::of(q), true);
    });
  auto on = bind_enabled(enabled_, [node](bool v) {
    props::ButtonPatch q;
    q.enabled = v;
    patch(node, qiv_spec::Props::of(q), false);
  });
  bind_ink(tint_, p.tint, [node](const qiv_geometry::Color& c) {
    props::ButtonPatch q;
    q.tint = c;
    patch(node, qiv_spec::Props::of(q), false);
  });
  bind_ink(text_color_, p.text_color, [node](const qiv_geometry::Color& c) {
    props::ButtonPatch q;
    q.text_color = c;
    patch(node, qiv_spec::Props::of(q), false);
  });
  if (action_) {
    auto action = action_;
    cx.on(node, [action, on](const qiv_spec::Event& e) {
      if (*on && e.is<qiv_spec::ev::Activate>()) action();
    });
  }
  return node;
}

// ---- TextField

RNode TextField::build(BuildCx& cx) && {
  // EditedText knows nothing of the node's kind; this function tells it how to show a text in a
  // text field.
  detail::EditedText edited(value_, [](const std::string& t) {
    props::TextFieldPatch q;
    q.text = t;
    return qiv_spec::Props::of(q);
  });
  props::TextFieldPatch p;
  p.text = edited.initial();
  if (placeholder_) p.placeholder = placeholder_->initial();
  p.enabled = enabled_.initial();
  p.secure = secure_;
  RNode node = cx.leaf("qiv.text_field", qiv_spec::Props::of(p));
  if (traits_) with_tree([&](TreeOps& t) { t.set_node_input_traits(node, *traits_); });
  // Needs the finished node, which later patches are sent to.
  edited.attach(node);
  if (placeholder_)
    placeholder_->bind(*p.placeholder, [node](const std::string& t) {
      props::TextFieldPatch q;
      q.placeholder = t;
      patch(node, qiv_spec::Props::of(q), true);
    });
  enabled_.bind(*p.enabled, [node](bool on) {
    props::TextFieldPatch q;
    q.enabled = on;
    patch(node, qiv_spec::Props::of(q), false);
  });
  auto submit = submit_;
  auto change = change_;
  auto focus = focus_;
  // The copy of `edited` in the handler shares its state with the binding attached above, so both
  // agree on the text now shown.
  cx.on(node, [edited, submit, change, focus](const qiv_spec::Event& e) {
    if (const auto* t = e.get<qiv_spec::ev::TextChanged>()) {
      // The binding gets the preview before the change callback runs, so the callback can rely on
      // the write having been made.
      edited.typed(t->text);
      if (change) change(t->text);
    } else if (e.is<qiv_spec::ev::Submit>()) {
      // Commits first, so that submit receives the binding's text and not the raw input. For a
      // number limited to 0 to 10, typing 15 submits the text for 10.
      edited.commit();
      if (submit) submit(edited.committed());
    } else if (const auto* f = e.get<qiv_spec::ev::FocusChanged>()) {
      // The commit comes before the focus signal turns false, so whoever reacts to the lost focus
      // finds the value already committed.
      if (!f->focused) edited.commit();
      if (focus) focus->set_if_changed(f->focused);
    }
  });
  if (focus_) {
    // Seeded with false: a signal that is true at build focuses the field on the first run.
    auto f = *focus_;
    qiv_reactive::bind_seeded(false, [f] { return f.get(); }, [node](bool on) { qiv_core::focus_node(node, on); });
  }
  return node;
}

// ---- Toggle

RNode Toggle::build(BuildCx& cx) && {
  props::TogglePatch p;
  p.on = on_.get_untracked();
  p.title = title_.initial();
  p.enabled = enabled_.initial();
  p.style = checkbox_ ? 1 : 0;
  RNode node = cx.leaf("qiv.toggle", qiv_spec::Props::of(p));
  auto on = on_;
  // The signal is the source of truth: a Toggled event writes it, and this reaction carries
  // changes from any source back to the node.
  qiv_reactive::bind_seeded(*p.on, [on] { return on.get(); }, [node](bool v) {
    props::TogglePatch q;
    q.on = v;
    patch(node, qiv_spec::Props::of(q), false);
  });
  title_.bind(*p.title, [node](const std::string& t) {
    props::TogglePatch q;
    q.title = t;
    patch(node, qiv_spec::Props::of(q), true);
  });
  enabled_.bind(*p.enabled, [node](bool v) {
    props::TogglePatch q;
    q.enabled = v;
    patch(node, qiv_spec::Props::of(q), false);
  });
  cx.on(node, [on](const qiv_spec::Event& e) {
    if (const auto* t = e.get<qiv_spec::ev::Toggled>()) on.set_if_changed(t->on);
  });
  return node;
}

// ---- Slider

Slider::Slider(qiv_reactive::Signal<double> value, double min, double max) : value_(value), min_(min), max_(max) {
  // Checks the range at construction, so that a slider from 5 to 1 panics where it is made and not
  // later in build.
  clamp_checked(min, min, max, "slider");
}

RNode Slider::build(BuildCx& cx) && {
  props::SliderPatch p;
  p.value = clamp_checked(value_.get_untracked(), min_, max_, "slider");
  p.min = min_;
  p.max = max_;
  p.step = step_;
  p.enabled = enabled_.initial();
  RNode node = cx.leaf("qiv.slider", qiv_spec::Props::of(p));
  auto value = value_;
  double lo = min_, hi = max_;
  // Clamps again on each change, because other code can put a number outside the range into the
  // signal. The node then shows the nearest bound while the signal keeps its own number.
  qiv_reactive::bind_seeded(*p.value, [value, lo, hi] { return clamp_checked(value.get(), lo, hi, "slider"); },
                            [node](double v) {
                              props::SliderPatch q;
                              q.value = v;
                              patch(node, qiv_spec::Props::of(q), false);
                            });
  enabled_.bind(*p.enabled, [node](bool v) {
    props::SliderPatch q;
    q.enabled = v;
    patch(node, qiv_spec::Props::of(q), false);
  });
  cx.on(node, [value, lo, hi](const qiv_spec::Event& e) {
    double v;
    if (const auto* c = e.get<qiv_spec::ev::ValueChanged>())
      v = c->value;
    else if (const auto* c2 = e.get<qiv_spec::ev::ValueCommitted>())
      v = c2->value;
    else
      return;
    // Changes during a drag and the final commit are written alike, so observers follow the slider
    // while it moves.
    value.set_if_changed(clamp_checked(v, lo, hi, "slider"));
  });
  return node;
}

// ---- Progress

RNode Progress::build(BuildCx& cx) && {
  props::ProgressPatch p;
  p.spinner = spinner_;
  bool animating = animating_.initial();
  if (fraction_) {
    // A fraction of 1.2 shows as 1 and NaN shows as 0.
    p.value = clamp_checked(fraction_->initial(), 0, 1, "progress");
    p.indeterminate = false;
  } else {
    // Stopping keeps the indeterminate look, still; it never turns into an empty bar.
    p.indeterminate = true;
    p.animating = animating;
  }
  RNode node = cx.leaf("qiv.progress", qiv_spec::Props::of(p));
  // The same clamp is mapped over later values, so the seed and the updates obey one rule. A bar
  // with a fraction does not follow `animating_`.
  if (fraction_)
    fraction_->map([](double f) { return clamp_checked(f, 0, 1, "progress"); }).bind(*p.value, [node](double f) {
      props::ProgressPatch q;
      q.value = f;
      patch(node, qiv_spec::Props::of(q), false);
    });
  else
    animating_.bind(animating, [node](bool a) {
      props::ProgressPatch q;
      q.animating = a;
      patch(node, qiv_spec::Props::of(q), false);
    });
  return node;
}

}  // namespace qiv_pieces
