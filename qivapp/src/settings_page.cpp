// Settings: the language, the appearance and where the artwork comes from.
#include <array>

#include "pages.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_localization/catalog.hpp"
#include <memory>

#include "qiv_pieces/picker.hpp"

namespace qivapp {

using namespace pages;

namespace {

// One choice of the language picker, its title kept as a function so that the table can be a
// compile-time constant.
struct Language {
  // The value of the picker's option and the locale that choosing it sets.
  std::string_view tag;
  qiv_localization::LocalizedText (*title)();
};
// The order is the picker's order, and the first entry is also the answer for a locale whose
// language is not listed.
constexpr std::array<Language, 7> kLanguages{{
    {"en-US", &str::lang_en},
    {"fr", &str::lang_fr},
    {"de", &str::lang_de},
    {"ja", &str::lang_ja},
    {"zh-CN", &str::lang_zh},
    {"ko", &str::lang_ko},
    {"ar", &str::lang_ar},
}};

// Cuts a tag at its first separator: "zh-CN" and "zh_TW" both give "zh". Without a separator the
// search returns npos and the whole tag is kept. The result points into the argument's text, so
// that text must outlive it.
std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

// The language picker's value is the current locale's option (the one of its language); choosing
// an option switches the locale, and with it every text at once.
class LanguageSelection final : public PickerSelection<std::string> {
 public:
  // Compares languages and not whole tags, so a locale of "fr-CA" selects "fr", while "es" matches
  // nothing and gives "en-US". The result is therefore always one of the options. The tracked read
  // lets the picker follow a locale changed elsewhere.
  std::string current() const override {
    const std::string locale = qiv_localization::locale().get();
    for (const auto& l : kLanguages)
      if (language_of(l.tag) == language_of(locale)) return std::string(l.tag);
    return std::string(kLanguages.front().tag);
  }
  void choose(std::string tag) const override { qiv_localization::set_locale(tag); }
};

}  // namespace

AnyPiece settings() {
  std::vector<PickerOption<std::string>> options;
  for (const auto& l : kLanguages) options.emplace_back(std::string(l.tag), l.title());
  auto language = picker<std::string>(std::make_shared<const LanguageSelection>(), std::move(options))
                      .id("language_picker");
  // The text and the symbol name the appearance a press would switch to, not the present one. Both
  // are functions, so they can be worked out again after the switch; the action passes 0 for light
  // and 1 for dark.
  auto theme = button([] { return (qiv_core::dark_mode() ? str::use_light() : str::use_dark()).format(); })
                   .icon([] { return qiv_core::dark_mode() ? qiv_spec::Symbol::Sun : qiv_spec::Symbol::Moon; })
                   .action([] { qiv_core::set_appearance(qiv_core::dark_mode() ? 0 : 1); })
                   .id("theme_toggle");
  // The usual margin of 16 is added to the safe area, so a top inset of 44 gives 60.
  const double top = 16 + qiv_core::safe_area().top;
  // A generic lambda, because each card's body is a piece of a different type.
  auto card = [](auto body) {
    return std::move(body).padding(Space::Lg).card().corner_radius(Radius::Lg).grow(Dimension::Width);
  };
  return scroll(column(label(str::preferences()).preset(LabelStyle::large_title()),
                       card(column(labeled(str::language(), std::move(language)),
                                   note(str::restart_direction()).id("restart_note"))
                                .spacing(Space::Sm)),
                       card(column(std::move(theme))), note(str::artwork_note()).id("artwork_note"))
                    .spacing(Space::Lg)
                    .padding(qiv_geometry::Insets{top, 16, 16, 16}))
      .any();
}

}  // namespace qivapp
