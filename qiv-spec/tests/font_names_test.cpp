/*
 * Checks the font name reader and the file resolver against fonts assembled in memory. Many tests
 * build a good font, patch bytes at fixed offsets and compare the parsed family and PostScript
 * name, or expect no result at all. Others feed random damage, or compare reading an opened file
 * with reading the same bytes from a vector. The tests that need files write into a temporary
 * directory, and the bundled lookup also changes an environment variable and puts it back.
 */
#include "qiv_spec/font_names.hpp"

#include <gtest/gtest.h>

#include <random>

#include "font_builder.hpp"
#include "qiv_process/env.hpp"
#include "qiv_spec/resource.hpp"
#include "resource_temp_dir.hpp"

using namespace qiv_spec;
using namespace font_builder;
using qiv_process::valid_utf8;

namespace {


// Fixes the argument type to a byte vector, so a test can pass `{}` for empty input although
// parse_font_names also accepts an opened resource.
std::optional<FontNames> names_of(const std::vector<std::uint8_t>& bytes) {
  return parse_font_names(bytes);
}

// An expected nullopt means the font yields no result at all, not merely that its PostScript name
// is absent.
struct SelectionCase {
  const char* what;
  std::vector<NameRecord> records;
  std::optional<FontNames> expected;
};

}  // namespace

TEST(FontNames, PicksNamesByIdAndRank) {
  // Together the cases fix the order Windows en-US, other Windows, Unicode, then Mac with encoding
  // 0 and language 0, while id 16 beats id 1 for the family. In the ranking cases the losing
  // record comes first, so a reader that took the first match would fail. Blank text drops out
  // before ranking, which is why a blank Windows name gives way to a Mac one.
  const std::vector<SelectionCase> cases = {
      {"family only", {win(1, U"Inter")}, FontNames{"Inter", std::nullopt}},
      {"postscript",
       {win(1, U"Inter"), win(6, U"Inter-Regular")},
       FontNames{"Inter", "Inter-Regular"}},
      {"typographic family wins over family",
       {win(1, U"Inter Light"), win(16, U"Inter")},
       FontNames{"Inter", {}}},
      {"windows beats mac", {mac(1, "Mac Name"), win(1, U"Win Name")}, FontNames{"Win Name", {}}},
      {"en-US beats other windows",
       {win(1, U"Nom", 0x040C), win(1, U"Name")},
       FontNames{"Name", {}}},
      {"other windows beats unicode",
       {unicode(1, U"Uni"), win(1, U"Win", 0x0411)},
       FontNames{"Win", {}}},
      {"unicode beats mac", {mac(1, "Mac"), unicode(1, U"Uni")}, FontNames{"Uni", {}}},
      {"ties keep the first", {win(1, U"First"), win(1, U"Second")}, FontNames{"First", {}}},
      {"mac needs roman encoding", {mac(1, "Skip", 1), mac(1, "Keep")}, FontNames{"Keep", {}}},
      {"mac needs language 0", {mac(1, "Skip", 0, 1)}, std::nullopt},
      {"other platforms skipped", {{2, 0, 0, 1, bytes("ISO")}}, std::nullopt},
      {"trimmed", {win(1, U"  \u3000Inter\t ")}, FontNames{"Inter", {}}},
      {"blank text ignored", {mac(1, "Mac"), win(1, U"   ")}, FontNames{"Mac", {}}},
      {"mac bytes are latin-1", {mac(1, "Caf\xE9")}, FontNames{"Caf\u00E9", {}}},
      {"surrogate pair", {win(1, U"A\U0001F600")}, FontNames{"A\U0001F600", {}}},
      {"no family, no result", {win(6, U"Inter-Regular"), win(2, U"Regular")}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_of(face(c.records)), c.expected) << c.what;
  }
}

TEST(FontNames, InvalidUtf16BecomesReplacementCharacters) {
  // 0xD800 is a high surrogate followed by "A" instead of a low one; it alone is replaced and the
  // "A" survives.
  NameRecord lone_high{3, 1, 0x0409, 1, {0xD8, 0x00, 0x00, 0x41}};
  // 0xDC00 has no high surrogate before it and becomes one replacement character; the leftover
  // fifth byte adds nothing to the text.
  NameRecord lone_low{3, 1, 0x0409, 6, {0x00, 0x42, 0xDC, 0x00, 0x00}};  // odd length too
  auto names = names_of(face({lone_high, lone_low}));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->family, "\uFFFDA");
  EXPECT_EQ(names->postscript, "B\uFFFD");
}

TEST(FontNames, AcceptsTheThreeVersionsAndNothingElse) {
  const std::vector<NameRecord> records = {win(1, U"Face")};
  EXPECT_TRUE(names_of(face(records, 0x00010000)));
  EXPECT_TRUE(names_of(face(records, 0x4F54544F)));  // OTTO
  EXPECT_TRUE(names_of(face(records, 0x74727565)));  // true
  EXPECT_FALSE(names_of(face(records, 0x00020000)));
  auto no_tables = face(records);
  // Bytes 4 and 5 hold the table count, so the directory now claims to be empty.
  no_tables[4] = no_tables[5] = 0;
  EXPECT_FALSE(names_of(no_tables));
  EXPECT_FALSE(names_of({}));
}

TEST(FontNames, CollectionIsReadByItsFirstFace) {
  auto ttc = collection({{win(1, U"First Face")}, {win(1, U"Second Face")}});
  EXPECT_EQ(names_of(ttc), (FontNames{"First Face", {}}));

  auto short_header = bytes("ttcf");
  // The first face offset fills bytes 12 to 15, so 15 bytes cut it short by one.
  short_header.resize(15, 0);
  EXPECT_FALSE(names_of(short_header));

  auto bad_face = ttc;
  set32(bad_face, 12, std::uint32_t(ttc.size() + 100));
  EXPECT_FALSE(names_of(bad_face));
  // Close enough to 2^32 that adding 16 in 32-bit arithmetic would wrap to 0 and appear to be in
  // range.
  set32(bad_face, 12, 0xFFFFFFF0u);
  EXPECT_FALSE(names_of(bad_face));
}

TEST(FontNames, OffsetsOutsideTheDataGiveNone) {
  const auto good = face({win(1, U"Face"), win(6, U"Face-Regular")});
  // Table record of "name" is the second one: tag at 28, offset at 36, length at 40.
  const std::size_t name_off = 36, name_len = 40;
  // 12 header bytes, two 16-byte table records and 8 bytes of "head" put the name table at 52.
  const std::uint32_t table = 12 + 32 + 8;
  struct Patch {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  // A length equal to the whole file still overruns it, because the table starts at 52. The values
  // near 2^32 catch bounds checks that add offset and length in 32 bits.
  const std::vector<Patch> patches = {
      {"table offset past the end", name_off, std::uint32_t(good.size() + 1)},
      {"table offset near 2^32", name_off, 0xFFFFFFFFu},
      {"table length past the end", name_len, std::uint32_t(good.size())},
      {"table length near 2^32", name_len, 0xFFFFFFFFu},
  };
  for (const auto& p : patches) {
    auto bad = good;
    set32(bad, p.at, p.value);
    EXPECT_FALSE(names_of(bad)) << p.what;
  }
  // Name-table fields: count at +2, string offset at +4, first record's length at +14.
  auto huge_count = good;
  // Claims 65535 records of 12 bytes each, far more than the file holds.
  huge_count[table + 2] = huge_count[table + 3] = 0xFF;
  EXPECT_FALSE(names_of(huge_count));
  auto far_strings = good;
  far_strings[table + 4] = far_strings[table + 5] = 0xFF;
  EXPECT_FALSE(names_of(far_strings));
  auto long_string = good;
  // Only the family record is damaged. The PostScript record stays intact, but that name alone is
  // not enough for a result.
  long_string[table + 6 + 8] = long_string[table + 6 + 9] = 0xFF;
  EXPECT_FALSE(names_of(long_string));
  // Every truncation loses the strings at the end of the file.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // Even a cut of one byte, which leaves the family string whole, must give no result: the table
    // record then claims more bytes than the file has.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(names_of(cut)) << "truncated to " << n;
  }
}

TEST(FontNames, RepeatedLongStringsStopAtTheBudget) {
  // 4,000 en-US family records point at one 60 KB blank string before the real name:
  // decoding each would be 240 MB of work, so the reader gives up on the file instead.
  std::vector<std::uint8_t> blank = utf16(std::u32string(30000, U' '));
  // These records carry no bytes of their own, so "Real" sits at the very start of the string
  // storage.
  std::vector<NameRecord> records(4000, NameRecord{3, 1, 0x0409, 1, {}});
  records.push_back(win(1, U"Real"));
  auto font = face(records);
  const std::size_t table = 12 + 32 + 8;
  // "Real" is four UTF-16 units, or 8 bytes, so text appended to the file starts at storage offset
  // 8.
  const std::uint16_t real_len = 8;
  // Stops before the last record, which must keep pointing at "Real".
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    std::size_t rec = table + 6 + 12 * i;
    // The length field is at +8 and the offset field at +10. The size 60000 is 0xEA60, stored as
    // EA 60; the offset's high byte is already 0, so setting its low byte is enough.
    font[rec + 8] = std::uint8_t(blank.size() >> 8);
    font[rec + 9] = std::uint8_t(blank.size());
    font[rec + 11] = std::uint8_t(real_len);
  }
  // The appended bytes land exactly where the patched records point, since the storage so far ends
  // after the 8 bytes of "Real".
  font.insert(font.end(), blank.begin(), blank.end());
  EXPECT_FALSE(names_of(font));

  // A few such records stay within the budget and the real name is found.
  auto few = face({NameRecord{3, 1, 0x0409, 1, {}}, win(1, U"Real")});
  few[table + 6 + 8] = std::uint8_t(blank.size() >> 8);
  few[table + 6 + 9] = std::uint8_t(blank.size());
  few[table + 6 + 11] = std::uint8_t(real_len);
  few.insert(few.end(), blank.begin(), blank.end());
  EXPECT_EQ(names_of(few), (FontNames{"Real", {}}));
}

TEST(FontNames, MutatedFontsNeverYieldInvalidUtf8) {
  // The seed covers several decoding paths: BMP characters beyond ASCII, a Latin-1 Mac byte, a
  // PostScript name and a surrogate pair.
  const auto seed = collection({{win(1, U"Noto \u65E5\u672C"), mac(1, "Caf\xE9"),
                                 win(6, U"Noto-JP"), unicode(16, U"Noto \U0001F600")}});
  // A fixed seed makes each run repeat the same edits, so a reported round can be reproduced.
  std::mt19937 rng(7);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    auto bytes = seed;
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = std::uint8_t(rng());
    // About one round in four is also cut to a random length, which may be zero.
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    auto names = names_of(bytes);
    // Rejecting a damaged font is a valid outcome; the checks below apply to names that were
    // returned.
    if (!names) continue;
    // Counted because the loop would otherwise pass even if every round were rejected.
    ++parsed;
    ASSERT_TRUE(valid_utf8(names->family)) << "round " << round;
    ASSERT_FALSE(names->family.empty());
    if (names->postscript) {
      ASSERT_TRUE(valid_utf8(*names->postscript)) << "round " << round;
    }
  }
  EXPECT_GT(parsed, 1000);  // the mutations must mostly hit strings, not only headers
}

TEST(FontNames, ReadsMappedAndCopiedFilesAlike) {
  TempDir dir;
  auto font = face({win(16, U"Mapped"), win(6, U"Mapped-Bold")});
  font.resize(font.size() + 4096, 0);  // padding after the tables
  auto path = dir.write("f.ttf", std::string(font.begin(), font.end()));
  auto mapped = open_resource_file(path, 64);
  auto copied = open_resource_file(path);
  ASSERT_TRUE(mapped && copied);
  // Without this check the comparison below could run on two copied files and leave the mapped
  // path untested.
  ASSERT_TRUE(mapped->is_mapped());
  EXPECT_EQ(parse_font_names(*mapped), (FontNames{"Mapped", "Mapped-Bold"}));
  EXPECT_EQ(parse_font_names(*copied), parse_font_names(*mapped));

  // Mapped files are read through a block cache; long strings and tables across block edges
  // must read exactly as the bytes do.
  std::vector<NameRecord> records;
  // The PostScript record and its string land past the middle of a block.
  for (int i = 0; i < 350; ++i) records.push_back(win(2, U"Regular Style Name"));
  // 350 records of 12 bytes come before this one, so it starts at 52 + 6 + 4200 = 4258 in the
  // file.
  records.push_back(win(6, U"Long-PS"));
  for (int i = 0; i < 350; ++i) records.push_back(win(2, U"Regular Style Name"));
  // This long Mac family is there to be read past: the Windows family added next outranks it.
  records.push_back(mac(1, std::string(9000, 'M')));
  // Its string starts at 700 × 36 + 14 + 9000 = 34214 in the storage, which still fits the 16-bit
  // offset field.
  records.push_back(win(1, std::u32string(5000, U'W')));
  const auto big = face(records);
  ASSERT_GT(big.size(), 32u * 1024);
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    auto bytes = big;
    // Round 0 stays undamaged so that it can also be checked against known names; later rounds
    // only require both readers to agree, including on no result.
    if (round > 0) {
      for (int e = 0; e < 4; ++e) bytes[rng() % bytes.size()] = std::uint8_t(rng());
      if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
    }
    auto file = dir.write("m.ttf", std::string(bytes.begin(), bytes.end()));
    auto r = open_resource_file(file, 0);
    if (!r) continue;  // truncated to nothing
    EXPECT_EQ(parse_font_names(*r), parse_font_names(bytes)) << "round " << round;
    if (round == 0) {
      EXPECT_EQ(parse_font_names(*r), (FontNames{std::string(5000, 'W'), "Long-PS"}));
    }
  }
}

TEST(FontNames, ResolvesFilesByFamilyOrPostscriptName) {
  TempDir dir;
  auto write_font = [&](const char* file, const std::vector<NameRecord>& records) {
    auto f = face(records);
    return dir.write(file, std::string(f.begin(), f.end()));
  };
  auto b = write_font("b.ttf", {win(1, U"Shared"), win(6, U"Shared-B")});
  auto a = write_font("a.otf", {win(1, U"Shared"), win(6, U"Shared-A")});
  auto junk = dir.write("0.ttf", "not a font");
  // The list is deliberately out of order, and the junk file sorts before both fonts, so an
  // unreadable file must be skipped without ending the search.
  std::vector<std::filesystem::path> files = {b, junk, a};
  EXPECT_EQ(resolve_font_file_in(files, "shared"), a);  // sorted order, any ASCII case
  EXPECT_EQ(resolve_font_file_in(files, "SHARED-b"), b);
  EXPECT_EQ(resolve_font_file_in(files, "Shared-C"), std::nullopt);
  EXPECT_EQ(resolve_font_file_in(files, "not a font"), std::nullopt);
}

TEST(FontNames, FontIdent) {
  // ASCII letters are lowercased, digits kept, and other characters become one "_" each. An "r"
  // goes in front unless the name starts with an ASCII letter, so "3D Font" gives "r3d_font" and
  // an empty name gives "r". The literal with the stray byte is split because "\xFFb" would take
  // the "b" as a further hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Inter", "inter"},
      {"Noto Sans CJK JP", "noto_sans_cjk_jp"},
      {"SF-Pro_Display", "sf_pro_display"},
      {"3D Font", "r3d_font"},
      {"", "r"},
      {" lead", "r_lead"},
      {"Caf\u00E9", "caf_"},  // one character, one "_"
      {"\u65E5\u672C", "r__"},
      {"a\xFF"
       "b",
       "a_b"},  // a stray byte counts as one character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(font_ident(in), out) << in;
}

TEST(FontNames, ResolvesBundledFonts) {
  TempDir dir;
  auto f = face({win(1, U"Bundled Sans"), win(6, U"BundledSans-Regular")});
  auto file = dir.write("fonts/bundled.ttf", std::string(f.begin(), f.end()));
  const char* saved = std::getenv("QIV_FONT_ROOT");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("QIV_FONT_ROOT", (dir / "fonts").c_str(), 1);
  // Both lookups must run while the variable points at the temporary directory; their results are
  // kept and checked after it is restored.
  auto found = resolve_font_file("bundledsans-regular");
  auto missing = resolve_font_file("Other Sans");
  // A variable that was unset before is removed again, since setting it to an empty string would
  // not be the same state.
  if (previous)
    ::setenv("QIV_FONT_ROOT", previous->c_str(), 1);
  else
    ::unsetenv("QIV_FONT_ROOT");
  EXPECT_EQ(found, file);
  EXPECT_EQ(missing, std::nullopt);
}
