// Pointer, key, scroll and drop steps.
#include "qiv_core/focus.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/transfer.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

namespace ev = qiv_spec::ev;
using qiv_geometry::Point;
using qiv_spec::GesturePhase;

Point to_point(const qiv_script_protocol::Pair& p) { return {p[0], p[1]}; }

// Both a missing count and 0 give 4, so the result is at least 1 and the gestures can divide by
// it.
std::uint64_t count_of(std::optional<std::uint64_t> steps) { return steps && *steps >= 1 ? *steps : 4; }

// Kinds whose views take typed text.
bool takes_text(std::string_view kind) {
  return kind == qiv_spec::kinds::text_field || kind == qiv_spec::kinds::text_area ||
         kind == qiv_spec::kinds::searchfield || kind == qiv_spec::kinds::combobox;
}

// One of the 14 named keys or F1–F12.
bool named_key(std::string_view text) {
  // Single characters and unknown names are not named keys. A function key must also be spelled
  // exactly as its name is written back, so another spelling that parses to the same key is
  // refused.
  auto k = qiv_spec::Key::from_name(text);
  if (k.kind() == qiv_spec::Key::Kind::Char || k.kind() == qiv_spec::Key::Kind::Unknown) return false;
  return k.kind() != qiv_spec::Key::Kind::F || k.name() == text;
}

// RFC 8089 file URI of an absolute path: every byte but the unreserved ones and
// /!$&'()*+,;=:@ is percent-encoded.
std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "/!$&'()*+,;=:@-._~";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                kKept.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// An edge wins over coordinates, and with neither the element itself is scrolled into view. An
// unknown edge is final; a view that cannot scroll yet retries.
Reply run(const S::ScrollTo& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  std::optional<qiv_core::ScrollTarget> target;
  if (s.edge) {
    if (*s.edge == "top") target = qiv_core::ScrollTarget::top();
    else if (*s.edge == "bottom") target = qiv_core::ScrollTarget::bottom();
    else if (*s.edge == "leading") target = qiv_core::ScrollTarget::leading();
    else if (*s.edge == "trailing") target = qiv_core::ScrollTarget::trailing();
    else return final_fail("scroll_to: unknown edge " + in_quotes(*s.edge) + " (top|bottom|leading|trailing)");
  } else if (s.x || s.y) {
    // When one coordinate is given, the other is taken as 0, not as the present scroll position.
    target = qiv_core::ScrollTarget::at(s.x.value_or(0), s.y.value_or(0));
  }
  // Revealing starts from the element's node and needs a scroll around it, whereas an explicit
  // target is applied to the element's own view.
  if (!target) {
    if (!qiv_core::scroll_reveal(e->node, false)) return retry("scroll_to: " + in_quotes(s.id) + " has no enclosing scroll");
  } else if (!qiv_core::scroll_to_target(e->view, *target, false)) {
    return retry("scroll_to: " + in_quotes(s.id) + " does not support this scroll target");
  }
  flush();
  return ok();
}

// Requires a visible, enabled element, unlike the gestures below, which just look it up. A
// disabled one retries because it may become enabled.
Reply run(const S::Tap& s, Ctx&) {
  if (auto busy = unsettled()) return *busy;
  auto e = visible(s.id);
  if (!e) return e.error();
  auto p = probe(s.id);
  if (!p) return p.error();
  if (!p->enabled) return retry(in_quotes(s.id) + " is disabled");
  Point at = point_in(*e, s.at);
  // The modifiers last as long as this object, so it must live past flush(), where the queued
  // events are handled.
  ModifierScope modifiers(parse_modifiers(s.modifiers));
  // A repeat that is missing, 0 or 1 gives one tap.
  const std::uint64_t times = s.repeat && *s.repeat > 1 ? *s.repeat : 1;
  for (std::uint64_t i = 0; i < times; ++i) {
    // Each repetition queues Activate before Tap, and all of them are queued before the single
    // flush. A repeat of 2 thus gives Activate, Tap, Activate, Tap.
    qiv_core::enqueue_event(qiv_core::to_node_id(e->view), ev::Activate{});
    qiv_core::enqueue_event(qiv_core::to_node_id(e->view), ev::Tap{at});
  }
  flush();
  return ok();
}

// Sends a key to the named element, or to the focused one. The main choice is whether it goes as a
// key press or as typed text, which depends on the target's kind, the modifiers and the key.
Reply run(const S::Key& s, Ctx&) {
  qiv_spec::KeyPhase phase = qiv_spec::KeyPhase::Down;
  if (s.phase) {
    if (*s.phase == "down") phase = qiv_spec::KeyPhase::Down;
    else if (*s.phase == "repeat") phase = qiv_spec::KeyPhase::Repeat;
    else if (*s.phase == "up") phase = qiv_spec::KeyPhase::Up;
    else return final_fail("unknown key phase " + in_quotes(*s.phase) + " (down, repeat or up)");
  }
  RNode target;
  if (s.id) {
    auto e = find(*s.id);
    if (!e) return e.error();
    target = e->view;
  } else {
    // Nothing focused is a retry, not a failure, as an earlier step's focus may still be on its
    // way.
    auto focused = tree([](TreeOps& t) { return t.focused_node(); });
    if (!focused) return retry(std::string(messages::kNothingFocused));
    target = *focused;
  }
  const qiv_spec::Modifiers mods = parse_modifiers(s.modifiers, true);
  // Shift is left out on purpose of the rule: Shift with a letter is still typing, so it stays
  // text in a text field, while a primary, Alt or Control combination is a command.
  const bool chord = mods.has_primary() || mods.has_alt() || mods.has_control();
  qiv_spec::KeyEvent key;
  if (chord || !takes_text(kind_of(target)) || named_key(s.key)) {
    // The key itself: a named key, or the character with what it types.
    if (named_key(s.key)) key = qiv_spec::KeyEvent::named(s.key, mods);
    else key = qiv_spec::KeyEvent::typed_by(s.key, s.key, mods);
  } else {
    // Reached for a plain character in a text field. For example, "a" arrives here as text,
    // whereas Enter or a chord takes the branch above.
    key = qiv_spec::KeyEvent::typed_text(s.key, mods);
  }
  send_to(target, ev::Key{key.with_phase(phase)});
  return ok();
}

Reply run(const S::Press& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  // The flag is true for the press and false for the release, so a full press takes two steps.
  send(*e, ev::Press{point_in(*e, s.at), !s.release});
  return ok();
}

Reply run(const S::LongPress& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  send(*e, ev::LongPress{point_in(*e, s.at)});
  return ok();
}

Reply run(const S::DoubleTap& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  send(*e, ev::DoubleTap{point_in(*e, s.at)});
  return ok();
}

// All points go out in one event and share one phase. An unknown phase is refused before the
// element is looked up.
Reply run(const S::Touches& s, Ctx&) {
  qiv_spec::TouchPhase phase = qiv_spec::TouchPhase::Began;
  if (s.phase) {
    auto parsed = qiv_spec::touch_phase_from_name(*s.phase);
    if (!parsed)
      return final_fail("unknown touch phase " + in_quotes(*s.phase) + " (began, moved, ended or cancelled)");
    phase = *parsed;
  }
  auto e = find(s.id);
  if (!e) return e.error();
  ev::Touches touches;
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    // The position in the list is the touch's number, so a script must keep its fingers in the
    // same order from began to ended for them to be followed.
    qiv_spec::Touch t{s.points[i][0], s.points[i][1], i, 1.0, phase, qiv_spec::PointerKind::Touch};
    touches.touches.push_back(t);
  }
  send(*e, std::move(touches));
  return ok();
}

Reply run(const S::Pointer& s, Ctx&) {
  auto kind = qiv_spec::pointer_kind_from_name(s.kind);
  if (!kind) return final_fail("unknown pointer kind " + in_quotes(s.kind) + " (touch, mouse or stylus)");
  // The pointer kind is a state of the whole app, so the event goes to the app node and the step
  // needs no element.
  qiv_core::enqueue_event(qiv_spec::NodeId::app(), ev::PointerChanged{*kind});
  flush();
  return ok();
}

// Emits Began, the Changed steps, an optional Fling and Ended. The modifiers are held through all
// of them.
Reply run(const S::Drag& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  ModifierScope modifiers(parse_modifiers(s.modifiers));
  // The two points are used as the script gives them, without point_in.
  const Point from = to_point(s.from), to = to_point(s.to);
  const auto count = count_of(s.steps);
  send(*e, ev::Drag{from, {0, 0}, GesturePhase::Began});
  for (std::uint64_t i = 1; i <= count; ++i) {
    // Fractions of the count avoid summing rounding errors. From (0, 0) to (100, 0) in 4 steps x
    // is 25, 50, 75 and 100, and the second value is the distance from the start, not from the
    // previous step.
    const double f = static_cast<double>(i) / static_cast<double>(count);
    Point p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
    send(*e, ev::Drag{p, {p.x - from.x, p.y - from.y}, GesturePhase::Changed});
  }
  // The fling is sent before Ended, so a handler knows the velocity by the time the drag closes.
  if (s.velocity) send(*e, ev::Fling{to_point(*s.velocity), qiv_spec::GestureKind::Drag});
  send(*e, ev::Drag{to, {to.x - from.x, to.y - from.y}, GesturePhase::Ended});
  return ok();
}

Reply run(const S::Hover& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  send(*e, ev::Hover{point_in(*e, s.at), s.leave ? GesturePhase::Ended : GesturePhase::Began});
  return ok();
}

// Starts at the point point_in gives by default and moves by the requested distance in equal
// steps.
Reply run(const S::Pan& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  const Point c = point_in(*e, std::nullopt);
  const auto count = count_of(s.steps);
  // Pan events carry the movement since the previous event, where Drag carries the total. A pan by
  // 40 in 4 steps reports 10 each time.
  const Point step{s.by[0] / static_cast<double>(count), s.by[1] / static_cast<double>(count)};
  send(*e, ev::Pan{c, {0, 0}, GesturePhase::Began});
  for (std::uint64_t i = 1; i <= count; ++i) {
    Point at{c.x + step.x * static_cast<double>(i), c.y + step.y * static_cast<double>(i)};
    send(*e, ev::Pan{at, step, GesturePhase::Changed});
  }
  // The closing delta is zero because the steps already add up to the full distance; repeating it
  // would move the content too far.
  send(*e, ev::Pan{{c.x + s.by[0], c.y + s.by[1]}, {0, 0}, GesturePhase::Ended});
  return ok();
}

// Each event carries the scale since the start, where 1.0 is unchanged. A scale of 2 in 4 steps
// gives 1.25, 1.5, 1.75 and 2.0, and Ended repeats the last.
Reply run(const S::Pinch& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  const Point c = point_in(*e, std::nullopt);
  const auto count = count_of(s.steps);
  send(*e, ev::Pinch{c, 1.0, GesturePhase::Began});
  for (std::uint64_t i = 1; i <= count; ++i)
    send(*e, ev::Pinch{c, 1.0 + (s.scale - 1.0) * static_cast<double>(i) / static_cast<double>(count), GesturePhase::Changed});
  send(*e, ev::Pinch{c, s.scale, GesturePhase::Ended});
  return ok();
}

// The angle is the total since the start, in the unit of the script's value. A rotation of 90 in 4
// steps gives 22.5, 45, 67.5 and 90.
Reply run(const S::Rotate& s, Ctx&) {
  auto e = find(s.id);
  if (!e) return e.error();
  const Point c = point_in(*e, std::nullopt);
  const auto count = count_of(s.steps);
  send(*e, ev::Rotate{c, 0.0, GesturePhase::Began});
  for (std::uint64_t i = 1; i <= count; ++i)
    send(*e, ev::Rotate{c, s.rotation * static_cast<double>(i) / static_cast<double>(count), GesturePhase::Changed});
  send(*e, ev::Rotate{c, s.rotation, GesturePhase::Ended});
  return ok();
}

// Talks to the drop target directly instead of sending pointer events: it finds the target, builds
// the offer and its description, then calls the method for the phase.
Reply run(const S::Drop& s, Ctx&) {
  enum class Phase { Enter, Leave, Drop };
  Phase phase = Phase::Drop;
  if (s.phase) {
    if (*s.phase == "enter") phase = Phase::Enter;
    else if (*s.phase == "leave") phase = Phase::Leave;
    else if (*s.phase == "drop") phase = Phase::Drop;
    else return final_fail("unknown drop phase " + in_quotes(*s.phase) + " (enter, leave or drop)");
  }
  for (const auto& path : s.files)
    if (path.empty() || path.front() != '/') return final_fail("drop: " + in_quotes(path) + " is not an absolute path");
  auto e = find(s.id);
  if (!e) return e.error();
  // The view's own target wins, then the node's, then the nearest ancestor's, so a drop on a child
  // reaches the container that accepts it.
  auto target = tree([&](TreeOps& t) -> std::shared_ptr<qiv_spec::transfer::Target> {
    if (auto own = t.drop_target_of(e->view)) return own;
    for (std::optional<RNode> at = e->node; at; at = t.parent_of(*at))
      if (auto found = t.drop_target_of(*at)) return found;
    return nullptr;
  });
  if (!target) return retry(in_quotes(s.id) + " has no drop target");
  // Files and text become two representations of a single item, so the target sees them as forms
  // of the same content. With neither, the offer stays empty.
  qiv_spec::transfer::Item item;
  if (!s.files.empty()) {
    std::string list;
    // Each entry, the last included, ends with CRLF, as the text/uri-list format requires.
    for (const auto& path : s.files) list += file_uri(path) + "\r\n";
    item.representations.push_back(qiv_spec::transfer::Representation::text("text/uri-list", list));
  }
  if (s.text) item.representations.push_back(qiv_spec::transfer::Representation::text("text/plain", *s.text));
  qiv_spec::transfer::Offer offer;
  if (!item.representations.empty()) offer.items.push_back(std::move(item));
  qiv_spec::transfer::Location location;
  // The types must be read here, while the offer is still whole: the drop phase moves it away.
  location.types = offer.types();
  location.allowed = {qiv_spec::transfer::Operation::Copy};
  location.point = point_in(*e, s.at);
  Reply reply = ok();
  qiv_reactive::batch([&] {
    switch (phase) {
      case Phase::Enter:
        // A refusal on entering retries, as the target may accept later, while a refused drop is
        // final because it has already been delivered once.
        if (target->proposal(location) == qiv_spec::transfer::Operation::None)
          reply = retry(in_quotes(s.id) + " refuses this drag");
        break;
      case Phase::Leave: target->leave(); break;
      case Phase::Drop:
        if (!target->deliver(location, std::move(offer))) reply = final_fail(in_quotes(s.id) + " refused the drop");
        break;
    }
  });
  // The flush runs for refusals too, so any changes the target made are handled before the reply
  // goes back.
  flush();
  return reply;
}

}  // namespace qiv_script::steps
