/*
 * Numbers the optional features and converts between a feature, its ordinal and its name. The
 * enum, the count and the name table are kept in step by hand: a feature's position in the enum is
 * its index in kCapNames. Going from feature to text is an array lookup, while the way back from a
 * number or a text yields an optional, because the input may match nothing.
 */
#pragma once
// Optional backend features. The engine asks the backend's Support for each before using it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace qiv_spec {

// Declaration order is the ordinal; backends' capability tables are indexed by it.
enum class Cap : std::uint8_t {
  // Ordinals run from 0 (SearchField) to 108 (NavLargeTitle). Inserting or moving an entry shifts
  // the ordinals after it, so kCapNames and the tables indexed by ordinal must change with it.
  SearchField, ComboBox, Stepper, DateTimePicker, ColorPicker, PullRefresh, Pager,
  PullRefreshGesture, DragDrop, DragExternalImport, DragExternalExport, DragMultipleItems,
  DragFileReferences, DragDeferredReceipt, DragFilePromises, DragExternalMove, ListRecycling,
  UndoBridge, EditBridge, ListReorder, NavReorder, ListDelete, ListSwipeActions, ListEditing,
  ListItem, Tree, TreeMove, TreeSections, BaselineAlignment, TextRuns, TextLinks, Lottie,
  NativeSymbols, Snapshot, NavSplit, NavTabs, NavTabsAdaptive, NavRepresent, NavContentList,
  NavHeader, Appearance, AppMenu, Dialogs, FileDialogs, FolderDialog, Animation, Cover, CoverSheet,
  StatusBarHidden, TextEditable, TextSelectable, LabelSelection, TextSpellCheck, MultiWindow,
  AppBadgeCount, AppBadgeText, AppBadgeDot, Toolbar, ToolbarSearch, Inspector, Split, Cursor,
  FontList, ReduceMotion, Announce, ImageDecode, ImageEncode, ImageProperties, CanvasBitmap,
  CanvasPdf, WindowStates, WindowFullscreen, ContentProtection, WindowTabbing, DockMenu,
  WindowGeometry, WindowPosition, WindowLevel, WindowAppearance, RequestAttention, FramelessWindow,
  OverlayTitleBar, TransparentWindow, WindowMaterial, DragRegion, StatusItem, AppProgress,
  DockVisibility, Monitors, DynamicShortcuts, ListSections, ShareActions, ScrollOffset,
  ScrollPhases, ScrollSnap, ScrollZoom, ScrollKeyboardDismiss, PagerProgress, ListViewport,
  ListReaderScroll, DisclosureGroup, ListScrollAlign, Focusable, KeyPhases, HitSlop, NavDrawer,
  FormTrailing, FieldLabel, NavLargeTitle,
};

// One more than the last ordinal. It is not derived from the enum, so a new feature means raising
// it too; otherwise cap_from_ordinal rejects the new value and cap_name indexes past the table.
inline constexpr std::size_t kCapCount = 109;

// Same order as the enum: ComboBox has ordinal 1 and its name sits at index 1. Too many names fail
// to compile, but too few leave empty views at the end, and a swapped pair still compiles.
inline constexpr std::array<std::string_view, kCapCount> kCapNames = {
    "SearchField", "ComboBox", "Stepper", "DateTimePicker", "ColorPicker", "PullRefresh", "Pager",
    "PullRefreshGesture", "DragDrop", "DragExternalImport", "DragExternalExport",
    "DragMultipleItems", "DragFileReferences", "DragDeferredReceipt", "DragFilePromises",
    "DragExternalMove", "ListRecycling", "UndoBridge", "EditBridge", "ListReorder", "NavReorder",
    "ListDelete", "ListSwipeActions", "ListEditing", "ListItem", "Tree", "TreeMove",
    "TreeSections", "BaselineAlignment", "TextRuns", "TextLinks", "Lottie", "NativeSymbols",
    "Snapshot", "NavSplit", "NavTabs", "NavTabsAdaptive", "NavRepresent", "NavContentList",
    "NavHeader", "Appearance", "AppMenu", "Dialogs", "FileDialogs", "FolderDialog", "Animation",
    "Cover", "CoverSheet", "StatusBarHidden", "TextEditable", "TextSelectable", "LabelSelection",
    "TextSpellCheck", "MultiWindow", "AppBadgeCount", "AppBadgeText", "AppBadgeDot", "Toolbar",
    "ToolbarSearch", "Inspector", "Split", "Cursor", "FontList", "ReduceMotion", "Announce",
    "ImageDecode", "ImageEncode", "ImageProperties", "CanvasBitmap", "CanvasPdf", "WindowStates",
    "WindowFullscreen", "ContentProtection", "WindowTabbing", "DockMenu", "WindowGeometry",
    "WindowPosition", "WindowLevel", "WindowAppearance", "RequestAttention", "FramelessWindow",
    "OverlayTitleBar", "TransparentWindow", "WindowMaterial", "DragRegion", "StatusItem",
    "AppProgress", "DockVisibility", "Monitors", "DynamicShortcuts", "ListSections",
    "ShareActions", "ScrollOffset", "ScrollPhases", "ScrollSnap", "ScrollZoom",
    "ScrollKeyboardDismiss", "PagerProgress", "ListViewport", "ListReaderScroll",
    "DisclosureGroup", "ListScrollAlign", "Focusable", "KeyPhases", "HitSlop", "NavDrawer",
    "FormTrailing", "FieldLabel", "NavLargeTitle",
};

constexpr std::size_t ordinal(Cap cap) { return static_cast<std::size_t>(cap); }
// The debug form: the value's name.
constexpr std::string_view cap_name(Cap cap) { return kCapNames[ordinal(cap)]; }
constexpr std::optional<Cap> cap_from_ordinal(std::size_t ordinal) {
  // Checked before the cast because Cap holds eight bits: 256 would otherwise wrap to 0 and come
  // out as SearchField. 108 gives NavLargeTitle, 109 gives none.
  if (ordinal >= kCapCount) return std::nullopt;
  return static_cast<Cap>(ordinal);
}
std::optional<Cap> cap_from_name(std::string_view name);
// The iosfwd header only declares the stream type, so code that prints a Cap includes ostream
// itself.
std::ostream& operator<<(std::ostream& out, Cap cap);

}  // namespace qiv_spec
