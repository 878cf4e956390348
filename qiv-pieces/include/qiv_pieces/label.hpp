#pragma once
// Label: a text with optional styled runs, colour, font scale and text-style preset; and
// TextBuilder, which builds a text together with its runs.
//
//   label(text("Trip to ").strong("Paris")).color(Color::rgb(0.2, 0.2, 0.2))
//   label(tr("city-caption")).preset(LabelStyle::caption())

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/ink.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/styled.hpp"

namespace qiv_pieces {

// Builds a text and its runs: each call appends its string and (except `text`) one run that
// covers exactly the appended bytes.
class TextBuilder {
 public:
  TextBuilder text(std::string_view s) &&;
  TextBuilder strong(std::string_view s) &&;
  TextBuilder emphasis(std::string_view s) &&;
  TextBuilder underline(std::string_view s) &&;
  TextBuilder strikethrough(std::string_view s) &&;
  TextBuilder code(std::string_view s) &&;
  TextBuilder small_caps(std::string_view s) &&;
  TextBuilder sized(std::string_view s, double scale) &&;
  TextBuilder link(std::string_view s, std::string_view target) &&;

  const std::string& str() const { return text_; }
  const std::vector<qiv_spec::TextRun>& runs() const { return runs_; }

 private:
  TextBuilder add(std::string_view s, const qiv_spec::RunStyle& style) &&;
  std::string text_;
  std::vector<qiv_spec::TextRun> runs_;
};

TextBuilder text(std::string_view s);

// Text-style settings; a preset sets some of them.
struct LabelStyle {
  std::optional<double> size;
  std::optional<std::uint16_t> weight;
  std::optional<bool> italic;
  std::optional<qiv_spec::props::TextAlign> alignment;
  std::optional<std::uint32_t> max_lines;
  std::optional<bool> secondary;
  // Caps the system text scale at this factor.
  std::optional<double> max_text_scale;

  static LabelStyle large_title();
  static LabelStyle title();
  static LabelStyle headline();
  static LabelStyle body();
  static LabelStyle caption();
  static LabelStyle secondary_text();
  bool operator==(const LabelStyle&) const = default;
};

class Label : public Decorate<Label> {
 public:
  explicit Label(TextSource text) : text_(std::move(text)) {}

  // Copies every setting the style sets; leaves the others.
  Label preset(const LabelStyle& style) &&;
  Label runs(std::vector<qiv_spec::TextRun> runs) &&;
  Label runs_from(TextBuilder builder) &&;
  template <class X>
  Label color(X&& x) && {
    color_ = into_value<qiv_spec::Ink>(std::forward<X>(x));
    return std::move(*this);
  }
  template <class X>
  Label font_scale(X&& x) && {
    font_scale_ = into_value<double>(std::forward<X>(x));
    return std::move(*this);
  }
  Label max_lines(std::uint32_t lines) &&;
  Label on_link(std::function<void(const std::string&)> handler) &&;
  Label selectable_text() &&;

  RNode build(BuildCx& cx) &&;

  const LabelStyle& style() const { return style_; }

 private:
  TextSource text_;
  std::optional<std::vector<qiv_spec::TextRun>> runs_;
  std::optional<Value<qiv_spec::Ink>> color_;  // none: the label's default colour
  Value<double> font_scale_{1.0};
  LabelStyle style_;
  std::function<void(const std::string&)> link_handler_;
  bool selectable_ = false;
};

template <class X>
  requires IntoText<X>
Label label(X&& x) {
  return Label(into_text(std::forward<X>(x)));
}
Label label(TextBuilder builder);

// The effective font scale: the scale when it is a positive finite number, else 1.0; with a
// cap (a positive finite factor) below the system text scale, times cap / system scale.
double label_font_scale(double scale, std::optional<double> cap);
double label_font_scale_untracked(double scale, std::optional<double> cap);

// The default link handler: "#route" navigates in the application; http, https and mailto
// targets open through the backend; anything else is refused and logged.
void open_link(std::string_view target);
// Where "#route" links go (navigation installs it); answers whether the route was taken.
void set_route_navigator(std::function<bool(std::string_view route)> navigator);
// Whether open_link would hand the target to the backend.
bool link_is_openable(std::string_view target);

// The label props for a text, runs and style at a font scale (runs outside the text or off
// character boundaries are dropped). Run inks resolve against the palette; a link run without
// a colour of its own takes the Link role.
qiv_spec::props::LabelPatch shape_label(const std::string& text, const std::vector<qiv_spec::TextRun>& runs,
                                        const LabelStyle& style, double scale,
                                        const qiv_spec::Palette& palette = qiv_spec::Palette::current());

}  // namespace qiv_pieces
