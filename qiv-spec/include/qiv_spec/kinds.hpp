#pragma once
// Node kinds: dotted texts under "qiv.". The built-in ones have small ordinals.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qiv_spec/role.hpp"

namespace qiv_spec {

struct Builtin {
  static constexpr std::uint8_t kNotBuiltin = 255;
  static constexpr std::uint8_t kCount = 25;

  static constexpr std::uint8_t Container = 0, Label = 1, Button = 2, Toggle = 3, Slider = 4, TextField = 5,
                                TextArea = 6, Picker = 7, Divider = 8, Scroll = 9, Image = 10, Progress = 11,
                                Canvas = 12, Nav = 13, NavPage = 14, NavMenu = 15, List = 16, ListCell = 17,
                                Tree = 18, Cover = 19, Inspector = 20, InspectorPane = 21, Split = 22,
                                SplitPane = 23, ListItem = 24;

  // Ordinal of a built-in kind, 255 for any other text.
  static std::uint8_t from_key(std::string_view kind);
  // The kind text of an ordinal; empty for 255 and out-of-range ordinals.
  static std::string_view key(std::uint8_t ordinal);
};

namespace kinds {
inline constexpr std::string_view container = "qiv.container";
inline constexpr std::string_view label = "qiv.label";
inline constexpr std::string_view button = "qiv.button";
inline constexpr std::string_view toggle = "qiv.toggle";
inline constexpr std::string_view slider = "qiv.slider";
inline constexpr std::string_view text_field = "qiv.text_field";
inline constexpr std::string_view text_area = "qiv.text_area";
inline constexpr std::string_view picker = "qiv.picker";
inline constexpr std::string_view divider = "qiv.divider";
inline constexpr std::string_view scroll = "qiv.scroll";
inline constexpr std::string_view image = "qiv.image";
inline constexpr std::string_view progress = "qiv.progress";
inline constexpr std::string_view canvas = "qiv.canvas";
inline constexpr std::string_view nav = "qiv.nav";
inline constexpr std::string_view nav_page = "qiv.nav_page";
inline constexpr std::string_view nav_menu = "qiv.nav_menu";
inline constexpr std::string_view list = "qiv.list";
inline constexpr std::string_view list_cell = "qiv.list_cell";
inline constexpr std::string_view tree = "qiv.tree";
inline constexpr std::string_view cover = "qiv.cover";
inline constexpr std::string_view inspector = "qiv.inspector";
inline constexpr std::string_view inspector_pane = "qiv.inspector_pane";
inline constexpr std::string_view split = "qiv.split";
inline constexpr std::string_view split_pane = "qiv.split_pane";
inline constexpr std::string_view list_item = "qiv.list_item";
// Extension kinds of the pieces library (each backed by a capability).
inline constexpr std::string_view stepper = "qiv.piece.stepper";
inline constexpr std::string_view datepicker = "qiv.piece.datepicker";
inline constexpr std::string_view timepicker = "qiv.piece.timepicker";
inline constexpr std::string_view colorpicker = "qiv.piece.colorpicker";
inline constexpr std::string_view searchfield = "qiv.piece.searchfield";
inline constexpr std::string_view combobox = "qiv.piece.combobox";
inline constexpr std::string_view disclosure = "qiv.piece.disclosure";
inline constexpr std::string_view pager = "qiv.piece.pager";
// A native document tab view (backends whose native_document_tabs() is true).
inline constexpr std::string_view document_tabs = "qiv.document_tabs";
inline constexpr std::string_view map_apple = "qiv.piece.map.apple";
inline constexpr std::string_view map_google = "qiv.piece.map.google";
}  // namespace kinds

// True for text-like built-ins and for every kind that is not built in.
bool kind_has_baseline(std::string_view kind);

}  // namespace qiv_spec
