/*
 * Writes symbol outlines as SVG files into a private per-user directory, so that code expecting a
 * path can load them. stage_symbol_svg opens the directory and works relative to its descriptor.
 * It returns an existing file at once, or else builds the document, writes it under a temporary
 * name and renames it into place.
 */
#include "qiv_spec/symbol_staging.hpp"

#include "qiv_spec/private_dir.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv_spec {

namespace fs = std::filesystem;

namespace {

using Fd = UniqueFd;

// write may accept part of the data, so the view is advanced until nothing is left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The stem must be a single path component, because it becomes a file name inside the staging
// directory.
bool plain_file_name(std::string_view stem) {
  return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string_view::npos &&
         stem.find('\0') == std::string_view::npos;
}

}  // namespace

std::string symbol_svg_document(std::string_view outline) {
  std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
      "<path fill-rule=\"evenodd\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"";
  for (char c : outline) {
    switch (c) {
      // The outline sits in a double-quoted attribute, where these three characters would break
      // the XML.
      case '&':
        doc += "&amp;";
        break;
      case '<':
        doc += "&lt;";
        break;
      case '"':
        doc += "&quot;";
        break;
      default:
        doc += c;
    }
  }
  doc += "\"/></svg>\n";
  return doc;
}

std::optional<fs::path> symbol_staging_dir(const AssetEnv& env) {
  PrivatePlace place = private_place("qiv-symbols", env);
  if (!open_private_dir(place).ok()) return std::nullopt;
  return place.path();
}

std::optional<fs::path> stage_symbol_svg(const SymbolArt& symbol, const AssetEnv& env) {
  if (!symbol.outline || !plain_file_name(symbol.debug_name)) return std::nullopt;
  PrivatePlace place = private_place("qiv-symbols", env);
  Fd dir = open_private_dir(place);
  if (!dir.ok()) return std::nullopt;

  const std::string file = std::string(symbol.debug_name) + ".svg";
  const fs::path target = place.base / place.leaf / file;
  struct stat st {};
  if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // An existing file is reused without comparing its content, so a changed outline does not show
    // until the old file is gone. A symbolic link is seen as itself and refused.
    if (S_ISREG(st.st_mode)) return target;
    return std::nullopt;
  }

  // Written under a fresh name and renamed into place, so a reader never sees half a file
  // and two threads staging the same symbol cannot interleave their bytes.
  static std::atomic<unsigned> counter{0};
  const std::string doc = symbol_svg_document(*symbol.outline);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Process id and counter keep names apart between processes and threads:
    // ".Star.svg.4242.0.tmp", then ".Star.svg.4242.1.tmp".
    std::string temp = "." + file + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    int raw = ::openat(dir.get(), temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0) {
      // The name is already taken, perhaps by a leftover from an earlier process with the same id;
      // the next counter value gives another.
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    bool written = write_all(raw, doc);
    // close comes first in the expression so that it runs even after a failed write, and its own
    // failure counts as well.
    written = (::close(raw) == 0) && written;
    if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), file.c_str()) == 0) return target;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qiv_spec
