/*
 * Stream operators that turn styled-text values into single-line descriptions, for GoogleTest to
 * print when a comparison fails. They nest: a StyledText prints its runs and paragraphs through
 * the run operators, and those print their range followed by their style. They sit in the
 * namespace of the types they print, because GoogleTest finds them by argument-dependent lookup.
 */
#pragma once
// Readable failure output for styled-text values.

#include <ostream>

#include "qiv_spec/styled.hpp"

namespace qiv_spec {

// Prints only what departs from plain text, so a style with nothing set and a size factor of 1
// comes out as "{ }".
inline std::ostream& operator<<(std::ostream& o, const RunStyle& s) {
  o << "{";
  if (s.bold) o << " bold";
  if (s.italic) o << " italic";
  if (s.underline != Underline::None) o << " underline" << static_cast<int>(s.underline);
  if (s.strikethrough) o << " strike";
  if (s.monospace) o << " mono";
  if (s.foreground) o << " fg=" << s.foreground->resolve().to_hex_string();
  if (s.background) o << " bg=" << s.background->resolve().to_hex_string();
  if (s.font) o << " font=" << s.font->family << "/" << s.font->size;
  if (s.size_factor != 1) o << " x" << s.size_factor;
  if (s.small_caps) o << " smallcaps";
  if (!s.font_features.empty()) o << " features=" << s.font_features;
  if (s.link) o << " link=" << *s.link;
  return o << " }";
}

// Alignment, indent and spacing are printed even at their defaults; list and heading appear only
// when set.
inline std::ostream& operator<<(std::ostream& o, const ParagraphStyle& p) {
  o << "{ align=" << static_cast<int>(p.alignment) << " indent=" << p.indent << " before=" << p.space_before
    << " after=" << p.space_after;
  if (p.list) o << " list=" << static_cast<int>(p.list->kind) << "/" << p.list->number;
  if (p.heading) o << " h" << static_cast<int>(*p.heading);
  return o << " }";
}

inline std::ostream& operator<<(std::ostream& o, const TextRun& r) {
  return o << r.start << ".." << r.end << " " << r.style;
}

inline std::ostream& operator<<(std::ostream& o, const ParagraphRun& r) {
  return o << r.start << ".." << r.end << " " << r.style;
}

inline std::ostream& operator<<(std::ostream& o, const StyledText& st) {
  o << "StyledText { \"" << st.text << "\" runs:";
  for (const auto& r : st.runs) o << " [" << r << "]";
  o << " paragraphs:";
  for (const auto& p : st.paragraphs) o << " [" << p << "]";
  return o << " }";
}

}  // namespace qiv_spec
