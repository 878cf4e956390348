// EXIF blocks.
//
//   locating the block   JPEG APP1, PNG eXIf, WebP EXIF, TIFF itself
//   tag names            the standard names of IFD0, Exif and GPS tags
//   value text           ASCII, integers, rationals, floats, undefined bytes
//   the TIFF structure   header, IFD0 and the two IFDs it points to; a TIFF file's pixel size
//
// Every offset and count comes from the file: each is checked against the span before use,
// in 64-bit arithmetic so that no sum wraps. Only IFD0's two pointers are followed (no
// recursion, no next-IFD chain), and an IFD already read is not read again.
#include "qiv_spec/exif.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <numeric>

#include "qiv_spec/image.hpp"
#include "utf8.hpp"

namespace qiv_spec::exif {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kMaxEntriesPerIfd = 1024;  // TIFF allows 65535; real IFDs hold a few dozen
constexpr std::size_t kMaxValues = 256;          // values described per entry
constexpr std::size_t kMaxText = 4096;           // bytes of text per entry

// Compares against the space left instead of adding to `at`, so a huge offset cannot wrap. A
// signature cut off by the end of the data does not match.
bool has(Bytes b, std::size_t at, std::string_view sig) {
  return at <= b.size() && sig.size() <= b.size() - at && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// The byte readers here do no bounds check; the caller must know that all the bytes read lie in
// the span.
std::uint32_t be16(Bytes b, std::size_t i) { return std::uint32_t(b[i]) << 8 | b[i + 1]; }
std::uint32_t be32(Bytes b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le32(Bytes b, std::size_t i) {
  return std::uint32_t(b[i + 3]) << 24 | std::uint32_t(b[i + 2]) << 16 | std::uint32_t(b[i + 1]) << 8 | b[i];
}

// The length is given because the literal contains NULs; without it the view would end after
// "Exif".
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

// PNG and WebP blocks may or may not carry the JPEG prefix. Either way the result starts at the
// TIFF header, from which all offsets count.
Bytes without_exif_prefix(Bytes block) { return has(block, 0, kExifPrefix) ? block.subspan(6) : block; }

// ---- locating the block

Bytes jpeg_block(Bytes b) {
  // Skips the two-byte start marker; the caller has already recognised the format.
  std::size_t pos = 2;
  // The size test comes first because the unsigned subtraction would wrap for a shorter file. Four
  // bytes are a marker and its length.
  while (b.size() >= 4 && pos <= b.size() - 4) {
    if (b[pos] != 0xFF) return {};  // the header is marker after marker
    const std::uint8_t m = b[pos + 1];
    // Advancing by one byte lets the second FF be tried as the start of a marker, so any run of
    // fill bytes is passed.
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) return {};  // the scan begins: metadata comes before it
    // The length counts its own two bytes but not the marker, so the segment ends at pos + 2 +
    // length.
    const std::size_t length = be16(b, pos + 2);
    if (length < 2 || length > b.size() - pos - 2) return {};
    // The payload starts at pos + 4, and dropping the six prefix bytes gives pos + 10 and length -
    // 8, which cannot go below zero once the prefix has matched. An APP1 segment with other
    // content, such as XMP, is skipped.
    if (m == 0xE1 && has(b.subspan(pos + 4, length - 2), 0, kExifPrefix)) return b.subspan(pos + 10, length - 8);
    pos += 2 + length;
  }
  return {};
}

Bytes png_block(Bytes b) {
  // Past the eight-byte signature. Each chunk has 12 bytes besides its data: length, type and a
  // checksum, which is not verified.
  std::size_t pos = 8;
  while (b.size() >= 12 && pos <= b.size() - 12) {
    const std::uint64_t length = be32(b, pos);
    if (length > b.size() - pos - 12) return {};
    if (has(b, pos + 4, "eXIf")) return without_exif_prefix(b.subspan(pos + 8, length));
    if (has(b, pos + 4, "IEND")) return {};
    pos += 12 + length;
  }
  return {};
}

Bytes webp_block(Bytes b) {
  // Past "RIFF", the file size and "WEBP". WebP chunks have the name first and then a
  // little-endian length, the reverse of PNG.
  std::size_t pos = 12;
  while (b.size() >= 8 && pos <= b.size() - 8) {
    const std::uint64_t length = le32(b, pos + 4);
    if (length > b.size() - pos - 8) return {};
    if (has(b, pos, "EXIF")) return without_exif_prefix(b.subspan(pos + 8, length));
    // A chunk of 5 bytes advances by 8 + 5 + 1 = 14. If the padding byte is missing at the end of
    // the file, pos passes the end and the loop condition stops.
    pos += 8 + length + (length & 1);  // chunks are padded to an even size
  }
  return {};
}

// ---- tag names

enum class Ifd : std::uint8_t { Zero, Exif, Gps };

// One row of the name table. Tag numbers are only meaningful within their IFD, so both together
// form the key.
struct Tag {
  Ifd ifd;
  std::uint16_t tag;
  std::string_view name;
};

// Sorted by (IFD, tag) for the binary search. IFD0 holds the descriptive TIFF tags only; the
// structural ones (strips, tiles, sub-files) say nothing about the picture.
constexpr Tag kTags[] = {
    {Ifd::Zero, 0x0100, "ImageWidth"},
    {Ifd::Zero, 0x0101, "ImageLength"},
    {Ifd::Zero, 0x0102, "BitsPerSample"},
    {Ifd::Zero, 0x0103, "Compression"},
    {Ifd::Zero, 0x0106, "PhotometricInterpretation"},
    {Ifd::Zero, 0x010E, "ImageDescription"},
    {Ifd::Zero, 0x010F, "Make"},
    {Ifd::Zero, 0x0110, "Model"},
    {Ifd::Zero, 0x0112, "Orientation"},
    {Ifd::Zero, 0x0115, "SamplesPerPixel"},
    {Ifd::Zero, 0x011A, "XResolution"},
    {Ifd::Zero, 0x011B, "YResolution"},
    {Ifd::Zero, 0x011C, "PlanarConfiguration"},
    {Ifd::Zero, 0x0128, "ResolutionUnit"},
    {Ifd::Zero, 0x0131, "Software"},
    {Ifd::Zero, 0x0132, "DateTime"},
    {Ifd::Zero, 0x013B, "Artist"},
    {Ifd::Zero, 0x013E, "WhitePoint"},
    {Ifd::Zero, 0x013F, "PrimaryChromaticities"},
    {Ifd::Zero, 0x0211, "YCbCrCoefficients"},
    {Ifd::Zero, 0x0212, "YCbCrSubSampling"},
    {Ifd::Zero, 0x0213, "YCbCrPositioning"},
    {Ifd::Zero, 0x0214, "ReferenceBlackWhite"},
    {Ifd::Zero, 0x8298, "Copyright"},
    {Ifd::Exif, 0x829A, "ExposureTime"},
    {Ifd::Exif, 0x829D, "FNumber"},
    {Ifd::Exif, 0x8822, "ExposureProgram"},
    {Ifd::Exif, 0x8824, "SpectralSensitivity"},
    {Ifd::Exif, 0x8827, "ISOSpeedRatings"},
    {Ifd::Exif, 0x8828, "OECF"},
    {Ifd::Exif, 0x8830, "SensitivityType"},
    {Ifd::Exif, 0x8831, "StandardOutputSensitivity"},
    {Ifd::Exif, 0x8832, "RecommendedExposureIndex"},
    {Ifd::Exif, 0x8833, "ISOSpeed"},
    {Ifd::Exif, 0x8834, "ISOSpeedLatitudeyyy"},
    {Ifd::Exif, 0x8835, "ISOSpeedLatitudezzz"},
    {Ifd::Exif, 0x9000, "ExifVersion"},
    {Ifd::Exif, 0x9003, "DateTimeOriginal"},
    {Ifd::Exif, 0x9004, "DateTimeDigitized"},
    {Ifd::Exif, 0x9010, "OffsetTime"},
    {Ifd::Exif, 0x9011, "OffsetTimeOriginal"},
    {Ifd::Exif, 0x9012, "OffsetTimeDigitized"},
    {Ifd::Exif, 0x9101, "ComponentsConfiguration"},
    {Ifd::Exif, 0x9102, "CompressedBitsPerPixel"},
    {Ifd::Exif, 0x9201, "ShutterSpeedValue"},
    {Ifd::Exif, 0x9202, "ApertureValue"},
    {Ifd::Exif, 0x9203, "BrightnessValue"},
    {Ifd::Exif, 0x9204, "ExposureBiasValue"},
    {Ifd::Exif, 0x9205, "MaxApertureValue"},
    {Ifd::Exif, 0x9206, "SubjectDistance"},
    {Ifd::Exif, 0x9207, "MeteringMode"},
    {Ifd::Exif, 0x9208, "LightSource"},
    {Ifd::Exif, 0x9209, "Flash"},
    {Ifd::Exif, 0x920A, "FocalLength"},
    {Ifd::Exif, 0x9214, "SubjectArea"},
    {Ifd::Exif, 0x9286, "UserComment"},
    {Ifd::Exif, 0x9290, "SubsecTime"},
    {Ifd::Exif, 0x9291, "SubsecTimeOriginal"},
    {Ifd::Exif, 0x9292, "SubsecTimeDigitized"},
    {Ifd::Exif, 0x9400, "Temperature"},
    {Ifd::Exif, 0x9401, "Humidity"},
    {Ifd::Exif, 0x9402, "Pressure"},
    {Ifd::Exif, 0x9403, "WaterDepth"},
    {Ifd::Exif, 0x9404, "Acceleration"},
    {Ifd::Exif, 0x9405, "CameraElevationAngle"},
    {Ifd::Exif, 0xA000, "FlashpixVersion"},
    {Ifd::Exif, 0xA001, "ColorSpace"},
    {Ifd::Exif, 0xA002, "PixelXDimension"},
    {Ifd::Exif, 0xA003, "PixelYDimension"},
    {Ifd::Exif, 0xA004, "RelatedSoundFile"},
    {Ifd::Exif, 0xA20B, "FlashEnergy"},
    {Ifd::Exif, 0xA20C, "SpatialFrequencyResponse"},
    {Ifd::Exif, 0xA20E, "FocalPlaneXResolution"},
    {Ifd::Exif, 0xA20F, "FocalPlaneYResolution"},
    {Ifd::Exif, 0xA210, "FocalPlaneResolutionUnit"},
    {Ifd::Exif, 0xA214, "SubjectLocation"},
    {Ifd::Exif, 0xA215, "ExposureIndex"},
    {Ifd::Exif, 0xA217, "SensingMethod"},
    {Ifd::Exif, 0xA300, "FileSource"},
    {Ifd::Exif, 0xA301, "SceneType"},
    {Ifd::Exif, 0xA302, "CFAPattern"},
    {Ifd::Exif, 0xA401, "CustomRendered"},
    {Ifd::Exif, 0xA402, "ExposureMode"},
    {Ifd::Exif, 0xA403, "WhiteBalance"},
    {Ifd::Exif, 0xA404, "DigitalZoomRatio"},
    {Ifd::Exif, 0xA405, "FocalLengthIn35mmFilm"},
    {Ifd::Exif, 0xA406, "SceneCaptureType"},
    {Ifd::Exif, 0xA407, "GainControl"},
    {Ifd::Exif, 0xA408, "Contrast"},
    {Ifd::Exif, 0xA409, "Saturation"},
    {Ifd::Exif, 0xA40A, "Sharpness"},
    {Ifd::Exif, 0xA40B, "DeviceSettingDescription"},
    {Ifd::Exif, 0xA40C, "SubjectDistanceRange"},
    {Ifd::Exif, 0xA420, "ImageUniqueID"},
    {Ifd::Exif, 0xA430, "CameraOwnerName"},
    {Ifd::Exif, 0xA431, "BodySerialNumber"},
    {Ifd::Exif, 0xA432, "LensSpecification"},
    {Ifd::Exif, 0xA433, "LensMake"},
    {Ifd::Exif, 0xA434, "LensModel"},
    {Ifd::Exif, 0xA435, "LensSerialNumber"},
    {Ifd::Exif, 0xA460, "CompositeImage"},
    {Ifd::Exif, 0xA461, "SourceImageNumberOfCompositeImage"},
    {Ifd::Exif, 0xA462, "SourceExposureTimesOfCompositeImage"},
    {Ifd::Exif, 0xA500, "Gamma"},
    {Ifd::Gps, 0x0000, "GPSVersionID"},
    {Ifd::Gps, 0x0001, "GPSLatitudeRef"},
    {Ifd::Gps, 0x0002, "GPSLatitude"},
    {Ifd::Gps, 0x0003, "GPSLongitudeRef"},
    {Ifd::Gps, 0x0004, "GPSLongitude"},
    {Ifd::Gps, 0x0005, "GPSAltitudeRef"},
    {Ifd::Gps, 0x0006, "GPSAltitude"},
    {Ifd::Gps, 0x0007, "GPSTimeStamp"},
    {Ifd::Gps, 0x0008, "GPSSatellites"},
    {Ifd::Gps, 0x0009, "GPSStatus"},
    {Ifd::Gps, 0x000A, "GPSMeasureMode"},
    {Ifd::Gps, 0x000B, "GPSDOP"},
    {Ifd::Gps, 0x000C, "GPSSpeedRef"},
    {Ifd::Gps, 0x000D, "GPSSpeed"},
    {Ifd::Gps, 0x000E, "GPSTrackRef"},
    {Ifd::Gps, 0x000F, "GPSTrack"},
    {Ifd::Gps, 0x0010, "GPSImgDirectionRef"},
    {Ifd::Gps, 0x0011, "GPSImgDirection"},
    {Ifd::Gps, 0x0012, "GPSMapDatum"},
    {Ifd::Gps, 0x0013, "GPSDestLatitudeRef"},
    {Ifd::Gps, 0x0014, "GPSDestLatitude"},
    {Ifd::Gps, 0x0015, "GPSDestLongitudeRef"},
    {Ifd::Gps, 0x0016, "GPSDestLongitude"},
    {Ifd::Gps, 0x0017, "GPSDestBearingRef"},
    {Ifd::Gps, 0x0018, "GPSDestBearing"},
    {Ifd::Gps, 0x0019, "GPSDestDistanceRef"},
    {Ifd::Gps, 0x001A, "GPSDestDistance"},
    {Ifd::Gps, 0x001B, "GPSProcessingMethod"},
    {Ifd::Gps, 0x001C, "GPSAreaInformation"},
    {Ifd::Gps, 0x001D, "GPSDateStamp"},
    {Ifd::Gps, 0x001E, "GPSDifferential"},
    {Ifd::Gps, 0x001F, "GPSHPositioningError"},
};

constexpr bool tag_before(const Tag& a, const Tag& b) { return a.ifd != b.ifd ? a.ifd < b.ifd : a.tag < b.tag; }
// A row added out of order stops the build; otherwise the binary search would silently miss tags.
static_assert(std::is_sorted(std::begin(kTags), std::end(kTags), tag_before));

// Index into kTags, or none.
std::optional<std::size_t> tag_index(Ifd ifd, std::uint16_t tag) {
  // The name stays empty because tag_before does not look at it.
  const Tag key{ifd, tag, {}};
  const auto* it = std::lower_bound(std::begin(kTags), std::end(kTags), key, tag_before);
  // The search stops at the first row not before the key, which may be another tag: 0x0104 in IFD0
  // lands on 0x0106. Hence the check for an exact match.
  if (it == std::end(kTags) || it->ifd != ifd || it->tag != tag) return std::nullopt;
  return static_cast<std::size_t>(it - std::begin(kTags));
}

// Tags whose undefined bytes begin with an 8-byte character code.
bool character_coded(Ifd ifd, std::uint16_t tag) {
  // UserComment, GPSProcessingMethod and GPSAreaInformation.
  return (ifd == Ifd::Exif && tag == 0x9286) || (ifd == Ifd::Gps && (tag == 0x001B || tag == 0x001C));
}

// ---- value text

enum Type : std::uint16_t {
  // The numbers 1 to 13 are the codes stored in the file, so the order must not change; type_size
  // is indexed by them.
  kByte = 1, kAscii, kShort, kLong, kRational, kSByte, kUndefined, kSShort, kSLong, kSRational, kFloat, kDouble, kIfd
};

// Bytes per single value. Code 0 and codes above 13 give 0, which describe takes as an unknown
// type.
std::size_t type_size(std::uint16_t type) {
  static constexpr std::array<std::uint8_t, 14> sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizes.size() ? sizes[type] : 0;
}

using detail::append_utf8;

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at b[i], 0 when there is none.
std::size_t utf8_length(Bytes b, std::size_t i) {
  // i must lie inside b; this first read is not checked.
  const std::uint8_t lead = b[i];
  std::size_t len;
  char32_t c;
  if (lead < 0x80) return 1;
  // C0, C1 and F5 upwards are left out because no well-formed sequence starts with them.
  if (lead >= 0xC2 && lead <= 0xDF) len = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4, c = lead & 0x07;
  else return 0;
  if (len > b.size() - i) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b[i + k] & 0x3F);
  }
  // Refuses overlong forms, values above 10FFFF and surrogates. E0 80 80, for instance, decodes to
  // 0, which does not need three bytes.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return len;
}

// Text up to the first NUL and at most kMaxText bytes; bytes that are not UTF-8 (most writers
// put Latin-1 or UTF-8 in "ASCII" fields) become U+FFFD, so the text is always valid UTF-8.
std::string text_of(Bytes b) {
  // Cutting to the limit first also bounds the search for the NUL. A character split by the cut
  // turns into replacement characters.
  b = b.first(std::min(b.size(), kMaxText));
  b = b.first(static_cast<std::size_t>(std::find(b.begin(), b.end(), std::uint8_t{0}) - b.begin()));
  std::string out;
  for (std::size_t i = 0; i < b.size();) {
    if (std::size_t len = utf8_length(b, i)) {
      out.append(reinterpret_cast<const char*>(b.data() + i), len);
      i += len;
    } else {
      // Only one byte is given up, so reading resumes at the very next one: a Latin-1 E9 followed
      // by "a" becomes U+FFFD and "a". A replacement takes three bytes, so the result can be
      // longer than the input.
      append_utf8(out, kReplacement);
      ++i;
    }
  }
  return out;
}

void trim_trailing_spaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Prints 8-bit types as numbers, not characters, and does not depend on the locale. Floats come
// out as the shortest text that reads back the same.
template <typename T>
void append_number(std::string& out, T value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc()) out.append(buf, end);
}

// "1/250" when the reduced numerator is ±1, a whole number when the denominator reduces to 1,
// otherwise a decimal with at most four places ("2.8", "0.6667"). A zero denominator keeps the
// stored pair ("5/0").
void append_rational(std::string& out, std::int64_t num, std::int64_t den) {
  if (den == 0) {
    append_number(out, num);
    out += "/0";
    return;
  }
  // Moves the sign to the numerator. The callers pass 32-bit values, so the negation cannot
  // overflow.
  if (den < 0) num = -num, den = -den;
  // Never 0, because den is not 0 here. A zero numerator gives g = den, so 0/10 becomes 0/1 and
  // prints as "0".
  const std::int64_t g = std::gcd(num, den);
  num /= g, den /= g;
  if (den == 1) return append_number(out, num);
  if (num == 1 || num == -1) {
    append_number(out, num);
    out += '/';
    return append_number(out, den);
  }
  // 28/10 is reduced to 14/5, printed as "2.8000" and trimmed to "2.8".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(num) / static_cast<double>(den),
                                 std::chars_format::fixed, 4);
  if (ec != std::errc()) return;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  while (text.back() == '0') text.remove_suffix(1);
  // Reached when all four places were zero: 100001/100000 prints as "1.0000" and ends as "1".
  if (text.back() == '.') text.remove_suffix(1);
  // A tiny negative such as -3/100000 rounds to "-0.0000", which trims to "-0".
  if (text == "-0") text = "0";
  out += text;
}

// The block with its byte order. Offsets count from the start of b, and the readers do not check
// them, so every access needs a fits test or a known bound first.
struct Reader {
  Bytes b;
  bool little = true;

  // Takes 64-bit arguments and subtracts only after the first test, so no offset and length from
  // the file can wrap.
  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::uint16_t u16(std::size_t i) const {
    return static_cast<std::uint16_t>(little ? (b[i + 1] << 8 | b[i]) : (b[i] << 8 | b[i + 1]));
  }
  std::uint32_t u32(std::size_t i) const {
    return little ? std::uint32_t(u16(i + 2)) << 16 | u16(i) : std::uint32_t(u16(i)) << 16 | u16(i + 2);
  }
  std::uint64_t u64(std::size_t i) const {
    return little ? std::uint64_t(u32(i + 4)) << 32 | u32(i) : std::uint64_t(u32(i)) << 32 | u32(i + 4);
  }

  // The text of an 8-byte character code and what follows: ASCII, UTF-16 in the block's byte
  // order, or an undefined code holding ASCII. Other codes (JIS) give none.
  std::optional<std::string> coded_text(Bytes v) const {
    // Too short for a code: describe then goes on to treat the value as ordinary undefined bytes.
    if (v.size() < 8) return std::nullopt;
    const Bytes body = v.subspan(8);
    std::string out;
    if (has(v, 0, std::string_view("ASCII\0\0\0", 8)) || has(v, 0, std::string_view("\0\0\0\0\0\0\0\0", 8))) {
      out = text_of(body);
    } else if (has(v, 0, std::string_view("UNICODE\0", 8))) {
      // A reader over the text alone, so that its positions start at 0 while the byte order stays
      // that of the block.
      const Reader units{body, little};
      // An odd last byte is ignored. The limit is tested before each character, so the text may
      // exceed it by a few bytes.
      for (std::size_t i = 0; i + 1 < body.size() && out.size() < kMaxText; i += 2) {
        char32_t c = units.u16(i);
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < body.size()) {
          const char32_t low = units.u16(i + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of 2 skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        // A surrogate still present here had no partner and cannot be written as UTF-8.
        append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
      }
    } else {
      return std::nullopt;
    }
    trim_trailing_spaces(out);  // comments are often a space-padded fixed-size field
    return out;
  }

  // Appends the one value at `at`, whose bytes describe has already checked. Signed types are read
  // unsigned and then cast at the same width, so the byte FF prints as -1.
  void append_value(std::string& out, std::uint16_t type, std::size_t at) const {
    switch (type) {
      case kByte: return append_number(out, b[at]);
      case kSByte: return append_number(out, static_cast<std::int8_t>(b[at]));
      case kShort: return append_number(out, u16(at));
      case kSShort: return append_number(out, static_cast<std::int16_t>(u16(at)));
      case kLong:
      case kIfd: return append_number(out, u32(at));
      case kSLong: return append_number(out, static_cast<std::int32_t>(u32(at)));
      // The unsigned parts widen to 64 bits, so values of 2^31 and more stay positive.
      case kRational: return append_rational(out, u32(at), u32(at + 4));
      case kSRational:
        return append_rational(out, static_cast<std::int32_t>(u32(at)), static_cast<std::int32_t>(u32(at + 4)));
      case kFloat: {
        float f;
        const std::uint32_t raw = u32(at);
        // u32 has already applied the file's byte order; the copy only reinterprets the bits as a
        // float.
        std::memcpy(&f, &raw, sizeof f);
        return append_number(out, f);
      }
      case kDouble: {
        double d;
        const std::uint64_t raw = u64(at);
        std::memcpy(&d, &raw, sizeof d);
        return append_number(out, d);
      }
      default: return;
    }
  }

  // The text of the entry at `entry`, or none when its type is unknown, it holds no value or
  // its value lies outside the block.
  std::optional<std::string> describe(Ifd ifd, std::size_t entry) const {
    // An entry has 12 bytes: tag (2), type (2), count (4) and a value field (4). The caller must
    // make sure they lie in the block.
    const std::uint16_t tag = u16(entry), type = u16(entry + 2);
    const std::uint64_t count = u32(entry + 4);
    const std::size_t size = type_size(type);
    if (size == 0 || count == 0) return std::nullopt;
    const std::uint64_t total = count * size;  // at most 2^35: no wrap
    // Values of up to four bytes sit in the entry itself, otherwise the field holds their offset:
    // two shorts are inline, one rational (8 bytes) is elsewhere.
    const std::uint64_t at = total <= 4 ? entry + 8 : u32(entry + 8);
    if (!fits(at, total)) return std::nullopt;
    const Bytes v = b.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(total));

    if (type == kAscii) return text_of(v);
    if (type == kUndefined) {
      if (character_coded(ifd, tag))
        if (auto text = coded_text(v)) return text;
      // A field over the text limit is replaced by an empty span, which skips the ASCII test; it
      // then shows only its size, as in "(5000 bytes)".
      Bytes trimmed = v.size() <= kMaxText ? v : Bytes{};
      while (!trimmed.empty() && trimmed.back() == 0) trimmed = trimmed.first(trimmed.size() - 1);
      // Versions ("0232") and other undefined fields that hold plain ASCII read as text.
      if (!trimmed.empty() &&
          std::all_of(trimmed.begin(), trimmed.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
        return std::string(trimmed.begin(), trimmed.end());
      // Shorter binary fields go on to the list below, so the bytes 01 02 03 00 read "1, 2, 3, 0".
      if (count > kMaxValues) return "(" + std::to_string(count) + " bytes)";
    }
    std::string out;
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxValues));
    for (std::size_t i = 0; i < shown; ++i) {
      if (i) out += ", ";
      // append_value has no case for undefined bytes, so they are passed as plain bytes.
      append_value(out, type == kUndefined ? std::uint16_t{kByte} : type, static_cast<std::size_t>(at) + i * size);
    }
    // Marks a cut list: 300 shorts give 256 numbers and the ellipsis.
    if (count > shown) out += ", …";
    return out;
  }
};

// ---- the TIFF structure

struct Walk {
  // Held by reference, so the reader must outlive the walk.
  const Reader& r;
  Entries out;
  // One flag per row of kTags; once a tag has given a text, later entries with the same tag are
  // dropped.
  std::array<bool, std::size(kTags)> seen{};
  // Filled while IFD0 is read; 0 means there is no pointer.
  std::uint32_t exif_ifd = 0, gps_ifd = 0;

  // Appends the named, readable entries of one IFD in file order. An offset outside the block adds
  // nothing.
  void read_ifd(std::uint32_t offset, Ifd ifd) {
    if (!r.fits(offset, 2)) return;
    std::size_t count = r.u16(offset);
    // A truncated IFD gives the entries that are there.
    count = std::min<std::size_t>({count, kMaxEntriesPerIfd, (r.b.size() - offset - 2) / 12});
    for (std::size_t i = 0; i < count; ++i) {
      // In range for all 12 bytes, as the count was capped to the whole entries that fit after the
      // offset.
      const std::size_t entry = offset + 2 + 12 * i;
      const std::uint16_t tag = r.u16(entry), type = r.u16(entry + 2);
      if (ifd == Ifd::Zero && (tag == 0x8769 || tag == 0x8825)) {
        // Only a single 32-bit value is accepted as a pointer; if there are several, the last
        // wins. A malformed one is skipped too and does not appear among the entries.
        if ((type == kLong || type == kIfd) && r.u32(entry + 4) == 1) (tag == 0x8769 ? exif_ifd : gps_ifd) = r.u32(entry + 8);
        continue;
      }
      auto index = tag_index(ifd, tag);
      if (!index || seen[*index]) continue;
      if (auto text = r.describe(ifd, entry)) {
        // Set only after a text was obtained, so a broken entry does not block a good duplicate
        // further on.
        seen[*index] = true;
        out.emplace_back(std::string(kTags[*index].name), std::move(*text));
      }
    }
  }
};

}  // namespace

// Returns a view into the caller's file, not a copy, so the file must stay alive while it is used.
// Empty means an unsupported format or no block. A TIFF file is its own block, because its offsets
// count from the start of the file.
std::span<const std::uint8_t> find_block(std::span<const std::uint8_t> file) {
  auto format = image_format::sniff(file);
  if (!format) return {};
  switch (*format) {
    case ImageFormat::Jpeg: return jpeg_block(file);
    case ImageFormat::Png: return png_block(file);
    case ImageFormat::Webp: return webp_block(file);
    case ImageFormat::Tiff: return file;
    default: return {};
  }
}

namespace {

// A reader of the block's byte order, when the block begins with a TIFF header.
std::optional<Reader> tiff_reader(Bytes block) {
  // Eight bytes hold the byte order mark, the number 42 and the offset of IFD0, so callers can
  // read u32(4) without another check.
  if (block.size() < 8) return std::nullopt;
  Reader r{block};
  if (has(block, 0, "MM")) r.little = false;
  else if (!has(block, 0, "II")) return std::nullopt;
  // Read in the byte order just chosen, so a mark that does not fit the data is refused.
  if (r.u16(2) != 42) return std::nullopt;
  return r;
}

}  // namespace

// Entries come in the order IFD0, Exif, GPS. Exif and GPS must come second because reading IFD0 is
// what finds their offsets. A block without a TIFF header gives an empty list.
Entries read_entries(std::span<const std::uint8_t> block) {
  auto reader = tiff_reader(block);
  if (!reader) return {};
  const Reader& r = *reader;
  Walk walk{r};
  const std::uint32_t ifd0 = r.u32(4);
  walk.read_ifd(ifd0, Ifd::Zero);
  // Each pointer is read once, and never back into an IFD already read.
  if (walk.exif_ifd && walk.exif_ifd != ifd0) walk.read_ifd(walk.exif_ifd, Ifd::Exif);
  if (walk.gps_ifd && walk.gps_ifd != ifd0 && walk.gps_ifd != walk.exif_ifd) walk.read_ifd(walk.gps_ifd, Ifd::Gps);
  return std::move(walk.out);
}

// Reads the size from IFD0 alone and is stricter than read_entries: a truncated IFD or a malformed
// size entry gives no size, not a partial result.
std::optional<PixelSize> tiff_size(std::span<const std::uint8_t> file) {
  auto reader = tiff_reader(file);
  if (!reader) return std::nullopt;
  const Reader& r = *reader;
  const std::uint32_t ifd0 = r.u32(4);
  if (!r.fits(ifd0, 2)) return std::nullopt;
  const std::size_t stored = r.u16(ifd0);
  // Checks the whole table at once, which lets the loop read every entry without further tests.
  if (!r.fits(std::uint64_t{ifd0} + 2, 12 * std::uint64_t{stored})) return std::nullopt;
  std::optional<std::uint32_t> side[2];  // ImageWidth, ImageLength
  for (std::size_t i = 0; i < stored; ++i) {
    const std::size_t entry = ifd0 + 2 + 12 * i;
    const std::uint16_t tag = r.u16(entry);
    if (tag != 0x0100 && tag != 0x0101) continue;
    const std::uint16_t type = r.u16(entry + 2);
    if ((type != kShort && type != kLong) || r.u32(entry + 4) != 1) return std::nullopt;
    // A short fills only the first two bytes of the field. Read as 32 bits in a big-endian file, a
    // width of 100 would come out as 6553600.
    const std::uint32_t value = type == kShort ? r.u16(entry + 8) : r.u32(entry + 8);
    auto& slot = side[tag - 0x0100];
    // When a tag is repeated, the larger value counts.
    slot = std::max(slot.value_or(0), value);
  }
  if (!side[0] || !side[1]) return std::nullopt;
  return PixelSize{*side[0], *side[1]};
}

// Accepts a whole decimal number with one optional plus sign, which from_chars itself would
// refuse. "6" gives 6; "6, 1", "-1" and 70000, which overflows 16 bits, give none. The value is
// not limited to the range of EXIF orientations.
std::optional<std::uint16_t> orientation_from_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Leaves the properties untouched when the file yields no entries. Otherwise an orientation that
// is not a plain number resets the field to none.
void read_into(std::span<const std::uint8_t> file, ImageProperties& properties) {
  Entries entries = read_entries(find_block(file));
  if (entries.empty()) return;
  for (const auto& [key, value] : entries) {
    if (key == "DateTimeOriginal") properties.original_date_time = value;
    else if (key == "Orientation") properties.orientation = orientation_from_text(value);
  }
  // Moved last, because the loop above still reads the texts and copies from them.
  properties.exif = std::move(entries);
}

}  // namespace qiv_spec::exif
