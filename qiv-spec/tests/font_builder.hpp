/*
 * Encodes text, packs name records into a table, wraps that table in a face and can join several
 * faces into one collection. Multi-byte numbers are written high byte first. The builders append
 * to or return plain byte vectors, so a test can take a well-formed result and overwrite bytes at
 * known offsets. Nothing is range-checked: a value too wide for its field loses its high bits.
 */
#pragma once
// Builds small sfnt files in memory: an offset table, its table records and a "name" table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace font_builder {

struct NameRecord {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::uint16_t language = 0x0409;
  std::uint16_t name_id = 1;
  std::vector<std::uint8_t> bytes;  // already encoded
};

// Takes 32 bits so callers can pass shifted or added values without a cast; just the low 16 are
// stored, so 0x12345 is written as 23 45.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
// Overwrites four bytes that must already exist: `at + 4` may not exceed the size.
inline void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = std::uint8_t(v >> 24);
  out[at + 1] = std::uint8_t(v >> 16);
  out[at + 2] = std::uint8_t(v >> 8);
  out[at + 3] = std::uint8_t(v);
}

// UTF-16BE of an ASCII or BMP text given as UTF-32.
inline std::vector<std::uint8_t> utf16(std::u32string_view text) {
  std::vector<std::uint8_t> out;
  for (char32_t c : text) {
    // A code point above the BMP becomes a surrogate pair: U+1F600 gives v = 0xF600, written as
    // 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      char32_t v = c - 0x10000;
      put16(out, 0xD800 + (v >> 10));
      put16(out, 0xDC00 + (v & 0x3FF));
    } else {
      put16(out, c);
    }
  }
  return out;
}
inline std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline NameRecord win(std::uint16_t id, std::u32string_view text, std::uint16_t language = 0x0409) {
  return {3, 1, language, id, utf16(text)};
}
inline NameRecord mac(std::uint16_t id, std::string_view text, std::uint16_t encoding = 0,
                      std::uint16_t language = 0) {
  return {1, encoding, language, id, bytes(text)};
}
inline NameRecord unicode(std::uint16_t id, std::u32string_view text) {
  return {0, 3, 0, id, utf16(text)};
}

inline std::vector<std::uint8_t> name_table(const std::vector<NameRecord>& records) {
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, std::uint32_t(records.size()));
  // Strings start after 6 header bytes and 12 bytes per record, so at 30 for two records.
  put16(out, std::uint32_t(6 + 12 * records.size()));
  std::vector<std::uint8_t> storage;
  for (const auto& r : records) {
    put16(out, r.platform);
    put16(out, r.encoding);
    put16(out, r.language);
    put16(out, r.name_id);
    put16(out, std::uint32_t(r.bytes.size()));
    // The offset counts from the start of the string storage and must be read before this record's
    // own bytes are appended.
    put16(out, std::uint32_t(storage.size()));
    storage.insert(storage.end(), r.bytes.begin(), r.bytes.end());
  }
  out.insert(out.end(), storage.begin(), storage.end());
  return out;
}

// One face whose directory lists a dummy "head" table and then "name", placed at `base`
// within the file being built (for collections).
inline std::vector<std::uint8_t> face(const std::vector<NameRecord>& records,
                                      std::uint32_t version = 0x00010000, std::size_t base = 0) {
  std::vector<std::uint8_t> head(8, 0);
  std::vector<std::uint8_t> name = name_table(records);
  std::vector<std::uint8_t> out;
  put32(out, version);
  put16(out, 2);
  // Search fields for two tables: 2 × 16 = 32, log2 of 2 = 1, and 0 left over.
  put16(out, 32);
  put16(out, 1);
  put16(out, 0);
  // With base 0 this is 44, which puts the name table at 52 after the eight head bytes.
  const std::size_t data = base + 12 + 2 * 16;
  auto record = [&](const char* tag, std::size_t off, std::size_t len) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(tag[i]));
    put32(out, 0);
    put32(out, std::uint32_t(off));
    put32(out, std::uint32_t(len));
  };
  record("head", data, head.size());
  record("name", data + head.size(), name.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

// A collection of the given faces; each face's offsets are relative to the file.
inline std::vector<std::uint8_t> collection(const std::vector<std::vector<NameRecord>>& faces) {
  std::vector<std::uint8_t> out = bytes("ttcf");
  put32(out, 0x00010000);
  put32(out, std::uint32_t(faces.size()));
  const std::size_t dir = out.size();
  // Reserves the offset slots first, because a face's position is known only once the faces before
  // it are built.
  for (std::size_t i = 0; i < faces.size(); ++i) put32(out, 0);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The slot and the face's base must both use the size before the append; with two faces the
    // first starts at 12 + 8 = 20.
    set32(out, dir + 4 * i, std::uint32_t(out.size()));
    auto f = face(faces[i], 0x00010000, out.size());
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

}  // namespace font_builder
