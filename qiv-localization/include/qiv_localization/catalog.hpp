// Message catalogs: the current locale signal, the application, core and scoped catalogs,
// locale negotiation and the lookup chain that ends in English and then in "⟨key⟩".
// Everything lives in per-thread state created on first use; use it from the main thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qiv_localization/farg.hpp"
#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_reactive/signal.hpp"

namespace qiv_localization {

// One (locale tag, Fluent source) pair of a catalog compiled into the program.
struct CatalogEntry {
  std::string_view locale;
  std::string_view source;
};
using CatalogSource = std::span<const CatalogEntry>;

// A library's or backend's own catalog, identified by its address.
struct ScopedCatalog {
  std::string_view name;
  std::string_view fallback;
  CatalogSource source;
};

struct TagHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Bundles by locale tag exactly as written in the catalog source.
using BundleTable = std::unordered_map<std::string, fluent::Bundle, TagHash, std::equal_to<>>;

// The framework's own vocabulary (keys qiv_*), compiled from catalogs/core.
CatalogSource core_catalog();

void install(CatalogSource source, std::string_view fallback);
qiv_reactive::Signal<std::string> locale();
void set_locale(std::string_view tag);
std::string normalize(std::string_view tag);
std::string_view base_locale(std::string_view tag);
void register_catalog(const ScopedCatalog& catalog);

std::string t(std::string_view key);
std::string format_in(std::string_view locale, std::string_view key, const FArgs& args = {});
std::string format_catalog(const ScopedCatalog& catalog, std::string_view locale, std::string_view key,
                           const FArgs& args = {});
std::optional<std::string> message_from(const BundleTable& table, std::string_view locale, std::string_view key,
                                        const fluent::FluentArgs* args = nullptr);
BundleTable build_bundles(CatalogSource source);

std::string pseudolocalize(std::string_view text);
bool is_pseudo(std::string_view tag);
std::string strip_isolates(std::string_view text);

void add_launch_locales(std::span<const std::string> tags);
void set_launch_locales(std::span<const std::string> tags);
void set_launch_locale(std::string_view tag);
std::vector<std::string> launch_locales();

}  // namespace qiv_localization
