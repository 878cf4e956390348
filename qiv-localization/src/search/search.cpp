// Word-prefix search over case-folded text.
#include "qiv_localization/search.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "number/icu_support.hpp"

namespace qiv_localization::search {

std::string fold(std::string_view locale, std::string_view text) {
  const std::string_view language = detail::language_of(locale);
  const bool turkic = language == "tr" || language == "az";
  icu::UnicodeString s = detail::from_utf8(text);
  s.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  return detail::to_utf8(s);
}

std::vector<std::size_t> word_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  thread_local std::unique_ptr<icu::BreakIterator> words = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) bi.reset();
    return bi;
  }();
  if (!words || text.empty()) return starts;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return starts;
  words->setText(ut, status);
  std::int32_t start = words->first();
  for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
    // The rule status at a boundary describes the segment that ends there.
    if (start > 0 && words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) {
      starts.push_back(static_cast<std::size_t>(start));
    }
  }
  // Leave the shared iterator without a pointer into text that is about to go away.
  words->setText(icu::UnicodeString());
  utext_close(ut);
  return starts;
}

namespace {

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `count` code points of s.
std::string_view prefix_points(std::string_view s, std::size_t count) {
  std::size_t k = 0;
  while (k < s.size()) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
      if (count == 0) break;
      --count;
    }
    ++k;
  }
  return s.substr(0, k);
}

}  // namespace

bool matches_search_in(std::string_view locale, std::string_view text, std::string_view query) {
  const icu::UnicodeString q = detail::trim_unicode_space(detail::from_utf8(query));
  const std::string folded_query = fold(locale, detail::to_utf8(q));
  if (folded_query.empty()) return true;
  // Folding never turns one code point into none, so as many code points of the text as the
  // folded query has are enough to decide a prefix match.
  const std::size_t need = code_points(folded_query);
  for (std::size_t s : word_starts(text)) {
    const std::string candidate = fold(locale, prefix_points(text.substr(s), need));
    if (candidate.compare(0, folded_query.size(), folded_query) == 0 && candidate.size() >= folded_query.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace qiv_localization::search
