#pragma once
// Where offers meet a platform's drag data: the native form of a dragged offer's first item,
// and the offer built from a drag of another application within the transfer limits.
//
//   DropBudget budget;
//   while (chunk) if (!budget.take_bytes(chunk.size())) return no_drop;  // as chunks arrive
//   auto offer = foreign_offer(read, budget);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_spec/transfer.hpp"

namespace qiv_spec::transfer {

// A platform's type name as a MIME type of offers: plain text under a charset or as an X string
// target ("UTF8_STRING", "STRING", "TEXT") is "text/plain"; anything else stays as it is.
std::string offer_type(std::string_view native);

// The URIs of a "text/uri-list" text: its lines that are not empty and not comments ("#"),
// with a trailing CR cut.
std::vector<std::string> uri_list_lines(std::string_view text);

// The first item of an offer as a platform's drag carries it beside the encoded offer: every
// URI of its "text/uri-list" (all of them: several dragged files stay several), its plain text,
// and its other representations as data under their types.
struct NativeItem {
  std::vector<std::string> file_uris;
  std::optional<std::string> text;
  std::vector<Representation> data;
  bool operator==(const NativeItem&) const = default;
};
NativeItem native_item(const Offer& offer);

// What an offer built from a foreign drag may hold: at most 256 items and 64 MiB. Bytes are
// summed in 64 bits as they arrive, so nothing is buffered past the limit and sizes never wrap.
class DropBudget {
 public:
  bool take_bytes(std::uint64_t n);
  bool take_item();
  bool exceeded() const { return exceeded_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
  std::size_t items_ = 0;
  bool exceeded_ = false;
};

// One accepted type read from a foreign drag.
struct ForeignData {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The offer of a foreign drop: "text/uri-list" gives one item per local file URI ("file://…"
// followed by CR LF), every other type one item with its data. None (no drop) when nothing was
// read or a limit is passed.
std::optional<Offer> foreign_offer(const std::vector<ForeignData>& read, DropBudget& budget);

}  // namespace qiv_spec::transfer
