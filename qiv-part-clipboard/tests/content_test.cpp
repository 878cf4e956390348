/*
 * Checks the pure rules of clipboard content: MIME syntax, limits on count and size, error texts
 * and native names. No pasteboard is installed. The validation cases sit on either side of each
 * limit, and some break two rules at once to pin down which error is reported.
 */
#include "qiv_part_clipboard/content.hpp"

#include <gtest/gtest.h>

using namespace qiv_part_clipboard;

namespace {

// Entries share one buffer, so totals above 64 MiB are reached while only 32 MiB and one byte are
// allocated.
Representation sized(std::string mime, const Bytes& shared) {
  return {std::move(mime), shared};
}

}  // namespace

TEST(Content, ValidMime) {
  // Between them these names use all nine permitted punctuation characters.
  for (std::string ok : {"text/plain", "image/svg+xml", "application/vnd.a-b_c^d!#$&", "x/y"})
    EXPECT_TRUE(valid_mime(ok)) << ok;
  // The last entry gives its length, 11, because a plain literal would end at the NUL byte. The
  // accented letter is two bytes, neither of them an ASCII letter.
  const std::vector<std::string> bad = {"text",
                                        "text/",
                                        "/plain",
                                        "text/pl/ain",
                                        "text/pl ain",
                                        "text/plain; charset=utf-8",
                                        "text/\"q\"",
                                        "t\xc3\xa9xt/plain",
                                        "text/pl\tain",
                                        "",
                                        "/",
                                        std::string("te\0xt/plain", 11)};
  for (const auto& b : bad) EXPECT_FALSE(valid_mime(b)) << b;
  // Two characters for "a/" plus 253 make 255, the longest name allowed.
  EXPECT_TRUE(valid_mime("a/" + std::string(253, 'b')));   // 255 bytes
  EXPECT_FALSE(valid_mime("a/" + std::string(254, 'b')));  // 256 bytes
}

TEST(Content, Validate) {
  EXPECT_EQ(Content{}.validate(), Error::InvalidData);
  Content many;
  // The names x/t0 to x/t32 are distinct and valid, so only the count of 33 can fail; dropping one
  // leaves the permitted 32.
  for (int i = 0; i < 33; ++i)
    many.representations.push_back(Representation::of("x/t" + std::to_string(i), {}));
  EXPECT_EQ(many.validate(), Error::InvalidData);
  many.representations.pop_back();
  EXPECT_EQ(many.validate(), std::nullopt);

  // Both carry text/plain, and a repeated type is refused even though the bytes differ.
  EXPECT_EQ((Content{{Representation::text("a"), Representation::text("b")}}.validate()),
            Error::InvalidData);
  EXPECT_EQ((Content{{Representation::of("bad", {1})}}.validate()), Error::InvalidData);

  // The running total: exactly 64 MiB passes, one byte more fails.
  auto half = std::make_shared<const std::vector<std::uint8_t>>(max_bytes / 2);
  auto one = std::make_shared<const std::vector<std::uint8_t>>(1);
  EXPECT_EQ((Content{{sized("a/a", half), sized("a/b", half)}}.validate()), std::nullopt);
  EXPECT_EQ((Content{{sized("a/a", half), sized("a/b", half), sized("a/c", one)}}.validate()),
            Error::TooLarge);
  // In order, the first failure wins.
  EXPECT_EQ((Content{{sized("a/a", half), sized("a/b", half), sized("a/c", one), sized("a/a", one)}}
                 .validate()),
            Error::TooLarge);
  // The repeat at the second entry is found before the sizes pass the limit, so InvalidData wins.
  // In the case above, the third entry passes the limit first and the repeat in the fourth is not
  // reached.
  EXPECT_EQ(
      (Content{{sized("a/a", one), sized("a/a", half), sized("a/b", half), sized("a/c", half)}}
           .validate()),
      Error::InvalidData);
}

TEST(Content, ErrorTexts) {
  EXPECT_EQ(to_string(Error::Unsupported), "clipboard: Unsupported");
  EXPECT_EQ(to_string(Error::Unavailable), "clipboard: Unavailable");
  EXPECT_EQ(to_string(Error::InvalidData), "clipboard: InvalidData");
  EXPECT_EQ(to_string(Error::TooLarge), "clipboard: TooLarge");
}

TEST(Content, NativeTypes) {
  // Only plain text is renamed; other types pass through unchanged.
  EXPECT_EQ(native_type("text/plain"), "text/plain;charset=utf-8");
  EXPECT_EQ(native_type("image/png"), "image/png");
  EXPECT_EQ(native_type("application/x-qiv-route"), "application/x-qiv-route");
}
