/*
 * Runs the public clipboard functions against an in-memory pasteboard that can be told to
 * misbehave. The fixture installs a new board for each test and puts the previous one back
 * afterwards. Tests call the functions as an application would, and reach into the wrapped board
 * to plant data or look at it unguarded by the lock. Since the board is not a ConfinedPasteboard,
 * these tests take the paths that hold the lock throughout.
 */
#include "qiv_part_clipboard/clipboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "qiv_async/block_on.hpp"
#include "qiv_part_clipboard/pasteboard.hpp"

using namespace qiv_part_clipboard;

namespace {

// Refuses chosen types, reports huge lengths for others, and notices overlapping calls.
class TestPasteboard final : public Pasteboard {
 public:
  MemoryPasteboard inner;
  // Matched against native names, so refusing plain text takes "text/plain;charset=utf-8", not
  // "text/plain".
  std::set<std::string, std::less<>> refused;
  std::set<std::string, std::less<>> huge;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  struct Enter {
    TestPasteboard& p;
    explicit Enter(TestPasteboard& pb) : p(pb) {
      // fetch_add answers the count before the addition, so anything but 0 means another guarded
      // call is still running. The flag is never reset, so one overlap at any moment is
      // remembered.
      if (p.inside.fetch_add(1) != 0) p.overlapped = true;
    }
    ~Enter() { p.inside.fetch_sub(1); }
  };

  void clear() override {
    Enter e(*this);
    inner.clear();
  }
  std::optional<std::string> plain_text() override {
    Enter e(*this);
    return inner.plain_text();
  }
  bool write_plain_text(std::string_view text) override {
    Enter e(*this);
    // Gives other threads a chance to run while this call is inside, so a missing lock would be
    // more likely to show.
    std::this_thread::yield();
    return inner.write_plain_text(text);
  }
  std::optional<std::size_t> data_length(std::string_view type) override {
    // The length is claimed even when the inner board holds no such data, so no 64 MiB buffer is
    // needed.
    if (huge.contains(type)) return max_bytes + 1;
    return inner.data_length(type);
  }
  std::optional<std::vector<std::uint8_t>> data(std::string_view type) override {
    return inner.data(type);
  }
  bool write_data(std::string_view type, std::span<const std::uint8_t> bytes) override {
    if (refused.contains(type)) return false;
    return inner.write_data(type, bytes);
  }
  std::vector<std::string> types() override { return inner.types(); }
};

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { previous = set_pasteboard(board); }
  void TearDown() override { set_pasteboard(previous); }
  std::shared_ptr<TestPasteboard> board = std::make_shared<TestPasteboard>();
  std::shared_ptr<Pasteboard> previous;
};

// The future is already complete, so block_on has nothing to wait for.
content::ReadResult read(const std::vector<std::string>& mimes) {
  return qiv_async::block_on(content::read(mimes));
}
content::WriteResult write(const Content& c) {
  return qiv_async::block_on(content::write(c));
}

// The bytes must not be null here.
std::string text_of(const Representation& r) {
  return std::string(r.bytes->begin(), r.bytes->end());
}

}  // namespace

TEST_F(Clipboard, PlainText) {
  EXPECT_FALSE(has_text());
  EXPECT_EQ(get_text(), std::nullopt);
  // Planted behind the lock's back, as content another application might have left.
  board->inner.write_data("image/png", std::vector<std::uint8_t>{1});
  EXPECT_TRUE(set_text("hello"));
  EXPECT_TRUE(has_text());
  EXPECT_EQ(get_text(), "hello");
  EXPECT_EQ(board->inner.data_length("image/png"), std::nullopt);  // cleared first
}

TEST_F(Clipboard, ReadsTheFirstTypePresent) {
  ASSERT_TRUE(set_text("words"));
  auto r = read({"image/png", "text/plain"});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->mime, "text/plain");
  EXPECT_EQ(text_of(**r), "words");

  board->inner.clear();
  auto empty = read({"image/png", "text/plain"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::nullopt);

  // The board is empty at this point, yet the answer is an error and not an empty success: names
  // are checked before presence.
  EXPECT_EQ(read({"text/plain", "not a mime"}).error(), Error::InvalidData);
  board->huge = {"image/png"};
  // No image was stored, so TooLarge can only come from the reported length, before any data is
  // asked for.
  EXPECT_EQ(read({"image/png"}).error(), Error::TooLarge);
}

TEST_F(Clipboard, WritesEveryRepresentationItCan) {
  Content c{{Representation::of("image/png", {1, 2}), Representation::text("alt"),
             Representation::of("application/x-refused", {3})}};
  board->refused = {"application/x-refused"};
  auto written = write(c);
  ASSERT_TRUE(written);
  // The refused third type is left out, and the others keep the order of the content.
  EXPECT_EQ(*written, (std::vector<std::string>{"image/png", "text/plain"}));
  EXPECT_EQ(get_text(), "alt");
  auto png = read({"image/png"});
  ASSERT_TRUE(png && *png);
  EXPECT_EQ(*(*png)->bytes, (std::vector<std::uint8_t>{1, 2}));

  EXPECT_EQ(write(Content{{Representation::of("application/x-refused", {3})}}).error(),
            Error::Unavailable);
  // A write that failed entirely leaves everything in place, not only what it would replace.
  EXPECT_EQ(get_text(), "alt");
  // The failed write never named image/png, so the picture survives only because write saves
  // everything types() lists before it clears.
  auto kept = read({"image/png"});
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(*(*kept)->bytes, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(write(Content{}).error(), Error::InvalidData);
}

TEST_F(Clipboard, WithoutAPasteboardNothingHappens) {
  // TearDown still reinstalls the earlier pasteboard, so later tests are unaffected.
  set_pasteboard(nullptr);
  EXPECT_FALSE(set_text("x"));
  EXPECT_EQ(get_text(), std::nullopt);
  EXPECT_EQ(read({"text/plain"}).error(), Error::Unsupported);
  EXPECT_EQ(write(Content{{Representation::text("x")}}).error(), Error::Unsupported);
}

TEST_F(Clipboard, OperationsFromManyThreadsNeverOverlap) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads make 500 rounds each, 2000 writes and 2000 reads in all. Each set_text makes
      // two guarded calls, clear and write_plain_text.
      for (int i = 0; i < 500; ++i) {
        set_text("thread " + std::to_string(t));
        get_text();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(board->overlapped);
  // Whichever thread wrote last, its text is whole and present.
  EXPECT_TRUE(get_text()->starts_with("thread "));
}
