/*
 * Covers the data carried by a drag and the target that receives it: reading file paths from URI
 * lists, checking MIME types, encoding an Offer to bytes and back, and deciding on and delivering
 * drops. An Offer holds items, and each item holds the same content in one or more
 * representations. The encoding tests probe both sides of each count limit, and the decoding tests
 * damage one good encoding a byte at a time.
 */
#include <gtest/gtest.h>

#include "qiv_spec/transfer.hpp"

using namespace qiv_spec::transfer;

namespace {

Offer uri_list(std::string_view text) { return Offer{{Item{{Representation::text("text/uri-list", text)}}}}; }

// Only file URIs with an absolute path and an empty or localhost host count, in any letter case;
// comments, blank lines and other hosts are skipped. Queries and fragments are cut off, and
// escapes are decoded when well formed: "A%2fB%zz%4" gives "A/B%zz%4". A path with an encoded NUL
// is dropped, since it would end a C string early.
TEST(Transfer, FilePaths) {
  struct Case {
    const char* list;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"file://localhost/tmp/a%20b", {"/tmp/a b"}},
      {"file:///tmp/x\r\n# comment\r\n\r\nfile:///y?q=1#frag\nhttp://host/z\nfile://other/host", {"/tmp/x", "/y"}},
      {"FILE://LOCALHOST/A%2fB%zz%4", {"/A/B%zz%4"}},
      {"file:///nul%00byte\nfile:///ok", {"/ok"}},
      {"file://", {}},
      {"file:relative", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(file_paths(uri_list(c.list)), c.want) << c.list;
  // The plain text looks like a file URI, but only the text/uri-list representation is read.
  Offer mixed{{Item{{Representation::text("text/plain", "file:///no")}}, Item{{Representation::text("text/uri-list", "file:///yes")}}}};
  EXPECT_EQ(file_paths(mixed), (std::vector<std::string>{"/yes"}));
  EXPECT_EQ((Drop{mixed, {}, Operation::Copy}.file_paths()), (std::vector<std::string>{"/yes"}));
}

// A valid type is one slash between two non-empty parts of permitted characters, with no
// parameters.
TEST(Transfer, ValidMime) {
  for (const char* good : {"text/plain", "image/svg+xml", "application/vnd.qiv.transfer", "a/b", "x!#$&^_-.+/y"}) {
    EXPECT_TRUE(valid_mime(good)) << good;
  }
  for (const char* bad : {"", "text", "/plain", "text/", "a/b/c", "text/pl ain", "text/plain;charset=utf-8", "té/x"}) {
    EXPECT_FALSE(valid_mime(bad)) << bad;
  }
  // With the two characters of "a/" this makes 255 in total, the longest accepted; one more is
  // refused.
  EXPECT_TRUE(valid_mime("a/" + std::string(253, 'b')));
  EXPECT_FALSE(valid_mime("a/" + std::string(254, 'b')));
}

TEST(Transfer, OfferEncodingLimits) {
  const Representation plain = Representation::text("text/plain", "hello");
  const Offer one{{Item{{plain, Representation::text("text/html", "<b>")}}, Item{{plain}}}};
  // Types are listed once each, in order of first appearance, although both items offer
  // text/plain.
  EXPECT_EQ(one.types(), (std::vector<std::string>{"text/plain", "text/html"}));
  const auto bytes = one.encode();
  ASSERT_TRUE(bytes.has_value());
  // The last four of these bytes are the item count, 2, with the lowest byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 12),
            (std::vector<std::uint8_t>{'Q', 'I', 'V', 'D', 'N', 'D', 0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(Offer::decode(*bytes), one);

  EXPECT_FALSE(Offer{}.encode());
  EXPECT_FALSE((Offer{std::vector<Item>(257, Item{{plain}})}.encode()));
  EXPECT_TRUE((Offer{std::vector<Item>(256, Item{{plain}})}.encode()));
  std::vector<Representation> many;
  // Each type is different, so the 33 representations break the count limit and not the rule
  // against duplicates. Removing one gives the permitted 32.
  for (int i = 0; i < 33; ++i) many.push_back(Representation::text("x/t" + std::to_string(i), ""));
  EXPECT_FALSE((Offer{{Item{many}}}.encode()));
  many.pop_back();
  EXPECT_TRUE((Offer{{Item{many}}}.encode()));
  EXPECT_FALSE((Offer{{Item{{plain, plain}}}}.encode()));
  EXPECT_FALSE((Offer{{Item{{Representation::text(std::string(kInternalType), "")}}}}.encode()));
  EXPECT_FALSE((Offer{{Item{{Representation::text("bad type", "")}}}}.encode()));
  // A payload of exactly kMaxBytes is already too much for one offer.
  EXPECT_FALSE((Offer{{Item{{Representation{"a/b", std::vector<std::uint8_t>(kMaxBytes, 0)}}}}}.encode()));
  EXPECT_FALSE((Offer{{Item{}}}.encode()));
}

// In this encoding the item count is at byte 8, the representation count at 12, the type length at
// 16 and the data length at 20, each four bytes with the lowest first. The type text starts at 24
// and the data follows it.
TEST(Transfer, OfferDecodingRefusesMalformedInput) {
  const Offer offer{{Item{{Representation::text("text/plain", "hi")}}}};
  const std::vector<std::uint8_t> good = *offer.encode();
  auto extra = good;
  extra.push_back(0);
  EXPECT_FALSE(Offer::decode(extra));
  // No shorter prefix of a good encoding may decode, wherever the cut falls.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(Offer::decode(std::span(good.data(), n))) << n;
  }
  const auto patched = [&](std::size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return Offer::decode(b);
  };
  EXPECT_FALSE(patched(0, 'X'));   // magic
  EXPECT_FALSE(patched(8, 0));     // no items
  EXPECT_FALSE(patched(12, 0));    // no representations
  EXPECT_FALSE(patched(12, 33));   // too many representations
  // Byte 19 is the highest byte of the length, so 10 becomes 16777226; a reader that used only the
  // lowest byte would miss it.
  EXPECT_FALSE(patched(19, 0x01)); // type length of 256 or more
  EXPECT_FALSE(patched(16, 0xFF)); // type beyond the input
  EXPECT_FALSE(patched(23, 0x7F)); // data beyond the input
  EXPECT_FALSE(patched(24, ' '));  // type no longer valid
  // The internal type inside an encoded offer is refused.
  std::vector<std::uint8_t> internal = {'Q', 'I', 'V', 'D', 'N', 'D', 0, 1, 1, 0, 0, 0, 1, 0, 0, 0,
                                        static_cast<std::uint8_t>(kInternalType.size()), 0, 0, 0, 0, 0, 0, 0};
  // Built by hand because encode refuses this type, which leaves no other way to get it in front
  // of decode.
  internal.insert(internal.end(), kInternalType.begin(), kInternalType.end());
  EXPECT_FALSE(Offer::decode(internal));
  // The same type twice in one item is refused; in two items it is fine.
  EXPECT_FALSE((Offer{{Item{{Representation::text("a/b", ""), Representation::text("a/b", "")}}}}.encode()));
  EXPECT_TRUE((Offer{{Item{{Representation::text("a/b", "")}}, Item{{Representation::text("a/b", "")}}}}.encode()));
}

// The log shows when callbacks run. Enter fires on the first accepted proposal and not on repeats;
// leave fires once when a proposal is refused after that. An accepted delivery logs only the drop,
// and the next proposal enters afresh. A refused delivery while inside logs a leave.
TEST(Transfer, TargetDecisions) {
  std::vector<std::string> log;
  Target t = Target::accepting({"text/plain"});
  t.on_enter = [&](const Location&) { log.push_back("enter"); };
  t.on_leave = [&] { log.push_back("leave"); };
  t.on_drop = [&](const Drop& d) {
    log.push_back("drop " + std::string(d.offer.items.at(0).representations.at(0).type));
    return true;
  };
  const Location text{{"text/plain"}, {Operation::Copy}, {1, 2}, false};
  const Location image{{"image/png"}, {Operation::Copy}, {1, 2}, false};
  const Location no_copy{{"text/plain"}, {Operation::None}, {1, 2}, false};
  EXPECT_EQ(t.proposal(text), Operation::Copy);
  EXPECT_EQ(t.proposal(text), Operation::Copy);  // enter only once
  EXPECT_EQ(t.proposal(image), Operation::None);
  EXPECT_EQ(t.proposal(no_copy), Operation::None);
  EXPECT_TRUE(t.deliver(text, Offer{{Item{{Representation::text("text/plain", "x")}}}}));
  EXPECT_EQ(t.proposal(text), Operation::Copy);
  EXPECT_FALSE(t.deliver(image, Offer{}));
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave", "drop text/plain", "enter", "leave"}));

  Target decides = Target::files();
  // The callback decides by from_app alone, so a location with no types at all can still be given
  // Copy.
  decides.operation = [](const Location& l) { return l.from_app ? Operation::Copy : Operation::None; };
  EXPECT_EQ(decides.proposal(text), Operation::None);
  EXPECT_EQ(decides.proposal(Location{{}, {Operation::Copy}, {}, true}), Operation::Copy);
  EXPECT_FALSE(decides.deliver(Location{{}, {Operation::Copy}, {}, true}, Offer{}));  // the default handler takes nothing
}

// A guarded target turns an exception into a refusal: None from a proposal, false from a delivery.
TEST(Transfer, GuardedTargetContainsFailures) {
  Target t = Target::accepting({"a/b"});
  t.operation = [](const Location&) -> Operation { throw std::runtime_error("boom"); };
  t.on_drop = [](const Drop&) -> bool { throw std::runtime_error("boom"); };
  Target g = std::move(t).guarded();
  const Location l{{"a/b"}, {Operation::Copy}, {}, false};
  EXPECT_EQ(g.proposal(l), Operation::None);
  // This target has no throwing operation, so the failure can come only from on_drop.
  Target dropper = Target::accepting({"a/b"});
  dropper.on_drop = [](const Drop&) -> bool { throw std::runtime_error("boom"); };
  Target gd = std::move(dropper).guarded();
  EXPECT_FALSE(gd.deliver(l, Offer{}));
}

}  // namespace
