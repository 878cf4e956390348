#pragma once
// Immutable bytes of a file that ships with the application, and the process-wide opener.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qiv_spec/asset_roots.hpp"

namespace qiv_spec {

// A read-only shared mapping of a whole file. Reads through it are guarded: when the file
// shrinks underneath the mapping, the missing pages read as "not there" instead of raising
// SIGBUS in the process.
class Mapping {
 public:
  // Maps the file behind `fd` (which the mapping takes over); none when mapping fails.
  static std::optional<Mapping> map_fd(int fd, std::size_t length);

  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  std::size_t size() const { return length_; }
  // Copies up to out.size() bytes from `offset`; answers how many were copied, which is
  // short when the file has shrunk since it was mapped.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> out) const;

 private:
  Mapping(void* base, std::size_t length, int fd) : base_(base), length_(length), fd_(fd) {}
  void release();

  void* base_ = nullptr;
  std::size_t length_ = 0;
  int fd_ = -1;
};

class Resource {
 public:
  // An empty heap resource.
  Resource();
  static Resource from_vec(std::vector<std::uint8_t> bytes);
  static Resource from_mapping(Mapping mapping);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  bool is_mapped() const;

  // Copies up to out.size() bytes from `offset`; answers how many were copied.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> out) const;
  // All bytes; for a mapping whose file has shrunk, only those still readable.
  std::vector<std::uint8_t> to_vec() const;
  // Direct access for heap buffers only: a mapped file can change underneath a raw view,
  // so mapped bytes are reached through read_at / to_vec.
  std::optional<std::span<const std::uint8_t>> heap_bytes() const;

 private:
  struct Owner;
  explicit Resource(std::shared_ptr<const Owner> owner);
  std::shared_ptr<const Owner> owner_;
};

using ResourceOpener = std::function<std::optional<Resource>(std::string_view name)>;

// Files up to this size are copied onto the heap rather than mapped.
inline constexpr std::size_t resource_copy_limit = std::size_t{1} << 20;

// Opens a regular file as a resource: a heap copy up to `copy_limit` bytes, a mapping above
// it.
std::optional<Resource> open_resource_file(const std::filesystem::path& path,
                                           std::size_t copy_limit = resource_copy_limit);

// Resolves the name as an asset file and opens it.
std::optional<Resource> default_open(std::string_view name,
                                     const AssetEnv& env = AssetEnv::process());

// Sets the process-wide opener; only the first call takes effect. Answers whether it did.
bool set_resource_opener(ResourceOpener opener);

// Opens through the installed opener, or default_open when none was set.
std::optional<Resource> open_resource(std::string_view name);

}  // namespace qiv_spec
