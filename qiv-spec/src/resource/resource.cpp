/*
 * Gives uniform read access to file bytes, whether copied to the heap or memory-mapped.
 * open_resource names an asset and goes through the installed opener, or else default_open, which
 * resolves the path and calls open_resource_file; that function copies small files and maps larger
 * ones. Resource holds the result through a shared, const Owner and sends reads to the heap vector
 * or the Mapping. Reads may come back short, so callers have to use the returned count.
 */
#include "qiv_spec/resource.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "qiv_spec/asset_resolution.hpp"

namespace qiv_spec {

namespace {

// Copies from our own address space through the kernel, which reports a page that no longer
// has file behind it as EFAULT instead of delivering SIGBUS. Answers -1 when the call is not
// available at all (seccomp, old kernels), so the caller can fall back to pread.
long guarded_copy(const std::uint8_t* src, std::uint8_t* dst, std::size_t len) {
  // Set once for the process when the call turns out to be unavailable. Relaxed order is enough,
  // since a thread that misses the update merely makes one more failing call.
  static std::atomic<bool> unavailable{false};
  if (unavailable.load(std::memory_order_relaxed)) return -1;
  std::size_t done = 0;
  while (done < len) {
    iovec local{dst + done, len - done};
    iovec remote{const_cast<std::uint8_t*>(src + done), len - done};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
      // Once some bytes have been copied, the partial count is returned instead of -1, so the
      // caller does not start over with pread.
      if (done == 0) {
        unavailable.store(true, std::memory_order_relaxed);
        return -1;
      }
    }
    break;  // EFAULT: the rest of the range is gone
  }
  return static_cast<long>(done);
}

// Repeats after short reads and interruptions. A count below len means end of file or an error.
std::size_t pread_all(int fd, std::size_t offset, std::uint8_t* dst, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd, dst + done, len - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace

// Takes over fd: it is closed on failure and otherwise stays open with the mapping, because
// read_at needs it for the pread fallback.
std::optional<Mapping> Mapping::map_fd(int fd, std::size_t length) {
  if (length == 0) {
    ::close(fd);
    return std::nullopt;
  }
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    ::close(fd);
    return std::nullopt;
  }
  return Mapping(base, length, fd);
}

// The source is left with null, 0 and -1, so its destructor neither unmaps nor closes what has
// moved.
Mapping::Mapping(Mapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  // Without this test a self-move would release the very mapping it is about to keep.
  if (this != &other) {
    release();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Mapping::~Mapping() {
  release();
}

void Mapping::release() {
  if (base_ != nullptr) ::munmap(base_, length_);
  if (fd_ >= 0) ::close(fd_);
  base_ = nullptr;
  fd_ = -1;
  length_ = 0;
}

std::size_t Mapping::read_at(std::size_t offset, std::span<std::uint8_t> out) const {
  // Also keeps length_ - offset below from wrapping around.
  if (offset >= length_ || out.empty()) return 0;
  std::size_t len = std::min(out.size(), length_ - offset);
  long copied = guarded_copy(static_cast<const std::uint8_t*>(base_) + offset, out.data(), len);
  // Only -1 leads to the fallback; a short count, zero included, is returned as it stands.
  if (copied >= 0) return static_cast<std::size_t>(copied);
  return pread_all(fd_, offset, out.data(), len);
}

// Holds one form of the bytes: when mapping is set it is used and heap stays empty.
struct Resource::Owner {
  std::vector<std::uint8_t> heap;
  std::optional<Mapping> mapping;
};

Resource::Resource() : owner_(std::make_shared<const Owner>()) {}

Resource::Resource(std::shared_ptr<const Owner> owner) : owner_(std::move(owner)) {}

Resource Resource::from_vec(std::vector<std::uint8_t> bytes) {
  bytes.shrink_to_fit();
  auto owner = std::make_shared<Owner>();
  owner->heap = std::move(bytes);
  return Resource(std::move(owner));
}

Resource Resource::from_mapping(Mapping mapping) {
  auto owner = std::make_shared<Owner>();
  owner->mapping.emplace(std::move(mapping));
  return Resource(std::move(owner));
}

std::size_t Resource::size() const {
  return owner_->mapping ? owner_->mapping->size() : owner_->heap.size();
}

bool Resource::is_mapped() const {
  return owner_->mapping.has_value();
}

std::size_t Resource::read_at(std::size_t offset, std::span<std::uint8_t> out) const {
  if (owner_->mapping) return owner_->mapping->read_at(offset, out);
  const auto& heap = owner_->heap;
  if (offset >= heap.size()) return 0;
  std::size_t len = std::min(out.size(), heap.size() - offset);
  if (len > 0) std::memcpy(out.data(), heap.data() + offset, len);
  return len;
}

std::vector<std::uint8_t> Resource::to_vec() const {
  if (!owner_->mapping) return owner_->heap;
  std::vector<std::uint8_t> out(owner_->mapping->size());
  // Cuts the buffer down to what was read, in case the file has shrunk since it was mapped.
  out.resize(owner_->mapping->read_at(0, out));
  return out;
}

// The span points into the owner's vector, so it is valid only while that owner lives. Mapped data
// gives no span, which forces callers through read_at and its guarded copy.
std::optional<std::span<const std::uint8_t>> Resource::heap_bytes() const {
  if (owner_->mapping) return std::nullopt;
  return std::span<const std::uint8_t>(owner_->heap);
}

std::optional<Resource> open_resource_file(const std::filesystem::path& path,
                                           std::size_t copy_limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checks the opened descriptor rather than the path, so type and size belong to the file being
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  auto length = static_cast<std::size_t>(st.st_size);
  // An empty file is a valid, empty resource; map_fd would refuse a zero length.
  if (length == 0) {
    ::close(fd);
    return Resource();
  }
  if (length <= copy_limit) {
    // Small files are copied: the bytes can then be viewed directly and never fault.
    std::vector<std::uint8_t> bytes(length);
    bytes.resize(pread_all(fd, 0, bytes.data(), length));
    ::close(fd);
    return Resource::from_vec(std::move(bytes));
  }
  auto mapping = Mapping::map_fd(fd, length);  // closes fd on failure
  if (!mapping) return std::nullopt;
  return Resource::from_mapping(std::move(*mapping));
}

std::optional<Resource> default_open(std::string_view name, const AssetEnv& env) {
  auto path = resolve_asset_file(name, env);
  if (!path) return std::nullopt;
  return open_resource_file(*path);
}

namespace {
std::atomic<const ResourceOpener*> installed_opener{nullptr};
}

bool set_resource_opener(ResourceOpener opener) {
  // Lives for the rest of the process: readers on other threads may hold it at any time.
  auto* fresh = new ResourceOpener(std::move(opener));
  const ResourceOpener* expected = nullptr;
  // The first installation wins and later calls return false. Release order here pairs with the
  // acquire load in open_resource, so a reader sees a fully built opener.
  if (installed_opener.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
    return true;
  delete fresh;
  return false;
}

std::optional<Resource> open_resource(std::string_view name) {
  const ResourceOpener* opener = installed_opener.load(std::memory_order_acquire);
  // An installed opener that holds no function falls through to the default.
  if (opener != nullptr && *opener) return (*opener)(name);
  return default_open(name);
}

}  // namespace qiv_spec
