// fuzz-deps: qiv_spec
// Hostile bytes through the markdown parsers. The input is a sequence of texts separated by NUL
// bytes: the document is parsed from the first and updated with each following one, and after
// every update its blocks and checkpoints must equal a full parse of that text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qiv_spec/markdown.hpp"
#include "qiv_spec/styled_codec.hpp"
#include "styled_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  std::size_t pos = 0;
  while (texts.size() < 8) {
    const std::size_t nul = input.find('\0', pos);
    texts.push_back(input.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos));
    if (nul == std::string_view::npos) break;
    pos = nul + 1;
  }
  qiv_spec::MarkdownDocument doc = qiv_spec::MarkdownDocument::parse(texts[0]);
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const auto before = doc.version();
    const auto after = doc.update(texts[i]);
    fuzz_styled::check(after == before || after == before + 1);
    const auto full = qiv_spec::MarkdownDocument::parse(texts[i]);
    fuzz_styled::check(doc.blocks() == full.blocks());
    fuzz_styled::check(doc.checkpoints() == full.checkpoints());
  }
  for (const auto& block : doc.blocks()) {
    const auto* content = std::get_if<qiv_spec::markdown::Paragraph>(&block);
    if (!content) continue;
    for (const auto& run : content->content) {
      fuzz_styled::check(fuzz_styled::valid_utf8(run.text));
      if (run.link) fuzz_styled::check(fuzz_styled::valid_utf8(*run.link));
    }
  }
  const qiv_spec::StyledText st = qiv_spec::markdown_to_styled(texts.back());
  fuzz_styled::check_styled(st);
  fuzz_styled::check_styled(qiv_spec::markdown_to_styled(qiv_spec::styled_to_markdown(st)));
  return 0;
}
