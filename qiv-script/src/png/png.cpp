// Sections: chunks · inflate (RFC 1950/1951) · rows and filters · pixels.
#include "qiv_script/png.hpp"

#include <algorithm>
#include <cstdlib>

namespace qiv_script {
namespace {

using qiv_script_protocol::Result;

template <class T>
Result<T> fail(std::string message) {
  return Result<T>::fail(std::move(message));
}

// PNG stores its numbers with the highest byte first. The bytes are widened before shifting, so a
// top byte of 128 or more does not run into a sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---- inflate

constexpr int kMaxBits = 15;

// A code held as two tables: how many codes each bit length has, and the symbols sorted by length
// and then by value. Consecutive code values follow that order, so decode() needs no stored codes.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// Canonical code from code lengths; false when the lengths over-subscribe the code (an
// incomplete code is allowed, as zlib allows a single distance code).
bool build(Huffman& h, const std::uint16_t* lengths, int n) {
  h.count.fill(0);
  h.symbol.assign(static_cast<std::size_t>(n), 0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  // All lengths zero means that no symbol is in use. This is accepted because a block made of
  // literals alone needs no distance code; decoding with it gives -2.
  if (h.count[0] == n) return true;
  // Counts the unused codes at each length. It doubles per bit and loses the codes taken: lengths
  // 1, 2, 2 leave 1 and then 0, while 1, 1, 1 leave -1 and are refused.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxBits + 1> offs{};
  // Gives each length its first place in the sorted table. The loop below fills the places in
  // symbol order, which keeps equal lengths sorted by value.
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
  return true;
}

// Decodes a zlib stream block by block into one growing output that also serves as the window for
// back references. The bit position carries over between blocks, so an instance is meant for one
// pass. Methods report errors as text, with an empty string for success.
class Inflater {
 public:
  explicit Inflater(std::span<const std::uint8_t> in) : in_(in) {}

  // Inflates until `out` holds at least `target` bytes or the stream ends; an error text or
  // empty.
  std::string run(std::vector<std::uint8_t>& out, std::size_t target) {
    if (in_.size() < 2) return "short image data";
    const unsigned cmf = in_[0], flg = in_[1];
    // The low four bits must name method 8, deflate, the high four a window of at most 32 KiB, and
    // the two bytes together must divide by 31. The common header 0x78 0x9C is 30876 = 31 * 996.
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) return "zlib: bad header";
    if (flg & 0x20) return "zlib: preset dictionary";
    pos_ = 2;
    bool last = false;
    // Stops as soon as enough bytes are out, so damage or truncation further on does not matter.
    // The output may run past the target by the tail of a copy or a stored block.
    while (!last && out.size() < target) {
      // The lowest bit marks the last block and the next two give its type: a value of 3 is a
      // final block with the fixed code.
      int header = bits(3);
      if (header < 0) return "short image data";
      last = header & 1;
      int type = header >> 1;
      std::string e;
      if (type == 0) e = stored(out, target);
      else if (type == 1) e = fixed(out, target);
      else if (type == 2) e = dynamic(out, target);
      else e = "inflate: invalid block type";
      if (!e.empty()) return e;
    }
    // A stream can end properly and still hold too little for the requested rows.
    return out.size() < target ? "short image data" : "";
  }

 private:
  // Takes bits from the lowest end of each byte and keeps the unused ones, fewer than 8, for the
  // next call. For byte 0x4B, bits(3) returns 3 and leaves 5 bits with value 9. A request for 0
  // bits returns 0 without reading, and -1 means the input ran out.
  int bits(int need) {
    long val = bitbuf_;
    while (bitcnt_ < need) {
      if (pos_ >= in_.size()) return -1;
      val |= static_cast<long>(in_[pos_++]) << bitcnt_;
      bitcnt_ += 8;
    }
    bitbuf_ = static_cast<int>(val >> need);
    bitcnt_ -= need;
    return static_cast<int>(val & ((1L << need) - 1));
  }

  // Reads one bit at a time, with first as the lowest code of the current length and index as its
  // place in the table. In the fixed code, 00110000 fails at 7 bits (24 codes), then at 8 bits
  // both code and first are 48, so it picks symbol[24], literal 0. Returns -1 at the end of input
  // and -2 for an unassigned code.
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      int b = bits(1);
      if (b < 0) return -1;
      code |= b;
      int count = h.count[len];
      if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -2;
  }

  // Stored data begins on a byte boundary. Fewer than 8 bits are left over at this point, so
  // clearing them skips just the padding.
  std::string stored(std::vector<std::uint8_t>& out, std::size_t target) {
    bitbuf_ = 0;
    bitcnt_ = 0;
    if (pos_ + 4 > in_.size()) return "short image data";
    unsigned len = in_[pos_] | (in_[pos_ + 1] << 8);
    unsigned nlen = in_[pos_ + 2] | (in_[pos_ + 3] << 8);
    pos_ += 4;
    // The length is followed by its complement, and a mismatch shows that the stream is damaged or
    // out of step.
    if (len != (~nlen & 0xFFFF)) return "inflate: stored block length mismatch";
    // Copies what is there, even if the block is cut short. The missing rest becomes an error just
    // when the target has not been reached.
    std::size_t take = std::min<std::size_t>(len, in_.size() - pos_);
    out.insert(out.end(), in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(pos_ + take));
    pos_ += take;
    if (take < len && out.size() < target) return "short image data";
    return "";
  }

  // Decodes symbols until the end-of-block code or the target: below 256 is a literal byte, 256
  // ends the block, and higher values start a copy from earlier output.
  std::string codes(std::vector<std::uint8_t>& out, std::size_t target, const Huffman& lencode, const Huffman& distcode) {
    static constexpr std::uint16_t kLenBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::uint16_t kLenExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::uint16_t kDistBase[] = {1,   2,   3,   4,    5,    7,    9,    13,   17,   25,
                                                  33,  49,  65,  97,   129,  193,  257,  385,  513,  769,
                                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::uint16_t kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    while (true) {
      int symbol = decode(lencode);
      if (symbol == -1) return "short image data";
      if (symbol < 0) return "inflate: invalid code";
      if (symbol < 256) {
        out.push_back(static_cast<std::uint8_t>(symbol));
      } else if (symbol == 256) {
        return "";
      } else {
        symbol -= 257;
        // The tables cover 29 length codes. The fixed code can also produce 286 and 287, which
        // have no meaning and would index past them.
        if (symbol >= 29) return "inflate: invalid length code";
        int extra = bits(kLenExtra[symbol]);
        if (extra < 0) return "short image data";
        // The base plus the extra bits gives the length: symbol 266 is entry 9, base 13 with one
        // extra bit, so 13 or 14.
        std::size_t len = kLenBase[symbol] + static_cast<std::size_t>(extra);
        int d = decode(distcode);
        if (d == -1) return "short image data";
        if (d < 0 || d >= 30) return "inflate: invalid distance code";
        int dextra = bits(kDistExtra[d]);
        if (dextra < 0) return "short image data";
        std::size_t dist = kDistBase[d] + static_cast<std::size_t>(dextra);
        // Must be checked before the subtraction, which would otherwise wrap around and read
        // outside the output.
        if (dist > out.size()) return "inflate: distance too far back";
        std::size_t from = out.size() - dist;
        // Copies byte by byte because source and destination may overlap: distance 1 with length 5
        // repeats the last byte five times. It uses an index because push_back can move the
        // buffer.
        for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
      }
      if (out.size() >= target) return "";
    }
  }

  std::string fixed(std::vector<std::uint8_t>& out, std::size_t target) {
    // Built once on first use and shared by later calls. The 30 distance codes of 5 bits leave two
    // of 32 unused; build() allows that, and decode() reports those two as invalid.
    static const auto tables = [] {
      std::pair<Huffman, Huffman> t;
      std::uint16_t lengths[288];
      int s = 0;
      for (; s < 144; ++s) lengths[s] = 8;
      for (; s < 256; ++s) lengths[s] = 9;
      for (; s < 280; ++s) lengths[s] = 7;
      for (; s < 288; ++s) lengths[s] = 8;
      build(t.first, lengths, 288);
      for (s = 0; s < 30; ++s) lengths[s] = 5;
      build(t.second, lengths, 30);
      return t;
    }();
    return codes(out, target, tables.first, tables.second);
  }

  // The block brings its own codes, which are themselves compressed: a small code over 19 symbols
  // is read first, and it decodes the lengths of the other two.
  std::string dynamic(std::vector<std::uint8_t>& out, std::size_t target) {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nlen = bits(5), ndist = bits(5), ncode = bits(4);
    if (nlen < 0 || ndist < 0 || ncode < 0) return "short image data";
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 286 || ndist > 30) return "inflate: invalid code lengths";
    // Used twice: first for the 19 small lengths, then overwritten with the real ones. This works
    // because build() has copied what it needs in between. At most 286 + 30 = 316 entries are
    // written.
    std::uint16_t lengths[320]{};
    for (int i = 0; i < ncode; ++i) {
      int b = bits(3);
      if (b < 0) return "short image data";
      lengths[kOrder[i]] = static_cast<std::uint16_t>(b);
    }
    Huffman lencode, distcode;
    if (!build(lencode, lengths, 19)) return "inflate: invalid code lengths";
    int index = 0;
    // Literal and distance lengths form one run, so a repeat may cross from the first group into
    // the second. They are split at nlen after the loop.
    while (index < nlen + ndist) {
      int symbol = decode(lencode);
      if (symbol == -1) return "short image data";
      if (symbol < 0) return "inflate: invalid code lengths";
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint16_t>(symbol);
        continue;
      }
      std::uint16_t len = 0;
      int repeat;
      if (symbol == 16) {
        // Symbol 16 repeats the previous length, and there is none at the start.
        if (index == 0) return "inflate: invalid code lengths";
        len = lengths[index - 1];
        repeat = bits(2);
        if (repeat < 0) return "short image data";
        repeat += 3;
      } else if (symbol == 17) {
        repeat = bits(3);
        if (repeat < 0) return "short image data";
        repeat += 3;
      } else {
        repeat = bits(7);
        if (repeat < 0) return "short image data";
        // Symbol 18 writes 11 to 138 zeros, and 17 above writes 3 to 10; len is still 0 for both.
        repeat += 11;
      }
      // A repeat has to fit the declared number of lengths, which also keeps the writes inside the
      // array.
      if (index + repeat > nlen + ndist) return "inflate: invalid code lengths";
      while (repeat--) lengths[index++] = len;
    }
    // Without a code for symbol 256 the block could not end.
    if (lengths[256] == 0) return "inflate: no end-of-block code";
    if (!build(lencode, lengths, nlen) || !build(distcode, lengths + nlen, ndist)) return "inflate: invalid code lengths";
    return codes(out, target, lencode, distcode);
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  int bitbuf_ = 0;
  int bitcnt_ = 0;
};

// Picks the neighbour nearest to a + b - c. Ties go to a, then b, then c, and this order must
// match the encoder's. For a = 10, b = 20, c = 15 the estimate is 15, so c is chosen.
int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// Grey has 1 channel, RGB 3 and grey with alpha 2. The default covers RGBA, the one other type
// that read() lets through.
std::size_t Png::channels() const {
  switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
  }
}

// Walks the chunks and collects the header fields and the compressed data, but does not
// decompress. Other chunk types are skipped, and a file that ends on a chunk boundary without IEND
// is accepted.
Result<Png> Png::read(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return fail<Png>("not a PNG");
  Png png;
  bool have_header = false;
  std::size_t at = 8;
  while (at < bytes.size()) {
    // A chunk has 12 bytes besides its data: length, type and checksum. This test also keeps the
    // subtraction in the next check from wrapping around.
    if (bytes.size() - at < 12) return fail<Png>("truncated PNG chunk");
    const std::uint32_t length = be32(&bytes[at]);
    if (length > bytes.size() - at - 12) return fail<Png>("truncated PNG chunk");
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const std::uint8_t* data = &bytes[at + 8];
    if (type == "IHDR") {
      if (length < 13) return fail<Png>("short IHDR");
      png.width = be32(data);
      png.height = be32(data + 4);
      png.bit_depth = data[8];
      png.color_type = data[9];
      // Interlacing is refused because pixel() expects whole rows from top to bottom.
      if (data[12] != 0) return fail<Png>("interlaced PNG");
      if (png.color_type != 0 && png.color_type != 2 && png.color_type != 4 && png.color_type != 6)
        return fail<Png>("PNG color type " + std::to_string(png.color_type));
      if (png.bit_depth != 8 && png.bit_depth != 16) return fail<Png>("PNG bit depth " + std::to_string(png.bit_depth));
      have_header = true;
    } else if (type == "IDAT") {
      if (!have_header) return fail<Png>("no IHDR");
      // The chunks are joined because they are pieces of one zlib stream, split at places that
      // have no meaning for it.
      png.idat.insert(png.idat.end(), data, data + length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (!have_header) return fail<Png>("no IHDR");
  return png;
}

// Decompresses the rows down to y, undoes their filters and reads the samples at x. Nothing is
// kept between calls, so each sample repeats this work, and a low row costs more than a high one.
Result<Png::Pixel> Png::pixel(const Png& image, std::uint32_t x, std::uint32_t y) {
  if (x >= image.width || y >= image.height)
    return fail<Pixel>("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the image");
  if (image.idat.empty()) return fail<Pixel>("empty IDAT");
  const std::size_t bpp = image.bytes_per_pixel();
  // Each row starts with a filter byte. At width 100 with 4 bytes per pixel a row takes 401 bytes,
  // so reading y = 2 needs 3 * 401 = 1203.
  const std::uint64_t row = 1 + static_cast<std::uint64_t>(image.width) * bpp;
  const std::uint64_t target = row * (static_cast<std::uint64_t>(y) + 1);
  if (target > (std::uint64_t{1} << 30)) return fail<Pixel>("PNG too large to sample");
  std::vector<std::uint8_t> raw;
  // The size comes from the file's header, so no more than 16 MiB is reserved up front; beyond
  // that the buffer grows with the data that really arrives.
  raw.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(target, std::uint64_t{1} << 24)));
  if (auto e = Inflater(image.idat).run(raw, static_cast<std::size_t>(target)); !e.empty()) return fail<Pixel>(e);
  // Undo the filters of rows 0..y in place.
  const std::size_t stride = static_cast<std::size_t>(row) - 1;
  // Rows must be undone in order from the top, because filters 2 to 4 need the finished bytes of
  // the row above.
  for (std::uint32_t r = 0; r <= y; ++r) {
    std::uint8_t* line = &raw[r * static_cast<std::size_t>(row)];
    const std::uint8_t filter = line[0];
    std::uint8_t* cur = line + 1;
    const std::uint8_t* prev = r ? cur - row : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // The neighbours are the byte one pixel to the left, the one above, and the one above that
      // left pixel. Those outside the image count as 0.
      const int a = i >= bpp ? cur[i - bpp] : 0;
      const int b = prev ? prev[i] : 0;
      const int c = prev && i >= bpp ? prev[i - bpp] : 0;
      switch (filter) {
        case 0: break;
        // Filter sums wrap at 256 through the cast: a stored 250 with a left neighbour of 10 gives
        // 4.
        case 1: cur[i] = static_cast<std::uint8_t>(cur[i] + a); break;
        case 2: cur[i] = static_cast<std::uint8_t>(cur[i] + b); break;
        // The average is taken on ints before the cast, so a + b keeps its ninth bit.
        case 3: cur[i] = static_cast<std::uint8_t>(cur[i] + ((a + b) >> 1)); break;
        case 4: cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(a, b, c)); break;
        default: return fail<Pixel>("PNG filter " + std::to_string(filter));
      }
    }
  }
  const std::uint8_t* p = &raw[y * static_cast<std::size_t>(row) + 1 + x * bpp];
  Pixel out{};
  // Samples of 16 bits are stored high byte first. Entries beyond the image's channels keep the 0
  // from the initialization.
  for (std::size_t ch = 0; ch < image.channels(); ++ch)
    out[ch] = image.bit_depth == 16 ? static_cast<std::uint16_t>((p[2 * ch] << 8) | p[2 * ch + 1]) : p[ch];
  return out;
}

// Turns samples of any accepted colour type into 8-bit RGBA. Grey is copied to all three colours,
// and a type without alpha gets 255.
Png::Rgba Png::rgba_of(const Png& image, const Pixel& px) {
  // A 16-bit sample keeps its high byte, so 0x80FF becomes 0x80.
  auto byte = [&](std::uint16_t v) { return static_cast<std::uint8_t>(image.bit_depth == 16 ? v >> 8 : v); };
  switch (image.color_type) {
    case 0: return {byte(px[0]), byte(px[0]), byte(px[0]), 255};
    case 4: return {byte(px[0]), byte(px[0]), byte(px[0]), byte(px[1])};
    case 2: return {byte(px[0]), byte(px[1]), byte(px[2]), 255};
    default: return {byte(px[0]), byte(px[1]), byte(px[2]), byte(px[3])};
  }
}

}  // namespace qiv_script
