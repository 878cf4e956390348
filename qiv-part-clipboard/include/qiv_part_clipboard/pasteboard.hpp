#pragma once
// The seam to the system clipboard: a backend installs its Pasteboard once; the clipboard
// functions serialise every call to it under one process-wide lock, so an implementation
// needs no locking of its own.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> items_;
};

// Installs the process's pasteboard (null removes it); answers the previous one.
std::shared_ptr<Pasteboard> set_pasteboard(std::shared_ptr<Pasteboard> pasteboard);

}  // namespace qiv_part_clipboard
