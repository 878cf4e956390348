#pragma once
// Drag-and-drop payloads: what a drag offers, where drops are accepted, and the binary form in
// which a whole offer travels between views of the application.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_geometry/point.hpp"

namespace qiv_spec::transfer {

// The type under which a whole encoded offer travels.
inline constexpr std::string_view kInternalType = "application/vnd.qiv.transfer";
// Largest encoded offer, and largest offer built from a foreign drag.
inline constexpr std::size_t kMaxBytes = 64u << 20;
inline constexpr std::size_t kMaxItems = 256;
inline constexpr std::size_t kMaxRepresentations = 32;

struct Representation {
  std::string type;  // a MIME type
  std::vector<std::uint8_t> data;
  bool operator==(const Representation&) const = default;

  static Representation text(std::string type, std::string_view text);
};

struct Item {
  std::vector<Representation> representations;
  bool operator==(const Item&) const = default;
};

struct Offer {
  std::vector<Item> items;
  bool operator==(const Offer&) const = default;

  // The distinct types, in order of first appearance.
  std::vector<std::string> types() const;

  // None when the offer breaks a limit: 1 to 256 items, 1 to 32 representations per item,
  // valid MIME types that are not the internal type and not repeated within an item, and
  // at most 64 MiB in all.
  std::optional<std::vector<std::uint8_t>> encode() const;
  static std::optional<Offer> decode(std::span<const std::uint8_t> bytes);
};

// A text shorter than 256 bytes with exactly one "/" that has a character on each side, made
// only of ASCII letters, digits and ! # $ & + - . ^ _.
bool valid_mime(std::string_view type);

// The local file paths of every "text/uri-list" representation: "file://" URIs with an empty
// or "localhost" host and an absolute path, query and fragment cut, percent-decoded. A path
// that would decode to a NUL byte is left out (it cannot name a file and would cut the path
// short in C interfaces).
std::vector<std::string> file_paths(const Offer& offer);
// The path of one such "file://" URI (the same decoding); none for any other text.
std::optional<std::string> file_url_path(std::string_view uri);

enum class Operation : std::uint8_t { None = 0, Copy = 1 };

// What a target sees of a drag that hovers or drops.
struct Location {
  std::vector<std::string> types;
  std::vector<Operation> allowed;
  qiv_geometry::Point point;
  bool from_app = false;  // the drag started inside this application
  bool operator==(const Location&) const = default;
};

struct Drop {
  Offer offer;
  Location location;
  Operation operation = Operation::None;
  std::vector<std::string> file_paths() const { return transfer::file_paths(offer); }
};

// Where drops are accepted.
class Target {
public:
  std::vector<std::string> accepted;
  // Replaces the type test when set.
  std::function<Operation(const Location&)> operation;
  std::function<void(const Location&)> on_enter;
  std::function<void()> on_leave;
  std::function<bool(const Drop&)> on_drop;

  // Accepting `types`; its drop handler takes nothing until one is set.
  static Target accepting(std::vector<std::string> types);
  // Accepting "text/uri-list".
  static Target files();
  // The same target with every callback run inside the failure guard: a failure counts as
  // operation none, or a drop not taken.
  Target guarded() &&;

  // The operation for a hovering drag; entering and leaving follow it.
  Operation proposal(const Location& location);
  // Hands a dropped offer to the drop handler when the operation allows it; then leaves.
  bool deliver(const Location& location, Offer offer);
  void leave();

  bool inside() const { return inside_; }

private:
  Operation choose(const Location& location) const;
  bool inside_ = false;
};

}  // namespace qiv_spec::transfer
