// Transfer records: MIME checks, file paths from URI lists, the offer's binary form and the
// drop target's decisions.

#include "qiv_spec/transfer.hpp"

#include <algorithm>
#include <cstring>

#include "qiv_process/ffi_guard.hpp"

namespace qiv_spec::transfer {

namespace {

// There is no terminating zero, so sizeof gives exactly the eight bytes that encode writes and
// decode compares.
constexpr std::uint8_t kMagic[8] = {'Q', 'I', 'V', 'D', 'N', 'D', 0x00, 0x01};

// The low byte goes first, whatever the host's byte order: 0x0102 is written as 02 01 00 00. Bits
// above the 32nd are dropped, so values must be bounded before they get here.
void put_u32(std::vector<std::uint8_t>& out, std::size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Semicolons and spaces are absent, so a type carrying parameters fails valid_mime.
bool mime_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '#' ||
         c == '$' || c == '&' || c == '+' || c == '-' || c == '.' || c == '^' || c == '_';
}

// Both encode and decode ask this, so the internal type can neither be written nor read back as a
// representation.
bool usable_type(std::string_view t) { return valid_mime(t) && t != kInternalType; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded to lower case, so the prefix must already be lower case to match.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> file_uri_path(std::string_view uri) {
  if (!starts_with_ci(uri, "file://")) return std::nullopt;
  std::string_view rest = uri.substr(7);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  // The length test turns the prefix test into a full match; without it, a host such as
  // "localhost5" would pass as local.
  if (!host.empty() && !(host.size() == 9 && starts_with_ci(host, "localhost"))) return std::nullopt;
  std::string_view path = rest.substr(slash);
  // When neither character occurs, find_first_of returns npos and substr keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The bound keeps both digits inside the path. "%41" decodes to 4 * 16 + 1 = 65, an 'A'; a
    // broken escape such as "%4" or "%zz" is copied literally.
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      const char c = static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      // A decoded zero byte would end the path early in any C-string file call, so the URI is
      // refused.
      if (c == '\0') return std::nullopt;
      out.push_back(c);
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

}  // namespace

Representation Representation::text(std::string type, std::string_view text) {
  return {std::move(type), std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Types keep the order in which they first appear, with repeats across items dropped.
std::vector<std::string> Offer::types() const {
  std::vector<std::string> out;
  for (const auto& item : items) {
    for (const auto& r : item.representations) {
      if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
    }
  }
  return out;
}

// Exactly one slash with text on both sides is required: "text/plain" passes, "text/" and "a/b/c"
// do not. The 256 limit matches decode's check on the type length.
bool valid_mime(std::string_view type) {
  if (type.size() >= 256) return false;
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  if (type.find('/', slash + 1) != std::string_view::npos) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (i != slash && !mime_char(type[i])) return false;
  }
  return true;
}

std::optional<std::string> file_url_path(std::string_view uri) { return file_uri_path(uri); }

// Lines that give no local path are skipped without failing the rest, so an empty result means no
// usable file URI was found.
std::vector<std::string> file_paths(const Offer& offer) {
  std::vector<std::string> out;
  for (const auto& item : offer.items) {
    for (const auto& r : item.representations) {
      if (r.type != "text/uri-list") continue;
      const std::string_view text(reinterpret_cast<const char*>(r.data.data()), r.data.size());
      std::size_t pos = 0;
      // Position size() is still a legal start for substr and yields an empty line; the last line
      // therefore sets pos to size() + 1 to end the loop.
      while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = file_uri_path(line)) out.push_back(std::move(*path));
      }
    }
  }
  return out;
}

// The first pass validates and adds up the size, the second writes. Nothing is allocated for an
// offer that breaks a limit, and the output never needs to grow.
std::optional<std::vector<std::uint8_t>> Offer::encode() const {
  if (items.empty() || items.size() > kMaxItems) return std::nullopt;
  std::size_t total = sizeof(kMagic) + 4;
  for (const auto& item : items) {
    const auto& reps = item.representations;
    if (reps.empty() || reps.size() > kMaxRepresentations) return std::nullopt;
    total += 4;
    for (std::size_t i = 0; i < reps.size(); ++i) {
      if (!usable_type(reps[i].type)) return std::nullopt;
      for (std::size_t j = 0; j < i; ++j) {
        if (reps[j].type == reps[i].type) return std::nullopt;
      }
      // Checking one payload against the limit before adding it keeps the running total from
      // overflowing.
      if (reps[i].data.size() > kMaxBytes) return std::nullopt;
      // The 8 covers the two length fields. One item holding "text/plain" with 2 data bytes totals
      // 12 + 4 + 8 + 10 + 2 = 36.
      total += 8 + reps[i].type.size() + reps[i].data.size();
      if (total > kMaxBytes) return std::nullopt;
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  put_u32(out, items.size());
  for (const auto& item : items) {
    put_u32(out, item.representations.size());
    for (const auto& r : item.representations) {
      put_u32(out, r.type.size());
      put_u32(out, r.data.size());
      out.insert(out.end(), r.type.begin(), r.type.end());
      out.insert(out.end(), r.data.begin(), r.data.end());
    }
  }
  return out;
}

// Reads what encode writes under the same rules, and gives up at the first violation without
// returning a partial offer. The minimum of 12 is the magic plus the item count.
std::optional<Offer> Offer::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxBytes || bytes.size() < 12) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  std::size_t pos = sizeof(kMagic);
  const auto u32 = [&](std::uint32_t& v) {
    // pos never passes bytes.size(), so this subtraction cannot wrap.
    if (bytes.size() - pos < 4) return false;
    v = static_cast<std::uint32_t>(bytes[pos]) | static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
        static_cast<std::uint32_t>(bytes[pos + 2]) << 16 | static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
    pos += 4;
    return true;
  };
  std::uint32_t item_count = 0;
  if (!u32(item_count) || item_count < 1 || item_count > kMaxItems) return std::nullopt;
  Offer offer;
  // The count was bounded just above, so the input cannot force a huge reservation.
  offer.items.reserve(item_count);
  for (std::uint32_t i = 0; i < item_count; ++i) {
    std::uint32_t rep_count = 0;
    if (!u32(rep_count) || rep_count < 1 || rep_count > kMaxRepresentations) return std::nullopt;
    Item item;
    for (std::uint32_t k = 0; k < rep_count; ++k) {
      std::uint32_t type_len = 0, data_len = 0;
      if (!u32(type_len) || !u32(data_len) || type_len >= 256) return std::nullopt;
      const std::size_t remaining = bytes.size() - pos;
      // Comparing by subtraction avoids overflow in type_len + data_len. With 10 bytes remaining
      // and a type of 4, data of 7 is refused because only 6 are left.
      if (type_len > remaining || data_len > remaining - type_len) return std::nullopt;
      Representation r;
      r.type.assign(reinterpret_cast<const char*>(bytes.data() + pos), type_len);
      pos += type_len;
      // valid_mime admits ASCII only, so a valid type is valid UTF-8 too.
      if (!usable_type(r.type)) return std::nullopt;
      for (const auto& other : item.representations) {
        if (other.type == r.type) return std::nullopt;
      }
      r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + data_len));
      pos += data_len;
      item.representations.push_back(std::move(r));
    }
    offer.items.push_back(std::move(item));
  }
  // Bytes left over after the last item make the whole input invalid.
  if (pos != bytes.size()) return std::nullopt;
  return offer;
}

// The placeholder handler refuses each drop until the caller installs its own on_drop.
Target Target::accepting(std::vector<std::string> types) {
  Target t;
  t.accepted = std::move(types);
  t.on_drop = [](const Drop&) { return false; };
  return t;
}

Target Target::files() { return accepting({"text/uri-list"}); }

// Consumes the target and wraps each callback in qiv_process::guard. Unset callbacks must stay
// unset: a wrapper around an empty operation would count as set, and choose would call it instead
// of falling back to the accepted types.
Target Target::guarded() && {
  Target t = std::move(*this);
  if (t.operation) {
    t.operation = [f = std::move(t.operation)](const Location& l) {
      return qiv_process::guard(Operation::None, [&] { return f(l); });
    };
  }
  if (t.on_enter) {
    t.on_enter = [f = std::move(t.on_enter)](const Location& l) { qiv_process::guard([&] { f(l); }); };
  }
  if (t.on_leave) {
    t.on_leave = [f = std::move(t.on_leave)] { qiv_process::guard([&] { f(); }); };
  }
  if (t.on_drop) {
    t.on_drop = [f = std::move(t.on_drop)](const Drop& d) { return qiv_process::guard(false, [&] { return f(d); }); };
  }
  return t;
}

// A set operation callback decides alone, and the accepted list is then ignored. Otherwise one
// shared type is enough for Copy.
Operation Target::choose(const Location& location) const {
  if (operation) return operation(location);
  for (const auto& t : accepted) {
    if (std::find(location.types.begin(), location.types.end(), t) != location.types.end()) return Operation::Copy;
  }
  return Operation::None;
}

// Can be called repeatedly during a drag: on_enter runs only on the change from refused to
// accepted, and a refusal after acceptance runs on_leave through leave().
Operation Target::proposal(const Location& location) {
  const Operation op = choose(location);
  // The chosen operation counts only if the source also permits it, so Copy against a list with
  // only other operations ends as None.
  const bool allowed = std::find(location.allowed.begin(), location.allowed.end(), op) != location.allowed.end();
  if (op != Operation::None && allowed) {
    if (!inside_) {
      inside_ = true;
      if (on_enter) on_enter(location);
    }
    return op;
  }
  leave();
  return Operation::None;
}

// The decision is made afresh from this location, so no earlier proposal is required. leave()
// follows the drop handler whether or not the drop was taken, which resets the target for the next
// drag.
bool Target::deliver(const Location& location, Offer offer) {
  const Operation op = choose(location);
  const bool allowed = std::find(location.allowed.begin(), location.allowed.end(), op) != location.allowed.end();
  bool taken = false;
  if (op != Operation::None && allowed && on_drop) {
    taken = on_drop(Drop{std::move(offer), location, op});
  }
  leave();
  return taken;
}

// Does nothing unless the target was entered, so each on_enter is paired with at most one
// on_leave. The flag is cleared first, so a nested call from the callback returns at once.
void Target::leave() {
  if (!inside_) return;
  inside_ = false;
  if (on_leave) on_leave();
}

}  // namespace qiv_spec::transfer
