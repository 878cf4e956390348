// A message named with its arguments but not yet resolved, so that whatever shows it can format
// it again when the locale or a signal argument changes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "qiv_localization/catalog.hpp"
#include "qiv_localization/direction.hpp"
#include "qiv_localization/farg.hpp"

namespace qiv_localization {

class LocalizedText {
 public:
  explicit LocalizedText(std::string key, const ScopedCatalog* catalog = nullptr)
      : key_(std::move(key)), catalog_(catalog) {}

  template <IntoFArg V>
  LocalizedText arg(std::string_view name, V&& value) && {
    args_.emplace_back(std::string(name), into_farg(std::forward<V>(value)));
    return std::move(*this);
  }

  // Reads the locale signal (tracked) and resolves the message with the arguments as they are.
  std::string format() const;
  explicit operator std::string() && { return format(); }

  const std::string& key() const { return key_; }
  const FArgs& args() const { return args_; }
  const ScopedCatalog* catalog() const { return catalog_; }

 private:
  std::string key_;
  FArgs args_;
  const ScopedCatalog* catalog_;
};

// A message of the application or core catalogs.
inline LocalizedText tr(std::string_view key) { return LocalizedText(std::string(key)); }
// A message of one scoped catalog alone (registered here if it is not yet).
LocalizedText tr_in(const ScopedCatalog& catalog, std::string_view key);

// The launch-time install: installs the application catalog, then returns the direction of the
// negotiated locale for the layout (a later locale switch does not change it).
LayoutDirection install_localized(CatalogSource source, std::string_view fallback);

}  // namespace qiv_localization
