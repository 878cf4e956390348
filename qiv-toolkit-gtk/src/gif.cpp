// GIF89a writing.
//
//   palette   the image's own colours, or a median cut over a 5-bit-per-channel histogram
//   mapping   each pixel to its palette index (nearest colour, cached per 6-bit cell)
//   LZW       variable code size from min + 1 to 12 bits, a clear code when the table is full
//   file      header, global palette, transparency extension, one image, trailer
#include "gif.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>

namespace qiv_toolkit_gtk::gif {
namespace {

using Colour = std::uint32_t;  // 0xRRGGBB

constexpr Colour kClear = 0xFFFFFFFF;  // a transparent pixel: no 24-bit colour has this value
constexpr std::size_t kMaxColours = 256;

struct Scan {
  bool transparent = false;
  bool many = false;            // more colours than the palette holds beside the transparent one
  std::vector<Colour> colours;  // in order of first use, when not many
};

// Calls f(colour) for every pixel in row order; kClear for those with alpha below 128.
template <typename F>
void each_pixel(const Pixels& p, F&& f) {
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* px = p.data + static_cast<std::ptrdiff_t>(y) * p.rowstride;
    for (int x = 0; x < p.width; ++x, px += p.channels)
      f(p.channels == 4 && px[3] < 128 ? kClear : Colour(px[0]) << 16 | Colour(px[1]) << 8 | px[2]);
  }
}

Scan scan(const Pixels& p) {
  Scan s;
  std::unordered_map<Colour, bool> seen;
  bool overflow = false;
  Colour last = kClear;
  each_pixel(p, [&](Colour c) {
    if (c == kClear) {
      s.transparent = true;
      return;
    }
    if (overflow || c == last) return;
    last = c;
    if (seen.emplace(c, true).second) {
      if (s.colours.size() == kMaxColours) overflow = true;
      else s.colours.push_back(c);
    }
  });
  s.many = overflow || s.colours.size() + s.transparent > kMaxColours;
  if (s.many) s.colours.clear();
  return s;
}

// ---- median cut

struct Cell {
  std::uint64_t count = 0;
  std::array<std::uint64_t, 3> sum{}, squares{};
};

struct Box {
  std::size_t begin = 0, end = 0;  // into the list of occupied cells
  std::uint64_t count = 0;
  std::array<double, 3> error{};  // per channel: sum of squared distances from the mean
  std::array<std::uint64_t, 3> sum{};
  double total() const { return error[0] + error[1] + error[2]; }
};

int channel_of(Colour c, int axis) { return static_cast<int>(c >> (16 - 8 * axis)) & 0xFF; }
int cell_coordinate(std::uint16_t cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; }

std::vector<Colour> median_cut(const Pixels& p, std::size_t limit) {
  std::vector<Cell> cells(1 << 15);
  each_pixel(p, [&](Colour c) {
    if (c == kClear) return;
    const int r = channel_of(c, 0), g = channel_of(c, 1), b = channel_of(c, 2);
    Cell& cell = cells[static_cast<std::size_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
    ++cell.count;
    for (int a = 0; a < 3; ++a) {
      const std::uint64_t v = static_cast<std::uint64_t>(channel_of(c, a));
      cell.sum[a] += v;
      cell.squares[a] += v * v;
    }
  });
  std::vector<std::uint16_t> occupied;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i].count) occupied.push_back(static_cast<std::uint16_t>(i));
  if (occupied.empty()) return {};

  auto make_box = [&](std::size_t begin, std::size_t end) {
    Box box{begin, end};
    std::array<std::uint64_t, 3> squares{};
    for (std::size_t i = begin; i < end; ++i) {
      const Cell& cell = cells[occupied[i]];
      box.count += cell.count;
      for (int a = 0; a < 3; ++a) box.sum[a] += cell.sum[a], squares[a] += cell.squares[a];
    }
    for (int a = 0; a < 3; ++a) {
      const double s = static_cast<double>(box.sum[a]);
      box.error[a] = static_cast<double>(squares[a]) - s * s / static_cast<double>(box.count);
    }
    return box;
  };

  std::vector<Box> boxes = {make_box(0, occupied.size())};
  while (boxes.size() < limit) {
    // Split the box that holds the most error, along its widest channel, at the pixel median.
    Box* worst = nullptr;
    for (Box& box : boxes)
      if (box.end - box.begin > 1 && box.total() > 0 && (!worst || box.total() > worst->total())) worst = &box;
    if (!worst) break;
    const int axis = static_cast<int>(std::max_element(worst->error.begin(), worst->error.end()) - worst->error.begin());
    std::sort(occupied.begin() + static_cast<std::ptrdiff_t>(worst->begin),
              occupied.begin() + static_cast<std::ptrdiff_t>(worst->end), [axis](std::uint16_t a, std::uint16_t b) {
                const int ca = cell_coordinate(a, axis), cb = cell_coordinate(b, axis);
                return ca != cb ? ca < cb : a < b;
              });
    std::uint64_t running = 0;
    std::size_t split = worst->begin;
    while (split < worst->end && 2 * running < worst->count) running += cells[occupied[split++]].count;
    split = std::clamp(split, worst->begin + 1, worst->end - 1);
    const std::size_t begin = worst->begin, end = worst->end;
    *worst = make_box(begin, split);
    boxes.push_back(make_box(split, end));
  }

  std::vector<Colour> palette;
  for (const Box& box : boxes) {
    Colour c = 0;
    for (int a = 0; a < 3; ++a) c = c << 8 | static_cast<Colour>((box.sum[a] + box.count / 2) / box.count);
    palette.push_back(c);
  }
  return palette;
}

std::size_t nearest(const std::vector<Colour>& palette, std::size_t first, int r, int g, int b) {
  std::size_t best = first;
  int best_distance = 1 << 30;
  for (std::size_t i = first; i < palette.size(); ++i) {
    const int dr = channel_of(palette[i], 0) - r, dg = channel_of(palette[i], 1) - g, db = channel_of(palette[i], 2) - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

// ---- LZW

// Packs codes least significant bit first into data sub-blocks of up to 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(unsigned code, int bits) {
    buffer_ |= static_cast<std::uint32_t>(code) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      byte(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  void finish() {
    if (filled_ > 0) byte(static_cast<std::uint8_t>(buffer_));
    flush();
    out_.push_back(0);  // block terminator
  }

 private:
  void byte(std::uint8_t b) {
    block_[length_++] = b;
    if (length_ == 255) flush();
  }
  void flush() {
    if (!length_) return;
    out_.push_back(static_cast<std::uint8_t>(length_));
    out_.insert(out_.end(), block_.begin(), block_.begin() + length_);
    length_ = 0;
  }
  std::vector<std::uint8_t>& out_;
  std::array<std::uint8_t, 255> block_{};
  std::size_t length_ = 0;
  std::uint32_t buffer_ = 0;
  int filled_ = 0;
};

// (prefix code, next index) → code, cleared in time proportional to what was inserted.
class CodeTable {
 public:
  CodeTable() : keys_(kSize, kEmpty), codes_(kSize) { used_.reserve(4096); }
  // The code of `key`, or -1 with `slot` set to where it would go.
  int find(std::uint32_t key, std::size_t& slot) const {
    for (slot = (key * 2654435761u) >> (32 - kBits);; slot = (slot + 1) & (kSize - 1)) {
      if (keys_[slot] == kEmpty) return -1;
      if (keys_[slot] == key) return codes_[slot];
    }
  }
  void insert(std::size_t slot, std::uint32_t key, unsigned code) {
    keys_[slot] = key;
    codes_[slot] = static_cast<std::uint16_t>(code);
    used_.push_back(static_cast<std::uint16_t>(slot));
  }
  void clear() {
    for (auto slot : used_) keys_[slot] = kEmpty;
    used_.clear();
  }

 private:
  static constexpr int kBits = 14;  // 16384 slots for at most 4096 codes
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
  std::vector<std::uint16_t> used_;
};

void compress(const std::vector<std::uint8_t>& indices, int min_code_size, std::vector<std::uint8_t>& out) {
  const unsigned clear = 1u << min_code_size, end = clear + 1;
  // The last code is never assigned: the table is cleared when it would be (as giflib does),
  // which every decoder accepts.
  constexpr unsigned kLastCode = 4095;
  CodeWriter writer(out);
  CodeTable table;
  int bits = min_code_size + 1;
  unsigned next = end + 1;
  writer.put(clear, bits);
  unsigned prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint32_t key = prefix << 8 | indices[i];
    std::size_t slot;
    if (int code = table.find(key, slot); code >= 0) {
      prefix = static_cast<unsigned>(code);
      continue;
    }
    writer.put(prefix, bits);
    // The decoder adds its entry one code later, and widens when its next code needs a bit more.
    if (next >= (1u << bits) && bits < 12) ++bits;
    if (next >= kLastCode) {
      writer.put(clear, bits);
      table.clear();
      bits = min_code_size + 1;
      next = end + 1;
    } else {
      table.insert(slot, key, next++);
    }
    prefix = indices[i];
  }
  writer.put(prefix, bits);
  if (next >= (1u << bits) && bits < 12) ++bits;
  writer.put(end, bits);
  writer.finish();
}

void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode(const Pixels& p) {
  if (!p.data || p.width < 1 || p.height < 1 || p.width > 65535 || p.height > 65535) return std::nullopt;
  if ((p.channels != 3 && p.channels != 4) || p.rowstride < p.width * p.channels) return std::nullopt;

  const Scan s = scan(p);
  // Index 0 is the transparent one when there is one; the colours follow.
  const std::size_t first = s.transparent ? 1 : 0;
  std::vector<Colour> palette(first, 0);
  std::vector<std::uint8_t> indices;
  indices.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  if (!s.many) {
    std::unordered_map<Colour, std::uint8_t> index;
    for (Colour c : s.colours) {
      index.emplace(c, static_cast<std::uint8_t>(palette.size()));
      palette.push_back(c);
    }
    Colour last = kClear;
    std::uint8_t last_index = 0;
    each_pixel(p, [&](Colour c) {
      if (c == kClear) return indices.push_back(0);
      if (c != last) last = c, last_index = index.at(c);
      indices.push_back(last_index);
    });
  } else {
    const std::vector<Colour> cut = median_cut(p, kMaxColours - first);
    palette.insert(palette.end(), cut.begin(), cut.end());
    std::vector<std::uint16_t> cache(1 << 18, 0xFFFF);
    each_pixel(p, [&](Colour c) {
      if (c == kClear) return indices.push_back(0);
      const int r = channel_of(c, 0) >> 2, g = channel_of(c, 1) >> 2, b = channel_of(c, 2) >> 2;
      std::uint16_t& slot = cache[static_cast<std::size_t>(r << 12 | g << 6 | b)];
      if (slot == 0xFFFF) slot = static_cast<std::uint16_t>(nearest(palette, first, r * 4 + 2, g * 4 + 2, b * 4 + 2));
      indices.push_back(static_cast<std::uint8_t>(slot));
    });
  }

  // The palette's size is a power of two from 2 to 256.
  int size_bits = 1;
  while ((std::size_t{1} << size_bits) < palette.size()) ++size_bits;
  palette.resize(std::size_t{1} << size_bits, 0);

  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, p.width);
  put16(out, p.height);
  out.push_back(static_cast<std::uint8_t>(0x80 | 0x70 | (size_bits - 1)));  // global palette, 8-bit colour
  out.push_back(0);                                                         // background index
  out.push_back(0);                                                         // square pixels
  for (Colour c : palette)
    for (int a = 0; a < 3; ++a) out.push_back(static_cast<std::uint8_t>(channel_of(c, a)));
  if (s.transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00});
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, p.width);
  put16(out, p.height);
  out.push_back(0);  // no local palette, not interlaced
  const int min_code_size = std::max(2, size_bits);
  out.push_back(static_cast<std::uint8_t>(min_code_size));
  compress(indices, min_code_size, out);
  out.push_back(0x3B);
  return out;
}

}  // namespace qiv_toolkit_gtk::gif
