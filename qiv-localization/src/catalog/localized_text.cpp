/*
 * Turns a stored key and its arguments into text at the moment of formatting, and derives the
 * layout direction from a locale tag. Arguments may hold signals; these and the locale are read
 * with tracking on each format call, so a reactive reader follows both.
 */
#include "qiv_localization/localized_text.hpp"

#include "qiv_reactive/runtime.hpp"

namespace qiv_localization {

fluent::FluentValue FArg::resolve() const {
  return std::visit(
      [](const auto& v) -> fluent::FluentValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return fluent::FluentValue::string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return fluent::FluentValue::number(v);
        } else if constexpr (std::is_same_v<T, qiv_reactive::Signal<std::string>>) {
          return fluent::FluentValue::string(v.get());
        } else {
          return fluent::FluentValue::number(static_cast<double>(v.get()));
        }
      },
      value_);
}

std::string LocalizedText::format() const {
  const std::string tag = locale().get();
  return catalog_ ? format_catalog(*catalog_, tag, key_, args_) : format_in(tag, key_, args_);
}

// The text keeps only the catalog's address, so the catalog must outlive it. Registering now also
// makes name::key lookups work before the first format.
LocalizedText tr_in(const ScopedCatalog& catalog, std::string_view key) {
  register_catalog(catalog);
  return LocalizedText(std::string(key), &catalog);
}

LayoutDirection install_localized(CatalogSource source, std::string_view fallback) {
  install(source, fallback);
  return direction_of_locale(locale().get_untracked());
}

LayoutDirection direction_of_locale(std::string_view tag) {
  const std::size_t k = tag.find_first_of("-_");
  const std::string_view language = k == std::string_view::npos ? tag : tag.substr(0, k);
  // Only two-letter languages can match the list: ar-EG gives ar and right to left, while a
  // three-letter code is left to right.
  if (language.size() != 2) return LayoutDirection::LeftToRight;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char code[2] = {lower(language[0]), lower(language[1])};
  const std::string_view l(code, 2);
  for (std::string_view rtl : {"ar", "he", "iw", "fa", "ur", "ps", "sd", "ug", "yi", "dv", "ku"}) {
    if (l == rtl) return LayoutDirection::RightToLeft;
  }
  return LayoutDirection::LeftToRight;
}

}  // namespace qiv_localization
