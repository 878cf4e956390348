// The clipboard lock, the installed pasteboard and the operations over them.
#include "qiv_part_clipboard/clipboard.hpp"

#include <algorithm>

#include <mutex>
#include <utility>

#include "qiv_part_clipboard/pasteboard.hpp"

namespace qiv_part_clipboard {

namespace {

// Not recursive: code that already holds this lock must not call another function here that takes
// it.
std::mutex& clipboard_lock() {
  static std::mutex m;
  return m;
}

// Returned by reference, so the caller must hold the clipboard lock for as long as it uses the
// result; null means no pasteboard is installed.
std::shared_ptr<Pasteboard>& installed() {
  static std::shared_ptr<Pasteboard> p;
  return p;
}

// The installed pasteboard when it is confined to its own thread: it is then called after the
// lock is released, so a caller waiting for that thread holds nothing the thread may need.
std::shared_ptr<ConfinedPasteboard> confined(std::unique_lock<std::mutex>& lock) {
  // The returned copy keeps the pasteboard alive after the unlock, even if set_pasteboard replaces
  // it meanwhile. On null the lock is still held, and callers rely on that to go on using
  // installed().
  auto c = std::dynamic_pointer_cast<ConfinedPasteboard>(installed());
  if (c) lock.unlock();
  return c;
}

}  // namespace

std::shared_ptr<Pasteboard> set_pasteboard(std::shared_ptr<Pasteboard> pasteboard) {
  std::lock_guard lock(clipboard_lock());
  // The old pointer goes out to the caller, so if this was its last owner the pasteboard is
  // destroyed after the lock is released, not under it.
  return std::exchange(installed(), std::move(pasteboard));
}

std::optional<std::string> get_text() {
  std::unique_lock lock(clipboard_lock());
  if (auto c = confined(lock)) return c->plain_text();
  auto& p = installed();
  return p ? p->plain_text() : std::nullopt;
}

bool has_text() {
  {
    // This block must end before get_text takes the same lock; still holding it there would
    // deadlock.
    std::unique_lock lock(clipboard_lock());
    if (auto c = confined(lock)) return c->has_plain_text();
  }
  return get_text().has_value();
}

bool set_text(std::string_view text) {
  std::unique_lock lock(clipboard_lock());
  if (auto c = confined(lock)) return c->set_plain_text(text);
  auto& p = installed();
  if (!p) return false;
  p->clear();
  return p->write_plain_text(text);
}

namespace content {

namespace {

ReadResult read_now(const std::vector<std::string>& mimes) {
  // All names are checked before the pasteboard is consulted, so a bad second name fails the read
  // even when the first one is present.
  for (const auto& mime : mimes) {
    if (!valid_mime(mime)) return std::unexpected(Error::InvalidData);
  }
  std::unique_lock lock(clipboard_lock());
  if (auto c = confined(lock)) return c->read_content(mimes);
  auto& p = installed();
  if (!p) return std::unexpected(Error::Unsupported);
  for (const auto& mime : mimes) {
    const std::string type = native_type(mime);
    auto length = p->data_length(type);
    if (!length) continue;
    // Asking the length first avoids copying oversized data. An oversized match ends the read;
    // later types in the list are not tried.
    if (*length > max_bytes) return std::unexpected(Error::TooLarge);
    auto bytes = p->data(type);
    if (!bytes) continue;  // gone between the two questions
    if (bytes->size() > max_bytes) return std::unexpected(Error::TooLarge);
    return Representation::of(mime, std::move(*bytes));
  }
  return std::optional<Representation>{};
}

WriteResult write_now(const Content& content) {
  if (auto error = content.validate()) return std::unexpected(*error);
  std::unique_lock lock(clipboard_lock());
  if (auto c = confined(lock)) return c->write_content(content);
  auto& p = installed();
  if (!p) return std::unexpected(Error::Unsupported);
  // Keep what the write would replace, so a write that fails entirely can put it back.
  std::optional<std::string> old_text = p->plain_text();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> old_data;
  std::vector<std::string> old_types = p->types();
  for (const auto& r : content.representations) old_types.push_back(native_type(r.mime));
  // std::unique drops only adjacent duplicates, so the sort must come first. A type both present
  // and about to be written would otherwise be saved twice.
  std::sort(old_types.begin(), old_types.end());
  old_types.erase(std::unique(old_types.begin(), old_types.end()), old_types.end());
  for (auto& type : old_types)
    if (auto bytes = p->data(type)) old_data.emplace_back(std::move(type), std::move(*bytes));
  p->clear();
  std::vector<std::string> written;
  for (const auto& r : content.representations) {
    static const std::vector<std::uint8_t> none;
    // Null bytes are written as an empty buffer. Both branches are lvalues, so the data is bound
    // by reference and not copied.
    const auto& bytes = r.bytes ? *r.bytes : none;
    if (p->write_data(native_type(r.mime), bytes)) written.push_back(r.mime);
  }
  // One accepted representation is enough for success, and the old content then stays cleared.
  if (written.empty()) {
    if (old_text) p->write_plain_text(*old_text);
    for (const auto& [type, bytes] : old_data) p->write_data(type, bytes);
    return std::unexpected(Error::Unavailable);
  }
  return written;
}

}  // namespace

qiv_async::Ready<ReadResult> read(const std::vector<std::string>& mimes) {
  return qiv_async::Ready<ReadResult>(read_now(mimes));
}

qiv_async::Ready<WriteResult> write(const Content& content) {
  return qiv_async::Ready<WriteResult>(write_now(content));
}

ReadFuture read_async(const std::vector<std::string>& mimes) {
  auto [tx, rx] = qiv_async::oneshot<ReadResult>();
  bool valid = true;
  for (const auto& mime : mimes) valid = valid && valid_mime(mime);
  // An invalid name skips the confined path, because read_content_async expects valid names;
  // read_now below then answers InvalidData.
  if (valid) {
    std::unique_lock lock(clipboard_lock());
    if (auto c = confined(lock)) {
      c->read_content_async(mimes, std::move(tx));
      return ReadFuture(std::move(rx));
    }
  }
  // The lock is released by now, which read_now needs in order to take it again. tx is still
  // whole, since it is moved from only on the branch that returns.
  tx.send(read_now(mimes));
  return ReadFuture(std::move(rx));
}

}  // namespace content

void MemoryPasteboard::clear() {
  items_.clear();
}

std::optional<std::string> MemoryPasteboard::plain_text() {
  // The same key write_now uses for "text/plain", so text written either way is found by both
  // plain_text and data.
  auto it = items_.find(native_type("text/plain"));
  if (it == items_.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

bool MemoryPasteboard::write_plain_text(std::string_view text) {
  items_.insert_or_assign(native_type("text/plain"),
                          std::vector<std::uint8_t>(text.begin(), text.end()));
  return true;
}

std::optional<std::size_t> MemoryPasteboard::data_length(std::string_view type) {
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second.size();
}

std::optional<std::vector<std::uint8_t>> MemoryPasteboard::data(std::string_view type) {
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MemoryPasteboard::types() {
  std::vector<std::string> out;
  for (const auto& [type, bytes] : items_) out.push_back(type);
  return out;
}

bool MemoryPasteboard::write_data(std::string_view type, std::span<const std::uint8_t> bytes) {
  items_.insert_or_assign(std::string(type), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return true;
}

}  // namespace qiv_part_clipboard
