// Settings: the language, the appearance and where the artwork comes from.
#include <array>

#include "pages.hpp"
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_localization/catalog.hpp"
#include "standins.hpp"

namespace qivapp {

using namespace pages;

namespace {

struct Language {
  std::string_view tag;
  qiv_localization::LocalizedText (*title)();
};
constexpr std::array<Language, 7> kLanguages{{
    {"en-US", &str::lang_en},
    {"fr", &str::lang_fr},
    {"de", &str::lang_de},
    {"ja", &str::lang_ja},
    {"zh-CN", &str::lang_zh},
    {"ko", &str::lang_ko},
    {"ar", &str::lang_ar},
}};

std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

// The option whose language is the locale's (tracked); the first when none is.
std::size_t current_language() {
  const std::string locale = qiv_localization::locale().get();
  for (std::size_t i = 0; i < kLanguages.size(); ++i)
    if (language_of(kLanguages[i].tag) == language_of(locale)) return i;
  return 0;
}

}  // namespace

AnyPiece settings() {
  std::vector<TextSource> titles;
  for (const auto& l : kLanguages) titles.push_back(into_text(l.title()));
  auto language = standin::choice(current_language,
                                  [](std::size_t i) { qiv_localization::set_locale(kLanguages[i].tag); },
                                  std::move(titles), "language_picker");
  auto theme = button([] { return (qiv_core::dark_mode() ? str::use_light() : str::use_dark()).format(); })
                   .icon([] { return qiv_core::dark_mode() ? qiv_spec::Symbol::Sun : qiv_spec::Symbol::Moon; })
                   .action([] { qiv_core::set_appearance(qiv_core::dark_mode() ? 0 : 1); })
                   .id("theme_toggle");
  const double top = 16 + qiv_core::safe_area().top;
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
