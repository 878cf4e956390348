#pragma once
// The system clipboard on GTK: a display's GdkClipboard as the clipboard's pasteboard
// (target qiv_part_clipboard_gtk).
//
// Natively: plain text (GDK's string provider, so every text target is offered), content as a
// union of one provider per representation in preference order, the offered formats, reads of
// other applications' clipboards. Not supported: nothing of the pasteboard interface.
//
// Threads. Every GDK call runs on the thread that made the pasteboard (GTK's main thread).
// - On that thread an operation runs at once and never waits for the main loop. Writes replace
//   the clipboard in one step. Synchronous reads answer from content of this process: what the
//   pasteboard wrote (exact bytes), or a plain-text provider another widget set (GtkEntry's
//   copy). While another application owns the clipboard, get_text finds nothing, content::read
//   answers Unavailable when a requested type is offered (an empty success when none is), and
//   has_text answers from the offered formats; content::read_async reads it, completing from
//   GDK's callback.
// - On any other thread an operation is posted to the main thread (through on_main when a main
//   poster is installed, else a GLib idle source on the default context) and the caller waits
//   for the answer up to the time-out; there reads reach other applications too. Past the
//   time-out a read finds nothing (content::read: Unavailable), a write answers false
//   (Unavailable), and the posted job, when it runs late, does nothing.
//
// Writes refuse a "text/plain" representation that is not UTF-8 or holds a NUL byte (plain
// text targets are C strings in every reader); a write that accepts no representation leaves
// the clipboard as it was.

#include <chrono>
#include <memory>

#include "qiv_part_clipboard/pasteboard.hpp"

typedef struct _GdkDisplay GdkDisplay;

namespace qiv_part_clipboard {

struct GtkPasteboardOptions {
  // How long a caller on another thread waits for the main thread.
  std::chrono::milliseconds timeout{5000};
};

class GtkPasteboard final : public ConfinedPasteboard {
 public:
  // On GTK's main thread, after GTK is initialised. Null when there is no display (`display`
  // null means the default one).
  static std::shared_ptr<GtkPasteboard> create(GdkDisplay* display = nullptr,
                                               GtkPasteboardOptions options = {});
  ~GtkPasteboard() override;

  void clear() override;
  std::optional<std::string> plain_text() override;
  bool write_plain_text(std::string_view text) override;
  // The data of one type: what read_content answers for that type alone.
  std::optional<std::size_t> data_length(std::string_view type) override;
  std::optional<std::vector<std::uint8_t>> data(std::string_view type) override;
  // Replaces the clipboard with this one representation (GdkClipboard holds one provider).
  bool write_data(std::string_view type, std::span<const std::uint8_t> bytes) override;

  bool has_plain_text() override;
  bool set_plain_text(std::string_view text) override;
  ReadResult read_content(const std::vector<std::string>& mimes) override;
  void read_content_async(std::vector<std::string> mimes,
                          qiv_async::Deliver<ReadResult> done) override;
  WriteResult write_content(const Content& content) override;

  // Callers on other threads now waiting for the main thread.
  std::size_t waiting_callers() const;

  struct State;

 private:
  explicit GtkPasteboard(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Creates the pasteboard of the default display and installs it; false when there is none.
bool install_gtk_pasteboard(GtkPasteboardOptions options = {});

}  // namespace qiv_part_clipboard
