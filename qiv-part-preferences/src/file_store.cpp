// FileStore: a JSON object on disk, cached in memory and re-read when the file changes.
#include "qiv_part_preferences/file_store.hpp"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "messages.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/replace_file.hpp"

namespace qiv_part_preferences {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What identifies one version of the file on disk.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::optional<Stamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::optional<std::string> read_file(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

struct FileStore::State {
  fs::path file;
  WriteHook hook;
  std::mutex mutex;
  json values = json::object();
  std::optional<Stamp> loaded;  // version the cache was read from; none when absent
  bool loaded_once = false;
  bool unreadable = false;  // the file exists but holds no JSON object

  bool step(WriteStep s) const { return !hook || hook(s); }

  // Brings the cache up to the file on disk.
  void refresh() {
    auto now = stamp_of(file);
    if (loaded_once && now == loaded) return;
    loaded_once = true;
    loaded = now;
    unreadable = false;
    values = json::object();
    if (!now) return;
    auto text = read_file(file);
    if (!text) return;
    json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_object()) {
      values = std::move(parsed);
    } else {
      unreadable = true;
    }
  }

  // Serialises every writer of the file, across processes too, for one read-modify-write.
  Fd lock() const {
    fs::path lock_file = file;
    lock_file += ".lock";
    Fd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.ok()) return fd;
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return Fd();
    }
    return fd;
  }

  bool write(const json& next) {
    std::string text;
    try {
      text = next.dump(2) + "\n";
    } catch (const json::exception&) {
      return false;  // a key or value that is not UTF-8
    }
    qiv_process::ReplaceOptions options;
    options.keep_mode = false;  // preferences are 0600 whatever the file was
    options.hook = [this](qiv_process::ReplaceStep s) {
      switch (s) {
        case qiv_process::ReplaceStep::Write: return step(WriteStep::Write);
        case qiv_process::ReplaceStep::Sync: return step(WriteStep::Sync);
        case qiv_process::ReplaceStep::Rename: return step(WriteStep::Rename);
      }
      return true;
    };
    if (unreadable) {
      // Keep what we could not read rather than silently dropping it.
      // A hard link keeps it under the old name too until the rename replaces that.
      options.before_rename = [this] {
        fs::path kept = file;
        kept += ".unreadable";
        ::unlink(kept.c_str());
        if (::link(file.c_str(), kept.c_str()) != 0) return false;
        qiv_process::log::warn(messages::log_target_file, messages::unreadable_file, file.string(), kept.string());
        return true;
      };
    }
    return qiv_process::replace_file(file, text, options).has_value();
  }

  template <class F>
  bool modify(F&& change) {
    std::error_code ec;
    const fs::path dir = file.parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
      if (!step(WriteStep::CreateDir)) return false;
      fs::create_directories(dir, ec);
      if (ec) return false;
    }
    Fd guard = lock();
    if (!guard.ok()) return false;
    loaded_once = false;  // another process may have written since our last look
    refresh();
    json next = values;
    if (!change(next)) return true;  // nothing to write
    if (!write(next)) {
      refresh();  // the cache keeps matching the file on disk
      return false;
    }
    values = std::move(next);
    loaded = stamp_of(file);
    unreadable = false;
    return true;
  }
};

FileStore::FileStore(fs::path file, WriteHook hook) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
  state_->hook = std::move(hook);
}

FileStore::~FileStore() = default;

const fs::path& FileStore::file() const {
  return state_->file;
}

std::optional<std::string> FileStore::get(std::string_view key) {
  std::lock_guard lock(state_->mutex);
  state_->refresh();
  auto it = state_->values.find(key);
  if (it == state_->values.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool FileStore::contains(std::string_view key) {
  std::lock_guard lock(state_->mutex);
  state_->refresh();
  return state_->values.contains(key);
}

bool FileStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(state_->mutex);
  return state_->modify([&](json& next) {
    auto it = next.find(key);
    if (it != next.end() && it->is_string() && it->get_ref<const std::string&>() == value) {
      return false;
    }
    next[std::string(key)] = std::string(value);
    return true;
  });
}

bool FileStore::remove(std::string_view key) {
  std::lock_guard lock(state_->mutex);
  state_->refresh();
  if (!state_->values.contains(key)) return false;  // nothing to remove, nothing to create
  bool existed = false;
  state_->modify([&](json& next) {
    existed = next.erase(std::string(key)) > 0;
    return existed;
  });
  return existed;
}

}  // namespace qiv_part_preferences
