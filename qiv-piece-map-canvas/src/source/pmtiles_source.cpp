// PmtilesSource: tiles of a PMTiles archive read through byte ranges.
#include <algorithm>

#include "json_parse.hpp"
#include "qiv_piece_map_canvas/source.hpp"

namespace qiv_piece_map_canvas {

using qiv_async::Task;

// Reading past the end gives fewer bytes, or none, rather than an error. The first read in load
// depends on this for small archives; read_section turns a short answer into a failure.
Task<Result<Bytes>> MemoryRangeReader::read(std::uint64_t offset, std::uint64_t length) {
  if (offset >= bytes_.size()) co_return Bytes{};
  // Taking the smaller of the two lengths also avoids adding offset and length, which could
  // overflow.
  std::uint64_t n = std::min<std::uint64_t>(length, bytes_.size() - offset);
  co_return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

namespace {
Error out_of_range(const char* what) { return Error::invalid(std::string("PMTiles: ") + what + " out of range"); }
}  // namespace

// Always has a value, taken from the header that load fills in.
std::optional<Bounds> PmtilesSource::bounds() const {
  return Bounds{header_.min_lon, header_.min_lat, header_.max_lon, header_.max_lat};
}

// Offsets and lengths are checked for overflow, against their section and against the
// section limit before anything is read or allocated.
Task<Result<Bytes>> PmtilesSource::read_section(std::shared_ptr<RangeReader> reader, std::uint64_t base,
                                                std::uint64_t section_length, std::uint64_t offset,
                                                std::uint64_t length, const char* what) {
  // The order matters: offset is compared with section_length before the subtraction, which would
  // otherwise wrap, and base + offset is formed only once it is known to fit. In a section of 100
  // bytes, offset 90 with length 20 fails because 20 is more than the 10 left.
  if (length > pmtiles::kSectionLimit || offset > section_length || length > section_length - offset ||
      offset > UINT64_MAX - base || base + offset > UINT64_MAX - length)
    co_return fail(out_of_range(what));
  Result<Bytes> bytes = co_await reader->read(base + offset, length);
  if (!ok(bytes)) co_return bytes;
  // Callers can rely on getting all the bytes they asked for, whatever the reader does near the
  // end.
  if (value_of(bytes).size() < length)
    co_return fail(Error::invalid("PMTiles: " + reader->name() + " answered fewer bytes than asked"));
  co_return bytes;
}

// Creates the object and hands it to load. The caller receives it only if every step succeeds, so
// a half-loaded source is not returned.
Task<Result<std::shared_ptr<PmtilesSource>>> PmtilesSource::open(std::shared_ptr<RangeReader> reader) {
  return load(std::make_shared<PmtilesSource>(std::move(reader)));
}

Task<Result<std::shared_ptr<PmtilesSource>>> PmtilesSource::load(std::shared_ptr<PmtilesSource> self) {
  // The first read may be shorter than asked: a small archive.
  Result<Bytes> first = co_await self->reader_->read(0, pmtiles::kFirstRead);
  if (!ok(first)) co_return fail(error_of(first));
  // A view into the first read, which must stay alive until the root directory has been copied out
  // of it.
  const Bytes& head = value_of(first);
  auto header = pmtiles::parse_header(head);
  if (!ok(header)) co_return fail(error_of(header));
  self->header_ = value_of(header);
  const auto& h = self->header_;
  // Stops before any directory is read if the archive holds something other than vector tiles.
  if (h.tile_type != pmtiles::TileType::Mvt)
    co_return fail(Error::unsupported("PMTiles tile type " + std::to_string(static_cast<int>(h.tile_type)) +
                                      " (only MVT archives draw)"));

  Bytes root_bytes;
  // Saves a request when the first read already contains the whole root directory. With 1000 bytes
  // read, a root at 127 of length 500 is copied; one at 900 of length 200 exceeds the 100 left and
  // is read separately.
  if (h.root_length <= pmtiles::kSectionLimit && h.root_offset <= head.size() &&
      h.root_length <= head.size() - h.root_offset) {
    root_bytes.assign(head.begin() + static_cast<std::ptrdiff_t>(h.root_offset),
                      head.begin() + static_cast<std::ptrdiff_t>(h.root_offset + h.root_length));
  } else {
    // Base 0 with the largest section length means that offsets count from the start of the file
    // and no section end applies. The size limit and the overflow checks still do.
    Result<Bytes> read = co_await read_section(self->reader_, 0, UINT64_MAX, h.root_offset, h.root_length, "root directory");
    if (!ok(read)) co_return fail(error_of(read));
    root_bytes = std::move(value_of(read));
  }
  auto root = pmtiles::decompress(root_bytes, h.internal_compression);
  if (!ok(root)) co_return fail(error_of(root));
  auto directory = pmtiles::Directory::parse(value_of(root));
  if (!ok(directory)) co_return fail(error_of(directory));
  self->root_ = std::make_shared<const pmtiles::Directory>(std::move(value_of(directory)));

  // An archive may have no metadata, but metadata that is present must be readable: a failure here
  // fails the whole opening.
  if (h.metadata_length > 0) {
    Result<Bytes> read =
        co_await read_section(self->reader_, 0, UINT64_MAX, h.metadata_offset, h.metadata_length, "metadata");
    if (!ok(read)) co_return fail(error_of(read).prefixed("PMTiles metadata: "));
    auto inflated = pmtiles::decompress(value_of(read), h.internal_compression);
    if (!ok(inflated)) co_return fail(error_of(inflated).prefixed("PMTiles metadata: "));
    const Bytes& text = value_of(inflated);
    self->metadata_.assign(text.begin(), text.end());
    std::string error;
    auto json = parse_json(self->metadata_, error);
    if (!json || !json->is_object())
      co_return fail(Error::invalid("PMTiles metadata: " + (json ? std::string("not an object") : error)));
    // An attribution that is missing or not a string is simply left unset.
    if (auto it = json->find("attribution"); it != json->end() && it->is_string())
      self->attribution_ = it->get<std::string>();
  }
  co_return self;
}

// Passes shared ownership into the coroutine, so the source outlives a fetch in progress. The
// object must therefore be held by a shared_ptr, as open arranges.
Task<Result<Bytes>> PmtilesSource::fetch(TileId tile) { return find_tile(shared_from_this(), tile); }

Task<Result<Bytes>> PmtilesSource::find_tile(std::shared_ptr<PmtilesSource> self, TileId tile) {
  auto id = pmtiles::tile_id(tile);
  // Tiles outside the archive's zoom range get empty bytes, the same answer as a tile that the
  // directories do not list.
  if (!id || tile.z < self->header_.min_zoom || tile.z > self->header_.max_zoom) co_return Bytes{};
  // Holding the directory keeps entry valid during the awaits below, even if the cache drops that
  // leaf meanwhile.
  SharedDirectory directory = self->root_;
  for (int depth = 0;; ++depth) {
    const pmtiles::Entry* entry = directory->find(*id);
    if (!entry) co_return Bytes{};
    // A positive run length marks tile data, with an offset relative to the data section. Zero
    // marks a pointer to a leaf directory, which is relative to the leaf section.
    if (entry->run_length > 0) {
      const auto& h = self->header_;
      Result<Bytes> bytes = co_await read_section(self->reader_, h.data_offset, h.data_length, entry->offset,
                                                  entry->length, "tile");
      if (!ok(bytes)) co_return bytes;
      co_return pmtiles::decompress(value_of(bytes), h.tile_compression);
    }
    // The root is depth 0, so at most kMaxLeafDepth leaves are followed. The limit also ends a
    // chain of leaves that point back to each other.
    if (depth == kMaxLeafDepth) co_return fail(Error::invalid("PMTiles: leaf directories nested too deep"));
    std::uint64_t offset = entry->offset;
    std::uint32_t length = entry->length;
    Result<SharedDirectory> next = co_await leaf(self, offset, length);
    if (!ok(next)) co_return fail(error_of(next));
    directory = value_of(next);
  }
}

// Returns a leaf directory from a cache keyed by offset, or reads, decompresses and parses it.
// Failures are not cached, so a later fetch tries again.
Task<Result<PmtilesSource::SharedDirectory>> PmtilesSource::leaf(std::shared_ptr<PmtilesSource> self,
                                                                 std::uint64_t offset, std::uint32_t length) {
  if (auto it = self->leaves_.find(offset); it != self->leaves_.end()) {
    // A hit moves to the front, which leaves the least recently used leaf at the back for
    // eviction.
    self->leaf_order_.remove(offset);
    self->leaf_order_.push_front(offset);
    co_return it->second;
  }
  const auto& h = self->header_;
  Result<Bytes> bytes = co_await read_section(self->reader_, h.leaf_offset, h.leaf_length, offset, length, "leaf directory");
  if (!ok(bytes)) co_return fail(error_of(bytes));
  auto inflated = pmtiles::decompress(value_of(bytes), h.internal_compression);
  if (!ok(inflated)) co_return fail(error_of(inflated));
  auto parsed = pmtiles::Directory::parse(value_of(inflated));
  if (!ok(parsed)) co_return fail(error_of(parsed));
  auto directory = std::make_shared<const pmtiles::Directory>(std::move(value_of(parsed)));
  self->leaves_[offset] = directory;
  self->leaf_order_.push_front(offset);
  // Eviction drops only the cache's reference; a lookup still using the directory keeps its own.
  while (self->leaf_order_.size() > kLeafCacheSize) {
    self->leaves_.erase(self->leaf_order_.back());
    self->leaf_order_.pop_back();
  }
  co_return directory;
}

}  // namespace qiv_piece_map_canvas
