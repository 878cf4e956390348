/*
 * Gives events their printable names. A tag is a position in one fixed table: event_name does the
 * checked lookup, Event::name applies it to the event's own tag, and the stream operator prints
 * that name with the number.
 */
#include "qiv_spec/event.hpp"

#include <ostream>

namespace qiv_spec {
namespace {

// Order matters: Activate is tag 0, Submit tag 2. Too few names would still compile and leave
// empty ones at the end.
constexpr std::array<std::string_view, kEventTagCount> kNames = {
    "Activate",
    "TextChanged",
    "Submit",
    "Toggled",
    "ValueChanged",
    "ValueCommitted",
    "Selected",
    "RowActivated",
    "UndoRedo",
    "EditCommand",
    "SelectionChanged",
    "FocusChanged",
    "Tap",
    "LinkActivated",
    "LabelSelection",
    "LongPress",
    "DoubleTap",
    "Press",
    "Touches",
    "Fling",
    "PointerChanged",
    "Metrics",
    "Drag",
    "Pinch",
    "Rotate",
    "Pan",
    "Hover",
    "Scrolled",
    "ScrollPhaseChanged",
    "Zoomed",
    "ListViewportChanged",
    "ListNeedsRows",
    "Resized",
    "Dismiss",
    "NavCommand",
    "Key",
    "WindowResized",
    "RouteRequest",
    "Presented",
    "ImageDecoded",
    "ImageEncoded",
    "BitmapRendered",
    "PdfRendered",
    "Control",
    "Action",
    "ToolbarInput",
    "SearchChanged",
    "NavSelect",
    "NavPop",
    "SearchSubmitted",
    "Lifecycle",
    "WindowClosing",
    "WindowKey",
    "WindowStateChanged",
    "ListReorder",
    "CoverShown",
    "ListDelete",
    "SheetAttached",
    "ListSwipe",
    "PopoverDismissed",
    "CoverDismissed",
    "SidebarVisibility",
    "TreeDisclosure",
    "TreeMove",
    "TreeSelection",
};

}  // namespace

// A tag past the table gives an empty view.
std::string_view event_name(std::uint8_t tag) { return tag < kNames.size() ? kNames[tag] : std::string_view{}; }

std::string_view Event::name() const { return event_name(tag()); }

// Prints "Submit (tag 2)"; int() keeps an 8-bit tag from printing as a character.
std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << event.name() << " (tag " << int(event.tag()) << ")";
}

}  // namespace qiv_spec
