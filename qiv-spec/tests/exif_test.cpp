// EXIF blocks: finding them in each container, reading IFD0, Exif and GPS entries in both byte
// orders, value texts, the lifted orientation and date, and damaged blocks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/exif.hpp"

namespace qiv_spec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using exif::Entries;

// The values count up from 1 and are the TIFF type codes, Byte 1 to Double 12, that go straight
// into the entries. Reordering the names would change the bytes written.
enum : std::uint16_t { kByte = 1, kAscii, kShort, kLong, kRational, kSByte, kUndefined, kSShort, kSLong,
                       kSRational, kFloat, kDouble };

// Builds a TIFF-structured block: header, IFD0, then the Exif and GPS IFDs when they have
// entries (IFD0 points at them), then the values too long to sit in their entries.
struct Block {
  // Must stay the first member: Block{false} is aggregate initialisation and sets this one, giving
  // a big-endian block.
  bool little = true;
  struct Entry {
    std::uint16_t tag, type;
    // Counts values, not bytes: a rational triple has count 3 and 24 bytes. build() writes it
    // unchecked, so a test can store a count that does not fit the value.
    std::uint32_t count;
    Bytes value;  // already in the block's byte order
  };
  std::vector<Entry> ifd0, exif, gps;

  // Appends the low n bytes of v in the block's order. For 0x0112 and n = 2, little-endian gives
  // 12 01 and big-endian gives 01 12.
  void put(Bytes& b, std::uint64_t v, int n) const {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (little ? i : n - 1 - i))));
  }
  Bytes u16s(std::initializer_list<std::uint32_t> vs) const {
    Bytes b;
    for (auto v : vs) put(b, v, 2);
    return b;
  }
  // Takes 64-bit values so that size_t offsets can be listed without narrowing; the low four bytes
  // are written.
  Bytes u32s(std::initializer_list<std::uint64_t> vs) const {
    Bytes b;
    for (auto v : vs) put(b, v, 4);
    return b;
  }
  // Adds the closing NUL, which the ASCII count includes: "Canon" is stored with count 6.
  static Bytes text(std::string_view s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
  }
  Entry ascii(std::uint16_t tag, std::string_view s) const { return {tag, kAscii, std::uint32_t(s.size() + 1), text(s)}; }
  Entry short1(std::uint16_t tag, std::uint32_t v) const { return {tag, kShort, 1, u16s({v})}; }
  Entry rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) const { return {tag, kRational, 1, u32s({n, d})}; }

  // IFDs hold absolute offsets to each other and to the data area, so all sizes are worked out
  // before a byte is written. The later writes must follow the same order as these sums.
  Bytes build() const {
    // Two bytes for the entry count, 12 for each entry, and four for the offset of the next IFD.
    auto ifd_size = [](std::size_t n) { return 2 + 12 * n + 4; };
    // Each non-empty sub-IFD adds one pointer entry to IFD0. For camera() that is 6 + 2 = 8
    // entries, so IFD0 takes 102 bytes and the Exif IFD starts at 8 + 102 = 110.
    std::size_t n0 = ifd0.size() + !exif.empty() + !gps.empty();
    std::size_t exif_at = 8 + ifd_size(n0), gps_at = exif_at + (exif.empty() ? 0 : ifd_size(exif.size()));
    std::size_t data_at = gps_at + (gps.empty() ? 0 : ifd_size(gps.size()));
    Bytes head = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
    // IFD0 follows the eight-byte header directly.
    put(head, 8, 4);
    // Shared by the three IFDs, so offsets keep rising from one to the next.
    Bytes data;
    auto write_ifd = [&](Bytes& out, std::vector<Entry> entries) {
      put(out, entries.size(), 2);
      for (const auto& e : entries) {
        put(out, e.tag, 2), put(out, e.type, 2), put(out, e.count, 4);
        // A value of up to four bytes sits in the entry itself, padded with zeros after it. A
        // big-endian short is therefore in the first two bytes, as TIFF requires.
        if (e.value.size() <= 4) {
          Bytes v = e.value;
          v.resize(4, 0);
          out.insert(out.end(), v.begin(), v.end());
        } else {
          // The offset is taken before the value is appended; swapped, it would point past the
          // value.
          put(out, data_at + data.size(), 4);
          data.insert(data.end(), e.value.begin(), e.value.end());
        }
      }
      // A zero offset ends the chain of IFDs.
      put(out, 0, 4);
    };
    // The pointers go into a copy, so build() can be called repeatedly without adding them twice.
    auto zero = ifd0;
    if (!exif.empty()) zero.push_back({0x8769, kLong, 1, u32s({exif_at})});
    if (!gps.empty()) zero.push_back({0x8825, kLong, 1, u32s({gps_at})});
    write_ifd(head, zero);
    if (!exif.empty()) write_ifd(head, exif);
    if (!gps.empty()) write_ifd(head, gps);
    head.insert(head.end(), data.begin(), data.end());
    return head;
  }
};

// One block with an entry for most of the cases a reader meets: values inside and outside the
// entry, signed and unsigned, named and unnamed tags, and all three IFDs. Both byte orders must
// read as kCamera.
Block camera(bool little) {
  Block b{little};
  b.ifd0 = {b.ascii(0x010F, "Canon"), b.ascii(0x0110, "EOS R5"), b.short1(0x0112, 6),
            {0x0111, kLong, 1, b.u32s({1234})},  // StripOffsets: structural, left out
            b.rational(0x011A, 72, 1), b.ascii(0x0132, "2024:05:01 10:00:00")};
  // 0xFFFFFFFF is -1 in a signed rational, so the exposure bias reads -1/3.
  b.exif = {b.rational(0x829A, 1, 250),
            b.rational(0x829D, 28, 10),
            b.short1(0x8827, 400),
            {0x9000, kUndefined, 4, {'0', '2', '3', '2'}},
            b.ascii(0x9003, "2024:05:01 09:59:58"),
            {0x9101, kUndefined, 4, {1, 2, 3, 0}},
            {0x9204, kSRational, 1, b.u32s({0xFFFFFFFF, 3})},
            {0x9999, kShort, 1, b.u16s({7})},  // no standard name
            {0xA002, kLong, 1, b.u32s({4000})},
            {0xA003, kShort, 1, b.u16s({3000})}};
  // Tag 0 is stored last although it is the lowest, which shows that entries come back in stored
  // order and are not sorted by tag.
  b.gps = {b.ascii(0x0001, "N"), {0x0002, kRational, 3, b.u32s({51, 1, 30, 1, 1234, 100})},
           {0x0000, kByte, 4, {2, 3, 0, 0}}};
  return b;
}

// 17 of the 19 stored entries: the strip offsets and the tag 0x9999 are left out. Rationals appear
// simplified, so 28/10 is 2.8 and 1234/100 is 12.34.
const Entries kCamera = {
    {"Make", "Canon"},
    {"Model", "EOS R5"},
    {"Orientation", "6"},
    {"XResolution", "72"},
    {"DateTime", "2024:05:01 10:00:00"},
    {"ExposureTime", "1/250"},
    {"FNumber", "2.8"},
    {"ISOSpeedRatings", "400"},
    {"ExifVersion", "0232"},
    {"DateTimeOriginal", "2024:05:01 09:59:58"},
    {"ComponentsConfiguration", "1, 2, 3, 0"},
    {"ExposureBiasValue", "-1/3"},
    {"PixelXDimension", "4000"},
    {"PixelYDimension", "3000"},
    {"GPSLatitudeRef", "N"},
    {"GPSLatitude", "51, 30, 12.34"},
    {"GPSVersionID", "2, 3, 0, 0"},
};

TEST(Exif, ReadsTheThreeIfdsInStoredOrderInBothByteOrders) {
  EXPECT_EQ(exif::read_entries(camera(true).build()), kCamera);
  EXPECT_EQ(exif::read_entries(camera(false).build()), kCamera);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Adds no NUL. Text with a NUL inside has to come as a string_view with an explicit length, or it
// ends at the first one.
Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes be(std::uint32_t v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes le(std::uint32_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// The length field counts its own two bytes but not the marker, so a four-byte payload is stored
// with length 6.
Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
  return concat({{0xFF, marker}, be(static_cast<std::uint32_t>(payload.size() + 2), 2), payload});
}
// The checksum is left as zeros, so the PNG cases hold only while the reader does not verify it.
Bytes png_chunk(std::string_view type, const Bytes& data) {
  return concat({be(static_cast<std::uint32_t>(data.size()), 4), raw(type), data, {0, 0, 0, 0}});
}
// RIFF sizes are little-endian and leave out the padding byte that follows data of odd length.
Bytes webp_chunk(std::string_view type, const Bytes& data) {
  Bytes out = concat({raw(type), le(static_cast<std::uint32_t>(data.size()), 4), data});
  if (data.size() % 2) out.push_back(0);
  return out;
}

TEST(Exif, FindsTheBlockInEachContainerAndLiftsDateAndOrientation) {
  const Bytes block = camera(false).build();
  // JPEG puts this six-byte prefix before the TIFF data, and the length 6 keeps both of its NULs.
  // PNG carries the bare block, and WebP is tested with both forms.
  const Bytes exif_payload = concat({raw(std::string_view("Exif\0\0", 6)), block});
  const Bytes soi = {0xFF, 0xD8};
  const Bytes png_sig = raw("\x89PNG\r\n\x1A\n");
  const Bytes ihdr = png_chunk("IHDR", Bytes(13, 1));
  const Bytes vp8x = webp_chunk("VP8X", Bytes(10, 0));
  struct Case {
    const char* what;
    Bytes file;
    bool found;
  };
  // A block counts only in its proper place: before the scan in a JPEG and before IEND in a PNG.
  // The RIFF size of 0 in the WebP files shows that chunks are found without relying on it.
  const Case cases[] = {
      {"jpeg after APP0 and an XMP APP1",
       concat({soi, jpeg_segment(0xE0, raw("JFIF")), jpeg_segment(0xE1, raw("http://ns.adobe.com/xap/1.0/")),
               jpeg_segment(0xE1, exif_payload)}),
       true},
      {"jpeg with fill bytes", concat({soi, {0xFF, 0xFF}, jpeg_segment(0xE1, exif_payload)}), true},
      {"jpeg block after the scan", concat({soi, jpeg_segment(0xDA, raw("scan")), jpeg_segment(0xE1, exif_payload)}),
       false},
      {"png eXIf after IHDR", concat({png_sig, ihdr, png_chunk("eXIf", block), png_chunk("IEND", {})}), true},
      {"png eXIf after IEND", concat({png_sig, ihdr, png_chunk("IEND", {}), png_chunk("eXIf", block)}), false},
      {"webp EXIF after VP8X",
       concat({raw("RIFF"), le(0, 4), raw("WEBP"), vp8x, webp_chunk("EXIF", block)}), true},
      {"webp EXIF with the JPEG prefix",
       concat({raw("RIFF"), le(0, 4), raw("WEBP"), vp8x, webp_chunk("EXIF", exif_payload)}), true},
      {"tiff", block, true},
      {"gif", concat({raw("GIF89a"), block}), false},
  };
  for (const auto& c : cases) {
    // When no block is found, the empty result is passed on and must read as no entries.
    EXPECT_EQ(exif::read_entries(exif::find_block(c.file)), c.found ? kCamera : Entries{}) << c.what;
    ImageProperties props;
    // Set beforehand to show that read_into leaves properties it does not read untouched.
    props.dpi = 144;
    exif::read_into(c.file, props);
    EXPECT_EQ(props.dpi, 144) << c.what;
    EXPECT_EQ(props.orientation, c.found ? std::optional<std::uint16_t>(6) : std::nullopt) << c.what;
    // The date comes from DateTimeOriginal in the Exif IFD. DateTime in IFD0 is two seconds later,
    // so a mix-up would show.
    EXPECT_EQ(props.original_date_time, c.found ? std::optional<std::string>("2024:05:01 09:59:58") : std::nullopt)
        << c.what;
    EXPECT_EQ(props.exif, c.found ? kCamera : Entries{}) << c.what;
  }
}

TEST(Exif, OrientationIsAnUnsigned16BitDecimal) {
  // One leading plus and leading zeros are accepted, but no spaces, minus sign, fraction or list.
  // 65535 is the largest value that fits, and 65536 is refused instead of wrapping to 0.
  const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
      {"6", 6},      {"+6", 6},         {"06", 6},        {"65535", 65535}, {"65536", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"++6", std::nullopt}, {"-1", std::nullopt},
      {" 6", std::nullopt}, {"6 ", std::nullopt}, {"6.0", std::nullopt}, {"6, 1", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(exif::orientation_from_text(text), want) << text;

  // An orientation stored as text that does not parse gives none, but the entry stays.
  Block b;
  // The tag normally holds a short. Stored as text, it still gives an entry, but no orientation.
  b.ifd0 = {b.ascii(0x0112, "top-left")};
  Bytes tiff = b.build();
  ImageProperties props;
  exif::read_into(tiff, props);
  EXPECT_EQ(props.orientation, std::nullopt);
  EXPECT_EQ(props.exif, (Entries{{"Orientation", "top-left"}}));
}

// The text of one entry stored under `tag` in IFD0 (or the Exif IFD).
std::optional<std::string> value_of(Block::Entry entry, bool in_exif = false, bool little = true) {
  // For the Exif case IFD0 holds just the pointer, which is not reported, so the first entry read
  // is still the one under test. An entry the reader drops leaves the list empty and gives
  // nullopt.
  Block b{little};
  (in_exif ? b.exif : b.ifd0) = {entry};
  auto entries = exif::read_entries(b.build());
  if (entries.empty()) return std::nullopt;
  return entries[0].second;
}

TEST(Exif, ValueTexts) {
  Block b;
  // Used only to lay out the bytes of the big-endian double; value_of builds its own block from
  // the entry.
  Block be_block{false};
  std::vector<std::uint32_t> many(300, 7);
  Bytes shorts;
  for (auto v : many) b.put(shorts, v, 2);
  // Little-endian UTF-16 after the eight-byte code name: H, é, the surrogate pair D83D DE00 for
  // one character outside the basic plane, and a trailing space that the expected text lacks.
  Bytes utf16 = concat({raw(std::string_view("UNICODE\0", 8)), {'H', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, ' ', 0}});
  Bytes utf16_be = concat({raw(std::string_view("UNICODE\0", 8)), {0, 'H', 0, 0xE9}});
  struct Case {
    const char* what;
    Block::Entry entry;
    bool in_exif;
    bool little;
    std::optional<std::string> want;
  };
  // Values must already be in the byte order named by the "little" column. Rationals divide out
  // when they can: 10/2500 becomes 1/250, 300/1 becomes 300, and 2/3 becomes 0.6667. A zero
  // denominator is shown as stored, 5/0. Bytes that are not valid UTF-8 become U+FFFD, and an
  // unknown type or a count of zero gives no entry.
  const Case cases[] = {
      {"ascii up to its NUL", {0x010E, kAscii, 8, raw(std::string_view("ab\0cd\0\0\0", 8))}, false, true, "ab"},
      {"ascii without a NUL", {0x010E, kAscii, 3, raw("abc")}, false, true, "abc"},
      {"utf-8 kept", {0x010E, kAscii, 4, raw("\xC3\xA9t\xC3")}, false, true, "\xC3\xA9t\xEF\xBF\xBD"},
      {"latin-1 replaced", {0x010E, kAscii, 2, {0xE9, 0}}, false, true, "\xEF\xBF\xBD"},
      {"reduced to 1/n", b.rational(0x011A, 10, 2500), false, true, "1/250"},
      {"whole", b.rational(0x011A, 300, 1), false, true, "300"},
      {"decimal", b.rational(0x011A, 2, 3), false, true, "0.6667"},
      {"zero", b.rational(0x011A, 0, 7), false, true, "0"},
      {"zero denominator", b.rational(0x011A, 5, 0), false, true, "5/0"},
      {"negative decimal", {0x011A, kSRational, 1, b.u32s({static_cast<std::uint32_t>(-7), 2})}, false, true, "-3.5"},
      {"sshort", {0x0102, kSShort, 2, b.u16s({0xFFFF, 5})}, false, true, "-1, 5"},
      {"slong", {0x0102, kSLong, 1, b.u32s({0xFFFFFFFE})}, false, true, "-2"},
      {"sbyte", {0x0102, kSByte, 2, {0x80, 0x7F}}, false, true, "-128, 127"},
      {"float", {0x0102, kFloat, 1, b.u32s({0x3FC00000})}, false, true, "1.5"},
      {"double big-endian", {0x0102, kDouble, 1, be_block.u32s({0x40091EB8, 0x51EB851F})}, false, false, "3.14"},
      {"long lists are cut", {0x0102, kShort, 300, shorts}, false, true,
       [] {
         // The first 256 of the 300 values are written, then an ellipsis marks the cut.
         std::string s = "7";
         for (int i = 1; i < 256; ++i) s += ", 7";
         return s + ", …";
       }()},
      {"large undefined blob", {0x9101, kUndefined, 300, Bytes(300, 0x90)}, true, true, "(300 bytes)"},
      {"printable undefined with NUL padding", {0xA000, kUndefined, 6, {'0', '1', '0', '0', 0, 0}}, true, true, "0100"},
      {"ascii comment", {0x9286, kUndefined, 14, concat({raw(std::string_view("ASCII\0\0\0", 8)), raw("hi    ")})},
       true, true, "hi"},
      {"utf-16 comment", {0x9286, kUndefined, static_cast<std::uint32_t>(utf16.size()), utf16}, true, true,
       "H\xC3\xA9\xF0\x9F\x98\x80"},
      {"utf-16 comment big-endian", {0x9286, kUndefined, static_cast<std::uint32_t>(utf16_be.size()), utf16_be},
       true, false, "H\xC3\xA9"},
      {"jis comment as bytes", {0x9286, kUndefined, 9, concat({raw(std::string_view("JIS\0\0\0\0\0", 8)), {0x1B}})},
       true, true, "74, 73, 83, 0, 0, 0, 0, 0, 27"},
      {"unknown type", {0x0102, 99, 1, {1}}, false, true, std::nullopt},
      {"no values", {0x0102, kShort, 0, {}}, false, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c.entry, c.in_exif, c.little), c.want) << c.what;
}

TEST(Exif, DamagedBlocksGiveWhatCanBeReadAndNoMore) {
  Block b;
  b.ifd0 = {b.ascii(0x010F, "Canon"), b.short1(0x0112, 3)};
  // The offsets patched below follow from this layout: entries at 10 and 22, the next-IFD offset
  // at 34, Make's text at 38, and 44 bytes in all. Within an entry the type is at +2, the count at
  // +4 and the value at +8.
  const Bytes good = b.build();  // IFD0 at 8 with 2 entries; Make's text sits in the data area
  // Overwrites bytes in place and keeps the length, so the patch has to fit inside the block.
  auto patched = [&](std::size_t at, Bytes with) {
    Bytes out = good;
    std::copy(with.begin(), with.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  auto truncated = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  const Entries both = {{"Make", "Canon"}, {"Orientation", "3"}};
  const Entries orientation_only = {{"Orientation", "3"}};
  const Entries make_only = {{"Make", "Canon"}};

  // An Exif pointer that leads back to IFD0, and one past the end of the block.
  Block loop = b;
  // Offset 8 is IFD0 itself. The reader must neither loop nor list its entries a second time.
  loop.ifd0.push_back({0x8769, kLong, 1, loop.u32s({8})});
  Block exif_only;
  exif_only.exif = {exif_only.rational(0x829A, 1, 60)};
  Bytes exif_past_end = exif_only.build();
  // IFD0 starts at 8 and its single entry at 10, so the entry's value, the Exif offset, is at 18.
  std::copy_n(le(0xFFFFFFF0u, 4).begin(), 4, exif_past_end.begin() + 18);  // IFD0's one entry's value

  Block duplicate;
  // Both entries are well formed, so only their order decides that 1 is kept and 8 ignored.
  duplicate.ifd0 = {duplicate.short1(0x0112, 1), duplicate.short1(0x0112, 8)};

  struct Case {
    const char* what;
    Bytes block;
    Entries want;
  };
  // One bad entry does not spoil its neighbours: with Make's offset broken, Orientation is still
  // read. With a count of 65535 entries, just 10 bytes remain after the second one, too few for a
  // third, so reading stops with both. 0xFFFFFFFF doubles would need 34359738360 bytes, more than
  // 32 bits can hold, and the entry must be dropped rather than sized by a wrapped product.
  const Case cases[] = {
      {"intact", good, both},
      {"empty", {}, {}},
      {"header only", truncated(8), {}},
      {"bad byte order mark", patched(0, {'I', 'M'}), {}},
      {"bad magic", patched(2, {43, 0}), {}},
      {"IFD0 past the end", patched(4, {0xF0, 0xFF, 0xFF, 0xFF}), {}},
      {"IFD0 at the last byte", patched(4, le(static_cast<std::uint32_t>(good.size() - 1), 4)), {}},
      {"entry count past the end", patched(8, {0xFF, 0xFF}), both},
      {"second entry cut off", truncated(8 + 2 + 12 + 6), {}},  // Make's text lies past the cut too
      {"value offset past the end", patched(8 + 2 + 8, {0xF0, 0xFF, 0xFF, 0xFF}), orientation_only},
      {"value count past the end", patched(8 + 2 + 4, {0xFF, 0xFF, 0xFF, 0x0F}), orientation_only},
      {"count times size wraps", patched(8 + 2 + 12 + 2, {kDouble, 0, 0xFF, 0xFF, 0xFF, 0xFF}), make_only},
      {"unknown type", patched(8 + 2 + 12 + 2, {0x40, 0}), make_only},
      {"exif pointer back to IFD0", loop.build(), both},
      {"exif IFD alone", exif_only.build(), {{"ExposureTime", "1/60"}}},
      {"the first of a repeated tag", duplicate.build(), {{"Orientation", "1"}}},
      {"exif pointer past the end", exif_past_end, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(exif::read_entries(c.block), c.want) << c.what;

  // Containers whose lengths lie.
  const Bytes soi = {0xFF, 0xD8};
  // Each length is checked against the bytes that are there before the payload is used. The WebP
  // size is also odd, so adding its padding byte in 32 bits would wrap to 0.
  const std::pair<const char*, Bytes> files[] = {
      {"jpeg segment longer than the file", concat({soi, {0xFF, 0xE1, 0xFF, 0xFF}, raw("Exif")})},
      {"jpeg segment length below 2", concat({soi, {0xFF, 0xE1, 0x00, 0x01}, raw("Exif\0\0II*")})},
      {"jpeg exif prefix cut", concat({soi, {0xFF, 0xE1, 0x00, 0x06}, raw("Exif")})},
      {"png chunk longer than the file", concat({raw("\x89PNG\r\n\x1A\n"), be(0xFFFFFFF0u, 4), raw("eXIfII*\0")})},
      {"webp chunk longer than the file", concat({raw("RIFF"), le(0, 4), raw("WEBPEXIF"), le(0xFFFFFFFFu, 4), good})},
  };
  for (const auto& [what, file] : files) EXPECT_TRUE(exif::find_block(file).empty()) << what;
}

TEST(Exif, TiffSizeIsTheFirstIfdsWidthAndLength) {
  struct Case {
    const char* what;
    bool little;
    // A plain function pointer, which lambdas without captures convert to. It receives the block
    // so that values are laid out in the byte order of the case.
    std::vector<Block::Entry> (*entries)(const Block&);
    std::optional<PixelSize> want;
  };
  // Width is tag 0x0100 and length 0x0101, each a single short or long, in any mix and order.
  // Signed types and entries with two values do not count, and without both sizes there is no
  // result. For a repeated tag the largest value is taken, 16000 over 1, whereas read_entries
  // keeps the first.
  const Case cases[] = {
      {"short, little-endian", true, [](const Block& b) { return std::vector{b.short1(0x0100, 640), b.short1(0x0101, 480)}; },
       PixelSize{640, 480}},
      {"long, big-endian", false,
       [](const Block& b) {
         return std::vector<Block::Entry>{{0x0100, kLong, 1, b.u32s({16385})}, {0x0101, kLong, 1, b.u32s({70000})}};
       },
       PixelSize{16385, 70000}},
      {"mixed, big-endian", false,
       [](const Block& b) { return std::vector<Block::Entry>{b.short1(0x0101, 9000), {0x0100, kLong, 1, b.u32s({9000})}}; },
       PixelSize{9000, 9000}},
      {"a repeated tag counts at its largest", true,
       [](const Block& b) { return std::vector{b.short1(0x0100, 1), b.short1(0x0101, 1), b.short1(0x0100, 16000)}; },
       PixelSize{16000, 1}},
      {"length missing", true, [](const Block& b) { return std::vector{b.short1(0x0100, 640)}; }, std::nullopt},
      {"a signed width", true,
       [](const Block& b) {
         return std::vector<Block::Entry>{{0x0100, kSLong, 1, b.u32s({640})}, b.short1(0x0101, 480)};
       },
       std::nullopt},
      {"two widths in one entry", true,
       [](const Block& b) {
         return std::vector<Block::Entry>{{0x0100, kShort, 2, b.u16s({1, 16000})}, b.short1(0x0101, 480)};
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    Block b{c.little};
    // Assigned after the byte order is set, because the entry builders read it from the block.
    b.ifd0 = c.entries(b);
    EXPECT_EQ(exif::tiff_size(b.build()), c.want) << c.what;
  }
  Block b;
  b.ifd0 = {b.short1(0x0100, 640), b.short1(0x0101, 480)};
  const Bytes good = b.build();
  // Both values fit in their entries, so there is no data area and the block ends with the
  // next-IFD offset. Dropping 8 bytes removes that and the value of the length entry.
  EXPECT_EQ(exif::tiff_size(Bytes(good.begin(), good.end() - 8)), std::nullopt) << "IFD cut short";
  Bytes far = good;
  // Bytes 4 to 7 hold the offset of IFD0, which becomes 0xFFFFFFF0 in little-endian order.
  far[4] = 0xF0, far[5] = far[6] = far[7] = 0xFF;
  EXPECT_EQ(exif::tiff_size(far), std::nullopt) << "IFD0 past the end";
  EXPECT_EQ(exif::tiff_size(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}), std::nullopt) << "not TIFF";
}

}  // namespace
}  // namespace qiv_spec
