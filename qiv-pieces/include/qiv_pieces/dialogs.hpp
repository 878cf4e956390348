#pragma once
// Dialogs awaited in a task: each is a future; awaiting it presents it (through
// qiv_core::present, so a scripted run answers through automation and shows nothing).
//
//   Task<void> remove_trip() {
//     if (!co_await Confirm("Delete the trip?", "", "Keep", "Delete")) co_return;
//     ...
//   }
//   auto saved = co_await SaveFile("trip.json", bytes);   // an error, none (cancelled) or the file
//
// Answers of another kind than the dialog asks for (a text for an alert) read as cancelled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_async/poll.hpp"
#include "qiv_core/present/present.hpp"
#include "qiv_pieces/files.hpp"

namespace qiv_pieces {

namespace detail {
// Presents a spec on its first poll and hands back the answer.
class Presenting {
 public:
  qiv_async::Poll<qiv_spec::PresentResult> poll(qiv_async::Context& cx, const qiv_spec::PresentSpec& spec);
  // The presentation's id once it is presented (0 before).
  std::uint64_t id() const { return future_ ? future_->id() : 0; }

 private:
  std::optional<qiv_core::present::PresentFuture> future_;
};
}  // namespace detail

struct PanelOptions {
  std::vector<std::string> extensions;  // "json", "png"; empty: any file
};

// Two buttons (cancel at index 0, confirm at 1); true only for the confirming one.
class Confirm {
 public:
  using Output = bool;
  // The buttons default to the catalog's Cancel and OK.
  Confirm(std::string title, std::string message);
  Confirm(std::string title, std::string message, std::string cancel, std::string confirm);
  qiv_async::Poll<bool> poll(qiv_async::Context& cx);
  std::uint64_t id() const { return presenting_.id(); }

 private:
  qiv_spec::PresentSpec spec_;
  detail::Presenting presenting_;
};

// The entered text; none when cancelled.
class Prompt {
 public:
  using Output = std::optional<std::string>;
  Prompt(std::string title, std::string message, std::string initial = {});
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_spec::PresentSpec spec_;
  detail::Presenting presenting_;
};

class OpenFile {
 public:
  using Output = std::optional<FileUrl>;
  explicit OpenFile(std::string title, PanelOptions options = {});
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_spec::PresentSpec spec_;
  detail::Presenting presenting_;
};

class OpenFiles {
 public:
  using Output = std::vector<FileUrl>;
  explicit OpenFiles(std::string title, PanelOptions options = {});
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_spec::PresentSpec spec_;
  detail::Presenting presenting_;
};

class OpenFolder {
 public:
  using Output = std::optional<FileUrl>;
  explicit OpenFolder(std::string title);
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  qiv_spec::PresentSpec spec_;
  detail::Presenting presenting_;
};

// Stages the data privately (app_temp_dir), presents the save panel and writes the data to the
// chosen place whole (the old file stays intact when that fails). The chosen file; none when
// cancelled; an error when staging or writing failed. The staged file is removed at the end.
class SaveFile {
 public:
  using Output = FileResult<std::optional<FileUrl>>;
  SaveFile(std::string suggested_name, std::vector<std::uint8_t> data);
  SaveFile(std::string suggested_name, std::string_view text);
  SaveFile(SaveFile&& other) noexcept;
  SaveFile& operator=(SaveFile&& other) noexcept;
  ~SaveFile();
  qiv_async::Poll<Output> poll(qiv_async::Context& cx);

 private:
  void remove_staged() noexcept;
  std::string suggested_;
  std::vector<std::uint8_t> data_;
  std::optional<qiv_spec::PresentSpec> spec_;
  std::optional<std::filesystem::path> staged_;
  detail::Presenting presenting_;
};

// Titled with the catalog's "Open" and "Choose Folder".
OpenFile open_file(PanelOptions options = {});
OpenFolder open_folder();

}  // namespace qiv_pieces
