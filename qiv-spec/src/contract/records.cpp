#include "qiv_spec/image_errors.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/present.hpp"

namespace qiv_spec {

std::string_view message(ImageError error) noexcept {
  switch (error) {
    case ImageError::NotDecodable: return "the bytes are not a decodable image";
    case ImageError::FormatUnsupported: return "this backend cannot encode that format";
    case ImageError::Unavailable: return "image support is unavailable on this backend";
    case ImageError::Released: return "the image was released";
  }
  return "the bytes are not a decodable image";
}

std::string ExportError::message() const {
  struct Visit {
    std::string operator()(const ExportUnavailable&) const {
      return "this export is unavailable on this backend";
    }
    std::string operator()(const ExportTooLarge& e) const {
      return "a " + std::to_string(e.width) + " \u00d7 " + std::to_string(e.height) +
             " pixel bitmap is too large to render";
    }
    std::string operator()(const ExportEmpty&) const {
      return "the drawing has no size or the PDF has no pages";
    }
    std::string operator()(const ExportFailed& e) const { return "rendering failed: " + e.cause; }
  };
  return std::visit(Visit{}, value);
}

const char* PresentSpec::kind_name() const {
  static constexpr const char* names[] = {"alert", "prompt", "open", "folder", "save"};
  return names[kind.index()];
}

const std::string& PresentSpec::title() const {
  return std::visit([](const auto& k) -> const std::string& { return k.title; }, kind);
}

std::string_view cursor_name(Cursor cursor) noexcept {
  static constexpr std::string_view names[] = {
      "arrow",         "ibeam",        "vertical_ibeam",   "crosshair",       "open_hand",
      "closed_hand",   "pointing_hand", "resize_left_right", "resize_up_down", "column_resize",
      "row_resize",    "contextual_menu", "disappearing_item", "drag_copy",     "drag_link",
      "not_allowed",   "zoom_in",      "zoom_out"};
  auto i = static_cast<std::size_t>(cursor);
  return i < std::size(names) ? names[i] : "arrow";
}

}  // namespace qiv_spec
