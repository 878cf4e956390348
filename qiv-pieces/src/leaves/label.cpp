// Label, TextBuilder, font scale and the default link handler.

#include "qiv_pieces/label.hpp"

#include "qiv_core/nav/nav.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/services.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/log.hpp"

namespace qiv_pieces {

using qiv_core::TreeOps;
using qiv_core::with_tree;
using qiv_spec::props::LabelPatch;

// ---- TextBuilder

TextBuilder TextBuilder::add(std::string_view s, const qiv_spec::RunStyle& style) && {
  // Taken before the append, since runs are half-open byte ranges into the whole text. After
  // text("Hi "), strong("Bob") records the run from 3 to 6.
  std::size_t start = text_.size();
  text_.append(s);
  runs_.push_back({start, text_.size(), style});
  return std::move(*this);
}

// Appends without recording a run, so this stretch keeps the label's own style.
TextBuilder TextBuilder::text(std::string_view s) && {
  text_.append(s);
  return std::move(*this);
}
TextBuilder TextBuilder::strong(std::string_view s) && { return std::move(*this).add(s, {.bold = true}); }
TextBuilder TextBuilder::emphasis(std::string_view s) && { return std::move(*this).add(s, {.italic = true}); }
TextBuilder TextBuilder::underline(std::string_view s) && {
  return std::move(*this).add(s, {.underline = qiv_spec::Underline::Single});
}
TextBuilder TextBuilder::strikethrough(std::string_view s) && {
  return std::move(*this).add(s, {.strikethrough = true});
}
TextBuilder TextBuilder::code(std::string_view s) && { return std::move(*this).add(s, {.monospace = true}); }
TextBuilder TextBuilder::small_caps(std::string_view s) && {
  qiv_spec::RunStyle style;
  style.small_caps = true;
  return std::move(*this).add(s, style);
}
TextBuilder TextBuilder::sized(std::string_view s, double scale) && {
  qiv_spec::RunStyle style;
  // Stored unchecked; shape_label replaces a factor that is not positive and finite with 1.
  style.size_factor = scale;
  return std::move(*this).add(s, style);
}
TextBuilder TextBuilder::link(std::string_view s, std::string_view target) && {
  qiv_spec::RunStyle style;
  // The target is not checked here. Whether it may be opened is decided when the link is
  // activated.
  style.link = std::string(target);
  return std::move(*this).add(s, style);
}

TextBuilder text(std::string_view s) { return TextBuilder().text(s); }

// ---- styles

LabelStyle LabelStyle::large_title() { return {.size = 26, .weight = 700}; }
LabelStyle LabelStyle::title() { return {.size = 20, .weight = 600}; }
LabelStyle LabelStyle::headline() { return {.size = 15, .weight = 600}; }
LabelStyle LabelStyle::body() { return {.size = 13, .weight = 400}; }
LabelStyle LabelStyle::caption() { return {.size = 11}; }
// Sets one field and leaves size and weight open, so it can be laid over another preset: after
// title(), the label keeps size 20 and weight 600.
LabelStyle LabelStyle::secondary_text() { return {.secondary = true}; }

// ---- font scale

namespace {
// Lowers the scale by the amount the system scale exceeds the cap. With scale 1, cap 1.5 and
// system 2 the result is 0.75, and 0.75 times 2 is 1.5 again. The cap limits the system's share,
// not the label's own scale: scale 2 gives 1.5 under the same conditions.
double scale_with(double scale, std::optional<double> cap, double system) {
  // Zero, negative, infinite and NaN scales count as 1.
  double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  // A cap that is not a positive finite factor caps nothing.
  if (cap && std::isfinite(*cap) && *cap > 0 && system > *cap) s *= *cap / system;
  return s;
}
}  // namespace

double label_font_scale(double scale, std::optional<double> cap) {
  // The system scale is read only when there is a cap, so a label without one does not subscribe
  // to it. The 1.0 is a filler that scale_with does not look at in that case.
  return scale_with(scale, cap, cap ? qiv_core::text_scale() : 1.0);
}
// For use at build time, where a tracked read would tie the surrounding reaction to the system
// scale.
double label_font_scale_untracked(double scale, std::optional<double> cap) {
  return scale_with(scale, cap, cap ? qiv_reactive::untrack([] { return qiv_core::text_scale(); }) : 1.0);
}

// ---- links

namespace {
// One navigator per thread: it has to be installed on the thread that later opens the links.
std::function<bool(std::string_view)>& navigator() {
  thread_local std::function<bool(std::string_view)> f;
  return f;
}
// A UTF-8 continuation byte has the form 10xxxxxx, so an offset pointing at one lies inside a
// character. "é" is C3 A9: offsets 0 and 2 are boundaries and 1 is not. `at` must not exceed the
// size.
bool valid_utf8_boundary(const std::string& text, std::size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}
}  // namespace

// Replaces the earlier navigator; an empty function hands routes back to the engine's navigation.
void set_route_navigator(std::function<bool(std::string_view)> f) { navigator() = std::move(f); }

bool link_is_openable(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : target.substr(0, colon)) scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (scheme == "mailto") return colon + 1 < target.size();
  // Web links need an authority: "http://host...".
  return (scheme == "http" || scheme == "https") && target.substr(colon + 1, 2) == "//" && target.size() > colon + 3;
}

void open_link(std::string_view target) {
  if (!target.empty() && target.front() == '#') {
    // "#/home" is passed on as "/home". A route that is not taken is logged and ends here, and it
    // does not reach open_url. If an installed navigator returns false, the engine's navigation is
    // not tried after it.
    std::string_view route = target.substr(1);
    // The engine's navigation takes it unless the application installed its own navigator.
    if (auto& nav = navigator(); nav ? nav(route) : qiv_core::nav::navigate(route)) return;
    qiv_process::log::warn("qiv_pieces::label", "qiv-pieces: no navigation takes the link route {}",
                           qiv_core::nav::quoted_route(route));
    return;
  }
  if (!link_is_openable(target)) {
    qiv_process::log::warn("qiv_pieces::label",
                           "qiv-pieces: refused to open a link that is not http, https or mailto: \"{}\"", target);
    return;
  }
  qiv_core::open_url(target);
}

// ---- Label

Label Label::preset(const LabelStyle& s) && {
  // Copies just the fields the preset sets, so presets can be stacked and a later one overrides an
  // earlier one field by field.
  if (s.size) style_.size = s.size;
  if (s.weight) style_.weight = s.weight;
  if (s.italic) style_.italic = s.italic;
  if (s.alignment) style_.alignment = s.alignment;
  if (s.max_lines) style_.max_lines = s.max_lines;
  if (s.secondary) style_.secondary = s.secondary;
  if (s.max_text_scale) style_.max_text_scale = s.max_text_scale;
  return std::move(*this);
}
Label Label::runs(std::vector<qiv_spec::TextRun> runs) && {
  runs_ = std::move(runs);
  return std::move(*this);
}
// Takes text and runs from the same builder, because the offsets fit no other text. Any earlier
// text source is replaced by this fixed text.
Label Label::runs_from(TextBuilder builder) && {
  text_ = TextSource(builder.str());
  runs_ = builder.runs();
  return std::move(*this);
}
Label Label::max_lines(std::uint32_t lines) && {
  style_.max_lines = lines;
  return std::move(*this);
}
Label Label::on_link(std::function<void(const std::string&)> handler) && {
  link_handler_ = std::move(handler);
  return std::move(*this);
}
Label Label::selectable_text() && {
  selectable_ = true;
  return std::move(*this);
}

// The empty text is a placeholder that runs_from replaces at once.
Label label(TextBuilder builder) { return Label(TextSource(std::string())).runs_from(std::move(builder)); }

LabelPatch shape_label(const std::string& text, const std::vector<qiv_spec::TextRun>& runs, const LabelStyle& style,
                       double scale, const qiv_spec::Palette& palette) {
  LabelPatch p;
  p.text = text;
  // With no size and a scale of 1 the field stays unset and the control keeps its own default.
  // Otherwise 13 stands in for a missing size, so a scale of 1.5 gives 19.5. The font scale
  // binding in build uses the same 13 and must stay equal to it.
  if (style.size || scale != 1.0) p.font_size = style.size.value_or(13.0) * scale;
  p.weight = style.weight;
  p.italic = style.italic;
  p.alignment = style.alignment;
  p.max_lines = style.max_lines;
  p.secondary = style.secondary;
  std::vector<qiv_spec::props::LabelRun> out;
  for (const auto& r : runs) {
    // A run must lie inside the text and on character boundaries.
    if (r.start >= r.end || r.end > text.size() || !valid_utf8_boundary(text, r.start) ||
        !valid_utf8_boundary(text, r.end))
      continue;
    qiv_spec::props::LabelRun lr;
    lr.start = r.start;
    lr.end = r.end;
    lr.bold = r.style.bold;
    lr.italic = r.style.italic;
    lr.underline = r.style.underline != qiv_spec::Underline::None;
    lr.strikethrough = r.style.strikethrough;
    lr.monospace = r.style.monospace;
    lr.small_caps = r.style.small_caps;
    // A factor that is not positive and finite leaves the run at the label's size.
    double f = r.style.size_factor;
    lr.size_factor = std::isfinite(f) && f > 0 ? f : 1.0;
    // An explicit colour wins over the link colour; a run with neither leaves its colour unset.
    if (r.style.foreground)
      lr.color = r.style.foreground->resolve(palette);
    else if (r.style.link)
      lr.color = palette.role(static_cast<std::uint8_t>(qiv_spec::PaletteRole::Link));
    lr.link = r.style.link;
    out.push_back(std::move(lr));
  }
  // Left unset when no run survives. The updates in build turn that into an empty list, which is
  // what clears runs sent earlier.
  if (!out.empty()) p.runs = std::move(out);
  return p;
}

RNode Label::build(BuildCx& cx) && {
  // Shared and constant, so that the closures below can outlive this label without each copying
  // the list.
  auto runs = std::make_shared<const std::vector<qiv_spec::TextRun>>(runs_.value_or(std::vector<qiv_spec::TextRun>{}));
  auto style = std::make_shared<const LabelStyle>(style_);
  std::string text = text_.initial();
  double scale = label_font_scale_untracked(font_scale_.initial(), style->max_text_scale);
  LabelPatch props = shape_label(text, *runs, *style, scale);
  if (color_) props.color = color_->initial().resolve(qiv_spec::Palette::current());
  RNode node = cx.leaf("qiv.label", qiv_spec::Props::of(props));

  auto patch = [node](const LabelPatch& p) {
    with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(p), true); });
  };
  // Text and runs together: runs are validated against the text they cover.
  auto shown = std::make_shared<std::string>(text);
  text_.bind(text, [patch, runs, style, scale, shown](const std::string& t) {
    *shown = t;
    LabelPatch p = shape_label(t, *runs, *style, scale);
    // Only text and runs are passed on. The rest of `p` was shaped with the scale from build time,
    // and sending it would undo a later change of font size.
    LabelPatch only;
    only.text = p.text;
    // If "Hello world" becomes "Hi", a run from 6 to 11 no longer fits and is dropped. The empty
    // list then replaces the old runs.
    only.runs = p.runs.value_or(std::vector<qiv_spec::props::LabelRun>{});
    patch(only);
  });
  // Runs coloured by the palette (role and adaptive inks, links) follow the appearance.
  bool dynamic_runs = std::any_of(runs->begin(), runs->end(), [](const qiv_spec::TextRun& r) {
    // A link counts as dynamic because without a colour of its own it is painted in the palette's
    // link colour.
    return r.style.link || (r.style.foreground && r.style.foreground->is_dynamic());
  });
  // `shown` is a plain string, so reading it subscribes to nothing and this reaction follows the
  // palette alone. It still sees the latest text, which keeps the runs matched to what the node
  // shows.
  if (dynamic_runs)
    qiv_reactive::bind_seeded(
        props.runs,
        [runs, style, scale, shown] { return shape_label(*shown, *runs, *style, scale, qiv_core::palette()).runs; },
        [node](const std::optional<std::vector<qiv_spec::props::LabelRun>>& r) {
          LabelPatch p;
          p.runs = r.value_or(std::vector<qiv_spec::props::LabelRun>{});
          // Recolouring does not change the measure of the text, so no new size is asked for.
          with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(p), false); });
        });
  // A role or dynamic ink follows the ambient palette, so appearance changes recolour it.
  if (color_ && (color_->is_reactive() || color_->initial().is_dynamic()))
    qiv_reactive::bind_seeded(*props.color, [ink = *color_] { return ink.resolve().resolve(qiv_core::palette()); },
                              [node](const qiv_geometry::Color& c) {
                                LabelPatch p;
                                p.color = c;
                                with_tree([&](TreeOps& t) { t.patch(node, qiv_spec::Props::of(p), false); });
                              });
  // The font scale follows its option and, with a cap, the system text scale.
  if (font_scale_.is_reactive() || style->max_text_scale) {
    auto source = font_scale_;
    qiv_reactive::bind_seeded(
        scale, [source, style] { return label_font_scale(source.resolve(), style->max_text_scale); },
        [patch, style](double s) {
          LabelPatch p;
          // Size 20 at a scale of 0.75 gives 15. The patch carries the font size alone and affects
          // the label's size.
          p.font_size = style->size.value_or(13.0) * s;
          patch(p);
        });
  }
  bool has_links = std::any_of(runs->begin(), runs->end(), [](const auto& r) { return r.style.link.has_value(); });
  if (has_links || link_handler_ || selectable_) {
    auto handler = link_handler_;
    cx.on(node, [handler](const qiv_spec::Event& e) {
      const auto* link = e.get<qiv_spec::ev::LinkActivated>();
      if (!link) return;
      // A handler given through on_link takes over completely: open_link and its check of the
      // scheme are then not used.
      if (handler)
        handler(link->url);
      else
        open_link(link->url);
    });
  }
  if (selectable_) with_tree([&](TreeOps& t) { t.set_node_selectable(node, true); });
  return node;
}

}  // namespace qiv_pieces
