/*
 * Wraps the bytes between two linked-in symbols as an in-memory PMTiles archive and hands out one
 * opened tile source per thread, shared by that thread's callers.
 */
#include "qiv_piece_map_canvas/world.hpp"

#include "qiv_async/block_on.hpp"
#include "qiv_process/panic.hpp"

extern "C" const std::uint8_t qiv_world_archive_begin[];
extern "C" const std::uint8_t qiv_world_archive_end[];

namespace qiv_piece_map_canvas::world {

std::span<const std::uint8_t> archive() {
  return {qiv_world_archive_begin, static_cast<std::size_t>(qiv_world_archive_end - qiv_world_archive_begin)};
}

std::shared_ptr<TileSource> source() {
  // Opened on a thread's first call. A throw leaves it uninitialised, so the next call on that
  // thread tries again.
  thread_local std::shared_ptr<TileSource> shared = [] {
    auto reader = std::make_shared<MemoryRangeReader>(archive(), "the world archive");
    // Every read of the in-memory archive is ready at once.
    auto opened = qiv_async::block_on(PmtilesSource::open(reader));
    if (!ok(opened)) throw qiv_process::Panic("qiv-piece-map: world archive: " + error_of(opened).to_string());
    return std::shared_ptr<TileSource>(value_of(opened));
  }();
  return shared;
}

}  // namespace qiv_piece_map_canvas::world
