// Catalog state and the lookup chain.
//
// Sections: texts, per-thread state, building tables, one-table lookup, format_in and scoped
// resolution, negotiation, pseudo-locale and isolates, launch locales.
#include "qiv_localization/catalog.hpp"

#include <algorithm>
#include <memory>

#include "number/icu_support.hpp"
#include "qiv_localization/intl.hpp"
#include "qiv_localization/res/str.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/log.hpp"
#include "qiv_reactive/scope.hpp"

namespace qiv_localization {

namespace {

// --- texts ------------------------------------------------------------------------------------

constexpr std::string_view kLogTarget = "qiv_localization";
constexpr std::string_view kPseudoSuffix = " \u30FB\u30ED\u30F3\u30B0";  // " ・ロング"

// An unresolved key comes back visibly in angle brackets instead of as an error or empty text:
// greeting gives ⟨greeting⟩.
std::string missing(std::string_view key) { return "\u27E8" + std::string(key) + "\u27E9"; }
std::string missing_scoped(std::string_view name, std::string_view key) {
  return "\u27E8" + std::string(name) + "::" + std::string(key) + "\u27E9";
}

// --- per-thread state -------------------------------------------------------------------------

struct ScopedBundles {
  // Not owned. State::scoped uses the same address as its key, so a registered catalog has to stay
  // alive and in place for as long as its thread can look it up.
  const ScopedCatalog* catalog;
  BundleTable table;
};

struct State {
  qiv_reactive::Signal<std::string> locale;
  std::string fallback = "en";
  BundleTable app;
  BundleTable core;
  std::unordered_map<const ScopedCatalog*, ScopedBundles> scoped;
};

thread_local std::unique_ptr<State> STATE;
thread_local std::vector<std::string> LAUNCH_LOCALES;

// Builds the state on a thread's first use, which parses the whole core catalog there. The initial
// locale from QIV_LOCALE is only normalised here; matching it against a table is left to install.
State& ensure_state() {
  if (!STATE) {
    std::string initial = "en";
    if (auto env = qiv_process::env("QIV_LOCALE")) initial = normalize(*env);
    auto signal = qiv_reactive::Signal<std::string>::global(std::move(initial));
    STATE.reset(new State{signal, "en", {}, build_bundles(core_catalog()), {}});
  }
  return *STATE;
}

std::string_view language_subtag(std::string_view tag) {
  const std::size_t k = tag.find('-');
  return k == std::string_view::npos ? tag : tag.substr(0, k);
}

// The bundle for a locale in one table: exact tag, without extensions, language, then the
// Chinese script-to-region mapping.
const fluent::Bundle* choose_bundle(const BundleTable& table, std::string_view tag) {
  if (table.empty()) return nullptr;
  auto find = [&](std::string_view t) -> const fluent::Bundle* {
    auto it = table.find(t);
    return it == table.end() ? nullptr : &it->second;
  };
  if (auto* b = find(tag)) return b;
  const std::string_view base = base_locale(tag);
  if (auto* b = find(base)) return b;
  // A table with only de serves de-AT here. A table with a plain zh entry also stops here, so the
  // script mapping below matters only when that entry is absent.
  if (auto* b = find(language_subtag(tag))) return b;
  if (base == "zh-SG" || base == "zh-Hans" || base == "zh-Hans-CN") return find("zh-CN");
  if (base == "zh-Hant" || base == "zh-Hant-TW") return find("zh-TW");
  return nullptr;
}

// Resolving the arguments reads the signals they hold, and callers do this before the first
// lookup, so a reader depends on those signals even when the key turns out to be missing.
fluent::FluentArgs to_fluent(const FArgs& args) {
  fluent::FluentArgs out;
  out.reserve(args.size());
  for (const auto& [name, value] : args) out.set(name, value.resolve());
  return out;
}

// Drops a pseudo-locale suffix, reporting whether there was one.
std::string_view strip_pseudo(std::string_view tag, bool& pseudo) {
  // Written either way, so callers need not preset it. de-XA gives de with pseudo set, which lets
  // the lookup use the real table.
  pseudo = is_pseudo(tag);
  return pseudo ? tag.substr(0, tag.size() - 3) : tag;
}

// Tries the requested tag, then the catalog's own fallback; the app and core tables are not
// consulted. Accents go on last, so they also mark text that came from the fallback.
std::string resolve_scoped(ScopedBundles& scoped, std::string_view tag, std::string_view key, const FArgs& args) {
  const fluent::FluentArgs fargs = to_fluent(args);
  bool pseudo = false;
  tag = strip_pseudo(tag, pseudo);
  std::optional<std::string> text = message_from(scoped.table, tag, key, &fargs);
  if (!text) text = message_from(scoped.table, scoped.catalog->fallback, key, &fargs);
  if (!text) return missing_scoped(scoped.catalog->name, key);
  return pseudo ? pseudolocalize(*text) : std::move(*text);
}

ScopedBundles& registered(State& s, const ScopedCatalog& catalog) {
  auto it = s.scoped.find(&catalog);
  if (it == s.scoped.end()) {
    it = s.scoped.emplace(&catalog, ScopedBundles{&catalog, build_bundles(catalog.source)}).first;
  }
  return it->second;
}

}  // namespace

CatalogSource core_catalog() { return res::catalog_source(); }

// --- building tables --------------------------------------------------------------------------

BundleTable build_bundles(CatalogSource source) {
  BundleTable table;
  for (const CatalogEntry& entry : source) {
    // A tag that does not parse gets a bundle made for en, but the table still files it under its
    // own tag, where lookups find it.
    const bool parses = detail::parse_locale(entry.locale).has_value();
    fluent::Bundle bundle(parses ? std::string(entry.locale) : std::string("en"));
    intl::register_functions(bundle);
    auto resource = fluent::Resource::parse(entry.source);
    // Errors are only logged and the resource is still added. The check has to come before the
    // resource is moved into the bundle.
    if (!resource->errors().empty()) {
      qiv_process::log::warn(kLogTarget, "qiv-localization: {}: {} syntax error(s)", entry.locale,
                             resource->errors().size());
    }
    (void)bundle.add_resource(std::move(resource));
    table.insert_or_assign(std::string(entry.locale), std::move(bundle));
  }
  return table;
}

// --- one-table lookup -------------------------------------------------------------------------

std::optional<std::string> message_from(const BundleTable& table, std::string_view tag, std::string_view key,
                                        const fluent::FluentArgs* args) {
  const fluent::Bundle* bundle = choose_bundle(table, tag);
  if (!bundle) return std::nullopt;
  // Only the first dot splits: dialog.title is attribute title of message dialog. Without a dot,
  // npos makes substr take the whole key. A message with no value counts as absent, so the caller
  // moves on to its next table.
  const std::size_t dot = key.find('.');
  const auto message = bundle->message(key.substr(0, dot));
  if (!message) return std::nullopt;
  const auto pattern = dot == std::string_view::npos ? message->value() : message->attribute(key.substr(dot + 1));
  if (!pattern) return std::nullopt;
  return bundle->format_pattern(*pattern, args);
}

// --- format_in --------------------------------------------------------------------------------

std::string format_in(std::string_view tag, std::string_view key, const FArgs& args) {
  State& s = ensure_state();
  const std::size_t scope = key.rfind("::");
  if (scope != std::string_view::npos) {
    const std::string_view name = key.substr(0, scope);
    ScopedBundles* match = nullptr;
    int matches = 0;
    for (auto& [id, scoped] : s.scoped) {
      if (scoped.catalog->name == name) {
        match = &scoped;
        ++matches;
      }
    }
    // Names need not be unique, since registration goes by address. An unregistered name and an
    // ambiguous one both yield the marker rather than an arbitrary catalog's text.
    if (matches != 1) return missing(key);
    return resolve_scoped(*match, tag, key.substr(scope + 2), args);
  }
  const fluent::FluentArgs fargs = to_fluent(args);
  bool pseudo = false;
  tag = strip_pseudo(tag, pseudo);
  // The app's fallback language comes before the core table in the requested language, so an app
  // overrides a core text everywhere by defining its key once in its fallback.
  std::optional<std::string> text = message_from(s.app, tag, key, &fargs);
  if (!text) text = message_from(s.app, s.fallback, key, &fargs);
  if (!text) text = message_from(s.core, tag, key, &fargs);
  if (!text) text = message_from(s.core, "en", key, &fargs);
  if (!text) return missing(key);
  return pseudo ? pseudolocalize(*text) : std::move(*text);
}

std::string format_catalog(const ScopedCatalog& catalog, std::string_view tag, std::string_view key,
                           const FArgs& args) {
  return resolve_scoped(registered(ensure_state(), catalog), tag, key, args);
}

void register_catalog(const ScopedCatalog& catalog) { registered(ensure_state(), catalog); }

std::string t(std::string_view key) {
  const std::string tag = locale().get();
  return format_in(tag, key);
}

// --- locale and negotiation -------------------------------------------------------------------

qiv_reactive::Signal<std::string> locale() { return ensure_state().locale; }

void set_locale(std::string_view tag) { ensure_state().locale.set(normalize(tag)); }

std::string normalize(std::string_view tag) {
  std::string out(tag);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string_view base_locale(std::string_view tag) {
  const std::size_t k = tag.find("-u-");
  return k == std::string_view::npos ? tag : tag.substr(0, k);
}

void install(CatalogSource source, std::string_view fallback) {
  State& s = ensure_state();
  s.app = build_bundles(source);
  s.fallback = std::string(fallback);
  std::vector<std::string> candidates;
  // A set QIV_LOCALE is the only candidate: if it matches nothing, the fallback is chosen and the
  // launch locales are not tried.
  if (auto env = qiv_process::env("QIV_LOCALE")) {
    candidates.push_back(*env);
  } else {
    candidates = LAUNCH_LOCALES;
  }
  // The app's own table decides which languages count as available; core stands in only when the
  // app has no texts.
  const BundleTable& reference = s.app.empty() ? s.core : s.app;
  std::string chosen(fallback);
  for (const std::string& candidate : candidates) {
    const std::string tag = normalize(candidate);
    if (reference.contains(tag) || reference.contains(base_locale(tag)) || reference.contains(language_subtag(tag)) ||
        is_pseudo(tag)) {
      // The first match wins and keeps its full tag: with only de in the table, de-CH stays de-CH,
      // so number formatting can still follow the region.
      chosen = tag;
      break;
    }
  }
  // Set last, once the new table and fallback are in place, so that whatever reacts to the signal
  // formats with the new texts.
  s.locale.set(std::move(chosen));
}

// --- pseudo-locale and isolates ---------------------------------------------------------------

bool is_pseudo(std::string_view tag) { return tag.size() > 2 && tag.ends_with("-XA"); }

std::string pseudolocalize(std::string_view text) {
  static constexpr std::string_view kPlain = "AEIOUYaeiouy";
  static constexpr std::string_view kAccented[] = {"Á", "É", "Í", "Ó", "Ú", "Ý", "á", "é", "í", "ó", "ú", "ý"};
  std::string out;
  out.reserve(text.size() + text.size() / 4 + kPseudoSuffix.size());
  // Going byte by byte is enough, because the bytes of multi-byte UTF-8 characters are all above
  // 0x7F and cannot match a plain vowel. Open becomes Ópén plus the suffix.
  for (char c : text) {
    const std::size_t k = kPlain.find(c);
    if (k == std::string_view::npos) {
      out += c;
    } else {
      out += kAccented[k];
    }
  }
  out += kPseudoSuffix;
  return out;
}

std::string strip_isolates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    // U+2068 and U+2069 are E2 81 A8 and E2 81 A9.
    if (k + 2 < text.size() && text[k] == '\xE2' && text[k + 1] == '\x81' &&
        (text[k + 2] == '\xA8' || text[k + 2] == '\xA9')) {
      // Two here and one from the loop step past the three bytes. A sequence cut off by the end of
      // the text is copied as it is.
      k += 2;
      continue;
    }
    out += text[k];
  }
  return out;
}

// --- launch locales ---------------------------------------------------------------------------

void add_launch_locales(std::span<const std::string> tags) {
  // Order is priority for install, so new tags go to the end and a repeat keeps its earlier place.
  // The comparison is on raw text: en_US and en-US are both kept.
  for (const std::string& tag : tags) {
    if (std::find(LAUNCH_LOCALES.begin(), LAUNCH_LOCALES.end(), tag) == LAUNCH_LOCALES.end()) {
      LAUNCH_LOCALES.push_back(tag);
    }
  }
}

void set_launch_locales(std::span<const std::string> tags) { LAUNCH_LOCALES.assign(tags.begin(), tags.end()); }

void set_launch_locale(std::string_view tag) {
  const std::string one(tag);
  set_launch_locales(std::span<const std::string>(&one, 1));
}

std::vector<std::string> launch_locales() { return LAUNCH_LOCALES; }

}  // namespace qiv_localization
