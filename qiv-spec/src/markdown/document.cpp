// MarkdownDocument: re-parse from the last checkpoint before the first changed byte, and hand
// back to the old blocks as soon as the new parse reaches a checkpoint that the old parse also
// had, inside the unchanged tail (from there on both parses see the same text from the same
// state, so they produce the same blocks).

#include <algorithm>
#include <cstring>

#include "markdown/blocks.hpp"
#include "styled/utf8.hpp"

namespace qiv_spec {

using markdown::Checkpoint;
using markdown::LineParser;

namespace {

// Compared in blocks with memcmp first: documents are long and edits small.
constexpr std::size_t kBlock = 256;

std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// `a_end` and `b_end` point one past the last byte.
std::size_t common_suffix(const char* a_end, const char* b_end, std::size_t n) {
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a_end - i - kBlock, b_end - i - kBlock, kBlock) == 0) i += kBlock;
  while (i < n && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

}  // namespace

MarkdownDocument MarkdownDocument::parse(std::string_view text) {
  MarkdownDocument doc;
  doc.source_ = utf8::repair(text);
  LineParser p;
  p.run(doc.source_, 0, {}, {});
  doc.blocks_ = std::move(p.blocks);
  doc.checkpoints_ = std::move(p.checkpoints);
  doc.version_ = 1;
  doc.last_parse_offset_ = 0;
  doc.last_parsed_blocks_ = doc.blocks_.size();
  return doc;
}

std::uint64_t MarkdownDocument::update(std::string_view text) {
  std::string next = utf8::repair(text);
  if (next == source_) return version_;

  const std::size_t old_len = source_.size(), new_len = next.size();
  const std::size_t limit = std::min(old_len, new_len);
  const std::size_t prefix = common_prefix(source_.data(), next.data(), limit);
  const std::size_t suffix = common_suffix(source_.data() + old_len, next.data() + new_len, limit - prefix);

  // Checkpoints before the first difference stay; the last of them is where parsing resumes
  // (the parser records it again).
  const auto first_dropped = std::lower_bound(
      checkpoints_.begin(), checkpoints_.end(), prefix,
      [](const Checkpoint& c, std::size_t off) { return c.offset < off; });
  std::size_t keep = static_cast<std::size_t>(first_dropped - checkpoints_.begin());
  Checkpoint resume{};
  if (keep > 0) {
    resume = checkpoints_[keep - 1];
    --keep;
  }

  // The blocks and checkpoints before the resume point stay where they are; what follows is
  // set aside in case the new parse falls back into step with it.
  LineParser p;
  p.blocks = std::move(blocks_);
  p.checkpoints = std::move(checkpoints_);
  const auto tail_begin = p.blocks.begin() + static_cast<std::ptrdiff_t>(resume.block_count);
  std::vector<markdown::Block> old_blocks(std::make_move_iterator(tail_begin), std::make_move_iterator(p.blocks.end()));
  p.blocks.erase(tail_begin, p.blocks.end());
  const auto cp_begin = p.checkpoints.begin() + static_cast<std::ptrdiff_t>(keep);
  std::vector<Checkpoint> old_cps(cp_begin, p.checkpoints.end());
  p.checkpoints.erase(cp_begin, p.checkpoints.end());

  const std::size_t tail_start = new_len - suffix;  // new offsets from here are unchanged text
  std::optional<std::size_t> old_match;
  Checkpoint new_match{};
  const auto stop = [&](const Checkpoint& cp) {
    if (cp.offset < tail_start || cp.offset == resume.offset) return false;
    const std::size_t old_off = cp.offset - new_len + old_len;
    const auto it = std::lower_bound(old_cps.begin(), old_cps.end(), old_off,
                                     [](const Checkpoint& c, std::size_t off) { return c.offset < off; });
    if (it == old_cps.end() || it->offset != old_off) return false;
    old_match = static_cast<std::size_t>(it - old_cps.begin());
    new_match = cp;
    return true;
  };
  p.run(next, resume.offset, resume.state, stop);
  last_parse_offset_ = resume.offset;
  last_parsed_blocks_ = p.blocks.size() - resume.block_count;

  if (old_match) {
    const Checkpoint& oc = old_cps[*old_match];
    for (std::size_t b = oc.block_count - resume.block_count; b < old_blocks.size(); ++b) {
      p.blocks.push_back(std::move(old_blocks[b]));
    }
    for (std::size_t k = *old_match; k < old_cps.size(); ++k) {
      Checkpoint c = old_cps[k];
      c.offset = c.offset - oc.offset + new_match.offset;
      c.block_count = c.block_count - oc.block_count + new_match.block_count;
      c.state.line = c.state.line - oc.state.line + new_match.state.line;
      p.checkpoints.push_back(c);
    }
  }

  source_ = std::move(next);
  blocks_ = std::move(p.blocks);
  checkpoints_ = std::move(p.checkpoints);
  return ++version_;
}

}  // namespace qiv_spec
