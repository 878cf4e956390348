#pragma once
// Props patch records of the input controls: the text area, the picker and the extension
// controls (stepper, date picker, combo box, colour well). Like the records of patches.hpp,
// realize receives one whole and `update` one with only the fields that change.
//
// Records: TextAreaPatch · PickerPatch · StepperPatch · DatePatch · ComboPatch · ColorWellPatch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_geometry/color.hpp"
#include "qiv_spec/controls/datetime.hpp"
#include "qiv_spec/platform_records.hpp"

namespace qiv_spec::props {

// "qiv.text_area": multi-line plain text.
struct TextAreaPatch {
  std::optional<std::string> text;
  std::optional<std::string> placeholder;
  std::optional<FontSpec> font;
  std::optional<bool> editable;
  std::optional<bool> selectable;
  std::optional<bool> spell_check;
  std::optional<bool> submit_on_return;  // Return sends Submit; Shift+Return inserts a newline
  std::optional<bool> enabled;
  bool operator==(const TextAreaPatch&) const = default;
};

enum class PickerStyle : std::uint8_t { Menu = 0, Segmented = 1, Radio = 2 };

// "qiv.picker": one of several titled options (reports `Selected` with the index).
struct PickerPatch {
  std::optional<std::vector<std::string>> titles;
  // An index past the titles selects nothing.
  std::optional<std::uint64_t> selected;
  // Indices before which a menu shows a separator.
  std::optional<std::vector<std::uint64_t>> separators;
  std::optional<bool> enabled;
  std::optional<PickerStyle> style;  // realize only
  // The row title the picker claimed and shows itself (empty: none).
  std::optional<std::string> title;
  bool operator==(const PickerPatch&) const = default;
};

// "qiv.piece.stepper": a number in [min, max] in steps (reports ValueChanged, ValueCommitted
// or Control "stepper:value").
struct StepperPatch {
  std::optional<double> value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;
  std::optional<std::uint32_t> decimals;
  std::optional<bool> enabled;
  bool operator==(const StepperPatch&) const = default;
};

// "qiv.piece.datepicker": a calendar date (reports Control "datepicker:value" with the ISO
// date). `text` is the date as the interface shows it, formatted in the application's locale.
struct DatePatch {
  std::optional<controls::datetime::QivDate> date;
  std::optional<std::string> text;
  std::optional<controls::datetime::QivDate> earliest;  // realize only
  std::optional<controls::datetime::QivDate> latest;    // realize only
  std::optional<bool> enabled;
  bool operator==(const DatePatch&) const = default;
};

// "qiv.piece.combobox": free text with suggestions (reports TextChanged).
struct ComboPatch {
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> suggestions;
  std::optional<std::string> placeholder;
  std::optional<bool> enabled;
  bool operator==(const ComboPatch&) const = default;
};

// "qiv.piece.colorpicker" as a native colour well (reports Control "colorpicker:value" with
// the colour's display form, "r g b a").
struct ColorWellPatch {
  std::optional<qiv_geometry::Color> color;
  std::optional<bool> alpha;        // the chooser offers opacity
  std::optional<std::string> title;  // the chooser's title
  std::optional<bool> enabled;
  bool operator==(const ColorWellPatch&) const = default;
};

}  // namespace qiv_spec::props
