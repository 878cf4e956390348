/*
 * Unpacks and packs gzip data around zlib. gunzip reads the gzip header itself, inflates the raw
 * deflate stream into a buffer that grows up to a limit, then checks the trailer against the
 * result. gzip leaves the header and trailer to zlib and compresses in one call.
 */
#include "qiv_piece_map_canvas/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace qiv_piece_map_canvas {

namespace {
Error gz(std::string message) { return Error::invalid("gzip: " + message); }
}  // namespace

bool has_gzip_signature(std::span<const std::uint8_t> b) { return b.size() >= 2 && b[0] == 0x1f && b[1] == 0x8b; }

Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> b, std::size_t limit) {
  // Ten bytes is the fixed part of the header, so the reads of b[2] and b[3] stay in range.
  if (b.size() < 10 || !has_gzip_signature(b)) return fail(gz("not a gzip member"));
  if (b[2] != 8) return fail(gz("compression method is not deflate"));
  std::uint8_t flags = b[3];
  std::size_t pos = 10;
  if (flags & 4) {  // FEXTRA
    if (pos + 2 > b.size()) return fail(gz("inflate failed: truncated header"));
    // Little-endian length: bytes 04 01 give 4 + 256 = 260 bytes to step over.
    std::size_t xlen = b[pos] | (b[pos + 1] << 8);
    pos += 2 + xlen;
    if (pos > b.size()) return fail(gz("inflate failed: truncated header"));
  }
  // The name precedes the comment in the header, so the flags must be tried in this order. Each
  // string ends at its zero byte.
  for (std::uint8_t flag : {std::uint8_t{8}, std::uint8_t{16}}) {  // FNAME, FCOMMENT
    if (!(flags & flag)) continue;
    auto nul = std::find(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end(), 0);
    if (nul == b.end()) return fail(gz("unterminated header string"));
    pos = static_cast<std::size_t>(nul - b.begin()) + 1;
  }
  if (flags & 2) pos += 2;  // FHCRC
  // Must come before the subtractions below: b.size() - pos is unsigned and would wrap to a huge
  // length.
  if (pos > b.size()) return fail(gz("inflate failed: truncated header"));

  z_stream z{};
  // Negative window bits select raw deflate, so zlib expects no header and leaves the trailer to
  // the code below.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail(gz("inflate failed: cannot start zlib"));
  std::vector<std::uint8_t> out;
  // One byte beyond the limit lets an oversized result show itself. With a limit of 1000 and 100
  // compressed bytes the buffer goes 400, 800, 1001.
  out.resize(std::min<std::size_t>(std::max<std::size_t>((b.size() - pos) * 4, 256), limit + 1));
  z.next_in = const_cast<Bytef*>(b.data() + pos);
  z.avail_in = static_cast<uInt>(b.size() - pos);
  int rc = Z_OK;
  std::size_t produced = 0;
  while (true) {
    if (produced == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with a full buffer only means more room is needed. With room left it means the
    // input ran out, which ends the loop.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) break;
    if (produced > limit) break;
  }
  std::string message = z.msg ? z.msg : "";
  std::size_t consumed = z.total_in;
  inflateEnd(&z);
  if (produced > limit) return fail(gz("inflated data exceeds 16 MiB"));
  if (rc != Z_STREAM_END) {
    if (rc == Z_OK || rc == Z_BUF_ERROR) message = "unexpected end of stream";
    return fail(gz("inflate failed: " + (message.empty() ? "zlib error " + std::to_string(rc) : message)));
  }
  out.resize(produced);
  // The trailer: CRC-32 and size of the inflated data.
  std::size_t trailer = pos + consumed;
  if (trailer + 8 > b.size()) return fail(gz("inflate failed: missing trailer"));
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
  if (le32(trailer) != crc) return fail(gz("inflate failed: incorrect data check"));
  // The trailer holds the size modulo 2^32, hence the cast.
  if (le32(trailer + 4) != static_cast<std::uint32_t>(out.size())) return fail(gz("inflate failed: incorrect length check"));
  return out;
}

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write the gzip header and trailer.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // deflateBound sized the buffer for the whole output, so one Z_FINISH call is enough and no loop
  // is needed.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace qiv_piece_map_canvas
