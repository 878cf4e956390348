// Measurement through gtk_widget_measure, by the rules of each kind; baselines; text
// measurement and the font list through Pango.
#include <algorithm>
#include <cmath>

#include "image_views.hpp"
#include "internal.hpp"
#include "renderers.hpp"
#include "qiv_spec/kinds.hpp"

namespace qiv_toolkit_gtk {
namespace {

// Works out how large views want to be, where their first baseline lies, and what text and fonts
// measure. Layout requests come in through Gtk::measure, which finds the view's state and hands
// over to measure_widget; there a renderer answers if the view has one, else a switch on the
// built-in kind combines the proposed size with what GTK reports. Sizes leave measure_widget
// rounded up to whole pixels. Text measurement and the font list need no widget and ask Pango's
// default font map directly.
struct Measured {
  int min = 0, nat = 0, min_baseline = -1, nat_baseline = -1;
};

// for_size is the extent along the other axis, and -1 leaves it open. A baseline stays -1 when the
// widget has none on this axis.
Measured measure_axis(GtkWidget* w, GtkOrientation orientation, int for_size) {
  Measured m;
  gtk_widget_measure(w, orientation, for_size, &m.min, &m.nat, &m.min_baseline, &m.nat_baseline);
  return m;
}

// The width has to be measured first: the height of wrapping content depends on it, so the second
// call asks for the height at exactly that natural width.
qiv_geometry::Size fitting(GtkWidget* w) {
  int width = measure_axis(w, GTK_ORIENTATION_HORIZONTAL, -1).nat;
  int height = measure_axis(w, GTK_ORIENTATION_VERTICAL, width).nat;
  return {static_cast<double>(width), static_cast<double>(height)};
}

// One line of the label: size × line-height multiple when both are set and no run changes
// the size, else the height of the text's first line with the label's attributes (a run
// scaled larger makes its line taller).
double one_line_height(GtkWidget* label, const qiv_spec::props::LabelPatch& p) {
  // A factor below 1 counts as well as one above it; either way the line is measured instead of
  // calculated.
  bool sized_runs = p.runs && std::any_of(p.runs->begin(), p.runs->end(), [](const auto& r) { return r.size_factor != 1; });
  // Size 14 with a line height of 1.5 gives 21 without laying out any text.
  if (p.font_size && p.line_height && *p.line_height > 0 && !sized_runs) return *p.font_size * *p.line_height;
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  // An empty label still needs the height of a line, so sample letters with an ascender and a
  // descender stand in. The new layout has no width, so its first line ends only at a line break
  // in the text, not where the label would wrap.
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text && *text ? text : "Ag");
  if (PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label))) pango_layout_set_attributes(layout, attrs);
  PangoRectangle logical{};
  if (PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0))
    pango_layout_line_get_pixel_extents(first, nullptr, &logical);
  // The line belongs to the layout, so the layout is released only after the extents are read.
  g_object_unref(layout);
  return logical.height;
}

// The small tolerance absorbs floating-point noise: 20.0000000001 stays 20, while 20.2 becomes 21.
double up(double v) { return std::ceil(v - 1e-9); }

}  // namespace

qiv_geometry::Size measure_widget(ViewState& vs, qiv_spec::SizeProposal proposal) {
  using B = qiv_spec::Builtin;
  GtkWidget* w = vs.widget;
  auto pw = proposal.width, ph = proposal.height;
  qiv_geometry::Size out;
  // A renderer takes precedence over the kind, but its answer is rounded like the others.
  if (vs.renderer) {
    out = vs.renderer->measure(vs, proposal);
    return {up(out.width), up(out.height)};
  }
  switch (vs.builtin) {
    case B::Button:
    case B::Toggle:
      out = fitting(w);
      break;
    case B::Slider: {
      // A proposed width is taken as it is; the slider's own natural width is not consulted.
      double width = pw.value_or(180);
      out = {width, std::max(21.0, static_cast<double>(measure_axis(w, GTK_ORIENTATION_VERTICAL, -1).nat))};
      break;
    }
    case B::Label: {
      // The large number stands for "no limit". A label takes its natural width up to the limit:
      // natural 240 gives 100 when 100 is proposed, and 240 when 300 is proposed.
      double limit = pw.value_or(1000000);
      double nat_w = measure_axis(w, GTK_ORIENTATION_HORIZONTAL, -1).nat;
      double width = std::min(nat_w, limit);
      // GTK takes whole pixels, and rounding down keeps the wrapping within the real width: 100.7
      // is measured at 100. A negative width becomes 0, since -1 would mean unconstrained.
      int for_width = static_cast<int>(std::floor(std::max(width, 0.0)));
      double height = measure_axis(w, GTK_ORIENTATION_VERTICAL, for_width).nat;
      // At a narrow width the measured height may cover several wrapped lines, so a one-line label
      // is cut to the height of one.
      if (vs.label.max_lines.value_or(0) == 1) height = std::min(height, one_line_height(w, vs.label));
      out = {width, height};
      break;
    }
    case B::TextField: {
      qiv_geometry::Size f = fitting(w);
      out = {pw.value_or(std::max(160.0, f.width)), std::max(22.0, f.height)};
      break;
    }
    case B::Divider:
      out = {pw.value_or(0), 5};
      break;
    case B::Progress:
      if (GTK_IS_SPINNER(w)) {
        int side = 20;
        gtk_widget_get_size_request(w, &side, nullptr);
        // The spinner comes in two sizes, chosen by its width request: 40 gives 32, while 24 or an
        // unset request (-1) gives 20.
        double s = side >= 32 ? 32 : 20;
        out = {s, s};
      } else {
        out = {pw.value_or(180), 20};
      }
      break;
    case B::ListItem: {
      qiv_geometry::Size f = fitting(w);
      out = {pw.value_or(f.width), std::max(28.0, f.height)};
      break;
    }
    case B::NavMenu:
      // The menu scrolls, so its rows are not measured; without a proposal it gets these fixed
      // sizes.
      out = {pw.value_or(220), ph.value_or(12)};
      break;
    case B::List:
    case B::Tree:
      out = {pw.value_or(0), ph.value_or(0)};
      break;
    case B::Image:
      // Files and bytes from their header, so layout never waits for a decode.
      if (auto natural = image_natural_size(w)) {
        // Each missing side is filled in on its own: a 400 × 300 image with only a width of 200
        // proposed gives 200 × 300.
        out = {pw.value_or(natural->width), ph.value_or(natural->height)};
        break;
      }
      [[fallthrough]];
    default: {
      // GTK is asked only when a side is missing; with both proposed, the empty size is never
      // read.
      qiv_geometry::Size f = (pw && ph) ? qiv_geometry::Size{} : fitting(w);
      out = {pw.value_or(f.width), ph.value_or(f.height)};
      break;
    }
  }
  return {up(out.width), up(out.height)};
}

qiv_geometry::Size Gtk::measure(Handle& view, std::string_view, qiv_spec::SizeProposal proposal) {
  check_main();
  ViewState* vs = state_of(view.get());
  if (!vs) return {};
  return measure_widget(*vs, proposal);
}

std::optional<double> Gtk::first_baseline(Handle& view, std::string_view kind, qiv_geometry::Size size) {
  check_main();
  if (!qiv_spec::kind_has_baseline(kind)) return std::nullopt;
  GtkWidget* w = view.get();
  ViewState* vs = state_of(w);
  if (GTK_IS_LABEL(w)) {
    // Labels are top-aligned: the first baseline is the layout's, below the label's padding.
    int ox = 0, oy = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(w), &ox, &oy);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(w));
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    // The vertical offset counts only for a mapped label and when it is not negative; otherwise
    // the layout is taken to start at the top.
    if (!gtk_widget_get_mapped(w) || oy < 0) oy = 0;
    return oy + baseline;
  }
  // An empty frame leaves the width open, so the widget reports its baseline for its natural
  // width.
  int for_width = size.width > 0 ? static_cast<int>(size.width) : -1;
  Measured m = measure_axis(w, GTK_ORIENTATION_VERTICAL, for_width);
  if (m.nat_baseline < 0) {
    if (vs && vs->builtin == qiv_spec::Builtin::Container) return std::nullopt;
    return std::nullopt;
  }
  // Controls centre their content vertically in a taller frame.
  double extra = std::max(0.0, size.height - m.nat) / 2;
  // With a frame of 40, a natural height of 30 and a baseline at 20, the result is 20 + 5 = 25. A
  // frame shorter than the natural height adds nothing.
  return m.nat_baseline + extra;
}

qiv_spec::TextMetrics Gtk::measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                        std::optional<double> max_width) {
  check_main();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family ? font.family->c_str() : "sans-serif");
  // An absolute size is in device units, so the screen's resolution does not scale it as it would
  // a size in points.
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  // A weight of 0 means unset and becomes 400. Pango's weights use the same scale as CSS, so the
  // number can be cast.
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.css_weight ? font.css_weight : 400));
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  // The length is passed because a string_view need not end in a zero byte.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (max_width) {
    // Without a maximum width, lines end only at breaks in the text. With one, a word too long for
    // a line is split between characters.
    pango_layout_set_width(layout, static_cast<int>(*max_width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  qiv_spec::TextMetrics m;
  auto px = [](int v) { return v / static_cast<double>(PANGO_SCALE); };
  m.ink_x = px(ink.x);
  m.ink_y = px(ink.y);
  m.ink_width = px(ink.width);
  m.ink_height = px(ink.height);
  // For several lines this is the width of the widest one, whereas line_height and ascent describe
  // the first.
  m.advance = px(logical.width);
  PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
  if (first) {
    PangoRectangle line_logical;
    pango_layout_line_get_extents(first, nullptr, &line_logical);
    m.line_height = px(line_logical.height);
  }
  m.ascent = px(pango_layout_get_baseline(layout));
  // Cap height: the ink height of a capital.
  PangoLayout* cap = pango_layout_new(context);
  pango_layout_set_font_description(cap, desc);
  pango_layout_set_text(cap, "H", 1);
  PangoRectangle cap_ink;
  pango_layout_get_extents(cap, &cap_ink, nullptr);
  m.cap_height = px(cap_ink.height);
  g_object_unref(cap);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
  return m;
}

// The two arrays are freed here, but the families and faces in them belong to the font map and
// must not be released. Names are sorted by byte value, so capitals come before small letters.
std::vector<qiv_spec::FontFamilyInfo> Gtk::font_families() {
  check_main();
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
  std::vector<qiv_spec::FontFamilyInfo> out;
  for (int i = 0; i < n; ++i) {
    qiv_spec::FontFamilyInfo info;
    info.name = pango_font_family_get_name(families[i]);
    info.regular = false;
    PangoFontFace** faces = nullptr;
    int nf = 0;
    pango_font_family_list_faces(families[i], &faces, &nf);
    for (int f = 0; f < nf; ++f) {
      PangoFontDescription* d = pango_font_face_describe(faces[f]);
      // Weights from semibold (600) up count as bold and oblique counts as italic. A medium
      // upright face (500) therefore sets regular, and a bold italic one sets both other flags but
      // not regular.
      bool bold = pango_font_description_get_weight(d) >= PANGO_WEIGHT_SEMIBOLD;
      bool italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
      info.bold |= bold;
      info.italic |= italic;
      info.regular |= !bold && !italic;
      pango_font_description_free(d);
    }
    g_free(faces);
    out.push_back(std::move(info));
  }
  g_free(families);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

}  // namespace qiv_toolkit_gtk
