#pragma once
// The built-in interface symbols: image names, 24 × 24 outline paths (SVG path syntax, drawn with
// a 2-point round stroke) and the GTK symbolic icon that stands for each where one exists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qiv_spec {

enum class Symbol : std::uint8_t {
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  ChevronDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Plus,
  Minus,
  Xmark,
  Checkmark,
  Gear,
  Magnifier,
  Share,
  Trash,
  Heart,
  Star,
  MapPin,
  Calendar,
  Person,
  Globe,
  House,
  Pencil,
  Copy,
  Folder,
  Document,
  Refresh,
  List,
  Grid,
  Ellipsis,
  Menu,
  Sidebar,
  Info,
  Warning,
  Question,
  Envelope,
  Phone,
  Camera,
  Photo,
  Play,
  Pause,
  Suitcase,
  Undo,
  Redo,
  XmarkCircle,
  CheckmarkCircle,
  Clock,
  Lock,
  LockOpen,
  Bookmark,
  Tag,
  Sun,
  Moon,
  Cloud,
  Airplane,
  Location,
  Map,
  Bell,
};

inline constexpr std::size_t kSymbolCount = 59;

struct SymbolInfo {
  Symbol symbol;
  std::string_view name;      // image name, e.g. "chevron.right"
  std::string_view path;      // outline path data in a 24 × 24 box
  std::string_view gtk_icon;  // Adwaita symbolic icon name; empty when none fits
  std::string_view debug_name;  // the enumerator's spelling, e.g. "ChevronRight"
};

// Every symbol in declaration order.
std::span<const SymbolInfo, kSymbolCount> symbols();
const SymbolInfo& symbol_info(Symbol symbol);
std::optional<Symbol> symbol_from_name(std::string_view name);
// A standalone SVG document of the symbol, stroked in `color` (any SVG paint, "currentColor" by default).
std::string symbol_svg(Symbol symbol, std::string_view color = "currentColor");

}  // namespace qiv_spec
