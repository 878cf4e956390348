// PMTiles version 3: header, directories, tile numbering, writing.
#include "qiv_piece_map_canvas/pmtiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "qiv_piece_map_canvas/gzip.hpp"

namespace qiv_piece_map_canvas::pmtiles {

namespace {

// Reads n bytes as a little-endian integer, starting from the highest byte: 01 02 gives 0x0201 =
// 513. The caller must make sure that at + n lies within b.
std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
// Counterpart of le. It overwrites bytes in place, so out must already be large enough, and bits
// of v above the lowest n bytes are dropped.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The step through uint32 to int32 brings back the sign that le loses: FF FF FF FF becomes -1,
// which is -0.0000001 degrees.
double coordinate(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(le(b, at, 4)))) / 1e7;
}
// Rounds to the nearest ten-millionth of a degree, so 12.5 becomes 125000000. The scaled value has
// to fit an int32, which ±180 degrees does.
std::uint32_t fixed_point(double degrees) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(degrees * 1e7)));
}

Error bad(std::string m) { return Error::invalid("PMTiles: " + std::move(m)); }

// A read cursor over bytes it doesn't own. Directory::parse uses one cursor for the whole
// directory, so each read continues where the last one stopped.
struct Varints {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  bool next(std::uint64_t& v, Error& error) {
    v = 0;
    // Each byte carries seven bits, lowest group first, and its high bit says that more follow. AC
    // 02 gives 44 + (2 << 7) = 300. Ten bytes are enough for 64 bits, so an eleventh is refused.
    for (int i = 0; i < 10; ++i) {
      if (pos >= b.size()) return error = bad("truncated"), false;
      std::uint8_t byte = b[pos++];
      v |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
      if (!(byte & 0x80)) return true;
    }
    return error = bad("varint too long"), false;
  }
};

// Writes the form that Varints::next reads: 300 becomes AC 02, and zero still takes one byte.
void varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Result<Header> parse_header(std::span<const std::uint8_t> b) {
  // This check covers the fixed-offset reads below, the last of which ends at byte 127. A longer
  // span is fine, as the extra bytes are ignored.
  if (b.size() < kHeaderSize) return fail(bad("header shorter than 127 bytes"));
  if (std::memcmp(b.data(), "PMTiles", 7) != 0) return fail(bad("bad magic"));
  if (b[7] != 3) return fail(Error::invalid("PMTiles version " + std::to_string(b[7])));
  Header h;
  h.root_offset = le(b, 8, 8);
  h.root_length = le(b, 16, 8);
  h.metadata_offset = le(b, 24, 8);
  h.metadata_length = le(b, 32, 8);
  h.leaf_offset = le(b, 40, 8);
  h.leaf_length = le(b, 48, 8);
  h.data_offset = le(b, 56, 8);
  h.data_length = le(b, 64, 8);
  h.addressed_tiles = le(b, 72, 8);
  h.tile_entries = le(b, 80, 8);
  h.tile_contents = le(b, 88, 8);
  h.clustered = b[96] == 1;
  // Both compression bytes are range-checked before they are cast to the enum further down.
  for (std::size_t at : {std::size_t{97}, std::size_t{98}})
    if (b[at] > 4) return fail(Error::invalid("PMTiles: compression " + std::to_string(b[at])));
  h.internal_compression = static_cast<Compression>(b[97]);
  h.tile_compression = static_cast<Compression>(b[98]);
  h.tile_type = static_cast<TileType>(b[99]);
  h.min_zoom = b[100];
  h.max_zoom = b[101];
  h.min_lon = coordinate(b, 102);
  h.min_lat = coordinate(b, 106);
  h.max_lon = coordinate(b, 110);
  h.max_lat = coordinate(b, 114);
  h.center_zoom = b[118];
  h.center_lon = coordinate(b, 119);
  h.center_lat = coordinate(b, 123);
  return h;
}

// Uses the same byte offsets as parse_header, so a layout change has to be made in both. The
// buffer gets its full size first because put writes in place.
std::vector<std::uint8_t> serialize_header(const Header& h) {
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  std::memcpy(out.data(), "PMTiles", 7);
  out[7] = 3;
  put(out, 8, h.root_offset, 8);
  put(out, 16, h.root_length, 8);
  put(out, 24, h.metadata_offset, 8);
  put(out, 32, h.metadata_length, 8);
  put(out, 40, h.leaf_offset, 8);
  put(out, 48, h.leaf_length, 8);
  put(out, 56, h.data_offset, 8);
  put(out, 64, h.data_length, 8);
  put(out, 72, h.addressed_tiles, 8);
  put(out, 80, h.tile_entries, 8);
  put(out, 88, h.tile_contents, 8);
  out[96] = h.clustered ? 1 : 0;
  out[97] = static_cast<std::uint8_t>(h.internal_compression);
  out[98] = static_cast<std::uint8_t>(h.tile_compression);
  out[99] = static_cast<std::uint8_t>(h.tile_type);
  out[100] = h.min_zoom;
  out[101] = h.max_zoom;
  put(out, 102, fixed_point(h.min_lon), 4);
  put(out, 106, fixed_point(h.min_lat), 4);
  put(out, 110, fixed_point(h.max_lon), 4);
  put(out, 114, fixed_point(h.max_lat), 4);
  out[118] = h.center_zoom;
  put(out, 119, fixed_point(h.center_lon), 4);
  put(out, 123, fixed_point(h.center_lat), 4);
  return out;
}

// Needs entries sorted by tile_id. The result points into entries, so it is valid only until that
// vector changes.
const Entry* Directory::find(std::uint64_t tile_id) const {
  auto it = std::upper_bound(entries.begin(), entries.end(), tile_id,
                             [](std::uint64_t id, const Entry& e) { return id < e.tile_id; });
  if (it == entries.begin()) return nullptr;
  // This is the last entry whose tile_id is not above the wanted one, so the subtraction below
  // can't wrap.
  const Entry& e = *std::prev(it);
  // A run length of 0 marks a pointer to a leaf directory, which covers ids up to the next entry.
  // Callers must check run_length to tell it from a tile.
  if (e.run_length == 0) return &e;
  // An entry with tile_id 10 and run_length 3 covers 10 to 12: 12 - 10 = 2 matches, 13 - 10 = 3
  // does not.
  if (tile_id - e.tile_id < e.run_length) return &e;
  return nullptr;
}

// The directory is stored by column: the count, then all id deltas, all run lengths, all lengths
// and all offsets. That is why each field has its own pass and the passes can't be reordered.
Result<Directory> Directory::parse(std::span<const std::uint8_t> bytes) {
  Varints in{bytes};
  Error error;
  std::uint64_t count = 0;
  if (!in.next(count, error)) return fail(error);
  // Each entry takes at least four bytes (one per varint).
  if (count > (bytes.size() - in.pos) / 4) return fail(bad("entry count does not fit the directory"));
  Directory d;
  d.entries.resize(static_cast<std::size_t>(count));
  std::uint64_t last = 0;
  for (auto& e : d.entries) {
    std::uint64_t delta = 0;
    if (!in.next(delta, error)) return fail(error);
    if (delta > UINT64_MAX - last) return fail(bad("tile id overflow"));
    // Deltas 5 and 3 give ids 5 and 8. Since deltas are unsigned and overflow is refused, the ids
    // come out in the ascending order that find relies on.
    last += delta;
    e.tile_id = last;
  }
  for (auto& e : d.entries) {
    std::uint64_t run = 0;
    if (!in.next(run, error)) return fail(error);
    if (run > UINT32_MAX) return fail(bad("run length too large"));
    e.run_length = static_cast<std::uint32_t>(run);
  }
  for (auto& e : d.entries) {
    std::uint64_t length = 0;
    if (!in.next(length, error)) return fail(error);
    if (length == 0) return fail(bad("entry length 0"));
    if (length > UINT32_MAX) return fail(bad("entry length too large"));
    e.length = static_cast<std::uint32_t>(length);
  }
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    std::uint64_t v = 0;
    if (!in.next(v, error)) return fail(error);
    // Zero means that this entry starts right where the previous one ends; other values are the
    // offset plus one. After an entry at offset 0 with length 100, a stored 0 means offset 100 and
    // a stored 1 means offset 0.
    if (v == 0) {
      if (i == 0) return fail(bad("offset 0 for the first entry"));
      const Entry& prev = d.entries[i - 1];
      if (prev.length > UINT64_MAX - prev.offset) return fail(bad("offset out of range"));
      d.entries[i].offset = prev.offset + prev.length;
    } else {
      d.entries[i].offset = v - 1;
    }
  }
  return d;
}

// Writes the columns in the order parse reads them. Entries must be in ascending tile_id order, or
// the unsigned delta would wrap.
std::vector<std::uint8_t> Directory::serialize() const {
  std::vector<std::uint8_t> out;
  varint(out, entries.size());
  std::uint64_t last = 0;
  for (const auto& e : entries) {
    varint(out, e.tile_id - last);
    last = e.tile_id;
  }
  for (const auto& e : entries) varint(out, e.run_length);
  for (const auto& e : entries) varint(out, e.length);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const Entry* prev = i > 0 ? &entries[i - 1] : nullptr;
    // The first comparison keeps the sum from wrapping and matching a small offset by chance.
    bool follows = prev && prev->length <= UINT64_MAX - prev->offset && e.offset == prev->offset + prev->length;
    varint(out, follows ? 0 : e.offset + 1);
  }
  return out;
}

// Numbers tiles zoom by zoom and, within a zoom, along a Hilbert curve. At zoom 1 the tiles (0,0),
// (0,1), (1,1) and (1,0) get ids 1, 2, 3 and 4. Returns nullopt for a zoom above 31 or a
// coordinate outside the grid.
std::optional<std::uint64_t> tile_id(const TileId& t) {
  if (t.z > 31) return std::nullopt;
  std::uint64_t n = std::uint64_t{1} << t.z;
  if (t.x >= n || t.y >= n) return std::nullopt;
  // Counts the tiles in all lower zooms, (4^z - 1) / 3: zoom 2 starts at 15 / 3 = 5.
  std::uint64_t acc = ((std::uint64_t{1} << (2 * t.z)) - 1) / 3;
  std::uint64_t x = t.x, y = t.y, d = 0;
  for (std::uint64_t s = n / 2; s > 0; s /= 2) {
    std::uint64_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
    // s is the side of a quadrant at this level, so s * s tiles are skipped for each quadrant the
    // curve visits earlier. The expression ranks the quadrants 0 to 3.
    d += s * s * ((3 * rx) ^ ry);
    // The curve is turned in the two ry = 0 quadrants, so the coordinates are mirrored or swapped
    // before the next finer bit is looked at.
    if (ry == 0) {
      if (rx == 1) {
        x = s - 1 - (x & (s - 1));
        y = s - 1 - (y & (s - 1));
      }
      std::swap(x, y);
    }
  }
  return acc + d;
}

Result<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> bytes, Compression compression) {
  switch (compression) {
    case Compression::None: return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    case Compression::Gzip: return gunzip(bytes);
    case Compression::Unknown:
      // With no declared compression the content decides: a gzip signature leads to gunzip, and
      // other bytes are copied through.
      if (has_gzip_signature(bytes)) return gunzip(bytes);
      return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    case Compression::Brotli: return fail(Error::unsupported("PMTiles brotli compression"));
    case Compression::Zstd: return fail(Error::unsupported("PMTiles zstd compression"));
  }
  return fail(Error::invalid("PMTiles: compression " + std::to_string(static_cast<int>(compression))));
}

namespace {

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& bytes, Compression c) {
  return c == Compression::Gzip ? gzip(bytes) : bytes;
}

}  // namespace

// Builds the whole archive in memory. Tile bytes are stored as given, and options.tile_compression
// is only recorded in the header, so callers compress tiles beforehand. Tiles without a valid id
// are left out.
std::vector<std::uint8_t> write(std::vector<std::pair<TileId, std::vector<std::uint8_t>>> tiles,
                                std::string_view metadata_json, const WriteOptions& options) {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> numbered;
  for (auto& [t, bytes] : tiles)
    if (auto id = tile_id(t)) numbered.emplace_back(*id, std::move(bytes));
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Entry> entries;
  std::vector<std::uint8_t> data;
  std::map<std::vector<std::uint8_t>, std::uint64_t> offsets;  // content → offset
  for (auto& [id, bytes] : numbered) {
    // data.size() is read before the append, so it is the offset at which new content will start.
    // Content seen before keeps its first offset and adds no bytes.
    auto [it, fresh] = offsets.try_emplace(bytes, data.size());
    if (fresh) data.insert(data.end(), bytes.begin(), bytes.end());
    // Neighbouring ids with the same content share one entry: ids 5, 6 and 7 become tile_id 5 with
    // run_length 3. An equal tile at id 9 needs its own entry, though it reuses the offset.
    if (!entries.empty() && entries.back().offset == it->second &&
        entries.back().tile_id + entries.back().run_length == id) {
      ++entries.back().run_length;
      continue;
    }
    entries.push_back(Entry{id, it->second, static_cast<std::uint32_t>(bytes.size()), 1});
  }

  Compression ic = options.internal_compression;
  std::vector<std::uint8_t> root = compressed(Directory{entries}.serialize(), ic), leaves;
  std::size_t leaf_size = options.leaf_size;
  // A leaf_size of 0 means automatic: one root directory if it fits behind the header within
  // kFirstRead, otherwise leaves of 4096 entries to start with.
  if (leaf_size == 0 && root.size() > kFirstRead - kHeaderSize) leaf_size = 4096;
  while (leaf_size > 0) {
    Directory top;
    leaves.clear();
    for (std::size_t i = 0; i < entries.size(); i += leaf_size) {
      std::vector<Entry> chunk(entries.begin() + static_cast<std::ptrdiff_t>(i),
                               entries.begin() + static_cast<std::ptrdiff_t>(std::min(i + leaf_size, entries.size())));
      auto leaf = compressed(Directory{chunk}.serialize(), ic);
      // The offset is relative to the leaf section, so it has to be taken before this leaf is
      // appended. The final 0 is the run length that marks a leaf pointer.
      top.entries.push_back(Entry{chunk.front().tile_id, leaves.size(), static_cast<std::uint32_t>(leaf.size()), 0});
      leaves.insert(leaves.end(), leaf.begin(), leaf.end());
    }
    root = compressed(top.serialize(), ic);
    // Doubling the leaf size means fewer leaves and so a shorter root, until it fits. A size set
    // by the caller is used once, whatever root size results.
    if (root.size() <= kFirstRead - kHeaderSize || options.leaf_size != 0) break;
    leaf_size *= 2;
  }
  auto metadata = compressed(std::vector<std::uint8_t>(metadata_json.begin(), metadata_json.end()), ic);

  Header h;
  // Each section starts where the one before it ends, so this chain must match the order of the
  // appends at the bottom: root, metadata, leaves, data.
  h.root_offset = kHeaderSize;
  h.root_length = root.size();
  h.metadata_offset = h.root_offset + h.root_length;
  h.metadata_length = metadata.size();
  h.leaf_offset = h.metadata_offset + h.metadata_length;
  h.leaf_length = leaves.size();
  h.data_offset = h.leaf_offset + h.leaf_length;
  h.data_length = data.size();
  // The three counts differ once tiles repeat. Ids 5, 6, 7 and 9 with equal content give 4
  // addressed tiles, 2 entries and 1 content.
  h.addressed_tiles = numbered.size();
  h.tile_entries = entries.size();
  h.tile_contents = offsets.size();
  // Holds because content was appended in ascending tile id order, with repeats pointing back to
  // earlier data.
  h.clustered = true;
  h.internal_compression = ic;
  h.tile_compression = options.tile_compression;
  h.tile_type = options.tile_type;
  h.min_zoom = options.min_zoom;
  h.max_zoom = options.max_zoom;
  h.min_lon = options.min_lon;
  h.min_lat = options.min_lat;
  h.max_lon = options.max_lon;
  h.max_lat = options.max_lat;
  h.center_zoom = options.center_zoom;
  h.center_lon = options.center_lon;
  h.center_lat = options.center_lat;
  std::vector<std::uint8_t> out = serialize_header(h);
  out.insert(out.end(), root.begin(), root.end());
  out.insert(out.end(), metadata.begin(), metadata.end());
  out.insert(out.end(), leaves.begin(), leaves.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace qiv_piece_map_canvas::pmtiles
