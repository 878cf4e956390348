// Dialogs: the presentation spec each builds and how its answer maps; saving.
#include "qiv_pieces/dialogs.hpp"

#include "qiv_localization/res/str.hpp"
#include "qiv_spec/private_dir.hpp"

namespace qiv_pieces {
namespace fs = std::filesystem;
using qiv_spec::PresentResult;
using qiv_spec::PresentSpec;
namespace str = qiv_localization::res::str;

namespace detail {
// Nothing is presented until the first poll. Later polls drive the same future and ignore the spec
// they are given.
qiv_async::Poll<PresentResult> Presenting::poll(qiv_async::Context& cx, const PresentSpec& spec) {
  if (!future_) future_.emplace(qiv_core::present::present(spec));
  return future_->poll(cx);
}
}  // namespace detail

namespace {

// Any answer other than Paths gives an empty list, which the callers treat as nothing chosen and
// not as an error.
std::vector<FileUrl> urls(const PresentResult& r) {
  std::vector<FileUrl> out;
  if (const auto* paths = std::get_if<PresentResult::Paths>(&r.value))
    for (const auto& p : paths->paths) out.emplace_back(p);
  return out;
}

std::optional<FileUrl> first_url(const PresentResult& r) {
  auto all = urls(r);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// Compared component by component, so "/a//b/./c" is "/a/b/c".
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

Confirm::Confirm(std::string title, std::string message)
    : Confirm(std::move(title), std::move(message), str::qiv_cancel().format(), str::qiv_ok().format()) {}

// The button order cancel, confirm matters, because poll takes index 1 as yes.
Confirm::Confirm(std::string title, std::string message, std::string cancel, std::string confirm)
    : spec_{PresentSpec::Alert{std::move(title), std::move(message), {std::move(cancel), std::move(confirm)}}} {}

qiv_async::Poll<bool> Confirm::poll(qiv_async::Context& cx) {
  auto r = presenting_.poll(cx, spec_);
  if (r.is_pending()) return qiv_async::pending;
  const auto* b = std::get_if<PresentResult::Button>(&r.value().value);
  // Index 0 and any answer that is not a button both count as no.
  return b && b->index == 1;
}

Prompt::Prompt(std::string title, std::string message, std::string initial)
    : spec_{PresentSpec::Prompt{std::move(title), std::move(message), std::move(initial)}} {}

qiv_async::Poll<Prompt::Output> Prompt::poll(qiv_async::Context& cx) {
  auto r = presenting_.poll(cx, spec_);
  if (r.is_pending()) return qiv_async::pending;
  // An accepted but empty text still goes through this branch; any other answer gives a default
  // Output.
  if (auto* t = std::get_if<PresentResult::Text>(&r.value().value)) return Output(std::move(t->text));
  return Output();
}

OpenFile::OpenFile(std::string title, PanelOptions options)
    : spec_{PresentSpec::OpenPanel{std::move(title), false, std::move(options.extensions)}} {}

qiv_async::Poll<OpenFile::Output> OpenFile::poll(qiv_async::Context& cx) {
  auto r = presenting_.poll(cx, spec_);
  if (r.is_pending()) return qiv_async::pending;
  return first_url(r.value());
}

// Passes true where OpenFile passes false, to allow several files, and its poll returns the whole
// list instead of the first entry.
OpenFiles::OpenFiles(std::string title, PanelOptions options)
    : spec_{PresentSpec::OpenPanel{std::move(title), true, std::move(options.extensions)}} {}

qiv_async::Poll<OpenFiles::Output> OpenFiles::poll(qiv_async::Context& cx) {
  auto r = presenting_.poll(cx, spec_);
  if (r.is_pending()) return qiv_async::pending;
  return urls(r.value());
}

OpenFolder::OpenFolder(std::string title) : spec_{PresentSpec::FolderPanel{std::move(title)}} {}

qiv_async::Poll<OpenFolder::Output> OpenFolder::poll(qiv_async::Context& cx) {
  auto r = presenting_.poll(cx, spec_);
  if (r.is_pending()) return qiv_async::pending;
  return first_url(r.value());
}

OpenFile open_file(PanelOptions options) { return OpenFile(str::qiv_open().format(), std::move(options)); }
OpenFolder open_folder() { return OpenFolder(str::qiv_open_folder().format()); }

// ---- saving

SaveFile::SaveFile(std::string suggested_name, std::vector<std::uint8_t> data)
    : suggested_(std::move(suggested_name)), data_(std::move(data)) {}

// The characters are copied into the vector as they are, so the view need not outlive the
// constructor.
SaveFile::SaveFile(std::string suggested_name, std::string_view text)
    : SaveFile(std::move(suggested_name), std::vector<std::uint8_t>(text.begin(), text.end())) {}

// A moved-from optional stays engaged, so staged_ is exchanged for nullopt. Otherwise both objects
// would own the staged file and the destructor of other would remove it.
SaveFile::SaveFile(SaveFile&& other) noexcept
    : suggested_(std::move(other.suggested_)),
      data_(std::move(other.data_)),
      spec_(std::move(other.spec_)),
      staged_(std::exchange(other.staged_, std::nullopt)),
      presenting_(std::move(other.presenting_)) {}

SaveFile& SaveFile::operator=(SaveFile&& other) noexcept {
  if (this == &other) return *this;
  // The file staged by this object would lose its owner when staged_ is overwritten, so it is
  // removed first.
  remove_staged();
  suggested_ = std::move(other.suggested_);
  data_ = std::move(other.data_);
  spec_ = std::move(other.spec_);
  staged_ = std::exchange(other.staged_, std::nullopt);
  presenting_ = std::move(other.presenting_);
  return *this;
}

SaveFile::~SaveFile() { remove_staged(); }

// The member is emptied before the removal, so a second call does nothing. The result is dropped
// because the destructor and the move assignment have no way to report it.
void SaveFile::remove_staged() noexcept {
  if (auto staged = std::exchange(staged_, std::nullopt)) (void)files::fs_remove(*staged);
}

// The first poll stages the data and sets spec_, which marks that step as done. Each poll then
// drives the panel, and its answer ends in one of three ways: nothing chosen, saved at the staged
// path itself, or copied from there.
qiv_async::Poll<SaveFile::Output> SaveFile::poll(qiv_async::Context& cx) {
  if (!spec_) {
    // Staged in the private per-user directory, never under a predictable name in the shared
    // temporary directory.
    auto dir = qiv_spec::present::app_temp_dir();
    if (!dir)
      return Output(std::unexpected(FileError{std::make_error_code(std::errc::permission_denied),
                                              "no private temporary directory to stage the file in"}));
    fs::path staged = *dir / files::stage_tag(suggested_);
    if (auto written = files::fs_write(staged, data_); !written) return Output(std::unexpected(written.error()));
    // Ownership starts only after a full write; until then fs_write clears up its own partial
    // file.
    staged_ = staged;
    data_.clear();
    spec_ = PresentSpec{PresentSpec::SavePanel{suggested_, staged.string()}};
  }
  auto r = presenting_.poll(cx, *spec_);
  if (r.is_pending()) return qiv_async::pending;
  auto chosen = first_url(r.value());
  // Choosing nothing is a success with an empty optional, not an error, and the staged file is no
  // longer needed.
  if (!chosen) {
    remove_staged();
    return Output(std::optional<FileUrl>());
  }
  auto path = chosen->local_path();
  if (!path) {
    remove_staged();
    return Output(std::unexpected(path.error()));
  }
  // Without this case the copy would be followed by remove_staged, which would delete the very
  // file that was saved.
  if (same_path(*path, *staged_)) {
    // The staged file is the saved one: it stays.
    staged_.reset();
    return Output(std::move(chosen));
  }
  // The staged file is removed before the result is checked, so a failed copy does not leave it
  // behind.
  auto copied = files::fs_copy(*staged_, *path);
  remove_staged();
  if (!copied) return Output(std::unexpected(copied.error()));
  return Output(std::move(chosen));
}

}  // namespace qiv_pieces
