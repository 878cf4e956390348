// A dragged offer's native form and the offer of a foreign drop, with the drop limits.
#include <gtest/gtest.h>

#include "qiv_spec/transfer_native.hpp"

using namespace qiv_spec::transfer;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TransferNative, ADragOfSeveralFilesOffersThemAll) {
  Offer offer{{Item{{Representation::text("text/uri-list", "file:///a\r\n# note\r\nfile:///b\r\n\r\nfile:///c"),
                     Representation::text("text/plain", "a b c"), Representation{"image/png", {1, 2}}}},
               Item{{Representation::text("text/uri-list", "file:///later")}}}};
  NativeItem n = native_item(offer);
  EXPECT_EQ(n.file_uris, (std::vector<std::string>{"file:///a", "file:///b", "file:///c"}));
  EXPECT_EQ(n.text, "a b c");
  ASSERT_EQ(n.data.size(), 2u);  // the URI list itself and the PNG; only the first item
  EXPECT_EQ(n.data[1].type, "image/png");
}

TEST(TransferNative, PlainTextTargetsAreTextPlain) {
  for (const char* t : {"text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT", "text/plain"})
    EXPECT_EQ(offer_type(t), "text/plain") << t;
  EXPECT_EQ(offer_type("text/plainish"), "text/plainish");
  EXPECT_EQ(offer_type("image/png"), "image/png");
}

TEST(TransferNative, AForeignDropOfThreeFilesGivesThreeItemsAndPaths) {
  DropBudget budget;
  auto offer = foreign_offer({{"text/uri-list", bytes_of("file:///tmp/a\r\nfile:///tmp/b%20c\r\nhttp://x/y\r\nfile:///tmp/d\r\n")},
                              {"text/plain", bytes_of("hi")}},
                             budget);
  ASSERT_TRUE(offer);
  ASSERT_EQ(offer->items.size(), 4u);  // three files (the remote URI left out) and the text
  EXPECT_EQ(offer->items[0].representations[0].data, bytes_of("file:///tmp/a\r\n"));
  EXPECT_EQ(file_paths(*offer), (std::vector<std::string>{"/tmp/a", "/tmp/b c", "/tmp/d"}));
  EXPECT_EQ(offer->items[3].representations[0], Representation::text("text/plain", "hi"));
  // Nothing accepted was read, or only remote URIs: no drop.
  EXPECT_FALSE(foreign_offer({}, budget));
  EXPECT_FALSE(foreign_offer({{"text/uri-list", bytes_of("http://x/y\r\n")}}, budget));
}

TEST(TransferNative, DropLimitsStopAtTheBoundWithoutWrapping) {
  // A 65 MiB stream in 1 MiB chunks: the 65th chunk is refused, and nothing builds afterwards.
  DropBudget stream;
  int taken = 0;
  while (taken < 65 && stream.take_bytes(1u << 20)) ++taken;
  EXPECT_EQ(taken, 64);
  EXPECT_EQ(stream.bytes(), kMaxBytes);
  EXPECT_FALSE(foreign_offer({{"text/plain", bytes_of("x")}}, stream));
  // Sizes that would wrap a 32-bit (or 64-bit) sum are refused.
  DropBudget huge;
  EXPECT_TRUE(huge.take_bytes(1000));
  EXPECT_FALSE(huge.take_bytes(std::numeric_limits<std::uint64_t>::max() - 500));
  DropBudget big;
  EXPECT_FALSE(big.take_bytes(std::uint64_t{5} << 30));  // 5 GiB
  // 257 files: past the item limit.
  std::string list;
  for (int i = 0; i < 257; ++i) list += "file:///f" + std::to_string(i) + "\r\n";
  DropBudget items;
  EXPECT_FALSE(foreign_offer({{"text/uri-list", bytes_of(list)}}, items));
  list.resize(list.rfind("file:///f256"));
  DropBudget fits;
  ASSERT_TRUE(foreign_offer({{"text/uri-list", bytes_of(list)}}, fits));
}

}  // namespace
