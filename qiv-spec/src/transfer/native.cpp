// The native form of a dragged offer and the offer of a foreign drop.

#include "qiv_spec/transfer_native.hpp"

namespace qiv_spec::transfer {

// Several native names for plain text fold into the one type the rest of the code compares
// against, so "text/plain;charset=utf-8" and "STRING" both become "text/plain". Matching is
// case-sensitive, and other names pass through unchanged.
std::string offer_type(std::string_view native) {
  if (native.starts_with("text/plain;") || native == "UTF8_STRING" || native == "STRING" || native == "TEXT")
    return "text/plain";
  return std::string(native);
}

// Both LF and CRLF endings work, and the last line needs no ending: "a\r\n#b\n\nc" yields "a" and
// "c".
std::vector<std::string> uri_list_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

// Only the first item is converted. Its URI list goes out twice, as parsed URIs and as raw data,
// while plain text goes only into the text field.
NativeItem native_item(const Offer& offer) {
  NativeItem out;
  if (offer.items.empty()) return out;
  for (const auto& r : offer.items.front().representations) {
    const std::string_view text(reinterpret_cast<const char*>(r.data.data()), r.data.size());
    if (r.type == "text/uri-list") {
      for (auto& uri : uri_list_lines(text)) out.file_uris.push_back(std::move(uri));
      out.data.push_back(r);
    } else if (r.type == "text/plain") {
      out.text = std::string(text);
    } else {
      out.data.push_back(r);
    }
  }
  return out;
}

bool DropBudget::take_bytes(std::uint64_t n) {
  // Subtracting from the limit avoids the wrap that bytes_ + n could suffer with a huge n. A
  // refusal is sticky: later calls fail even if they would fit.
  if (exceeded_ || n > kMaxBytes - bytes_) {
    exceeded_ = true;
    return false;
  }
  bytes_ += n;
  return true;
}

bool DropBudget::take_item() {
  if (exceeded_ || items_ >= kMaxItems) {
    exceeded_ = true;
    return false;
  }
  ++items_;
  return true;
}

// Each local file URI becomes an item of its own. Running out of items discards the whole offer,
// not just the rest. Byte use is not charged here, but a budget already exceeded yields no offer.
std::optional<Offer> foreign_offer(const std::vector<ForeignData>& read, DropBudget& budget) {
  if (budget.exceeded()) return std::nullopt;
  Offer offer;
  auto add = [&](Representation r) {
    if (!budget.take_item()) return false;
    offer.items.push_back(Item{{std::move(r)}});
    return true;
  };
  for (const auto& d : read) {
    if (d.type == "text/uri-list") {
      const std::string_view text(reinterpret_cast<const char*>(d.data.data()), d.data.size());
      for (const auto& uri : uri_list_lines(text)) {
        auto r = Representation::text("text/uri-list", uri + "\r\n");
        // Only local files: a remote URI names nothing a drop handler can open.
        if (file_paths(Offer{{Item{{r}}}}).empty()) continue;
        if (!add(std::move(r))) return std::nullopt;
      }
    } else if (!add(Representation{d.type, d.data})) {
      return std::nullopt;
    }
  }
  if (offer.items.empty()) return std::nullopt;
  return offer;
}

}  // namespace qiv_spec::transfer
