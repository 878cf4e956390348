#pragma once
// The seam to the system clipboard: a backend installs its Pasteboard once; the clipboard
// functions serialise every call to it under one process-wide lock, so an implementation
// needs no locking of its own.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_async/oneshot.hpp"
#include "qiv_part_clipboard/content.hpp"

namespace qiv_part_clipboard {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual void clear() = 0;
  virtual std::optional<std::string> plain_text() = 0;
  virtual bool write_plain_text(std::string_view text) = 0;
  // Length of the data of a pasteboard type, none when there is none (checked before copying).
  virtual std::optional<std::size_t> data_length(std::string_view type) = 0;
  virtual std::optional<std::vector<std::uint8_t>> data(std::string_view type) = 0;
  virtual bool write_data(std::string_view type, std::span<const std::uint8_t> bytes) = 0;
  // The types present, so that a write that fails entirely can put them all back; a board
  // that cannot list them answers none, and only what the write would replace is kept.
  virtual std::vector<std::string> types() { return {}; }
};

// A pasteboard whose system lives on one thread (GTK's main thread) and replaces the whole
// clipboard in one step. The clipboard functions call it without holding the process lock (it
// serialises its calls on its own thread, so a caller waiting for that thread never holds a lock
// the thread needs), and they use its whole-content operations instead of clear-then-write, so a
// write that fails leaves the previous content in place.
class ConfinedPasteboard : public Pasteboard {
 public:
  using ReadResult = std::expected<std::optional<Representation>, Error>;
  using WriteResult = std::expected<std::vector<std::string>, Error>;

  // Whether plain text is offered (also when it cannot be read at once).
  virtual bool has_plain_text() = 0;
  // Replaces the content with the text; false leaves the previous content.
  virtual bool set_plain_text(std::string_view text) = 0;
  // `mimes` are valid; the first present wins, as content::read.
  virtual ReadResult read_content(const std::vector<std::string>& mimes) = 0;
  // The same read, answered through `done` when the system has answered. Any thread.
  virtual void read_content_async(std::vector<std::string> mimes,
                                  qiv_async::Deliver<ReadResult> done) = 0;
  // `content` is valid; the MIME types written, or Unavailable with the clipboard unchanged.
  virtual WriteResult write_content(const Content& content) = 0;
};

// In memory: for tests, previews and headless runs. Plain text is the data of
// native_type("text/plain").
class MemoryPasteboard final : public Pasteboard {
 public:
  void clear() override;
  std::optional<std::string> plain_text() override;
  bool write_plain_text(std::string_view text) override;
  std::optional<std::size_t> data_length(std::string_view type) override;
  std::optional<std::vector<std::uint8_t>> data(std::string_view type) override;
  bool write_data(std::string_view type, std::span<const std::uint8_t> bytes) override;
  std::vector<std::string> types() override;

 private:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> items_;
};

// Installs the process's pasteboard (null removes it); answers the previous one.
std::shared_ptr<Pasteboard> set_pasteboard(std::shared_ptr<Pasteboard> pasteboard);

}  // namespace qiv_part_clipboard
